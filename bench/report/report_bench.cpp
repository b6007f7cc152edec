// vemlox-report over 3 configurations of N rows each: reading the files
// alone, loading, comparing, the whole report in-process (with and without
// the rows per input), and the built command as a user runs it (wall time
// and peak RSS). Time and memory should grow linearly with N; the goal is
// under a second for 3 x 100,000 rows. After the benchmarks it prints the
// whole report's time as a ratio against the time of reading the files
// alone, at 10,000 and 100,000 rows, and how that time per row grows; then
// the goals of the report at scale as ratios (printGoals; --goals alone).
#include "report/format.h"
#include "report/load.h"
#include "report/score.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
        fprintf(stats, "%s,0,%.3f,0.002,%.3f,45.6,%s,%u\n", base, cpu, cpu + 0.01, verdict, seed % 100000);
      }
    }
    fclose(stats);
    fclose(timeouts);
    // As the harness leaves them: an empty memouts list, and meta.json.
    fclose(fopen((dir + "/memouts").c_str(), "w"));
    FILE* meta = fopen((dir + "/meta.json").c_str(), "w");
    fputs(
        "{\n  \"vemlox\": \"0.1.0\",\n  \"limits\": {\"cpu\": {\"seconds\": 60}, \"wall\": {\"seconds\": null}, "
        "\"memory\": {\"megabytes\": 512, \"applied\": false}},\n  \"host\": {\"name\": \"bench\", \"kernel\": "
        "\"6.1.0\", \"cpuModel\": \"x\", \"logicalCores\": 2, \"physicalCores\": 2, \"memoryBytes\": 8589934592},\n"
        "  \"started\": \"2026-12-01T10:00:00Z\"\n}\n",
        meta);
    fclose(meta);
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

std::vector<Config> load(ReportSettings& settings, std::vector<std::string>& warnings) {
  std::vector<Config> configs;
  if (!loadConfigs(settings, configs, warnings).empty()) abort();
  return configs;
}

// The floor: the files of every directory read whole into buffers of their
// size, nothing parsed.
size_t readAlone(const ReportSettings& settings) {
  size_t bytes = 0;
  for (const std::string& dir : settings.dirs)
    for (const char* name : {"stats", "timeouts", "memouts", "meta.json"}) {
      int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info;
      if (fd < 0 || fstat(fd, &info) != 0) abort();
      std::string text(static_cast<size_t>(info.st_size), '\0');
      for (size_t done = 0; done < text.size();) {
        ssize_t n = read(fd, &text[done], text.size() - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
      }
      close(fd);
      bytes += text.size();
    }
  return bytes;
}

std::string wholeReport(ReportSettings settings) {
  std::vector<std::string> warnings;
  std::vector<Config> configs = load(settings, warnings);
  Comparison comparison = compare(configs, settings, warnings);
  return formatReport(comparison, configs, settings);
}

void BM_Read(benchmark::State& state) {
  ReportSettings settings = settingsFor(makeDirs(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(readAlone(settings));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

void BM_Load(benchmark::State& state) {
  const ReportSettings given = settingsFor(makeDirs(state.range(0)));
  for (auto _ : state) {
    ReportSettings settings = given;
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
  for (auto _ : state) benchmark::DoNotOptimize(wholeReport(settings));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}

void BM_WholeReportPerInput(benchmark::State& state) {
  ReportSettings settings = settingsFor(makeDirs(state.range(0)));
  settings.perInput = true;
  for (auto _ : state) benchmark::DoNotOptimize(wholeReport(settings));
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
      execl(REPORT_BIN, "vemlox-report", "--answer", "result", "--limit", "60", a.c_str(), b.c_str(), c.c_str(),
            static_cast<char*>(nullptr));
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

// The median of `rounds` timings of `work`, in seconds, after three rounds
// untimed: the first ones also pay for the allocator's growing and the
// page cache.
template <typename Work>
double median(int rounds, Work work) {
  for (int i = 0; i < 3; i++) work();
  std::vector<double> times;
  for (int i = 0; i < rounds; i++) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The report against the floor of reading its files, side by side in one
// process, the files in the page cache for both.
void printRatios() {
  double perRow[2] = {0, 0};
  const size_t sizes[2] = {10000, 100000};
  for (int i = 0; i < 2; i++) {
    ReportSettings settings = settingsFor(makeDirs(sizes[i]));
    double read = median(11, [&] { benchmark::DoNotOptimize(readAlone(settings)); });
    double report = median(11, [&] { benchmark::DoNotOptimize(wholeReport(settings)); });
    settings.perInput = true;
    double perInput = median(11, [&] { benchmark::DoNotOptimize(wholeReport(settings)); });
    perRow[i] = report / static_cast<double>(sizes[i]);
    printf(
        "3 x %zu rows: reading the files %.1f ms, the report %.1f ms (%.1f x reading), with --per-input %.1f ms "
        "(%.1f x reading)\n",
        sizes[i], read * 1e3, report * 1e3, report / read, perInput * 1e3, perInput / read);
  }
  printf("time per row at 100,000 rows / at 10,000 rows: %.2f (1 is linear)\n", perRow[1] / perRow[0]);
}

// ------------------------------------------------------------- goals ---

// Campaign tables as the harness writes them with --format
// File:Path:Status:Cpu:Wall:Mem:Limit:result:conflicts (9 columns), the
// inputs in 97 folders, so that the report has families to test too.
std::string makeCampaign(size_t rows) {
  static std::map<size_t, std::string> campaigns;
  auto found = campaigns.find(rows);
  if (found != campaigns.end()) return found->second;
  char pattern[] = "/tmp/report-goals-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  for (int c = 0; c < 3; c++) {
    std::string dir = std::string(pattern) + "/config" + std::to_string(c);
    mkdir(dir.c_str(), 0777);
    FILE* stats = fopen((dir + "/stats").c_str(), "w");
    FILE* timeouts = fopen((dir + "/timeouts").c_str(), "w");
    fputs("File,Path,Status,Cpu,Wall,Mem,Limit,result,conflicts\n", stats);
    unsigned seed = 777 + c;
    for (size_t i = 0; i < rows; i++) {
      seed = seed * 1103515245 + 12345;
      unsigned roll = (seed >> 8) % 100;
      char name[64];
      snprintf(name, sizeof name, "input-%07zu.smt2", i);
      const char* verdict = i % 2 ? "sat" : "unsat";
      fprintf(stats, "%s,bench/family-%zu/%s,", name, i % 97, name);
      if (roll < 5) {
        fputs("9,60.004,60.100,123.4,cpu,unknown,\n", stats);
        fprintf(timeouts, "%s\n", name);
      } else if (roll < 7) {
        fputs("768,0.120,0.130,12.0,,,\n", stats);
      } else {
        double cpu = ((seed >> 4) % 590000) / 10000.0 * (1 + 0.01 * c);
        fprintf(stats, "0,%.3f,%.3f,45.6,,%s,%u\n", cpu, cpu + 0.01, verdict, seed % 100000);
      }
    }
    fclose(stats);
    fclose(timeouts);
    fclose(fopen((dir + "/memouts").c_str(), "w"));
  }
  made[rows + 1] = pattern;  // removed at exit with the others
  if (made.size() == 1) atexit(removeDirs);
  return campaigns[rows] = pattern;
}

struct Timed {
  double seconds = 0;
  long peakKb = 0;
};

// The median wall time of `rounds` runs of the command (after one untimed),
// its output to /dev/null, and the largest peak RSS.
Timed timeCommand(const std::vector<std::string>& args, int rounds) {
  std::vector<double> times;
  Timed result;
  for (int i = 0; i <= rounds; i++) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) fprintf(stderr, "failed: %s\n", args[0].c_str());
    if (i > 0) times.push_back(seconds);
    result.peakKb = std::max(result.peakKb, usage.ru_maxrss);
  }
  std::sort(times.begin(), times.end());
  result.seconds = times[times.size() / 2];
  return result;
}

size_t fileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

void goal(const char* what, double ratio, double limit) {
  printf("%-72s %7.2f  (goal <= %.1f) %s\n", what, ratio, limit, ratio <= limit ? "PASS" : "FAIL");
}

// The goals of the report at scale, each a ratio of commands run side by
// side: the cost of the rows per input (--per-input against none), the text
// report against cat of the same tables and linear in the rows, its peak
// memory against the tables' bytes, and the page with plots against the
// text report.
void printGoals(int rounds) {
  const size_t sizes[] = {10000, 100000, 300000};
  double perRow[3] = {0, 0, 0};
  for (int s = 0; s < 3; s++) {
    const std::string base = makeCampaign(sizes[s]);
    std::vector<std::string> dirs, tables;
    for (int c = 0; c < 3; c++) {
      dirs.push_back(base + "/config" + std::to_string(c));
      tables.push_back(dirs.back() + "/stats");
    }
    size_t bytes = 0;
    for (const std::string& table : tables) bytes += fileBytes(table);
    std::vector<std::string> text = {REPORT_BIN, "--limit", "60"};
    text.insert(text.end(), dirs.begin(), dirs.end());
    std::vector<std::string> perInput = {REPORT_BIN, "--limit", "60", "--per-input"};
    perInput.insert(perInput.end(), dirs.begin(), dirs.end());
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), tables.begin(), tables.end());
    Timed textTime = timeCommand(text, rounds), catTime = timeCommand(cat, rounds);
    Timed perInputTime = sizes[s] == 100000 ? timeCommand(perInput, rounds) : Timed();
    perRow[s] = textTime.seconds / static_cast<double>(sizes[s]);
    printf("3 x %zu rows (%.1f MB of tables): text %.3f s, %.1f MB; with --per-input %.3f s; cat %.4f s\n", sizes[s],
           static_cast<double>(bytes) / 1e6, textTime.seconds, textTime.peakKb / 1024.0, perInputTime.seconds,
           catTime.seconds);
    if (sizes[s] != 100000) continue;
    goal("text report with --per-input / text report, 3 x 100,000 rows", perInputTime.seconds / textTime.seconds, 2);
    goal("text report / cat of the same tables", textTime.seconds / catTime.seconds, 10);
    goal("peak memory / the tables' bytes", textTime.peakKb * 1024.0 / static_cast<double>(bytes), 1.5);
    if (system("command -v gnuplot >/dev/null 2>&1") == 0) {
      std::string plots = base + "/plots";
      std::vector<std::string> page = {REPORT_BIN, "--limit", "60", "--plots", plots};
      page.insert(page.end(), dirs.begin(), dirs.end());
      Timed pageTime = timeCommand(page, rounds);
      printf("the page with plots: %.3f s\n", pageTime.seconds);
      goal("page with plots / text report", pageTime.seconds / textTime.seconds, 3);
    } else {
      printf("the page with plots: no gnuplot on PATH, not measured\n");
    }
  }
  goal("text report's time per row, 300,000 rows / 100,000 rows (1 is linear)", perRow[2] / perRow[1], 1.5);
}

}  // namespace

BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeReportPerInput)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// --goals runs the goals alone (five rounds each, or --goals=N).
int main(int argc, char** argv) {
  int rounds = 0;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--goals", 7) == 0) {
      rounds = argv[i][7] == '=' ? atoi(argv[i] + 8) : 5;
      for (int j = i; j < argc; j++) argv[j] = argv[j + 1];
      argc--;
      break;
    }
  if (rounds > 0) {
    printGoals(rounds);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  printGoals(5);
  return 0;
}
