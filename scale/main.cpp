// vemlox-shard: splits an input list into shards and merges the shards'
// result directories, so that GNU parallel or a Slurm job array can run one
// benchmark as many vemlox processes.
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/message.h"
#include "scale/merge.h"
#include "scale/split.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

// The file names come from the library that owns the result directory.
static const char usageFormat[] =
    "Usage: vemlox-shard split --shards K (--index I | --out-prefix PREFIX) "
    "LISTFILE|-\n"
    "       vemlox-shard merge --out DIR [--interleave] SHARDDIR...\n"
    "\n"
    "Spreads one vemlox benchmark over several vemlox runs and joins their\n"
    "result directories again.\n"
    "\n"
    "split: reads a list of inputs, one per line (empty lines skipped, \"-\" "
    "is\n"
    "standard input), and deals them out round-robin: input j (from 0) goes "
    "to\n"
    "shard j mod K.\n"
    "  --shards K            number of shards, at least 1\n"
    "  --index I             print shard I's inputs, one per line, 0 <= I < "
    "K\n"
    "  --out-prefix PREFIX   write shard i's list into the file PREFIXi, "
    "every i < K\n"
    "\n"
    "merge: joins the result directories of the shards of one run into DIR:\n"
    "the %s header once (all shards must have the same), the rows shard "
    "by\n"
    "shard, the %s and %s lists shard by shard, and the capture\n"
    "files (%s, %s) moved out of the shards into DIR.\n"
    "  --out DIR             the merged result directory; missing or empty\n"
    "  --interleave          put the rows back into the order of the list "
    "that\n"
    "                        was split (shards given in order 0, 1, ..., "
    "K-1)\n"
    "\n"
    "  -h, --help            show this text\n"
    "      --version         show the version\n"
    "\n"
    "Exit status: 0 on success, 2 on any error (one line on standard "
    "error).\n";

static void printUsage() {
  printf(usageFormat, statsName, timeoutsName, memoutsName,
         stdoutName("*").c_str(), stderrName("*").c_str());
}

[[noreturn]] static void fail(const std::string& text) {
  printError(text);
  exit(2);
}

// A whole decimal number, no sign, no spaces, no overflow.
static size_t parseCount(const char* option, const char* text) {
  bool digits = *text != '\0';
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') digits = false;
  errno = 0;
  unsigned long long value = digits ? strtoull(text, nullptr, 10) : 0;
  if (!digits || errno == ERANGE || value > static_cast<size_t>(-1))
    fail(formatText("%s: '%s' is not a whole number", option, text));
  return static_cast<size_t>(value);
}

enum { optHelp = 'h', optVersion = 256, optShards, optIndex, optOutPrefix,
       optOut, optInterleave };

static const option splitOptions[] = {
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {"shards", required_argument, nullptr, optShards},
    {"index", required_argument, nullptr, optIndex},
    {"out-prefix", required_argument, nullptr, optOutPrefix},
    {nullptr, 0, nullptr, 0}};

static const option mergeOptions[] = {
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {"out", required_argument, nullptr, optOut},
    {"interleave", no_argument, nullptr, optInterleave},
    {nullptr, 0, nullptr, 0}};

// The next option of the mode's table; handles help, version and the
// errors that getopt_long finds, so callers see only their own options.
static int nextOption(int argc, char** argv, const option* options) {
  int c = getopt_long(argc, argv, ":h", options, nullptr);
  if (c == optHelp) {
    printUsage();
    exit(0);
  }
  if (c == optVersion) {
    printf("vemlox-shard %s\n", VEMLOX_VERSION);
    exit(0);
  }
  if (c == '?')
    fail(formatText("unknown option '%s' (see --help)", argv[optind - 1]));
  if (c == ':') fail(formatText("option '%s' needs a value", argv[optind - 1]));
  return c;
}

static int runSplit(int argc, char** argv) {
  size_t shards = 0, index = 0;
  bool haveShards = false, haveIndex = false;
  std::string prefix;
  bool havePrefix = false;
  for (int c; (c = nextOption(argc, argv, splitOptions)) != -1;) {
    if (c == optShards) {
      shards = parseCount("--shards", optarg);
      haveShards = true;
    } else if (c == optIndex) {
      index = parseCount("--index", optarg);
      haveIndex = true;
    } else if (c == optOutPrefix) {
      prefix = optarg;
      havePrefix = true;
    }
  }
  if (!haveShards) fail("split: --shards K is needed");
  if (shards == 0) fail("split: --shards must be at least 1");
  if (haveIndex == havePrefix)
    fail("split: give either --index I or --out-prefix PREFIX");
  if (haveIndex && index >= shards)
    fail("split: --index must be below --shards (shards count from 0)");
  if (optind + 1 != argc)
    fail("split: give exactly one list file, or - for standard input");

  std::string text;
  if (std::string error = readWholeFile(argv[optind], text); !error.empty())
    fail(error);
  std::vector<std::string> inputs = parseInputList(text);
  if (havePrefix) {
    if (std::string error = writeShardLists(inputs, shards, prefix);
        !error.empty())
      fail(error);
    return 0;
  }

  std::string out = listText(pickShard(inputs, shards, index));
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
      fflush(stdout) != 0)
    fail(formatText("cannot write standard output: %s", strerror(errno)));
  return 0;
}

static int runMerge(int argc, char** argv) {
  MergeSettings merge;
  bool haveOut = false;
  for (int c; (c = nextOption(argc, argv, mergeOptions)) != -1;) {
    if (c == optOut) {
      merge.outDir = optarg;
      haveOut = true;
    } else if (c == optInterleave) {
      merge.interleave = true;
    }
  }
  if (!haveOut || merge.outDir.empty()) fail("merge: --out DIR is needed");
  if (optind == argc) fail("merge: give at least one shard directory");
  merge.shardDirs.assign(argv + optind, argv + argc);
  if (std::string error = mergeShards(merge); !error.empty()) fail(error);
  return 0;
}

int main(int argc, char** argv) {
  setProgramName("vemlox-shard");
  opterr = 0;  // nextOption reports in our own words and with our prefix
  if (argc < 2) fail("give a mode, split or merge (see --help)");
  std::string mode = argv[1];
  if (mode == "-h" || mode == "--help") {
    printUsage();
    return 0;
  }
  if (mode == "--version") {
    printf("vemlox-shard %s\n", VEMLOX_VERSION);
    return 0;
  }
  // getopt_long sees the mode as the program name and starts after it.
  if (mode == "split") return runSplit(argc - 1, argv + 1);
  if (mode == "merge") return runMerge(argc - 1, argv + 1);
  fail(formatText("unknown mode '%s'; the modes are split and merge", argv[1]));
}
