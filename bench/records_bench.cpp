// Record scanning against its two yardsticks, over generated capture files:
// the harness's scanRecords, the fscanf("%200s") loop that defines records,
// and a read loop that only fetches the bytes. Each pair is printed as a
// ratio of median wall times with its goal; the benchmark table goes to
// standard error, the verdict lines to standard output.
//
// Environment: VEMLOX_BENCH_CAPTURE_MIB (size of each capture, default 64),
// TMPDIR (where the captures are made, default /tmp). Google Benchmark's own
// flags may follow on the command line and override the defaults below.
#include "bench/capture_gen.h"
#include "bench/reference_scan.h"
#include "results/records.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

// What a scan found: the count and a checksum of the names and values, so
// that a scanner that finds the right number of wrong records is caught.
struct Tally {
  unsigned records = 0;
  uint64_t checksum = 0;
};

static void tallyRecord(const char* name, const char* value, void* context) {
  Tally* tally = static_cast<Tally*>(context);
  tally->records++;
  for (const char* p = name; *p; p++) tally->checksum = tally->checksum * 31 + static_cast<unsigned char>(*p);
  for (const char* p = value; *p; p++) tally->checksum = tally->checksum * 37 + static_cast<unsigned char>(*p);
}

struct Capture {
  CaptureKind kind;
  std::string path;
  uint64_t bytes;
  Tally expected;  // what the reference finds
};

static void benchScanRecords(benchmark::State& state, const Capture* capture) {
  for (auto _ : state) {
    int fd = open(capture->path.c_str(), O_RDONLY);
    Tally tally;
    scanRecords(fd, tallyRecord, &tally);
    close(fd);
    if (tally.records != capture->expected.records || tally.checksum != capture->expected.checksum) {
      state.SkipWithError("scanRecords found other records than the reference");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture->bytes));
}

// The same scan, seeking the solver's answer too (Answer in --format).
static void benchScanWithAnswer(benchmark::State& state, const Capture* capture) {
  for (auto _ : state) {
    int fd = open(capture->path.c_str(), O_RDONLY);
    Tally tally;
    Answer answer;
    scanRecords(fd, tallyRecord, &tally, &answer);
    close(fd);
    benchmark::DoNotOptimize(answer);
    if (tally.records != capture->expected.records || tally.checksum != capture->expected.checksum) {
      state.SkipWithError("scanRecords with the answer found other records than the reference");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture->bytes));
}

static void benchReference(benchmark::State& state, const Capture* capture) {
  for (auto _ : state) {
    Tally tally;
    referenceScan(capture->path.c_str(), tallyRecord, &tally);
    benchmark::DoNotOptimize(tally.checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture->bytes));
}

static void benchReadLoop(benchmark::State& state, const Capture* capture) {
  for (auto _ : state) {
    int fd = open(capture->path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(plainReadLoop(fd));
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture->bytes));
}

// Keeps the median real time of every benchmark while the console reporter
// prints the usual table.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, double> medians;
  std::set<std::string> failed;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred)
        failed.insert(name);
      else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[name] = run.GetAdjustedRealTime();
    }
  }
};

static void printVerdict(const std::string& what, double ratio, bool atLeast, double goal) {
  bool pass = atLeast ? ratio >= goal : ratio <= goal;
  printf("%s = %.2f (goal %s %g) %s\n", what.c_str(), ratio, atLeast ? ">=" : "<=", goal, pass ? "PASS" : "FAIL");
}

static void reportKind(const MedianReporter& reporter, const char* kind) {
  std::string scanner = std::string("scanRecords/") + kind;
  std::string reference = std::string("fscanf/") + kind;
  std::string plain = std::string("read/") + kind;
  std::string answer = std::string("scanRecords+Answer/") + kind;
  std::string prefix = std::string("records ") + kind + ": ";
  if (reporter.failed.count(scanner)) {
    printf("%sscanRecords disagrees with the fscanf loop FAIL\n", prefix.c_str());
    return;
  }
  auto find = [&](const std::string& name) {
    auto it = reporter.medians.find(name);
    return it == reporter.medians.end() ? 0.0 : it->second;
  };
  double s = find(scanner), r = find(reference), p = find(plain), a = find(answer);
  if (s <= 0 || r <= 0 || p <= 0) {
    printf("%sno median times (filtered out, or --benchmark_repetitions < 2) SKIP\n", prefix.c_str());
    return;
  }
  printVerdict(prefix + "fscanf / scanRecords", r / s, true, 10);
  printVerdict(prefix + "scanRecords / read", s / p, false, 2);
  if (reporter.failed.count(answer))
    printf("%sthe scan seeking the answer disagrees with the fscanf loop FAIL\n", prefix.c_str());
  else if (a > 0)
    printVerdict(prefix + "scan with Answer / without", a / s, false, 1.1);
}

static std::vector<Capture> captures;
static std::string captureDir;

static void removeCaptures() {
  for (const Capture& capture : captures) unlink(capture.path.c_str());
  if (!captureDir.empty()) rmdir(captureDir.c_str());
}

static bool makeCaptures(uint64_t bytes) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vemlox-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    fprintf(stderr, "bench_records: cannot create a directory like '%s': %s\n", pattern.c_str(), strerror(errno));
    return false;
  }
  captureDir = name.data();
  for (CaptureKind kind : {typicalOutput, oneLongLine, mostlyBlank}) {
    Capture capture{kind, captureDir + "/" + captureKindName(kind) + ".stdout", bytes, Tally()};
    std::string text = makeCapture(kind, bytes, 300);
    FILE* f = fopen(capture.path.c_str(), "w");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
      fprintf(stderr, "bench_records: cannot write '%s': %s\n", capture.path.c_str(), strerror(errno));
      captures.push_back(capture);
      return false;
    }
    referenceScan(capture.path.c_str(), tallyRecord, &capture.expected);
    fprintf(stderr, "%s: %llu bytes, %u records\n", capture.path.c_str(), static_cast<unsigned long long>(bytes),
            capture.expected.records);
    captures.push_back(capture);
  }
  return true;
}

int main(int argc, char** argv) {
  const char* mib = getenv("VEMLOX_BENCH_CAPTURE_MIB");
  uint64_t bytes = (mib && atoi(mib) > 0 ? static_cast<uint64_t>(atoi(mib)) : 64) << 20;

  // Repetitions in random order spread a burst of load from other users of
  // the machine over all benchmarks instead of spoiling one of them.
  std::vector<std::string> flags = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                                    "--benchmark_display_aggregates_only=true"};
  std::vector<char*> args = {argv[0]};
  for (std::string& flag : flags) args.push_back(&flag[0]);
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  if (!makeCaptures(bytes)) {
    removeCaptures();
    return 1;
  }
  for (const Capture& capture : captures) {
    std::string kind = captureKindName(capture.kind);
    benchmark::RegisterBenchmark(("scanRecords/" + kind).c_str(), benchScanRecords, &capture)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scanRecords+Answer/" + kind).c_str(), benchScanWithAnswer, &capture)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("fscanf/" + kind).c_str(), benchReference, &capture)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("read/" + kind).c_str(), benchReadLoop, &capture)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  MedianReporter reporter(isatty(2) ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  removeCaptures();

  for (CaptureKind kind : {typicalOutput, oneLongLine, mostlyBlank}) reportKind(reporter, captureKindName(kind));
  return 0;
}
