// Writes result directories as vemlox leaves them, for the report's
// benchmark and for comparing two builds of vemlox-report:
//
//   report_campaign_gen DIR ROWS [FEATURE...]
//
// DIR/config0, config1, config2 each get a table of ROWS rows with the
// columns File,Path,Status,Cpu,Wall,Mem,Limit,result,expected (inputs in
// 120 folders, the families), a timeouts and a memouts list (written in run
// order, as the harness writes them) and a meta.json with the inputs list.
// About 5 % of the runs time out, 1 % run out of memory, 2 % fail and 0.1 %
// give a wrong answer (2 % under 1000 rows). The features add to that:
//   missing   config1 lacks every 50th input, config2 every 70th
//   shuffle   config2 runs its inputs in another order (neighbours swapped)
//   labels    the File labels repeat across folders (the key is Path)
//   checks    a Checked column (ok, failed, unchecked), a checks list in
//             config1, and NAME.check files that vouch for the answers
//   expected  config0 has no expected column (use --expected-from)
//   lists     config1's timeouts list is in reverse order and names an
//             input without a row, its memouts list names one input twice
//   quotes    every 997th input's name holds a comma (its fields quoted),
//             and config2's table ends in a row cut inside a quoted field
//   renamed   in config1 every 13th input's File label is not the last
//             part of its Path (from the 40th row on)
//   configs=N N directories instead of 3
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool has(int argc, char** argv, const char* feature) {
  for (int i = 3; i < argc; i++)
    if (strcmp(argv[i], feature) == 0) return true;
  return false;
}

// A buffered writer: fprintf per field costs more than the report reads.
struct Out {
  FILE* file;
  std::string buffer;
  explicit Out(const std::string& path) : file(fopen(path.c_str(), "w")) {
    if (!file) {
      perror(path.c_str());
      exit(2);
    }
  }
  void flush() {
    fwrite(buffer.data(), 1, buffer.size(), file);
    buffer.clear();
  }
  Out& operator<<(const std::string& text) {
    buffer += text;
    if (buffer.size() > (1 << 20)) flush();
    return *this;
  }
  Out& operator<<(const char* text) { return *this << std::string(text); }
  ~Out() {
    flush();
    fclose(file);
  }
};

std::string fixed(double value, int digits) {
  char text[32];
  snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: report_campaign_gen DIR ROWS [missing|shuffle|labels|checks|expected|configs=N]...\n");
    return 2;
  }
  const std::string base = argv[1];
  const size_t rows = strtoul(argv[2], nullptr, 10);
  const bool missing = has(argc, argv, "missing"), shuffle = has(argc, argv, "shuffle"),
             labels = has(argc, argv, "labels"), checks = has(argc, argv, "checks"),
             expectedFrom = has(argc, argv, "expected"), lists = has(argc, argv, "lists"),
             quotes = has(argc, argv, "quotes"), renamed = has(argc, argv, "renamed");
  int configs = 3;
  for (int i = 3; i < argc; i++)
    if (strncmp(argv[i], "configs=", 8) == 0) configs = atoi(argv[i] + 8);
  mkdir(base.c_str(), 0777);
  const size_t families = 120;
  auto path = [&](size_t i) {
    char text[96];
    if (quotes && i % 997 == 5)
      snprintf(text, sizeof text, "bench/family-%03zu/in,put-%07zu.smt2", i % families, i);
    else if (labels)
      snprintf(text, sizeof text, "bench/family-%03zu/p%zu.smt2", i % families, i / families);
    else
      snprintf(text, sizeof text, "bench/family-%03zu/input-%07zu.smt2", i % families, i);
    return std::string(text);
  };
  auto file = [&](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  // A field as the harness writes it: quoted where it holds a comma.
  auto field = [](const std::string& text) {
    return text.find(',') == std::string::npos ? text : "\"" + text + "\"";
  };
  if (expectedFrom) {
    Out answers(base + "/expected.txt");
    for (size_t i = 0; i < rows; i += 3) answers << path(i) << (i % 2 ? " sat\n" : " unsat\n");
  }
  for (int c = 0; c < configs; c++) {
    const std::string dir = base + "/config" + std::to_string(c);
    mkdir(dir.c_str(), 0777);
    std::vector<size_t> order;
    for (size_t i = 0; i < rows; i++) {
      if (missing && ((c == 1 && i % 50 == 7) || (c == 2 && i % 70 == 3))) continue;
      order.push_back(i);
    }
    if (shuffle && c == 2)
      for (size_t k = 0; k + 1 < order.size(); k += 9) std::swap(order[k], order[k + 1]);
    const bool expectedColumn = !(expectedFrom && c == 0);
    Out stats(dir + "/stats"), timeouts(dir + "/timeouts"), memouts(dir + "/memouts");
    const bool odd = lists && c == 1;
    std::vector<std::string> timedOut;
    std::unique_ptr<Out> list;
    if (checks && c == 1) list.reset(new Out(dir + "/checks"));
    stats << "File,Path,Status,Cpu,Wall,Mem,Limit,result" << (expectedColumn ? ",expected" : "")
          << (checks ? ",Checked" : "") << "\n";
    std::string inputs;
    unsigned seed = 777 + 31 * c;
    size_t written = 0;
    // Small campaigns get more wrong answers, so that they have some.
    const unsigned wrongBelow = rows < 1000 ? 120 : 101;
    for (size_t i : order) {
      seed = seed * 1103515245 + 12345;
      const unsigned roll = (seed >> 8) % 1000;
      const std::string p = path(i),
                        name = (renamed && c == 1 && written >= 40 && i % 13 == 0 ? "r-" : "") + file(p),
                        label = field(name);
      const char* truth = i % 2 ? "sat" : "unsat";
      inputs += std::string(inputs.empty() ? "" : ", ") + "\"" + p + "\"";
      std::string row = label + "," + field(p) + ",", checked;
      if (roll < 50) {
        row += "9,60.004,60.100,123.4,cpu,unknown";
        if (odd)
          timedOut.push_back(label);
        else
          timeouts << label << "\n";
      } else if (roll < 60) {
        row += "9,1.250,1.300,2048.0,mem,unknown";
        memouts << label << "\n";
        if (odd) memouts << label << "\n";
      } else if (roll < 80) {
        row += "768,0.120,0.130,12.0,,";
      } else if (roll < 100) {
        row += "0,3.500,3.600,40.0,,unknown";
      } else {
        const bool wrong = roll < wrongBelow;
        const double cpu = ((seed >> 4) % 590000) / 10000.0 * (1 + 0.01 * c);
        row += "0," + fixed(cpu, 3) + "," + fixed(cpu + 0.01, 3) + ",45.6,," +
               (wrong ? (i % 2 ? "unsat" : "sat") : truth);
        checked = roll % 17 == 0 ? "failed" : roll % 5 == 0 ? "unchecked" : "ok";
        if (checks && c == 0 && checked == "ok" && written < 400) {
          Out check(dir + "/" + name + ".check");
          check << "ok: " << (wrong ? (i % 2 ? "unsat" : "sat") : truth) << ", checked\n";
        }
      }
      if (expectedColumn) row += std::string(",") + (i % 11 == 0 ? "" : truth);
      if (checks) row += "," + checked;
      stats << row << "\n";
      if (list) *list << label << "," << checked << "\n";
      written++;
    }
    if (quotes && c == 2) stats << "\"cut,short.smt2,bench/x";
    if (odd) {
      timeouts << "ghost.smt2\n";
      for (size_t k = timedOut.size(); k-- > 0;) timeouts << timedOut[k] << "\n";
    }
    Out meta(dir + "/meta.json");
    meta << "{\n  \"vemlox\": \"0.1.0\",\n  \"inputs\": [" << inputs
         << "],\n  \"limits\": {\"cpu\": {\"seconds\": 60}, \"wall\": {\"seconds\": null}, \"memory\": "
            "{\"megabytes\": 2048, \"applied\": true}},\n  \"host\": {\"name\": \"bench\", \"kernel\": \"6.1.0\", "
            "\"cpuModel\": \"x\", \"logicalCores\": 2, \"physicalCores\": 2, \"memoryBytes\": 8589934592},\n"
            "  \"started\": \"2026-12-01T10:00:00Z\"\n}\n";
  }
  return 0;
}
