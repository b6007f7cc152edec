/*
 * Builds the whole report page as one string. htmlPage appends its sections in reading order; the
 * summary, comparisons and families become finished tables here, while the inputs travel as JSON
 * from pageData and are turned into table rows in the browser by kScript. The layout of a JSON
 * row, the data-col names in the table's header and the offsets in the script therefore form one
 * contract, and a change to one needs the same change in the others. PageFiles says which links,
 * checks, proofs and pictures exist, by configuration, run or plot index. htmlText, jsonString and
 * percentEncoded each escape for one place: markup, data and links.
 */
#include "report/html.h"

#include "report/escape.h"
#include "report/families.h"
#include "report/format.h"
#include "report/inputs.h"
#include "report/load.h"
#include "report/meta.h"
#include "report/plots.h"
#include "resultdir/json.h"

#include <algorithm>
#include <cstdio>

// ------------------------------------------------------------- helpers ---

std::string percentEncoded(const std::string& bytes, bool keepSlash) {
  // The digits are upper case because encodeURIComponent writes them so, and names encoded here
  // have to match names that the script encodes itself. With keepSlash "a b/c" gives "a%20b/c",
  // without it "a%20b%2Fc".
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // A plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // hex below.
    unsigned char u = static_cast<unsigned char>(c);
    // The ranges are spelled out so that the locale has no say, and bytes outside ASCII are always
    // encoded. Together with the listed marks they are the characters that encodeURIComponent
    // leaves alone.
    bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                      std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (unreserved || (keepSlash && c == '/')) {
      out += c;
    } else {
      out += '%';
      // High half first: the byte 0xE9 gives index 14 and then 9, so "%E9". A character of several
      // UTF-8 bytes becomes several such groups.
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

// Splits at slashes and drops empty parts, so "/a//b/" and "a/b" both give "a", "b". A "." or ".."
// is kept as an ordinary part and not resolved.
static std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    // The last part has no slash after it; taking the end of the path instead makes start pass the
    // size below, which ends the loop.
    if (slash == std::string::npos) slash = path.size();
    // A slash right at start, whether leading or doubled, would otherwise add an empty part and
    // throw off the count of "../" in relativePath.
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Climbs out of what is left of `from` and then descends into what is left of `to`: from "/r/page"
// to "/r/runs/z3" gives "../runs/z3/". Equal paths give an empty string; any other result ends in
// a slash, so a file name can be appended directly. Since a leading slash is lost in components,
// both paths must start from the same place, and since the parts are compared as text, neither may
// hold "..". The result is not percent-encoded.
std::string relativePath(const std::string& from, const std::string& to) {
  std::vector<std::string> a = components(from), b = components(to);
  // Counts whole parts and not characters, so "/run1" and "/run10" share nothing.
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) common++;
  std::string out;
  for (size_t i = common; i < a.size(); i++) out += "../";
  for (size_t i = common; i < b.size(); i++) out += b[i] + "/";
  return out;
}

// Turns every three bytes into four digits of six bits, padding the last group with '='. "Ma"
// fills value with 0x4D6100, whose digits are 19, 22 and 4, and gives "TWE="; empty input gives an
// empty string.
std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact final length, with a started group counted as a full one: 4 bytes give (4 + 2) / 3 *
  // 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts keep a byte from 0x80 up from being sign-extended, which would set bits that
    // belong to its neighbours. Bytes past the end stay zero in value.
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    // The shift binds tighter than '&', so this is (value >> 18) & 63, the top six of the 24 bits.
    out += digits[value >> 18 & 63];
    out += digits[value >> 12 & 63];
    // A digit is real only if a byte contributed to it: the third needs a second byte, the fourth
    // a third one. One leftover byte therefore ends in "==", two end in "=".
    out += i + 1 < bytes.size() ? digits[value >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[value & 63] : '=';
  }
  return out;
}

// --------------------------------------------------------------- data ---

// The rows for the script, as compact arrays: key, expected, best, only,
// flags (1 wrong, 2 disagreement, 4 an unsat answer refuted by a checked
// model), capture label (1: the key itself, as
// encodeURIComponent gives it; a percent-encoded string; null: none), then
// per configuration outcome (0 solved, 1 wrong, 2 timeout, 3 memout, 4
// error, 5 other, -1 missing), verdict, time, the run's captures (0: no
// links; 1: named by the row's label; 2: the same, and a NAME.check beside
// them; plus 4 for a NAME.proof and 8 for a NAME.lrat beside them, and 16
// for an answer whose check held, certified; [percent-encoded name, that
// number] where the harness named them apart from the label), and the
// extra columns.
static std::string pageData(const Comparison& comparison, const std::vector<Config>& configs,
                            const ReportSettings& settings, const PageFiles& files) {
  // The --columns beyond the time column, which the page shows anyway.
  std::vector<size_t> extra;
  // The table's header in htmlPage walks this same list with the same test against settings.time.
  // Both must skip alike, or a heading would sort and label another column's values.
  const std::vector<std::string> columns = inputColumns(settings);
  std::string names;
  for (size_t i = 0; i < columns.size(); i++)
    if (columns[i] != settings.time) {
      // The position in the full list is kept, not the position among the extras, because
      // columnValue is called with it further down.
      extra.push_back(i);
      names += (names.empty() ? "" : ",") + jsonString(columns[i]);
    }
  // The script draws an expected cell exactly when "expected" is true, so this has to be the same
  // condition that adds the expected heading in htmlPage.
  std::string out = "{\"time\": " + jsonString(timeColumnName(settings)) +
                    ", \"expected\": " + (checksAnswers(settings) ? "true" : "false") + ", \"extra\": [" + names +
                    "], \"configs\": [";
  for (size_t c = 0; c < configs.size(); c++) {
    // hasHref may be shorter than the configurations; one without an entry gets a null href, and
    // the script then draws no links for it. The script puts the capture's name straight after the
    // href, so dirHrefs[c] must be ready for that, as the results of relativePath are.
    bool linked = c < files.hasHref.size() && files.hasHref[c] && configs[c].hasFile;
    out += (c ? ", " : "") + std::string("{\"name\": ") + jsonString(configs[c].name) +
           ", \"href\": " + (linked ? jsonString(files.dirHrefs[c]) : "null") + "}";
  }
  out += "],\n\"rows\": [";
  // keys, expected, bestConfig, onlySolver, wrongOn and disagrees run in parallel: index k is the
  // same input in each.
  for (size_t k = 0; k < comparison.keys.size(); k++) {
    const std::string_view key = comparison.keys[k];
    out += k ? ",\n[" : "\n[";
    // The expected word is put between quotes as it stands, so expectedText must give nothing that
    // JSON would need escaped. The key may hold such characters and goes through jsonString.
    out += jsonString(key) + ",\"" + expectedText(comparison.expected[k]) + "\",";
    // kMissing is compared with a size_t, and the script tests for ">= 0", so "none" is written as
    // -1 and not as the marker's own number.
    out += (comparison.bestConfig[k] == kMissing ? "-1" : std::to_string(comparison.bestConfig[k])) + ",";
    out += (comparison.onlySolver[k] == kMissing ? "-1" : std::to_string(comparison.onlySolver[k])) + ",";
    bool refuted = false;
    // The test of wrongOn in the loop's condition skips the search for inputs without a wrong
    // answer, where refuted stays false.
    for (size_t c = 0; c < configs.size() && comparison.wrongOn[k]; c++) {
      size_t r = comparison.runOfKey[c][k];
      refuted = refuted || (r != kMissing && configs[c].runs[r].outcome == Outcome::Wrong &&
                            configs[c].runs[r].why == WrongWhy::Refuted);
    }
    // The bits add up: a wrong answer that a model refuted gives 1 | 4 = 5, and with a
    // disagreement as well 7.
    out += std::to_string((comparison.wrongOn[k] ? 1 : 0) | (comparison.disagrees[k] ? 2 : 0) | (refuted ? 4 : 0)) +
           ",";
    // The label of the captures: the File value, the same in every table.
    std::string label;
    // The first configuration that has both a run of this input and files supplies the label. One
    // with a run but no files is passed over, and if none qualifies the row gets null.
    bool found = false;
    for (size_t c = 0; c < configs.size() && !found; c++) {
      size_t r = comparison.runOfKey[c][k];
      if (r == kMissing || !configs[c].hasFile) continue;
      const Run& run = configs[c].runs[r];
      // Without labels of its own a configuration's captures go by the run's key.
      label = hasLabels(configs[c]) ? labelOf(configs[c], r) : run.key;
      found = true;
    }
    if (!found)
      out += "null";
    else if (label == key && validUtf8(key))  // a browser decodes it as is: encodeURIComponent gives percentEncoded's
      out += "1";
    else
      out += "\"" + percentEncoded(label, false) + "\"";
    // Each configuration must add exactly four entries plus one per extra column, since the script
    // finds them by multiplication. With two extra columns the step is 6, so the entries of
    // configuration 1 start at 6 + 6 = 12.
    for (size_t c = 0; c < configs.size(); c++) {
      size_t r = comparison.runOfKey[c][k];
      if (r == kMissing) {
        // A missing run still fills its full width, with the extras as empty strings, or the
        // entries of later configurations would shift.
        out += ",-1,\"missing\",null,0";
        for (size_t i = 0; i < extra.size(); i++) out += ",\"\"";
        continue;
      }
      const Run& run = configs[c].runs[r];
      // An untimed run stays null and not 0: the script shows null as "-" and sorts it after the
      // times.
      char time[64] = "null";
      if (run.timed) snprintf(time, sizeof time, "%.3f", run.time);
      // The outcome goes out as the enum's own number, which the script compares with 0 and 1 and
      // uses in the cell's class name (o0, o1 and so on). Reordering Outcome would silently change
      // the meaning and the colours of the page.
      out += "," + std::to_string(static_cast<int>(run.outcome)) + "," + jsonString(verdictWord(run)) + "," + time;
      // The certified bit needs both a certified answer and the outcome Solved, so a wrong or
      // failed run does not get the tick.
      const int certified = certifiedAnswer(run) != Expected::None && run.outcome == Outcome::Solved ? 16 : 0;
      if (!configs[c].hasFile) {
        // Without files the two low bits stay 0, which means no links, but 16 may still be set:
        // the tick is drawn independently of the links.
        out += "," + std::to_string(certified);
      } else {
        const std::string_view name = captureName(configs[c], r);
        // The tables of checks and proofs may be shorter than the configurations or the runs;
        // whatever they don't cover counts as absent.
        const bool check = c < files.hasCheck.size() && r < files.hasCheck[c].size() && files.hasCheck[c][r];
        const int proofs = c < files.proofs.size() && r < files.proofs[c].size() ? files.proofs[c][r] : 0;
        // Bit 0 of proofs is the .proof and bit 1 the .lrat, moved up to 4 and 8. A certified run
        // with a check and both proofs gives 2 | 12 | 16 = 30, from which the script takes kind &
        // 3 = 2.
        const std::string kind = std::to_string((check ? 2 : 1) | proofs << 2 | certified);
        // The names are compared before any encoding. A match is the short form, in which the
        // script falls back on the row's label; otherwise the run's own name is written out.
        if (found && name == label)
          out += "," + kind;
        else
          // A campaign's captures lie in its chunks' directories ("I/NAME").
          out += ",[\"" + percentEncoded(std::string(name), true) + "\"," + kind + "]";
      }
      // These are strings even where the column holds numbers; the script converts them for
      // sorting and puts empty ones last in ascending order.
      for (size_t i : extra) out += "," + jsonString(columnValue(configs[c], r, i, settings));
    }
    out += "]";
  }
  out += "]}";
  // Inside a script element only "</" could end it early; '<' appears in
  // JSON text within strings alone, where \u003c stands for it.
  std::string safe;
  // Room for text without any '<'; each one that is replaced adds five bytes. JSON.parse turns the
  // escape back, so a key such as "a<b" arrives unchanged.
  safe.reserve(out.size());
  for (char c : out) {
    if (c == '<')
      safe += "\\u003c";
    else
      safe += c;
  }
  return safe;
}

// -------------------------------------------------------------- page ---

static const char kStyle[] = R"CSS(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 0.5em; }
h2 { font-size: 1.15em; margin: 1.5em 0 0.5em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.15em 0.5em; text-align: right; white-space: nowrap; }
th:first-child, td:first-child, .meta th, .meta td, .left { text-align: left; }
.meta td { white-space: normal; }
.disagreement, .wrong-list { color: #b00; font-weight: bold; }
.certified { color: #060; margin-left: 0.2em; }
#controls { margin: 0.5em 0; display: flex; flex-wrap: wrap; gap: 0.5em 1em; align-items: center; }
#controls input[type=search] { width: 18em; }
#inputs thead th { position: sticky; top: 0; background: #eee; cursor: pointer; user-select: none; }
#inputs thead th[aria-sort=ascending]::after { content: " \25B2"; }
#inputs thead th[aria-sort=descending]::after { content: " \25BC"; }
#inputs td.v, #inputs th[data-col^=v], #inputs th[data-col=expected] { text-align: left; }
#inputs td.v a { font-size: 0.8em; color: #55a; margin-left: 0.3em; }
#inputs tr.wrong td { background: #fdd; }
#inputs tr.disagree td { background: #ffe3c2; }
#inputs td.o0 { color: #060; }
#inputs td.o1 { color: #b00; font-weight: bold; }
#inputs td.o2 { color: #a60; }
#inputs td.o3 { color: #7b3fa0; font-weight: bold; }
#inputs td.o4 { color: #777; }
#inputs td.best, #inputs th[data-col=best] { text-align: left; }
#inputs th[data-col=marks] { text-align: left; }
#inputs td.marks { text-align: left; color: #b00; }
.box { max-width: 100%; overflow-x: auto; }
.box table th:first-child, .box table td:first-child { position: sticky; left: 0; z-index: 1; background: #fff; }
.box #inputs thead th:first-child { z-index: 2; background: #eee; }
#inputs-box { max-height: 85vh; overflow: auto; }
#summary th { white-space: normal; }
#family-results td:nth-child(2), #family-results th:nth-child(2) { text-align: left; }
#summary th, #summary td { padding: 0.15em 0.35em; }
#summary td:first-child { white-space: normal; max-width: 14em; overflow-wrap: anywhere; }
#inputs td[data-mark]::after { content: " " attr(data-mark); color: #b00; font-weight: bold; font-size: 0.85em; }
#more { margin: 0.5em 0; color: #666; }
figure { margin: 1em 0; }
figcaption { color: #555; font-size: 0.9em; max-width: 800px; }
.notsig { color: #777; }
.legend span { margin-right: 1em; }
)CSS";

// The table of the inputs. Rows are rendered a chunk at a time as the end
// of the table scrolls into view, with one listener for the whole header,
// so that the first screen comes at once however many inputs there are.
static const char kScript[] = R"JS(
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("data").textContent);
  var configs = data.configs, rows = data.rows, n = configs.length;
  var KEY = 0, EXPECTED = 1, BEST = 2, ONLY = 3, FLAGS = 4, LABEL = 5, RUN = 6;
  var X = data.extra.length, S = 4 + X;  // per configuration: outcome, verdict, time, captures, the extra columns
  var CHUNK = 200;
  var table = document.getElementById("inputs"), body = table.tBodies[0];
  var text = document.getElementById("q"), selA = document.getElementById("a"),
      selB = document.getElementById("b"), selMark = document.getElementById("mark");
  var status = document.getElementById("status"), more = document.getElementById("more");
  var state = { sort: "", desc: false, q: "", a: -1, b: -1, mark: "" };
  var shown = [], rendered = 0, search = null;

  function esc(s) {
    return String(s).replace(/[&<>"']/g, function (c) { return "&#" + c.charCodeAt(0) + ";"; });
  }
  function outcome(r, c) { return r[RUN + S * c]; }
  function marks(r) {
    var out = [];
    if (r[FLAGS] & 1) {
      var who = [];
      for (var c = 0; c < n; c++) if (outcome(r, c) === 1) who.push(configs[c].name);
      out.push("wrong: " + who.join(", "));
    }
    if (r[FLAGS] & 2) out.push("disagreement");
    if (r[ONLY] >= 0) out.push("only " + configs[r[ONLY]].name);
    return out.join("; ");
  }
  function rowText(r) {
    var out = [r[KEY], r[EXPECTED], r[BEST] >= 0 ? configs[r[BEST]].name : "", marks(r)];
    for (var c = 0; c < n; c++) out.push(r[RUN + S * c + 1]);
    return out.join("\n").toLowerCase();
  }

  // Sorting: by a column's value, ties in the report's order.
  function sortValue(r, col) {
    if (col === "input") return r[KEY];
    if (col === "expected") return r[EXPECTED];
    if (col === "best") return r[BEST] >= 0 ? configs[r[BEST]].name : "\uffff";
    if (col === "marks") return -((r[FLAGS] & 1) * 4 + (r[FLAGS] & 2) + (r[ONLY] >= 0 ? 1 : 0));
    if (col[0] === "x") {
      var parts = col.slice(1).split("_"), v = r[RUN + S * +parts[0] + 4 + +parts[1]];
      var number = v === "" ? NaN : +v;
      return isNaN(number) ? (v === "" ? Infinity : v) : number;
    }
    var c = +col.slice(1);
    if (col[0] === "t") { var t = r[RUN + S * c + 2]; return t === null ? Infinity : t; }
    var o = outcome(r, c);
    return (o < 0 ? 9 : o) + "\u0000" + r[RUN + S * c + 1];
  }
  function validColumn(col) {
    if (col === "input" || col === "best" || col === "marks") return true;
    if (col === "expected") return data.expected;
    var m = /^[vt](\d+)$/.exec(col);
    if (m !== null) return +m[1] < n;
    m = /^x(\d+)_(\d+)$/.exec(col);
    return m !== null && +m[1] < n && +m[2] < X;
  }

  function keep(r) {
    if (state.a >= 0 && outcome(r, state.a) !== 0) return false;
    if (state.b >= 0 && outcome(r, state.b) === 0) return false;
    if (state.mark === "wrong" && !(r[FLAGS] & 1)) return false;
    if (state.mark === "disagreement" && !(r[FLAGS] & 2)) return false;
    if (state.mark === "only" && r[ONLY] < 0) return false;
    if (state.mark === "unsolved" && r[BEST] >= 0) return false;
    return true;
  }

  function cellsOf(i) {
    var r = rows[i], flags = r[FLAGS];
    // The marks beside the input's name, drawn by the style sheet.
    var named = [];
    if (flags & 1) named.push("wrong");
    if (flags & 4) named.push("refuted");
    if (flags & 2) named.push("disagreement");
    var html = "<tr" + (flags & 1 ? ' class="wrong"' : flags & 2 ? ' class="disagree"' : "") + "><td" +
               (named.length ? ' data-mark="' + named.join(", ") + '"' : "") + ">" + esc(r[KEY]) + "</td>";
    if (data.expected) html += '<td class="left">' + esc(r[EXPECTED]) + "</td>";
    var label = r[LABEL] === 1 ? encodeURIComponent(r[KEY]) : r[LABEL];
    for (var c = 0; c < n; c++) {
      var o = outcome(r, c), t = r[RUN + S * c + 2], cap = r[RUN + S * c + 3];
      var name = Array.isArray(cap) ? cap[0] : label, kind = Array.isArray(cap) ? cap[1] : cap;
      html += '<td class="v o' + o + '">' + esc(r[RUN + S * c + 1]);
      if (kind & 16) html += '<span class="certified" title="certified: its check held">\u2713</span>';
      if (o >= 0 && (kind & 3) > 0 && name !== null && configs[c].href !== null) {
        var base = esc(configs[c].href + name);
        html += '<a href="' + base + '.stdout">out</a><a href="' + base + '.stderr">err</a>';
        if ((kind & 3) === 2) html += '<a href="' + base + '.check">check</a>';
        if (kind & 4) html += '<a href="' + base + '.proof">proof</a>';
        if (kind & 8) html += '<a href="' + base + '.lrat">lrat</a>';
      }
      html += "</td><td>" + (t === null ? "-" : t.toFixed(3)) + "</td>";
      for (var x = 0; x < X; x++) {
        var value = o < 0 ? "" : r[RUN + S * c + 4 + x];
        html += "<td>" + (value === "" ? "-" : esc(value)) + "</td>";
      }
    }
    html += '<td class="best">' + (r[BEST] >= 0 ? esc(configs[r[BEST]].name) : "-") + "</td>" +
            '<td class="marks">' + esc(marks(r)) + "</td></tr>";
    return html;
  }

  function renderMore() {
    if (rendered >= shown.length) return;
    var end = Math.min(shown.length, rendered + CHUNK), html = "";
    for (var i = rendered; i < end; i++) html += cellsOf(shown[i]);
    body.insertAdjacentHTML("beforeend", html);
    rendered = end;
    more.textContent = rendered < shown.length ? "showing " + rendered + " of " + shown.length + "; more below" : "";
  }

  function apply() {
    var q = state.q.toLowerCase();
    if (q && search === null) search = rows.map(rowText);
    shown = [];
    for (var i = 0; i < rows.length; i++)
      if (keep(rows[i]) && (!q || search[i].indexOf(q) >= 0)) shown.push(i);
    if (state.sort) {
      var col = state.sort, sign = state.desc ? -1 : 1;
      var values = {};
      for (var k = 0; k < shown.length; k++) values[shown[k]] = sortValue(rows[shown[k]], col);
      shown.sort(function (x, y) {
        var vx = values[x], vy = values[y];
        return vx < vy ? -sign : vx > vy ? sign : x - y;
      });
    }
    var heads = table.tHead.rows[0].cells;
    for (var h = 0; h < heads.length; h++) {
      var id = heads[h].getAttribute("data-col");
      if (id === state.sort) heads[h].setAttribute("aria-sort", state.desc ? "descending" : "ascending");
      else heads[h].removeAttribute("aria-sort");
    }
    body.textContent = "";
    rendered = 0;
    status.textContent = shown.length + " of " + rows.length + " inputs";
    renderMore();
  }

  // The view as the URL's fragment, so that it can be linked.
  function fragment() {
    var p = new URLSearchParams();
    if (state.sort) p.set("sort", state.sort);
    if (state.sort && state.desc) p.set("desc", "1");
    if (state.q) p.set("q", state.q);
    if (state.a >= 0) p.set("a", String(state.a));
    if (state.b >= 0) p.set("b", String(state.b));
    if (state.mark) p.set("mark", state.mark);
    return p.toString();
  }
  function readFragment() {
    var p = new URLSearchParams(location.hash.replace(/^#/, ""));
    var config = function (name) {
      var v = p.get(name);
      return v !== null && /^\d+$/.test(v) && +v < n ? +v : -1;
    };
    var sort = p.get("sort") || "";
    state.sort = validColumn(sort) ? sort : "";
    state.desc = p.get("desc") === "1";
    state.q = p.get("q") || "";
    state.a = config("a");
    state.b = config("b");
    var mark = p.get("mark") || "";
    state.mark = ["wrong", "disagreement", "only", "unsolved"].indexOf(mark) >= 0 ? mark : "";
    text.value = state.q;
    selA.value = String(state.a);
    selB.value = String(state.b);
    selMark.value = state.mark;
  }
  function changed() {
    var f = fragment();
    history.replaceState(null, "", f ? "#" + f : location.pathname + location.search);
    apply();
  }

  for (var c = 0; c < n; c++)
    [selA, selB].forEach(function (sel) {
      var option = document.createElement("option");
      option.value = String(c);
      option.textContent = configs[c].name;
      sel.appendChild(option);
    });
  table.tHead.addEventListener("click", function (event) {
    var th = event.target.closest("th");
    if (!th) return;
    var col = th.getAttribute("data-col");
    if (state.sort === col) state.desc = !state.desc;
    else { state.sort = col; state.desc = false; }
    changed();
  });
  var typing = 0;
  text.addEventListener("input", function () {
    clearTimeout(typing);
    typing = setTimeout(function () { state.q = text.value; changed(); }, 150);
  });
  selA.addEventListener("change", function () { state.a = +selA.value; changed(); });
  selB.addEventListener("change", function () { state.b = +selB.value; changed(); });
  selMark.addEventListener("change", function () { state.mark = selMark.value; changed(); });
  window.addEventListener("hashchange", function () { readFragment(); apply(); });
  if ("IntersectionObserver" in window) {
    new IntersectionObserver(function (entries) {
      if (entries[0].isIntersecting) renderMore();
    }, { rootMargin: "600px" }).observe(more);
  } else {
    window.addEventListener("scroll", function () {
      if (more.getBoundingClientRect().top < window.innerHeight + 600) renderMore();
    });
  }
  readFragment();
  apply();
})();
)JS";

// A table in a box of its own, which scrolls it sideways where it is
// wider. With `breakNames` a header may break after '_' ("cpu_<wbr>timeouts").
static std::string table(const std::vector<std::vector<std::string>>& cells, const char* attributes,
                         bool breakNames = false) {
  // The attributes go in as they stand, so they must be ready-made markup with a leading space,
  // such as " id=\"summary\"".
  std::string out = std::string("<div class=\"box\"><table") + attributes + ">\n";
  for (size_t r = 0; r < cells.size(); r++) {
    // The first row is the heading; with no rows at all the result is an empty table and not an
    // empty string.
    const char* tag = r == 0 ? "th" : "td";
    out += "<tr>";
    for (const std::string& cell : cells[r]) {
      // The text is escaped before the breaks go in, or the inserted tags would be shown as text.
      // The step of 6 is the length of "_<wbr>": in "cpu_timeouts" the '_' is at 3, the tag
      // follows it, and the search resumes at 9, on the 't'.
      std::string text = htmlText(cell);
      if (r == 0 && breakNames)
        for (size_t at = 0; (at = text.find('_', at)) != std::string::npos; at += 6) text.insert(at + 1, "<wbr>");
      out += std::string("<") + tag + ">" + text + "</" + tag + ">";
    }
    out += "</tr>\n";
  }
  return out + "</table></div>\n";
}

// A cell of a comparison: grey, with '~', where not significant.
static std::string statCell(const std::string& text, double p) {
  // A negative p counts as not significant, and so does a p exactly at kLevel.
  bool significant = p >= 0 && p < kLevel;
  return significant ? "<td>" + htmlText(text) + "</td>" : "<td class=\"notsig\">~" + htmlText(text) + "</td>";
}

// The speed-up's cell: grey, with its verdict's mark, where it is no
// difference.
static std::string speedCell(const std::string& text, const PairStats& stats) {
  // A std::string is made of the mark so that "no mark" can be tested with empty(). Unlike
  // statCell this goes by the whole verdict and not by p alone, so a small p within the noise band
  // is still grey.
  const std::string mark = verdictMark(stats);
  return mark.empty() ? "<td>" + htmlText(text) + "</td>" : "<td class=\"notsig\">" + mark + htmlText(text) + "</td>";
}

// Three significant digits, not three decimals: 1.5234 gives "1.52", 0.04567 gives "0.0457", and
// 1234 gives "1.23e+03".
static std::string ratioText(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3g", value);
  return text;
}

static std::string comparisonsSection(const Significance& tests, const std::vector<Config>& configs) {
  // An empty string makes htmlPage leave out the section together with its box. It also comes
  // before the first use of tests.baseline as an index.
  if (tests.comparisons.empty()) return "";
  std::string out =
      "<h2>Comparisons</h2>\n<p>Each configuration against " + htmlText(configs[tests.baseline].name) +
      ", on the inputs both solved: the speed-up is the median ratio of " + htmlText(configs[tests.baseline].name) +
      "'s time over the other's (the Hodges-Lehmann estimate; times below 0.01 s count as 0.01 s), with the 95% "
      "interval of the Wilcoxon signed-rank test, which holds 1 exactly when p is 0.05 or more; the solved counts "
      "with the exact McNemar test. '~' and grey: not significant at 0.05, or within the noise band (the A/A "
      "comparison of repeats, or --noise); '?': not resolved, the interval crosses the band's edge.</p>\n"
      "<table id=\"comparisons\">\n<tr><th>configuration</th><th>both solved</th><th>speed-up</th>"
      "<th>95% interval</th><th>p</th><th>noise band</th><th>solved</th><th>baseline solved</th><th>p solved</th>"
      "</tr>\n";
  for (const PairStats& stats : tests.comparisons) {
    out += "<tr><td>" + htmlText(configs[stats.config].name) + "</td><td>" + std::to_string(stats.bothSolved) + "</td>";
    // With no input solved by both there is no ratio to show; the three dashes stand for speed-up,
    // interval and p, so that the later cells stay under their headings.
    if (stats.bothSolved == 0) {
      out += "<td>-</td><td>-</td><td>-</td>";
    } else {
      out += speedCell(ratioText(stats.speedup) + " (" + speedText(stats.speedup) + ")", stats);
      out += "<td>" + (stats.hasInterval ? htmlText(intervalText(stats)) : std::string("-")) +
             "</td><td>" + htmlText(pText(stats.p)) + "</td>";
    }
    // A band of 0 means that there is none to show.
    out += "<td>" + (stats.band > 0 ? htmlText(bandText(stats)) : std::string("-")) + "</td>";
    // Grey here follows the p of the solved counts alone; the speed-up's verdict in the same row
    // may differ.
    out += statCell(std::to_string(stats.solvedConfig), stats.pSolved) + "<td>" + std::to_string(stats.solvedBaseline) +
           "</td><td>" + htmlText(pText(stats.pSolved)) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

static std::string familiesSection(const Significance& tests, const std::vector<Config>& configs) {
  if (tests.families.empty()) return "";
  // The largest difference first: of solved counts, then of speed.
  std::vector<size_t> order(tests.families.size());
  // Indexes are sorted and not the families themselves: tests is const, and familyCells takes such
  // an order.
  for (size_t f = 0; f < order.size(); f++) order[f] = f;
  // Solved counts decide first, however large the difference in speed: a family with a solved
  // difference of 3 comes before one with 1. The stable sort leaves full ties in the order of
  // tests.families.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Family &x = tests.families[a], &y = tests.families[b];
    if (x.solvedDifference != y.solvedDifference) return x.solvedDifference > y.solvedDifference;
    return x.speedDifference > y.speedDifference;
  });
  // The rows are written out below and not by table(), because single cells need a class of their
  // own.
  std::vector<std::vector<std::string>> cells = familyCells(tests, configs, order);
  std::string out =
      "<h2>Families</h2>\n<p>Per family (the folder that holds the input), the largest difference first; the "
      "p-values are Holm-corrected within each comparison. '~': not significant at 0.05.</p>\n"
      "<table id=\"families\">\n";
  for (size_t r = 0; r < cells.size(); r++) {
    const char* tag = r == 0 ? "th" : "td";
    out += "<tr>";
    for (size_t i = 0; i < cells[r].size(); i++) {
      // familyCells returns text only, so the verdict is read back from a leading '~'; a change of
      // that mark has to be made here too. The first column keeps its left alignment even if a
      // family's name begins with '~'.
      bool grey = r > 0 && !cells[r][i].empty() && cells[r][i][0] == '~';
      out += std::string("<") + tag + (i == 0 ? " class=\"left\"" : grey ? " class=\"notsig\"" : "") + ">" +
             htmlText(cells[r][i]) + "</" + tag + ">";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
                     const std::vector<std::string>& warnings, const PageFiles& files) {
  // Runs the tests itself, for a caller that has no Significance at hand; the other overload does
  // all the rest.
  return htmlPage(comparison, configs, settings, warnings, files, significance(comparison, configs, settings));
}

std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
                     const std::vector<std::string>& warnings, const PageFiles& files, const Significance& tests) {
  // The tests passed in must come from these same configurations in this order, as their baseline
  // and config numbers are used as indexes into configs.
  std::string names;
  for (const Config& config : configs) names += (names.empty() ? "" : ", ") + config.name;
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>vemlox-report: " +
      htmlText(names) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>vemlox-report: " + htmlText(names) + "</h1>\n";

  // Contradictions come from the settings, while the wrong answers, disagreements and mislabelled
  // inputs below come from the comparison. Each list is left out with its heading when it is
  // empty.
  if (!settings.contradictions.empty()) {
    page += "<h2 class=\"wrong-list\" id=\"contradictions\">Contradictions</h2>\n<ul>\n";
    for (const auto& [key, text] : settings.contradictions)
      page += "<li class=\"wrong-list\">" + htmlText(key) + ": " + htmlText(text) + "</li>\n";
    page += "</ul>\n";
  }
  if (!comparison.wrong.empty()) {
    page += "<h2 class=\"wrong-list\">Wrong answers</h2>\n<ul>\n";
    for (const WrongAnswer& w : comparison.wrong)
      page += "<li class=\"wrong-list\">" + htmlText(w.key) + ": " + htmlText(describeWrong(w, configs)) + "</li>\n";
    page += "</ul>\n";
  }
  if (!comparison.disagreements.empty()) {
    page += "<h2 class=\"disagreement\">Disagreements</h2>\n<ul>\n";
    for (const Disagreement& d : comparison.disagreements)
      page += "<li class=\"disagreement\">" + htmlText(d.key) + ": " + htmlText(describeDisagreement(d, configs)) +
              "</li>\n";
    page += "</ul>\n";
  }
  if (!comparison.mislabelled.empty()) {
    page += "<h2 id=\"mislabelled\">Mislabelled inputs</h2>\n<ul>\n";
    for (const Mislabel& m : comparison.mislabelled)
      page += "<li>" + htmlText(m.key) + ": " + htmlText(describeMislabel(m, configs)) + "</li>\n";
    page += "</ul>\n";
  }

  // The cells are shared with the other formats, so the headings hold names like "cpu_timeouts";
  // the last argument lets them break and keeps the table narrow.
  page += "<h2>Summary</h2>\n" + table(summaryCells(comparison, settings), " id=\"summary\"", true);
  // A limit of 0 or less stands for "not known" and is never printed as a number.
  page += "<p>" +
          (settings.limit > 0 ? "Scored under a CPU limit of " + htmlText(limitText(true, settings.limit)) + "."
                              : std::string("No CPU limit is known.")) +
          "</p>\n";

  // The paths come first, then the noise of the repeats, each line as a paragraph. The comparisons
  // follow as a table instead of lines.
  std::vector<std::string> notes = pathLines(configs, settings);
  for (const std::string& line : noiseLines(configs)) notes.push_back(line);
  for (const std::string& line : notes) page += "<p>" + htmlText(line) + "</p>\n";
  // Both sections bring their own heading and a bare table, so the scrolling box is added here;
  // table() already adds one to what it makes.
  for (const std::string& section : {comparisonsSection(tests, configs), familiesSection(tests, configs)})
    if (!section.empty()) page += "<div class=\"box\">" + section + "</div>\n";
  // These results are computed from the comparison and not from the tests, so the section does not
  // depend on whether familiesSection gave anything.
  const std::vector<FamilyResult> families = familyResults(comparison, configs, settings);
  if (!families.empty())
    page += "<h2>Results per family</h2>\n" +
            table(familyResultCells(families, configs, settings), " id=\"family-results\"", true);

  page +=
      "<h2>Configurations</h2>\n<table class=\"meta\" id=\"meta\">\n<tr><th>configuration</th><th>directory</th>"
      "<th>made by</th></tr>\n";
  for (const Config& config : configs) {
    std::string lines;
    // Each line is escaped before it is joined, so that the "<br>" between the lines stays markup.
    for (const std::string& line : metaLines(config)) lines += (lines.empty() ? "" : "<br>") + htmlText(line);
    std::string dirs;
    for (const std::string& dir : config.repeatDirs) dirs += (dirs.empty() ? "" : "<br>") + htmlText(dir);
    // A configuration without repeat directories shows its single directory instead.
    if (dirs.empty()) dirs = htmlText(config.dir);
    page += "<tr><td>" + htmlText(config.name) + "</td><td><code>" + dirs + "</code></td><td>" + lines +
            "</td></tr>\n";
  }
  page += "</table>\n";

  // The warnings are folded away in a details element, with only their number visible until it is
  // opened.
  if (!warnings.empty()) {
    page += "<details>\n<summary>" + std::to_string(warnings.size()) + " warning(s)</summary>\n<ul>\n";
    for (const std::string& warning : warnings) page += "<li>" + htmlText(warning) + "</li>\n";
    page += "</ul>\n</details>\n";
  }

  // The inputs: the header here, the rows from the data by the script.
  page +=
      "<h2>Inputs</h2>\n<div id=\"controls\">\n"
      "<input type=\"search\" id=\"q\" placeholder=\"filter by text\" aria-label=\"filter by text\">\n"
      "<label>solved by <select id=\"a\"><option value=\"-1\">any</option></select></label>\n"
      "<label>but not by <select id=\"b\"><option value=\"-1\">any</option></select></label>\n"
      "<label>show <select id=\"mark\"><option value=\"\">all inputs</option>"
      "<option value=\"wrong\">wrong answers</option><option value=\"disagreement\">disagreements</option>"
      "<option value=\"only\">solved by one only</option><option value=\"unsolved\">solved by none</option>"
      "</select></label>\n<span id=\"status\"></span>\n</div>\n"
      "<p class=\"legend\"><span style=\"color:#060\">solved</span><span style=\"color:#b00\">wrong</span>"
      "<span style=\"color:#a60\">timeout</span><span style=\"color:#7b3fa0\">memout</span>"
      "<span style=\"color:#777\">error</span>" +
      std::string(settings.certificates ? "<span class=\"certified\">\u2713 certified: its check held</span>" : "") +
      "</p>\n"
      "<div class=\"box\" id=\"inputs-box\"><table id=\"inputs\">\n<thead><tr><th data-col=\"input\">input</th>";
  // From here on the headings must follow the order in which the script's cellsOf writes the
  // cells: input, expected, then verdict, time and extras per configuration, then best and marks.
  if (checksAnswers(settings)) page += "<th data-col=\"expected\">expected</th>";
  const std::string time = htmlText(timeColumnName(settings));
  for (size_t c = 0; c < configs.size(); c++) {
    const std::string index = std::to_string(c), name = htmlText(configs[c].name);
    // The letter and number in data-col are what the script sorts by and accepts from the URL's
    // fragment: v1 is the verdict and t1 the time of configuration 1.
    page += "<th data-col=\"v" + index + "\">" + name + "</th><th data-col=\"t" + index + "\">" + name + " " + time +
            "</th>";
    // x counts only the columns that are kept. If the time column is the second of three, the
    // first configuration gets x0_0 and x0_1, matching the two extras that pageData writes.
    size_t x = 0;
    for (const std::string& column : inputColumns(settings))
      if (column != settings.time)
        page += "<th data-col=\"x" + index + "_" + std::to_string(x++) + "\">" + name + " " + htmlText(column) + "</th>";
  }
  // The body starts empty and is filled by the script. The "more" element sits after the table
  // inside the scrolling box: its coming near the view is what makes the script add the next rows.
  page +=
      "<th data-col=\"best\">best</th><th data-col=\"marks\">marks</th></tr></thead>\n<tbody></tbody>\n</table>\n"
      "<div id=\"more\"></div></div>\n";
  // A browser does not run a script element of this type, and it does not decode entities in it
  // either. That is why the data is not passed through htmlText and pageData replaces '<' in its
  // own way.
  page +=
      "<script type=\"application/json\" id=\"data\">" + pageData(comparison, configs, settings, files) + "</script>\n";

  // The plots carry their own titles; the page adds none.
  std::vector<PlotFile> plots = plotFiles(configs, settings);
  page += "<h2>Plots</h2>\n";
  for (size_t i = 0; i < plots.size(); i++) {
    // A plot whose picture is absent or empty is skipped whole, with its link and caption; the
    // index still moves on, so the later ones stay matched.
    if (i >= files.pngs.size() || files.pngs[i].empty()) continue;
    // The picture itself is embedded and needs no other file, but the link expects the .svg beside
    // the page. The base name is used unescaped, so it must be plain enough for both a URL and an
    // attribute.
    page += "<figure><a href=\"" + plots[i].base + ".svg\"><img src=\"data:image/png;base64," + base64(files.pngs[i]) +
            "\" width=\"800\" height=\"600\" alt=\"" + htmlText(plots[i].title) + "\"></a>";
    if (i < files.captions.size() && !files.captions[i].empty())
      page += "<figcaption>" + htmlText(files.captions[i]) + "</figcaption>";
    page += "</figure>\n";
  }
  // The script comes last because it runs at once and looks up the data, the table and the
  // controls, which must already be in the document. It is inserted raw, so kScript must never
  // contain a closing script tag, not even within a string.
  page += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return page;
}
