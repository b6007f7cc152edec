/*
 * Turns a campaign file in TOML into a work directory on disk. planWork drives it: readCampaign
 * checks the text, expandInputs turns its patterns into a list of files, planSizeError bounds the
 * size, planCampaign cuts the slices and puts the chunks in a seeded order, and fillWork writes it
 * all to a temporary directory that a rename puts in place. Errors travel as returned strings, ""
 * for success, and those about the campaign's contents start with path, line and column. Nothing
 * is written before the temporary directory is made, so a bad campaign file or pattern leaves
 * nothing behind.
 */
#include "scale/plan.h"

#include "resultdir/io.h"
#include "resultdir/message.h"
#include "resultdir/sha256.h"
#include "resultdir/work.h"
#include "scale/chunk.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

// The columns used when the campaign has no 'format'; a 'format' that is given replaces the whole
// list and adds nothing to it.
const std::vector<std::string> defaultCampaignFormat = {"File",  "Path", "Status", "Cpu",    "Wall",
                                                        "Mem",   "Limit", "Answer", "Checked"};

// A name becomes part of a group's directory name, so '/' and '.' are shut out with everything
// else outside the set: "tool_2+x" passes, while "", "-x" and "a.b" do not.
bool validConfigurationName(const std::string& name) {
  if (name.empty() || name[0] == '-') return false;
  // The cast is needed because isalnum takes the value of an unsigned char, and a byte above 127
  // may be negative as a plain char.
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-') return false;
  // The set holds no '.', so no name ends in .DIGITS: NAME.R stays the
  // name of a repeat alone.
  return true;
}

// ---------------------------------------------------------------- reading ---

namespace {

// `path` from `dir`, absolute, with its "." and ".." taken out by name
// (bench/../x is x), so that one input has one name in the tables.
std::string absoluteIn(const std::string& dir, const std::string& path) {
  // An empty path stays empty, which no file test accepts, instead of turning into `dir` itself.
  if (path.empty()) return path;
  std::string full = path[0] == '/' ? path : dir + "/" + path;
  // "/a//./b/../c" leaves the parts a and c, so the result is "/a/c". The disk is not asked: after
  // a folder that is a symbolic link, ".." leads to the folder holding the link, not to the parent
  // of its target.
  std::vector<std::string> parts;
  for (size_t pos = 0; pos < full.size();) {
    size_t slash = std::min(full.find('/', pos), full.size());
    std::string part = full.substr(pos, slash - pos);
    if (part == "..") {
      // A ".." at the root stays there: "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// `program` made absolute: from `dir` when it holds a '/', else the first
// executable file of its name in PATH. False when there is none.
bool resolveProgram(const std::string& dir, std::string& program) {
  auto executable = [](const std::string& path) {
    struct stat st{};
    // access alone would accept a folder, for which the execute bit means search permission, hence
    // the test for a regular file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    // `program` is changed even when the result is false, so the callers' messages quote the
    // absolute path. A bare name that PATH does not hold stays as it was, and by its missing '/'
    // the callers know to add "in PATH".
    program = absoluteIn(dir, program);
    return executable(program);
  }
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // The <= lets an empty last entry count: "/bin:" gives "/bin" and then "", which stands for the
  // current folder as it does in a shell. An empty PATH is likewise one empty entry.
  for (size_t pos = 0; pos <= list.size();) {
    size_t colon = std::min(list.find(':', pos), list.size());
    std::string folder = list.substr(pos, colon - pos);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (executable(candidate)) {
      program = candidate;
      if (program[0] != '/') {  // a relative folder of PATH: from here
        char* real = realpath(candidate.c_str(), nullptr);
        if (real) program = real;
        free(real);
      }
      return true;
    }
    pos = colon + 1;
  }
  return false;
}

// "PATH:LINE:COLUMN: " of a node.
std::string placeOf(const std::string& path, const toml::source_region& source) {
  return formatText("%s:%u:%u: ", path.c_str(), source.begin.line, source.begin.column);
}

// The article is part of the text because wrongType sets it right after "is".
const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

// Typed getters over toml++ nodes that share one error. Each returns false after a failure, so
// callers can chain them and stop at the first; what an out parameter holds after false is not to
// be used, as it may be half filled.
struct Reader {
  std::string path;
  std::string error;

  bool fail(const toml::source_region& at, const std::string& text) {
    // The first error stays; a later one would not replace it.
    if (error.empty()) error = placeOf(path, at) + text;
    return false;
  }
  bool wrongType(const toml::node& node, const std::string& key, const char* wanted) {
    return fail(node.source(), "'" + key + "' is " + typeName(node) + "; it must be " + wanted);
  }
  // Every key of `table` is among `known`.
  bool onlyKnown(const toml::table& table, std::initializer_list<const char*> known, const std::string& where) {
    // A misspelt key is an error and is not passed over, so that 'repeat = 3' cannot quietly leave
    // the number of repeats at its default.
    for (auto&& [key, node] : table) {
      bool found = false;
      for (const char* name : known) found = found || key.str() == name;
      if (!found) {
        std::string list;
        for (const char* name : known) list += std::string(list.empty() ? "" : ", ") + name;
        return fail(key.source(), "unknown key '" + std::string(key.str()) + "'" + where + " (the keys are " + list + ")");
      }
    }
    return true;
  }
  bool string(const toml::node& node, const std::string& key, std::string& out) {
    if (!node.is_string()) return wrongType(node, key, "a string");
    out = node.as_string()->get();
    return true;
  }
  bool strings(const toml::node& node, const std::string& key, std::vector<std::string>& out, bool nonEmpty) {
    const toml::array* array = node.as_array();
    if (!array) return wrongType(node, key, "an array of strings");
    for (const toml::node& item : *array) {
      if (!item.is_string()) return fail(item.source(), "an item of '" + key + "' is " + typeName(item) + "; it must be a string");
      // Items are appended, so the test for emptiness below speaks of the array only if `out` came
      // in empty.
      out.push_back(item.as_string()->get());
    }
    if (nonEmpty && out.empty()) return fail(node.source(), "'" + key + "' is empty");
    return true;
  }
  bool boolean(const toml::node& node, const std::string& key, bool& out) {
    if (!node.is_boolean()) return wrongType(node, key, "true or false");
    out = node.as_boolean()->get();
    return true;
  }
  // A limit: a whole number from 1 to 2^31-1, or -1 (none).
  bool limit(const toml::node& node, const std::string& key, std::string& out) {
    if (!node.is_integer()) return wrongType(node, key, "a whole number from 1 to 2147483647, or -1 for none");
    int64_t value = node.as_integer()->get();
    if (value != -1 && (value < 1 || value > INT32_MAX))
      return fail(node.source(), formatText("'%s' is %lld; a limit is a whole number from 1 to 2147483647, or -1 for none",
                                            key.c_str(), static_cast<long long>(value)));
    // Kept as text because it goes onto a command line. A limit that is -1 is passed on as "-1",
    // while one that was not given stays "" and yields no option in harnessOptions.
    out = std::to_string(value);
    return true;
  }
};

// Reads one [[configuration]] into `c`. `dir` is the campaign file's folder, from which a tool's
// relative path counts. On false the reason is in r.error.
bool readConfiguration(Reader& r, const toml::table& table, const std::string& dir, CampaignConfiguration& c) {
  if (!r.onlyKnown(table, {"name", "command", "proof", "env"}, " in a [[configuration]]")) return false;
  const toml::node* name = table.get("name");
  if (!name) return r.fail(table.source(), "a [[configuration]] without its 'name'");
  if (!r.string(*name, "name", c.name)) return false;
  if (!validConfigurationName(c.name))
    return r.fail(name->source(), "'" + plainText(c.name) +
                                      "' is no configuration name: letters, digits, '_', '+' and '-', not first '-' "
                                      "(it names directories)");
  const toml::node* command = table.get("command");
  // From here on the name can go into messages without plainText, since the check above left only
  // letters, digits and three signs.
  if (!command) return r.fail(table.source(), "configuration '" + c.name + "' has no 'command'");
  if (!r.strings(*command, "command", c.command, true)) return false;
  // A tool named by a path is found from the campaign file; one without a
  // '/' in PATH, now, as a shell finds it (vemlox itself searches no PATH).
  if (!resolveProgram(dir, c.command[0]))
    return r.fail(command->as_array()->get(0)->source(),
                  "the tool '" + plainText(c.command[0]) + "' is no executable file" +
                      (c.command[0].find('/') == std::string::npos ? " in PATH" : ""));
  // A missing key passes and leaves the default; only a value that is there and no boolean fails.
  // The optional keys in readCampaign use the same pattern.
  if (const toml::node* proof = table.get("proof"); proof && !r.boolean(*proof, "proof", c.proof)) return false;
  if (const toml::node* env = table.get("env")) {
    const toml::table* vars = env->as_table();
    if (!vars) return r.wrongType(*env, "env", "a table of strings");
    // toml++ keeps a table sorted by key, so the variables come in key order, not in the order of
    // the file, and go into the plan that way.
    for (auto&& [key, value] : *vars) {
      std::string text;
      if (!r.string(value, "env." + std::string(key.str()), text)) return false;
      std::string var(key.str());
      // An environment entry is NAME=VALUE, split at its first '=': a variable "A=B" with value
      // "c" would set A to "B=c".
      if (var.empty() || var.find('=') != std::string::npos)
        return r.fail(key.source(), "'" + plainText(var) + "' is no name of an environment variable");
      c.env.emplace_back(var, text);
    }
  }
  return true;
}

}  // namespace

std::string readCampaign(const std::string& path, const std::string& text, Campaign& campaign) {
  // Starts from a fresh object, because the lists below are appended to and values of an earlier
  // read would stay.
  campaign = Campaign();
  campaign.path = path;
  char* real = realpath(path.c_str(), nullptr);
  // The link-free path makes relative names count from the folder where the campaign file really
  // lies, even when it is opened through a symbolic link elsewhere. If realpath fails, the path is
  // used as given.
  std::string full = real ? real : path;
  free(real);
  // "/a/b.toml" gives "/a"; "/b.toml" gives "", which the next line turns into "/".
  campaign.dir = full.substr(0, full.rfind('/'));
  if (campaign.dir.empty()) campaign.dir = "/";
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    return placeOf(path, error.source()) + std::string(error.description());
  }
  Reader r{path, ""};
  if (!r.onlyKnown(root, {"inputs", "repeats", "seed", "format", "limits", "check", "configuration"}, "")) return r.error;

  const toml::node* inputs = root.get("inputs");
  if (!inputs) return placeOf(path, root.source()) + "no 'inputs' (patterns or @lists of the inputs)";
  std::vector<std::string> patterns;
  if (!r.strings(*inputs, "inputs", patterns, true)) return r.error;
  for (size_t i = 0; i < patterns.size(); ++i) {
    const std::string& pattern = patterns[i];
    // absoluteIn would hand an empty name back unchanged, and expandInputs would then go looking
    // for a file or list without a name.
    if (pattern.empty() || pattern == "@") {
      r.fail((*inputs->as_array())[i].source(), "an empty pattern in 'inputs'");
      return r.error;
    }
    // The '@' is kept in front of the absolute path so that expandInputs can still tell a list
    // from a pattern: in /w, "@l/a.txt" becomes "@/w/l/a.txt". The three vectors filled here stay
    // parallel, as expandInputs takes the place and the given spelling by the same index.
    campaign.inputs.push_back(pattern[0] == '@' ? "@" + absoluteIn(campaign.dir, pattern.substr(1))
                                                : absoluteIn(campaign.dir, pattern));
    campaign.inputsAt.push_back(placeOf(path, (*inputs->as_array())[i].source()));
    campaign.inputsGiven.push_back(pattern);
  }
  if (const toml::node* repeats = root.get("repeats")) {
    // wrongType stores the message and returns false; the comma operator drops that false and
    // returns the stored message. The same form serves the other type errors below.
    if (!repeats->is_integer()) return r.wrongType(*repeats, "repeats", "a whole number from 1"), r.error;
    int64_t value = repeats->as_integer()->get();
    if (value < 1 || value > 1000000)
      return placeOf(path, repeats->source()) + "'repeats' is " + std::to_string(value) + "; it must be from 1 to 1000000";
    campaign.repeats = static_cast<size_t>(value);
  }
  if (const toml::node* seed = root.get("seed")) {
    if (!seed->is_integer()) return r.wrongType(*seed, "seed", "a whole number from 0"), r.error;
    // TOML integers are signed 64-bit numbers, so a seed reaches at most 2^63-1 and the cast below
    // loses nothing.
    if (seed->as_integer()->get() < 0) return placeOf(path, seed->source()) + "'seed' is negative; it must be from 0";
    campaign.seed = static_cast<uint64_t>(seed->as_integer()->get());
  }
  if (const toml::node* format = root.get("format")) {
    if (!r.strings(*format, "format", campaign.format, true)) return r.error;
    // harnessOptions joins the columns with ':', so a name that held one would be read as two
    // columns.
    for (size_t i = 0; i < campaign.format.size(); ++i)
      if (campaign.format[i].empty() || campaign.format[i].find(':') != std::string::npos)
        return r.fail((*format->as_array())[i].source(), "'" + plainText(campaign.format[i]) +
                                                              "' is no column name (not empty, no ':')"),
               r.error;
  } else {
    campaign.format = defaultCampaignFormat;
  }
  if (const toml::node* node = root.get("limits")) {
    const toml::table* limits = node->as_table();
    if (!limits) return r.wrongType(*node, "limits", "a table"), r.error;
    if (!r.onlyKnown(*limits, {"cpu", "wall", "mem", "applyMem"}, " in [limits]")) return r.error;
    if (const toml::node* n = limits->get("cpu"); n && !r.limit(*n, "cpu", campaign.cpu)) return r.error;
    if (const toml::node* n = limits->get("wall"); n && !r.limit(*n, "wall", campaign.wall)) return r.error;
    if (const toml::node* n = limits->get("mem"); n && !r.limit(*n, "mem", campaign.mem)) return r.error;
    if (const toml::node* n = limits->get("applyMem"); n && !r.boolean(*n, "applyMem", campaign.applyMem))
      return r.error;
  }
  if (const toml::node* node = root.get("check")) {
    const toml::table* check = node->as_table();
    if (!check) return r.wrongType(*node, "check", "a table"), r.error;
    if (!r.onlyKnown(*check, {"checker"}, " in [check]")) return r.error;
    // A [check] without 'checker' is accepted and means the same as no [check].
    if (const toml::node* n = check->get("checker")) {
      if (!r.string(*n, "checker", campaign.checker)) return r.error;
      // An empty checker is how harnessOptions knows that none was asked for, so an explicit ""
      // would silently switch checking off.
      if (campaign.checker.empty()) return r.fail(n->source(), "'checker' is empty"), r.error;
      if (!resolveProgram(campaign.dir, campaign.checker))
        return r.fail(n->source(), "the checker '" + plainText(campaign.checker) + "' is no executable file" +
                                       (campaign.checker.find('/') == std::string::npos ? " in PATH" : "")),
               r.error;
    }
  }
  const toml::node* node = root.get("configuration");
  if (!node) return placeOf(path, root.source()) + "no [[configuration]]";
  const toml::array* configurations = node->as_array();
  // Besides giving a clear message, this makes the dereference of as_table() in the loop below
  // valid, which is null for an item that is no table.
  if (!configurations || !configurations->is_array_of_tables())
    return r.wrongType(*node, "configuration", "an array of tables, [[configuration]]"), r.error;
  if (configurations->empty()) return placeOf(path, node->source()) + "no [[configuration]]";
  std::set<std::string> names;
  for (const toml::node& item : *configurations) {
    CampaignConfiguration configuration;
    if (!readConfiguration(r, *item.as_table(), campaign.dir, configuration)) return r.error;
    // Names make the groups' directory names, so two alike would claim the same directories.
    if (!names.insert(configuration.name).second)
      return placeOf(path, item.as_table()->get("name")->source()) + "two configurations are named '" +
             configuration.name + "'";
    campaign.configurations.push_back(std::move(configuration));
  }
  return "";
}

// ---------------------------------------------------------------- globs ---

bool globMatch(const std::string& pattern, const std::string& name) {
  // A hidden name needs a pattern that begins with a literal '.': neither "*" nor "?x" nor "[.]x"
  // matches ".x".
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  // Iterative matching with one point to return to after the last '*'.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The '*' first takes nothing, and each later mismatch returns here and lets it take one
      // character more. For "*ab" on "aab", 'a' matches, 'b' fails on the second 'a', the '*'
      // takes the first 'a', and "ab" then fits. Only the last '*' needs a return point, since the
      // earlier ones took as little as they could and left it the most room.
      starP = p++;
      starN = n;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '[') {
      size_t q = p + 1;
      bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
      if (negate) ++q;
      bool matched = false, closed = false;
      for (size_t first = q; q < pattern.size(); ++q) {
        // A ']' in first place is a member and does not close the set: "[]a]" matches ']' or 'a',
        // and "[!]]" matches anything but ']'.
        if (pattern[q] == ']' && q > first) {
          closed = true;
          break;
        }
        unsigned char lo = static_cast<unsigned char>(pattern[q]), hi = lo;
        // A '-' just before the closing ']' is no range but itself, so "[a-]" matches 'a' and '-'.
        // Ranges compare unsigned bytes, and one that runs backwards, as "[z-a]", matches nothing.
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
          hi = static_cast<unsigned char>(pattern[q + 2]);
          q += 2;
        }
        unsigned char c = static_cast<unsigned char>(name[n]);
        if (c >= lo && c <= hi) matched = true;
      }
      // Both flags must differ: a plain set needs a hit and a negated one a miss. A closed set
      // that fails goes on to the return point below, like any other mismatch.
      if (closed && matched != negate) {
        p = q + 1;
        ++n;
        continue;
      }
      if (!closed && name[n] == '[') {  // no closing ']': a plain '['
        ++p;
        ++n;
        continue;
      }
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
      continue;
    }
    // Without a '*' behind it a mismatch is final.
    if (starP == std::string::npos) return false;
    p = starP + 1;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool hasWildcard(const std::string& component) { return component.find_first_of("*?[") != std::string::npos; }

// The entries of `dir`, hidden ones too (globMatch leaves them out), in
// byte order; `folders` marks those that are directories (through links).
void listDir(const std::string& dir, std::vector<std::string>& names, std::vector<bool>& folders) {
  names.clear();
  folders.clear();
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  // A folder that is missing or cannot be read counts as empty; expandInputs reports it only when
  // the whole pattern finds nothing.
  if (!d) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    // The entry type of a link says nothing about its target, and some file systems report no type
    // at all, so both cases ask stat, which follows links.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st{};
      folder = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.emplace_back(std::move(name), folder);
  }
  closedir(d);
  std::sort(entries.begin(), entries.end());  // std::string compares bytes, never by locale
  for (auto& [name, folder] : entries) {
    names.push_back(std::move(name));
    folders.push_back(folder);
  }
}

// Whatever exists and is no directory counts, devices and pipes too; links are followed.
bool isFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Matches components[from...] below `dir` ("" for the root), appending the
// files found to `out`.
void walk(const std::string& dir, const std::vector<std::string>& components, size_t from,
          std::vector<std::string>& out) {
  // Reached by the pattern "/" alone and after a last "**", whose files are added by the loop over
  // its folder and not by the recursion.
  if (from == components.size()) return;
  const std::string& component = components[from];
  bool last = from + 1 == components.size();
  if (component == "**") {
    // None of the folders: the rest matches here; then every folder below.
    // Last, it is every file below.
    walk(dir, components, from + 1, out);
    std::vector<std::string> names;
    std::vector<bool> folders;
    listDir(dir, names, folders);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i][0] == '.') continue;
      if (folders[i]) walk(dir + "/" + names[i], components, from, out);
      else if (last) out.push_back(dir + "/" + names[i]);
    }
    return;
  }
  // A plain component is looked up by name and not listed, so its parent needs search permission
  // only, and a hidden name is found when it is spelled out. A folder that does not exist needs no
  // test here, since nothing is found below it.
  if (!hasWildcard(component)) {
    std::string path = dir + "/" + component;
    if (last) {
      if (isFile(path)) out.push_back(path);
    } else {
      walk(path, components, from + 1, out);
    }
    return;
  }
  std::vector<std::string> names;
  std::vector<bool> folders;
  listDir(dir, names, folders);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!globMatch(component, names[i])) continue;
    std::string path = dir + "/" + names[i];
    if (last) {
      if (!folders[i]) out.push_back(path);
    } else if (folders[i]) {
      walk(path, components, from + 1, out);
    }
  }
}

}  // namespace

std::vector<std::string> expandGlob(const std::string& pattern) {
  std::vector<std::string> components;
  for (size_t pos = 1; pos <= pattern.size();) {
    size_t slash = std::min(pattern.find('/', pos), pattern.size());
    std::string component = pattern.substr(pos, slash - pos);
    if (!component.empty() && component != ".") components.push_back(component);
    pos = slash + 1;
  }
  std::vector<std::string> out;
  walk("", components, 0, out);
  // '**' reaches a file along one path only, but two '**' may reach it twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The order of the result is the order of the positions that the slices refer to: patterns as
// given, a glob's files sorted, a list's entries as listed. A file found again keeps its first
// place: with a.txt and b.txt on disk, "b.txt" followed by "*.txt" gives b.txt, a.txt.
std::string expandInputs(const Campaign& campaign, std::vector<std::string>& inputs) {
  inputs.clear();
  // Inputs are told apart by their absolute names, not by the files behind them: "x/../b" and "b"
  // are one input, but two links to one file are two.
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < campaign.inputs.size(); ++i) {
    const std::string& pattern = campaign.inputs[i];
    std::vector<std::string> found;
    if (pattern[0] == '@') {
      std::string text;
      if (std::string error = readWholeFile(pattern.substr(1), text); !error.empty())
        return campaign.inputsAt[i] + error;
      for (std::string& entry : parseInputList(text)) {
        // parseInputList puts "./" before a name that starts with '-'.
        if (entry.rfind("./", 0) == 0) entry = entry.substr(2);
        // Relative entries count from the campaign file's folder, even when the list lies in
        // another one.
        entry = absoluteIn(campaign.dir, entry);
        if (!isFile(entry)) return campaign.inputsAt[i] + "'" + plainText(entry) + "', listed in '" +
                                   plainText(pattern.substr(1)) + "', is no file";
        found.push_back(std::move(entry));
      }
      if (found.empty()) return campaign.inputsAt[i] + "the list '" + plainText(campaign.inputsGiven[i]) + "' is empty";
    } else {
      found = expandGlob(pattern);
      // A pattern without a match stops the plan, so that a misspelt one does not just make the
      // campaign smaller.
      if (found.empty()) return campaign.inputsAt[i] + "'" + plainText(campaign.inputsGiven[i]) + "' matches no file";
    }
    for (std::string& input : found) {
      // The work directory's lists hold one input a line.
      if (input.find('\n') != std::string::npos)
        return campaign.inputsAt[i] + "'" + plainText(input) + "' holds a line break, which no list of inputs can";
      if (seen.insert(input).second) inputs.push_back(std::move(input));
    }
  }
  return "";
}

// ---------------------------------------------------------------- order ---

uint64_t SplitMix64::next() {
  // The arithmetic is unsigned 64-bit and wraps, so a seed gives the same sequence on every
  // platform, which std::shuffle does not promise. Changing a constant or a shift would change the
  // order that existing seeds give.
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Gives a number from 0 to bound - 1; `bound` must not be 0.
uint64_t SplitMix64::below(uint64_t bound) {
  // The draws at or above the last whole multiple of bound are drawn again.
  uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    uint64_t x = next();
    // `limit` is a multiple of `bound`, so each remainder has equally many draws below it. For
    // bound 10 the six largest 64-bit values are drawn again; without that, remainders 0 to 5
    // would come up slightly more often.
    if (x < limit) return x % bound;
  }
}

// Goes through the slices in rounds: every group's chunk of slice 0, in random order, comes before
// any chunk of slice 1. If the chunks are taken in this order and stopped midway, no group is more
// than one chunk ahead of another.
std::vector<PlanChunk> interleavedOrder(size_t groups, size_t slices, uint64_t seed) {
  SplitMix64 random(seed);
  std::vector<PlanChunk> order;
  order.reserve(groups * slices);
  std::vector<uint32_t> turn(groups);
  for (size_t s = 0; s < slices; ++s) {
    // Each round starts again from 0, 1, 2 and so on, while the generator runs on through all
    // rounds; both are part of the order that a seed stands for.
    for (size_t g = 0; g < groups; ++g) turn[g] = static_cast<uint32_t>(g);
    // A Fisher-Yates shuffle: place i - 1 gets one of the first i entries, itself included.
    // Leaving itself out would make some orders impossible, such as the unchanged one.
    for (size_t i = groups; i > 1; --i) std::swap(turn[i - 1], turn[random.below(i)]);
    for (uint32_t g : turn) order.push_back(PlanChunk{g, static_cast<uint32_t>(s)});
  }
  return order;
}

// The options depend on the configuration only through its 'proof'; the rest is shared by the
// campaign. Empty limits and an empty checker add nothing, but --format is passed every time, its
// columns joined as in "File:Status".
std::vector<std::string> harnessOptions(const Campaign& campaign, const CampaignConfiguration& configuration) {
  std::vector<std::string> options;
  if (!campaign.cpu.empty()) options.insert(options.end(), {"--cpu", campaign.cpu});
  if (!campaign.wall.empty()) options.insert(options.end(), {"--wall", campaign.wall});
  if (!campaign.mem.empty()) options.insert(options.end(), {"--mem", campaign.mem});
  if (campaign.applyMem) options.push_back("--applyMem");
  std::string format;
  for (const std::string& column : campaign.format) format += (format.empty() ? "" : ":") + column;
  options.insert(options.end(), {"--format", format});
  if (!campaign.checker.empty()) options.insert(options.end(), {"--check", campaign.checker});
  if (configuration.proof) options.push_back("--proof");
  return options;
}

// Cuts the inputs, in their given order, into slices of about equal expected time and returns the
// index of each slice's first input. For times 4, 1, 1, 1, 1 and two slices the total is 8; at
// input 1 the sum 4 reaches the share 8 * 1 / 2, so the starts are 0 and 1.
std::vector<size_t> timedStarts(const std::vector<double>& expected, size_t slices) {
  size_t n = expected.size();
  // More slices than inputs would leave some empty.
  slices = std::min(slices, n);
  std::vector<size_t> starts;
  if (slices == 0) return starts;
  double total = 0;
  for (double t : expected) total += t;
  starts.push_back(0);
  double sum = 0;
  // The second branch takes over when as many inputs are left as slices to start. For times 1, 1,
  // 9 and three slices, the sum 1 at input 1 is short of 11 / 3, but two inputs remain for two
  // slices, so the starts are 0, 1, 2.
  for (size_t i = 0; i < n && starts.size() < slices; ++i) {
    // Input i starts the next slice once the ones before it hold that
    // slice's share, and as long as every later slice keeps an input.
    if (i > starts.back() && sum >= total * static_cast<double>(starts.size()) / static_cast<double>(slices))
      starts.push_back(i);
    else if (n - i == slices - starts.size())
      starts.push_back(i);
    // Added after the test, so that the sum seen at input i covers only the inputs before it.
    sum += expected[i];
  }
  return starts;
}

std::string expectedTimes(const Campaign& campaign, const std::vector<std::string>& inputs,
                          const std::vector<std::pair<std::string, std::string>>& orderFrom,
                          std::vector<double>& expected) {
  expected.assign(inputs.size(), 0);
  // The times of all named configurations are summed per input, since every group runs the same
  // slices. A configuration that is not named adds nothing.
  for (const auto& [name, dir] : orderFrom) {
    bool known = false;
    for (const CampaignConfiguration& c : campaign.configurations) known = known || c.name == name;
    if (!known) return "plan: --order-from: '" + plainText(name) + "' is no configuration of '" + campaign.path + "'";
    std::vector<double> times;
    if (std::string error = readEarlierTimes(dir, inputs, times); !error.empty()) return error;
    // A negative time marks an input without an earlier one. It gets the median of the known
    // times, so that it does not count as free.
    std::vector<double> seen;
    for (double t : times)
      if (t >= 0) seen.push_back(t);
    std::sort(seen.begin(), seen.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 10 gives 3. With no
    // known time each input counts 1, which weighs them equally.
    double median = seen.empty() ? 1 : seen[seen.size() / 2];
    for (size_t i = 0; i < inputs.size(); ++i) expected[i] += times[i] >= 0 ? times[i] : median;
  }
  return "";
}

// Only assembles values, without touching the disk. `inputs` is their number, and empty `starts`
// means slices of even size.
CampaignPlan planCampaign(const Campaign& campaign, size_t inputs, size_t slice, const std::string& sha256,
                          const std::vector<size_t>& starts) {
  CampaignPlan plan;
  plan.sha256 = sha256;
  plan.seed = campaign.seed;
  plan.repeats = campaign.repeats;
  plan.slice = slice;
  plan.inputs = inputs;
  plan.starts = starts.empty() ? evenStarts(inputs, slice) : starts;
  plan.slices = plan.starts.size();
  // A chunk names its group by index into this list, so the order matters: configurations A and B
  // with two repeats give A 1, A 2, B 1, B 2 as groups 0 to 3.
  for (const CampaignConfiguration& configuration : campaign.configurations) {
    for (size_t r = 1; r <= campaign.repeats; ++r) {
      PlanGroup group;
      group.configuration = configuration.name;
      group.repeat = r;
      group.dir = groupDirName(configuration.name, r, campaign.repeats);
      group.options = harnessOptions(campaign, configuration);
      group.command = configuration.command;
      group.env = configuration.env;
      plan.groups.push_back(std::move(group));
    }
  }
  // Must follow the loop above, as it takes the number of groups from it.
  plan.chunks = interleavedOrder(plan.groups.size(), plan.slices, campaign.seed);
  return plan;
}

// Returns "" when the plan fits, or a message with the smallest --slice that would. `slice` must
// be at least 1, since it is a divisor.
std::string planSizeError(size_t groups, size_t inputs, size_t slice) {
  if (groups > planFolderEntries)
    return formatText("plan: %zu groups (configurations times repeats) are more than the %zu that a folder holds",
                      groups, planFolderEntries);
  // Rounded up: 10 inputs in slices of 4 are 3 chunks.
  size_t slices = (inputs + slice - 1) / slice;
  // What one group may have: no more than its folder holds, and no more than its equal share of
  // the budget for all groups.
  size_t most = std::min(planGroupSlices, planChunkBudget / std::max<size_t>(groups, 1));
  if (slices <= most) return "";
  // The smallest slice that stays within `most`, rounded up: 1000 inputs with at most 300 chunks
  // need slices of 4, which gives 250.
  size_t least = (inputs + most - 1) / most;
  if (slices > planGroupSlices)
    return formatText("plan: %zu inputs in slices of %zu are %zu chunks per group, more than the %zu that a group's "
                      "folder holds (%zu entries once it runs); give --slice %zu or more",
                      inputs, slice, slices, planGroupSlices, planFolderEntries, least);
  return formatText("plan: %zu groups of %zu chunks are %zu chunks, more than the %zu of a work directory; give --slice "
                    "%zu or more",
                    groups, slices, groups * slices, planChunkBudget, least);
}

// ---------------------------------------------------------------- the work directory ---

namespace {

int removeEntry(const char* path, const struct stat*, int flag, FTW*) {
  // FTW_DP is a folder whose entries have been visited already. A result other than 0 ends the
  // walk, so the first entry that cannot be removed leaves the rest in place.
  return flag == FTW_DP ? rmdir(path) : unlink(path);
}

// FTW_DEPTH visits a folder after its contents, as rmdir needs it empty; FTW_PHYS removes a link
// itself and never follows it out of the tree.
void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The whole directory under `temp`; the caller renames it into place.
std::string fillWork(const std::string& temp, const std::string& campaignText, const std::vector<std::string>& inputs,
                     const CampaignPlan& plan) {
  if (std::string error = writeWholeFile(temp + "/" + campaignCopyName, campaignText); !error.empty()) return error;
  std::string list;
  // Written one path a line without any quoting, which works because expandInputs refuses names
  // with a line break.
  for (const std::string& input : inputs) list += input + "\n";
  if (std::string error = writeWholeFile(temp + "/" + campaignInputsName, list); !error.empty()) return error;
  // Every group has the same slices: the first group's lists and positions
  // are written, the others' are links to them.
  std::vector<std::vector<size_t>> slices = sliceRanges(inputs.size(), plan.starts);
  // There is a group 0, since readCampaign insists on a configuration and on at least one repeat.
  std::string first = temp + "/" + groupPath(plan.groups[0]);
  if (mkdir((temp + "/" + groupsFolder).c_str(), 0777) != 0) return cannot("create", temp + "/" + groupsFolder, errno);
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    std::string dir = temp + "/" + groupPath(plan.groups[g]);
    if (mkdir(dir.c_str(), 0777) != 0) return cannot("create", dir, errno);
    std::vector<std::string> names;
    for (size_t j = 0; j < slices.size(); ++j) names.push_back(chunkListName(j));
    // The positions file comes last, so an index below the number of slices means a list of
    // inputs.
    names.push_back(positionsName);
    for (size_t k = 0; k < names.size(); ++k) {
      std::string path = dir + "/" + names[k];
      if (g > 0) {
        // Group 0 has been written completely by now, so the target exists. Linked names share one
        // file: writing into one group's list in place would change it for every group linked to
        // it.
        if (link((first + "/" + names[k]).c_str(), path.c_str()) == 0) continue;
        // These errors say that the file system cannot make the link or that the file has its
        // maximum of links; the group then gets a copy of its own. Any other error ends the plan.
        if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != ENOTSUP)
          return cannot("link", path, errno);
      }
      std::string text;
      if (k < slices.size()) {
        for (size_t p : slices[k]) text += inputArgument(inputs[p]) + "\n";
      } else {
        text = positionsText(slices);
      }
      if (std::string error = writeWholeFile(path, text); !error.empty()) return error;
    }
  }
  return writeWholeFile(temp + "/" + planName, planText(plan));
}

}  // namespace

std::string planWork(const std::string& path, const std::string& work, size_t slice,
                     const std::vector<std::pair<std::string, std::string>>& orderFrom) {
  // Read once and used for the parse, the digest and the copy in the work directory, so the three
  // agree even if the file is edited meanwhile.
  std::string text;
  if (std::string error = readWholeFile(path, text); !error.empty()) return error;
  Campaign campaign;
  if (std::string error = readCampaign(path, text, campaign); !error.empty()) return error;
  std::vector<std::string> inputs;
  if (std::string error = expandInputs(campaign, inputs); !error.empty()) return error;
  size_t groups = campaign.configurations.size() * campaign.repeats;
  // Comes before the earlier times are read and the chunks are built, so that an oversized plan
  // costs neither.
  if (std::string error = planSizeError(groups, inputs.size(), slice); !error.empty()) return error;
  std::vector<size_t> starts;
  if (!orderFrom.empty()) {
    std::vector<double> expected;
    if (std::string error = expectedTimes(campaign, inputs, orderFrom, expected); !error.empty()) return error;
    // The same number of slices as an even split would give, so the size check above holds for
    // timed slices too.
    starts = timedStarts(expected, (inputs.size() + slice - 1) / slice);
  }
  Sha256 digest;
  digest.add(text.data(), text.size());
  CampaignPlan plan = planCampaign(campaign, inputs.size(), slice, digest.hex(), starts);

  struct stat st{};
  // lstat, not stat: a WORK that is a symbolic link is refused even if it leads to an empty
  // folder, since a directory cannot be renamed over a link.
  if (lstat(work.c_str(), &st) == 0) {
    DIR* d = S_ISDIR(st.st_mode) ? opendir(work.c_str()) : nullptr;
    bool empty = d != nullptr;
    while (d && empty)
      if (dirent* e = readdir(d); !e) break;
      else if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
    if (d) closedir(d);
    if (!empty) return "plan: '" + work + "' is no empty directory; WORK must be missing or empty";
  } else if (errno != ENOENT) {
    return cannot("read", work, errno);
  }
  // Built under a hidden name beside WORK and renamed into place whole, so
  // that a plan cut short leaves no half a work directory.
  std::string trimmed = work;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // "out/work/" is trimmed to "out/work", so the hidden name starts with ".plan-work." and lies in
  // "out/". The shared parent keeps both names on one file system, which rename needs; it must
  // exist already.
  size_t slash = trimmed.rfind('/');
  std::string parent = slash == std::string::npos ? "." : trimmed.substr(0, slash + 1);
  std::string temp = parent + "/.plan-" + trimmed.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  if (!mkdtemp(temp.data())) return cannot("create", temp, errno);
  // mkdtemp makes it 0700; WORK gets the bits that mkdir would give it.
  mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
  // process: a file made by another thread between the two calls would get no mask.
  umask(mask);
  // With the common mask 022 this gives 0755.
  chmod(temp.c_str(), 0777 & ~mask);
  std::string error = fillWork(temp, text, inputs, plan);
  // rename replaces an empty directory but fails on one that holds anything, so entries that
  // appeared in WORK since the check above are not lost.
  if (error.empty() && rename(temp.c_str(), trimmed.c_str()) != 0) error = cannot("rename into place", trimmed, errno);
  // Reached with an error from filling or from renaming; in both cases the tree is still under its
  // hidden name.
  if (!error.empty()) removeTree(temp);
  return error;
}
