// vemlox-report over 3 configurations of N rows each: loading, comparing,
// the whole report in-process, and the built command as a user runs it
// (wall time and peak RSS). Time and memory should grow linearly with N;
// the goal is under a second for 3 x 100,000 rows.
#include "report/format.h"
#include "report/load.h"
#include "report/score.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::map<size_t, std::string> made;  // rows -> the directory holding the tables

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The tables take some 17 MB per 100,000 rows: none stays behind.
void removeDirs() {
  for (const auto& [rows, dir] : made) nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Tables like the harness writes them with --format
// File:Status:Cpu:Sys:Wall:Mem:result:conflicts, with some timeouts, errors
// and unknown verdicts, and times that differ between configurations.
std::string makeDirs(size_t rows) {
  auto found = made.find(rows);
  if (found != made.end()) return found->second;
  if (made.empty()) atexit(removeDirs);
  char pattern[] = "/tmp/report-bench-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  for (int c = 0; c < 3; c++) {
    std::string dir = std::string(pattern) + "/config" + std::to_string(c);
    mkdir(dir.c_str(), 0777);
    FILE* stats = fopen((dir + "/stats").c_str(), "w");
    FILE* timeouts = fopen((dir + "/timeouts").c_str(), "w");
    fputs("File,Status,Cpu,Sys,Wall,Mem,result,conflicts\n", stats);
    unsigned seed = 12345 + c;
    for (size_t i = 0; i < rows; i++) {
      seed = seed * 1103515245 + 12345;
      unsigned roll = (seed >> 8) % 100;
      // The verdict belongs to the input, so that the configurations agree.
      const char* verdict = i % 3 == 0 ? "unknown" : i % 3 == 1 ? "sat" : "unsat";
      char label[64];
      snprintf(label, sizeof label, "family-%zu/input-%06zu.smt2", i % 97, i);
      const char* base = strrchr(label, '/') + 1;
      if (roll < 5) {
        fprintf(stats, "%s,9,60.004,0.010,60.100,123.4,unknown,\n", base);
        fprintf(timeouts, "%s\n", base);
      } else if (roll < 7) {
        fprintf(stats, "%s,768,0.120,0.004,0.130,12.0,,\n", base);
      } else {
        double cpu = ((seed >> 4) % 600000) / 10000.0;
        fprintf(stats, "%s,0,%.3f,0.002,%.3f,45.6,%s,%u\n", base, cpu, cpu + 0.01,
                verdict, seed % 100000);
      }
    }
    fclose(stats);
    fclose(timeouts);
  }
  return made[rows] = pattern;
}

ReportSettings settingsFor(const std::string& base) {
  ReportSettings settings;
  settings.answer = "result";
  settings.limit = 60;
  for (int c = 0; c < 3; c++) {
    settings.names.push_back("config" + std::to_string(c));
    settings.dirs.push_back(base + "/config" + std::to_string(c));
  }
  return settings;
}

std::vector<Config> load(const ReportSettings& settings, std::vector<std::string>& warnings) {
  std::vector<Config> configs(settings.dirs.size());
  for (size_t c = 0; c < configs.size(); c++) {
    configs[c].name = settings.names[c];
    configs[c].dir = settings.dirs[c];
    if (!loadConfig(settings.dirs[c], settings, configs[c], warnings).empty()) abort();
  }
  return configs;
}

void BM_Load(benchmark::State& state) {
  ReportSettings settings = settingsFor(makeDirs(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> warnings;
    benchmark::DoNotOptimize(load(settings, warnings));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

void BM_Compare(benchmark::State& state) {
  ReportSettings settings = settingsFor(makeDirs(state.range(0)));
  std::vector<std::string> warnings;
  std::vector<Config> configs = load(settings, warnings);
  for (auto _ : state) benchmark::DoNotOptimize(compare(configs, settings, warnings));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

void BM_WholeReport(benchmark::State& state) {
  ReportSettings settings = settingsFor(makeDirs(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> warnings;
    std::vector<Config> configs = load(settings, warnings);
    Comparison comparison = compare(configs, settings, warnings);
    benchmark::DoNotOptimize(formatReport(comparison, configs, settings));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

// The built command, output to /dev/null; peak RSS from wait4. A forked
// child counts its parent's pages until it calls exec, so the peak is the
// command's own only when this benchmark runs alone:
// --benchmark_filter=Command.
void BM_Command(benchmark::State& state) {
  std::string base = makeDirs(state.range(0));
  long peakKb = 0;
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string a = base + "/config0", b = base + "/config1", c = base + "/config2";
      execl(REPORT_BIN, "vemlox-report", "--answer", "result", "--limit", "60", a.c_str(), b.c_str(),
            c.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) state.SkipWithError("vemlox-report failed");
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = peakKb / 1024.0;
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

}  // namespace

BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
