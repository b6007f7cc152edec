// vemlox-shard: splits an input list into shards, runs the chunks of a
// split as workers come free, and merges the shards' result directories,
// so that one benchmark can run as many vemlox processes on one machine or
// as the tasks of a Slurm job array.
//
// Exit status:
//   0  success; for work, every chunk ran to its end (for a named worker:
//      none of its chunks failed; for --release: the chunks were released)
//   1  status only: the work stopped or stalled
//   2  any error: a bad command line, a list or directory that cannot be
//      read, a file that cannot be written, a refused merge, a chunk of work
//      that failed or did not run
//   a signal: work stopped by SIGINT, SIGTERM or SIGHUP ends by it
// status's 1 is an answer that scripts test for, so an error is 2, as in
// vemlox-report; vemlox's error is 1 and vemlox-check's is 3 (its 1 and 2
// are verdicts).
//
// Signals (scale/work.cpp): blocked all along and read from a signalfd in
// the poll loop of work, beside the pipes of the workers and the timer of
// the progress line: work waits on many children and descriptors at once,
// and no handler can run between a fork and its wait. vemlox waits on one
// run with a flag and SIGALRM ticks; vemlox-check kills in its handler.
#include "resultdir/clock.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"
#include "resultdir/work.h"
#include "scale/chunk.h"
#include "scale/figures.h"
#include "scale/merge.h"
#ifdef VEMLOX_SHARD_PLAN
#include "scale/plan.h"
#endif
#include "resultdir/plan.h"
#include "scale/split.h"
#include "scale/work.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file names come from the library that owns the result directory.
static const char usageFormat[] =
    "Usage: vemlox-shard split --shards K (--index I | --out-prefix PREFIX) "
    "LISTFILE|-\n"
    "       vemlox-shard split --workers J [--order-from DIR] [--chunks C]\n"
    "                          --out-prefix PREFIX --positions FILE "
    "LISTFILE|-\n"
    "       vemlox-shard work --chunks N [--workers J | --worker NAME] [--cpus LIST]\n"
    "                         [--vemlox PROG] [--resume] [--merge-into DIR]\n"
    "                         WORK [VEMLOX-OPTION...] -- TOOL [ARG...]\n"
    "       vemlox-shard work --chunks N --release WORK\n"
    "       vemlox-shard plan [--slice N] [--order-from NAME=DIR]... CAMPAIGN WORK\n"
    "       vemlox-shard work [--workers J | --worker NAME] [--cpus LIST] [--vemlox PROG]\n"
    "                         [--resume] [--merge-into DIR] WORK      (WORK planned)\n"
    "       vemlox-shard status [--json] WORK\n"
    "       vemlox-shard merge --out DIR [--interleave | --positions FILE]\n"
    "                          [--from FILE|-] [SHARDDIR...]\n"
    "       vemlox-shard merge --campaign WORK --out DIR\n"
    "\n"
    "Spreads one vemlox benchmark over several vemlox runs and joins their\n"
    "result directories again.\n"
    "\n"
    "split --shards: reads a list of inputs, one per line (empty lines "
    "skipped,\n"
    "\"-\" is standard input), and deals them out round-robin: input j "
    "(from 0)\n"
    "goes to shard j mod K.\n"
    "  --shards K            number of shards, at least 1\n"
    "  --index I             print shard I's inputs, one per line, 0 <= I < "
    "K\n"
    "  --out-prefix PREFIX   write shard i's list into the file PREFIXi, "
    "every i < K\n"
    "\n"
    "split --workers: cuts the list into chunks, many more than workers, for\n"
    "an engine that hands them out as workers come free; writes chunk i's "
    "list\n"
    "into PREFIXi and the chunks' list positions into FILE, and prints the\n"
    "number of chunks. Chunks are consecutive inputs; with --order-from they\n"
    "are packed longest run first (chunk 0 first), inputs DIR lacks before "
    "all.\n"
    "  --workers J           how many chunks run at once\n"
    "  --order-from DIR      an earlier result directory of these inputs: "
    "its\n"
    "                        Wall column (else Cpu), rows keyed by File\n"
    "  --chunks C            this many chunks instead of the chosen number\n"
    "  --job-cost SECONDS    the engine's cost per job (default 0.02)\n"
    "  --min-per-worker G    chunks per worker at the least (default 16)\n"
    "  --max-chunks M        never more chunks than M (default no cap)\n"
    "  --arg-budget BYTES    split chunks whose names exceed BYTES\n"
    "\n"
    "work: runs the chunks WORK/list.0 to list.N-1 that split --workers wrote,\n"
    "each as vemlox --out WORK/I VEMLOX-OPTION... INPUTS -- TOOL ARG... (no\n"
    "--out, --resume, --help or --version among the VEMLOX-OPTIONs); every\n"
    "worker takes the next chunk nobody has taken (WORK/claim.I) until none is\n"
    "left (WORK/done.I when it ran to the end). A failed chunk stops the start\n"
    "of others (WORK/stop); INT, TERM and HUP stop the running ones. The log\n"
    "is WORK/joblog.\n"
    "  --chunks N            the number of chunks split printed\n"
    "  --workers J           J workers in this process's children (default 1)\n"
    "  --worker NAME         one worker in this process, for a task of a\n"
    "                        cluster: its log is WORK/joblog.NAME\n"
    "  --cpus LIST           pin each worker to the next CPU of LIST (0,3,5)\n"
    "                        that no pinned worker on this machine holds;\n"
    "                        with none free, a worker runs unpinned\n"
    "  --vemlox PROG         the harness (default vemlox, found in PATH)\n"
    "  --resume              go on with an earlier work in WORK that stopped: a\n"
    "                        chunk that vemlox had begun goes on with vemlox\n"
    "                        --resume; with --workers, --release comes first\n"
    "  --release             only release the chunks taken but not done (and\n"
    "                        WORK/stop), before a cluster's workers --resume\n"
    "  --merge-into DIR      with --worker: the worker that finds every chunk\n"
    "                        done merges them into DIR by WORK/positions and\n"
    "                        leaves WORK/merged\n"
    "\n"
    "On a terminal, work shows one line of progress on standard error: runs\n"
    "done of all, timeouts, memouts, failed checks, workers, time elapsed and\n"
    "left, read from the chunks' tables and lists; the chunks' own standard\n"
    "error is passed on line by line. Each worker touches WORK/alive.NAME and\n"
    "holds its name by a lock on it: a second live worker of a name is refused.\n"
    "\n"
    "plan: makes the work directory WORK (missing or empty) of the campaign file\n"
    "CAMPAIGN (TOML: inputs, repeats, seed, format, [limits], [check],\n"
    "[[configuration]] name, command, proof, env; see vemlox-shard(1)): a copy of\n"
    "the file, the expanded inputs, and chunks of one configuration's repeat over\n"
    "a slice of the inputs, each slice's chunks in an order drawn from the seed.\n"
    "work WORK, status WORK and merge --campaign WORK then need no more.\n"
    "  --slice N             inputs per slice (default 50)\n"
    "  --order-from NAME=DIR an earlier result directory of configuration NAME\n"
    "                        (again for others): slices of equal expected time,\n"
    "                        as many as --slice gives\n"
    "\n"
    "status: prints those figures of the work in WORK once, for a campaign that\n"
    "runs elsewhere, with running, finished, waiting (no chunk taken, no worker\n"
    "alive: queued), stalled (a chunk taken and not done, no worker alive within\n"
    "the alive window) or stopped and why; exits 0 while running, waiting or\n"
    "finished, 1 when stalled or stopped (WORK/stop, which wins). Changes nothing\n"
    "in WORK.\n"
    "  --json                one JSON object: total, done, timeouts, memouts,\n"
    "                        failed_checks, workers, elapsed, eta, stopped,\n"
    "                        finished, reason, stalled, waiting, unfinished,\n"
    "                        since; of a planned campaign also configurations,\n"
    "                        each one's total, done, timeouts, memouts and\n"
    "                        failed_checks\n"
    "\n"
    "merge: joins the result directories of the shards of one run into DIR:\n"
    "the %s header once (all shards must have the same), the rows shard "
    "by\n"
    "shard, the %s and %s lists shard by shard, the %s list\n"
    "in the rows' order, and the capture files (%s, %s) moved out of\n"
    "the shards into DIR, named as one vemlox over the whole list names them.\n"
    "  --out DIR             the merged result directory; missing or empty\n"
    "  --interleave          put the rows back into the order of the list "
    "that\n"
    "                        was split (shards given in order 0, 1, ..., "
    "K-1)\n"
    "  --positions FILE      put the rows back into list order by split's\n"
    "                        positions file (chunk directories in chunk "
    "order)\n"
    "  --from FILE|-         read further shard directories from FILE, one a "
    "line\n"
    "  --campaign WORK       merge the planned campaign in WORK, every chunk done,\n"
    "                        into DIR/NAME (one repeat) or DIR/NAME.R per repeat\n"
    "\n"
    "  -h, --help            show this text\n"
    "      --version         show the version\n"
    "\n"
    "Exit status: 0 on success, 2 on any error (one line on standard "
    "error);\n"
    "status: 1 when the work stopped or stalled.\n";

// The arguments fill the %s places of usageFormat in order: the table's header, the timeouts and
// memouts lists, the checks list, then the patterns for the captured output files. A new %s in the
// text needs its argument at the same place here, and a plain percent sign in the text would have
// to be written %%.
static void printUsage() {
  printf(usageFormat, statsName, timeoutsName, memoutsName, checksName, stdoutName("*").c_str(),
         stderrName("*").c_str());
}

// Ends the process with status 2, the status for errors. Because it does not return, callers need
// no return after it. exit runs no destructors of the callers' locals, so descriptors open at that
// point are left to the end of the process.
[[noreturn]] static void fail(const std::string& text) {
  printError(text);
  exit(2);
}

// A whole decimal number, no sign, no spaces, no overflow.
static size_t parseCount(const char* option, const char* text) {
  // An empty text has no digit to refuse in the loop, so it has to start as false here.
  bool digits = *text != '\0';
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') digits = false;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  // strtoull runs only on pure digits: by itself it skips leading blanks and accepts a sign, and
  // would turn "-1" into the largest value instead of an error.
  unsigned long long value = digits ? strtoull(text, nullptr, 10) : 0;
  // The comparison with the largest size_t matters where size_t is narrower than unsigned long
  // long; there the cast below would cut the number without notice.
  if (!digits || errno == ERANGE || value > static_cast<size_t>(-1))
    fail(formatText("%s: '%s' is not a whole number", option, text));
  return static_cast<size_t>(value);
}

// Seconds as a decimal number, not negative.
static double parseSeconds(const char* option, const char* text) {
  // strtod leaves `end` at the first character it did not use. "1.5s" stops at the "s", so the
  // whole text is refused rather than read as 1.5.
  char* end = nullptr;
  errno = 0;
  double value = strtod(text, &end);
  // Empty text needs its own test, as strtod then returns 0 with `end` already at the terminating
  // zero. !(value >= 0) also refuses NaN, which value < 0 would let through, and the upper bound
  // refuses "inf".
  if (*text == '\0' || *end != '\0' || errno == ERANGE || !(value >= 0) || value > 1e9)
    fail(formatText("%s: '%s' is not a number of seconds", option, text));
  return value;
}

// Writes all of `out` or ends with status 2. The flush brings a full disk or another write error
// to light here; left to the flush at exit, it would go unseen and the program would still end
// with 0.
static void writeOut(const std::string& out) {
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0)
    fail(formatText("cannot write standard output: %s", strerror(errno)));
}

// What getopt_long returns for each long option. Help shares 'h' with the short option, so both
// spellings arrive as one value. The others start at 256, above every character, and so cannot be
// taken for a short option or for the '?' and ':' that getopt_long returns on errors.
enum {
  optHelp = 'h',
  optVersion = 256,
  optShards,
  optIndex,
  optOutPrefix,
  optOut,
  optInterleave,
  optWorkers,
  optOrderFrom,
  optChunks,
  optJobCost,
  optMinPerWorker,
  optMaxChunks,
  optArgBudget,
  optPositions,
  optFrom,
  optWorker,
  optCpus,
  optVemlox,
  optResume,
  optRelease,
  optMergeInto,
  optJson,
  optSlice,
  optCampaign
};

// In each of these tables the null third field makes getopt_long return the fourth, and the row of
// zeros ends the table. An option added here without a branch of its own in runSplit lands in its
// last branch, which takes it for a chunk option.
static const option splitOptions[] = {{"help", no_argument, nullptr, optHelp},
                                      {"version", no_argument, nullptr, optVersion},
                                      {"shards", required_argument, nullptr, optShards},
                                      {"index", required_argument, nullptr, optIndex},
                                      {"out-prefix", required_argument, nullptr, optOutPrefix},
                                      {"workers", required_argument, nullptr, optWorkers},
                                      {"order-from", required_argument, nullptr, optOrderFrom},
                                      {"chunks", required_argument, nullptr, optChunks},
                                      {"job-cost", required_argument, nullptr, optJobCost},
                                      {"min-per-worker", required_argument, nullptr, optMinPerWorker},
                                      {"max-chunks", required_argument, nullptr, optMaxChunks},
                                      {"arg-budget", required_argument, nullptr, optArgBudget},
                                      {"positions", required_argument, nullptr, optPositions},
                                      {nullptr, 0, nullptr, 0}};

// movePlannedWorkLast reads this table too, to learn which options take the next argument as their
// value, so has_arg must be right for both. "worker" is a prefix of "workers"; getopt_long prefers
// an exact match, so --worker is not ambiguous.
static const option workOptions[] = {{"help", no_argument, nullptr, optHelp},
                                     {"version", no_argument, nullptr, optVersion},
                                     {"chunks", required_argument, nullptr, optChunks},
                                     {"workers", required_argument, nullptr, optWorkers},
                                     {"worker", required_argument, nullptr, optWorker},
                                     {"cpus", required_argument, nullptr, optCpus},
                                     {"vemlox", required_argument, nullptr, optVemlox},
                                     {"resume", no_argument, nullptr, optResume},
                                     {"release", no_argument, nullptr, optRelease},
                                     {"merge-into", required_argument, nullptr, optMergeInto},
                                     {nullptr, 0, nullptr, 0}};

static const option statusOptions[] = {{"help", no_argument, nullptr, optHelp},
                                       {"version", no_argument, nullptr, optVersion},
                                       {"json", no_argument, nullptr, optJson},
                                       {nullptr, 0, nullptr, 0}};

// --positions shares its code with split's option: split writes that file and merge reads it.
static const option mergeOptions[] = {{"help", no_argument, nullptr, optHelp},
                                      {"version", no_argument, nullptr, optVersion},
                                      {"out", required_argument, nullptr, optOut},
                                      {"interleave", no_argument, nullptr, optInterleave},
                                      {"positions", required_argument, nullptr, optPositions},
                                      {"from", required_argument, nullptr, optFrom},
                                      {"campaign", required_argument, nullptr, optCampaign},
                                      {nullptr, 0, nullptr, 0}};

// --order-from has the same code as in split but another form of value: NAME=DIR here, a bare
// directory there.
static const option planOptions[] = {{"help", no_argument, nullptr, optHelp},
                                     {"version", no_argument, nullptr, optVersion},
                                     {"slice", required_argument, nullptr, optSlice},
                                     {"order-from", required_argument, nullptr, optOrderFrom},
                                     {nullptr, 0, nullptr, 0}};

// The next option of the mode's table; handles help, version and the
// errors that getopt_long finds, so callers see only their own options.
static int nextOption(int argc, char** argv, const option* options, const char* shortOptions = ":h") {
  // The leading ':' in the short options makes a missing value come back as ':' instead of '?', so
  // the two errors get different messages. getopt_long keeps its place in the global optind: once
  // this returns -1, the callers find their operands from argv[optind] on.
  int c = getopt_long(argc, argv, shortOptions, options, nullptr);
  // Help and version end the program inside the option loop, before the checks that callers make
  // after it, so `split --help` works without --shards or a list file.
  if (c == optHelp) {
    printUsage();
    exit(0);
  }
  if (c == optVersion) {
    printf("vemlox-shard %s\n", VEMLOX_VERSION);
    exit(0);
  }
  // After an error optind has moved past the argument at fault, so the one before it is the one to
  // name.
  if (c == '?') fail(formatText("unknown option '%s' (see --help)", argv[optind - 1]));
  if (c == ':') fail(formatText("option '%s' needs a value", argv[optind - 1]));
  return c;
}

// split --workers: chunks for an engine that hands out work as workers
// come free.
static int runChunks(const std::vector<std::string>& inputs, const ChunkSettings& settings, const std::string& prefix,
                     const std::string& positions, const std::string& orderFrom) {
  // Stays empty without --order-from; planChunks then gets no times to order by.
  std::vector<double> times;
  if (!orderFrom.empty())
    if (std::string error = readEarlierTimes(orderFrom, inputs, times); !error.empty()) fail(error);
  std::vector<std::vector<size_t>> chunks = planChunks(inputs, times, settings);
  // Chunk i goes into PREFIXi, counted from 0. With the prefix WORK/list. these are the
  // WORK/list.0, WORK/list.1 and so on that work looks for.
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::string text;
    // A chunk holds positions in the input list, not names. A chunk {4, 1} writes the fifth input
    // and then the second, and the positions file keeps the 4 and the 1 so that merge can put the
    // rows back into list order.
    for (size_t position : chunks[i]) text += inputs[position] + "\n";
    if (std::string error = writeWholeFile(prefix + std::to_string(i), text); !error.empty()) fail(error);
  }
  if (std::string error = writeWholeFile(positions, positionsText(chunks)); !error.empty()) fail(error);
  // The count comes last, after every list and the positions file are written: a script that reads
  // a number can rely on the files being there. It is the N that work --chunks wants.
  writeOut(std::to_string(chunks.size()) + "\n");
  return 0;
}

// Collects the options first and judges them together afterwards, so their order on the command
// line does not matter. One command serves two ways of splitting: round-robin shards with
// --shards, and chunks for runChunks with --workers.
static int runSplit(int argc, char** argv) {
  size_t shards = 0, index = 0;
  // Whether an option was given is kept apart from its value, because 0 is a valid --index and an
  // explicit --shards 0 should get its own message.
  bool haveShards = false, haveIndex = false;
  std::string prefix;
  bool havePrefix = false;
  ChunkSettings chunking;
  bool haveWorkers = false, chunkOnly = false;
  std::string orderFrom, positions;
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
    } else if (c == optWorkers) {
      chunking.workers = parseCount("--workers", optarg);
      haveWorkers = true;
    } else {
      // What is left here belongs to chunking. Setting the flag for all of these options at once
      // lets the checks below refuse any of them beside --shards, or without --workers.
      chunkOnly = true;
      if (c == optOrderFrom) orderFrom = optarg;
      if (c == optChunks) chunking.chunks = parseCount("--chunks", optarg);
      if (c == optJobCost) chunking.jobCost = parseSeconds("--job-cost", optarg);
      if (c == optMinPerWorker) chunking.minPerWorker = parseCount("--min-per-worker", optarg);
      if (c == optMaxChunks) chunking.maxChunks = parseCount("--max-chunks", optarg);
      if (c == optArgBudget) chunking.argBudget = parseCount("--arg-budget", optarg);
      if (c == optPositions) positions = optarg;
    }
  }
  if (haveShards && (haveWorkers || chunkOnly))
    fail(
        "split: give either --shards K (round-robin) or --workers J "
        "(chunks)");
  // The message follows what was typed: `--chunks 5` alone is told that it lacks --workers, a
  // command with neither way of splitting that it lacks --shards.
  if (!haveShards && !haveWorkers) fail(chunkOnly ? "split: chunks need --workers J" : "split: --shards K is needed");
  if (haveWorkers) {
    if (chunking.workers == 0) fail("split: --workers must be at least 1");
    if (haveIndex) fail("split: --index goes with --shards, not --workers");
    if (!havePrefix || positions.empty()) fail("split: chunks need --out-prefix PREFIX and --positions FILE");
  } else {
    if (shards == 0) fail("split: --shards must be at least 1");
    // Equal flags mean that both or neither were given, and both cases are wrong: round-robin
    // either prints one shard or writes them all.
    if (haveIndex == havePrefix) fail("split: give either --index I or --out-prefix PREFIX");
    // With --shards 4 the valid indices are 0 to 3.
    if (haveIndex && index >= shards) fail("split: --index must be below --shards (shards count from 0)");
  }
  if (optind + 1 != argc) fail("split: give exactly one list file, or - for standard input");

  // The list is read only after the command line has passed, so a wrong option is reported at once
  // and does not first wait for standard input.
  std::string text;
  if (std::string error = readWholeFile(argv[optind], text); !error.empty()) fail(error);
  std::vector<std::string> inputs = parseInputList(text);
  if (haveWorkers) return runChunks(inputs, chunking, prefix, positions, orderFrom);
  // Without --workers the checks leave exactly two cases: a prefix, which writes every shard's
  // list, or an index, which prints one.
  if (havePrefix) {
    if (std::string error = writeShardLists(inputs, shards, prefix); !error.empty()) fail(error);
    return 0;
  }
  writeOut(listText(pickShard(inputs, shards, index)));
  return 0;
}

static int runPlan(int argc, char** argv) {
  size_t slice = 50;
  std::vector<std::pair<std::string, std::string>> orderFrom;
  for (int c; (c = nextOption(argc, argv, planOptions)) != -1;) {
    if (c == optSlice) slice = parseCount("--slice", optarg);
    if (c == optOrderFrom) {
      std::string value = optarg;
      // Splits at the first '=', so a directory may contain one and a name may not:
      // "fast=runs=old" gives the name "fast" and the directory "runs=old". An empty half on
      // either side is refused.
      size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        fail(formatText("plan: --order-from: '%s' is no NAME=DIR", optarg));
      // Each --order-from adds a pair and replaces none, in the order given.
      orderFrom.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
  }
  if (slice == 0) fail("plan: --slice must be at least 1");
  // getopt_long has moved the options before the operands, so CAMPAIGN and WORK must be the last
  // two arguments exactly.
  if (optind + 2 != argc) fail("plan: give the campaign file and WORK");
#ifdef VEMLOX_SHARD_PLAN
  // Only this call depends on the build: the command line is checked in the same way with or
  // without it, and the other modes read a planned WORK outside any #ifdef.
  if (std::string error = planWork(argv[optind], argv[optind + 1], slice, orderFrom); !error.empty()) fail(error);
  return 0;
#else
  fail("plan: this vemlox-shard was built without toml++ (Debian package libtomlplusplus-dev), which reads campaign files");
#endif
}

// Has two forms: --campaign, where the plan says what to merge and --out is the only other option,
// and a list of shard directories whose order is that of the merge.
static int runMerge(int argc, char** argv) {
  MergeSettings merge;
  bool haveOut = false;
  std::string from, campaign;
  for (int c; (c = nextOption(argc, argv, mergeOptions)) != -1;) {
    if (c == optOut) {
      merge.outDir = optarg;
      haveOut = true;
    } else if (c == optInterleave) {
      merge.interleave = true;
    } else if (c == optPositions) {
      merge.positions = optarg;
      // An empty string is how the checks below tell that the option was not given. An empty value
      // is therefore refused at once; otherwise it would be ignored and the rows would stay in
      // shard order. --from and --campaign do the same for the same reason.
      if (merge.positions.empty()) fail("merge: --positions needs a file");
    } else if (c == optFrom) {
      from = optarg;
      if (from.empty()) fail("merge: --from needs a file, or - for standard input");
    } else if (c == optCampaign) {
      campaign = optarg;
      if (campaign.empty()) fail("merge: --campaign needs a work directory");
    }
  }
  if (!haveOut || merge.outDir.empty()) fail("merge: --out DIR is needed");
  if (!campaign.empty()) {
    // The plan already fixes the directories and the order of the rows, so anything that would set
    // them again is refused, stray operands included.
    if (merge.interleave || !merge.positions.empty() || !from.empty() || optind != argc)
      fail("merge: --campaign WORK takes --out DIR alone");
    if (std::string error = mergeCampaign(campaign, merge.outDir); !error.empty()) fail(error);
    return 0;
  }
  if (merge.interleave && !merge.positions.empty()) fail("merge: give --interleave or --positions, not both");
  // The order counts: --interleave and --positions match directories to shards or chunks by their
  // place in this list. Those of the command line come first, those of --from after them.
  merge.shardDirs.assign(argv + optind, argv + argc);
  // Thousands of shards need not fit on one command line.
  if (!from.empty()) {
    std::string text;
    if (std::string error = readWholeFile(from, text); !error.empty()) fail(error);
    // Reads the file as split reads an input list, one directory a line. The loop variable is not
    // const so that each name can be moved out of the temporary list.
    for (std::string& dir : parseInputList(text)) merge.shardDirs.push_back(std::move(dir));
  }
  // Tested only after --from is read, since the directories may all come from there.
  if (merge.shardDirs.empty()) fail("merge: give at least one shard directory");
  if (std::string error = mergeShards(merge); !error.empty()) fail(error);
  return 0;
}

// A CPU list: numbers separated by commas.
static std::vector<int> parseCpus(const char* text) {
  std::vector<int> cpus;
  std::string list = text;
  // The <= makes a trailing comma an error: in "0,3," the last round starts at position 4, the
  // length of the text, takes an empty word and parseCount refuses it. An empty list is refused in
  // the same way.
  for (size_t pos = 0; pos <= list.size();) {
    // The last number has no comma after it; min turns "not found" into the end of the text.
    // "0,3,5" gives the words at 0, 2 and 4, and then `pos` is 6, past the length 5, which ends
    // the loop.
    size_t comma = std::min(list.find(',', pos), list.size());
    std::string word = list.substr(pos, comma - pos);
    size_t cpu = parseCount("--cpus", word.c_str());
    // CPU_SETSIZE is the number of CPUs that a cpu_set_t has room for; a higher number could not
    // be put into the set.
    if (cpu >= CPU_SETSIZE) fail(formatText("--cpus: '%s' is no CPU number", word.c_str()));
    cpus.push_back(static_cast<int>(cpu));
    pos = comma + 1;
  }
  return cpus;
}

// A planned WORK takes its options on either side (work WORK --workers 4):
// it moves to the end of `argv`, where the options end. An argument after
// an option that takes a value is that value, whatever it names.
static bool movePlannedWorkLast(int argc, char** argv) {
  // Starts at 1, since argv[0] is the mode's name here. The first argument that is neither an
  // option nor an option's value decides the answer, whether it is a planned WORK or not.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // What follows "--" is not searched, so a tool or its arguments are never taken for WORK.
    if (arg == "--") return false;
    bool valued = false;
    // Compares whole words, so in "--workers 4" the 4 is skipped as a value. "--workers=4" matches
    // no name and is passed over below as one argument that starts with '-'.
    for (const option* o = workOptions; o->name; ++o)
      valued = valued || (o->has_arg == required_argument && arg == std::string("--") + o->name);
    if (valued) {
      ++i;
      continue;
    }
    if (arg[0] == '-') continue;
    // The directory is opened only to look for a plan. A path that cannot be opened counts as not
    // planned here; its error is left to the later steps.
    int dirFd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool planned = dirFd >= 0 && holdsPlan(dirFd);
    if (dirFd >= 0) close(dirFd);
    // Moves WORK behind everything else and keeps the order of the rest: "work W --workers 4"
    // becomes "work --workers 4 W". With an unplanned WORK the arguments stay as they are, because
    // those after it belong to vemlox.
    if (planned) std::rotate(argv + i, argv + i + 1, argv + argc);
    return planned;
  }
  return false;
}

// Gathers the settings of both kinds of WORK into one WorkSettings: for a planned one the chunks
// come from the plan, for the other from --chunks and the arguments after WORK. Then it either
// releases chunks or hands all to runWork, and turns a stop by a signal into the end of this
// process.
static int runWorkers(int argc, char** argv) {
  WorkSettings work;
  bool haveChunks = false, haveWorkers = false, release = false;
  // "+": the options end at WORK; what follows belongs to vemlox.
  bool plannedWork = movePlannedWorkLast(argc, argv);
  for (int c; (c = nextOption(argc, argv, workOptions, "+:h")) != -1;) {
    if (c == optChunks) {
      work.chunks = parseCount("--chunks", optarg);
      haveChunks = true;
    } else if (c == optWorkers) {
      work.workers = parseCount("--workers", optarg);
      haveWorkers = true;
    } else if (c == optWorker) {
      work.worker = optarg;
      // The name becomes part of file names in WORK, such as alive.NAME and joblog.NAME; a '/'
      // would point them into another directory.
      if (work.worker.empty() || work.worker.find('/') != std::string::npos)
        fail(formatText("work: --worker: '%s' is no name (no '/', not empty)", optarg));
    } else if (c == optCpus) {
      work.cpus = parseCpus(optarg);
    } else if (c == optVemlox) {
      work.vemlox = optarg;
    } else if (c == optResume) {
      work.resume = true;
    } else if (c == optRelease) {
      release = true;
    } else if (c == optMergeInto) {
      work.mergeInto = optarg;
      if (work.mergeInto.empty()) fail("work: --merge-into needs a directory");
    }
  }
  // A planned work directory says what its chunks run: WORK alone.
  if (plannedWork && optind + 1 != argc) fail("work: a planned WORK takes no vemlox options nor tool");
  // Declared out here and not in the block that fills it, because work.plan points to it until
  // runWork or releaseChunks returns.
  CampaignPlan plan;
  // Looks for a plan again and does not rely on plannedWork, which is false for "work -- W": the
  // search stopped at the "--". A single operand without a plan is valid too, as with --release.
  if (optind + 1 == argc) {
    int dirFd = open(argv[optind], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool planned = dirFd >= 0 && holdsPlan(dirFd);
    if (dirFd >= 0) close(dirFd);
    if (planned) {
      if (haveChunks) fail("work: a planned WORK says its chunks itself; no --chunks");
      if (std::string error = readPlan(argv[optind], plan); !error.empty()) fail(error);
      if (std::string error = campaignChanged(argv[optind], plan); !error.empty()) fail("work: " + error);
      // From here on a planned WORK passes the same checks as one with --chunks; a plan without
      // chunks fails the test for at least 1 below.
      work.chunks = plan.chunks.size();
      work.plan = &plan;
      haveChunks = true;
    }
  }
  if (!haveChunks || work.chunks == 0) fail("work: --chunks N is needed, at least 1");
  if (haveWorkers && !work.worker.empty()) fail("work: give --workers J or --worker NAME, not both");
  // Merging at the end is the task of whichever named worker finds every chunk done, so it has no
  // meaning with --workers.
  if (!work.mergeInto.empty() && work.worker.empty()) fail("work: --merge-into goes with --worker NAME");
  if (work.workers == 0) fail("work: --workers must be at least 1");
  // More CPUs than workers are fine, fewer are not: "--cpus 0,3,5" does for two workers, but four
  // are refused.
  if (!work.cpus.empty() && work.cpus.size() < work.workers)
    fail(formatText("work: --cpus names %zu CPUs for %zu workers", work.cpus.size(), work.workers));
  if (release) {
    // For the workers of a cluster, whose tasks start at once: released
    // once, before they start.
    if (optind + 1 != argc) fail("work: --release takes WORK alone");
    // Ends the mode without starting a worker. work.plan is set only for a planned WORK, and the
    // number of chunks comes from the plan or from --chunks.
    if (std::string error = releaseChunks(argv[optind], work.chunks, work.plan); !error.empty()) fail(error);
    return 0;
  }
  if (optind >= argc) fail("work: give WORK, the vemlox options, '--' and the tool");
  work.dir = argv[optind];
  // Everything after WORK, the "--" and the tool included, goes on unread: the '+' in the short
  // options stopped getopt_long at WORK. For a planned WORK nothing follows, and the list is
  // empty.
  work.args.assign(argv + optind + 1, argv + argc);
  if (std::string problem = harnessOptionProblem(work.args); !problem.empty()) fail(problem);
  // Set by runWork when a signal stopped the work, 0 otherwise. The name hides the library
  // function, hence the :: in the call below.
  int signal = 0;
  std::string error = runWork(work, signal);
  // Comes before the test of `error`: after a signal the caller should see death by that signal,
  // not status 2.
  if (signal != 0) {
    // Ends by the same signal, as a shell expects of an interrupted command.
    ::signal(signal, SIG_DFL);
    // The signals of work are kept blocked, and raise on a blocked signal only leaves it pending.
    // The process would then go on and end with an ordinary status, so the signal is unblocked
    // first.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
  }
  if (!error.empty()) fail(error);
  return 0;
}


// The figures of each configuration of a planned campaign, its repeats
// together, in the plan's order. The workers and the times belong to the
// campaign, not to one configuration.
static std::vector<std::pair<std::string, Figures>> configurationFigures(const std::string& dir,
                                                                         const CampaignPlan& plan) {
  std::vector<std::pair<std::string, Figures>> all;
  // Takes one run of neighbouring groups with the same configuration at a time. Groups a, a, b
  // give one sum for the first two and one for the third. This needs the repeats of a
  // configuration side by side in plan.groups; apart, they would give two entries with one name.
  for (size_t g = 0; g < plan.groups.size();) {
    Figures sum;
    size_t end = g;
    for (; end < plan.groups.size() && plan.groups[end].configuration == plan.groups[g].configuration; ++end) {
      std::string group = dir + "/" + groupPath(plan.groups[end]);
      int groupFd = open(group.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (groupFd < 0) fail(cannot("open", group, errno));
      // Each group directory is read like a small work of its own, without places: its chunks are
      // the slices 0 to plan.slices - 1, under the plain names list.J, claim.J and done.J.
      CampaignReader reader;
      if (std::string error = reader.open(groupFd, group, plan.slices); !error.empty()) fail(error);
      // Only counts are taken from this reader and no times, so it needs no real clock value.
      reader.update(0);
      Figures figures = reader.figures();
      // Closed only after the figures are taken, as the reader needs the descriptor for as long as
      // it is used.
      close(groupFd);
      sum.total += figures.total;
      sum.done += figures.done;
      sum.timeouts += figures.timeouts;
      sum.memouts += figures.memouts;
      // -1 means that a group has no checks at all and must not be added. The sum starts at -1 as
      // well, and max lifts it to 0 at the first group that has them: groups of -1, 2 and 3 give
      // 5, while -1 and -1 stay -1.
      if (figures.failedChecks >= 0) sum.failedChecks = std::max(sum.failedChecks, 0L) + figures.failedChecks;
    }
    all.emplace_back(plan.groups[g].configuration, sum);
    g = end;
  }
  return all;
}

// "  NAME: 12/300 runs, 1 timeout, 0 memouts" per configuration: the
// figures line up to its workers.
static std::string configurationLines(const std::vector<std::pair<std::string, Figures>>& all) {
  std::string text;
  for (const auto& [name, figures] : all) {
    std::string line = figuresLine(figures);
    // Cuts the line where the workers begin, which drops the times as well. It relies on `workers`
    // being 0, as configurationFigures leaves it: with another number find would find nothing, and
    // erase would throw.
    text += "  " + name + ": " + line.erase(line.find(", 0 workers")) + "\n";
  }
  return text;
}

// "configurations": {"NAME": {"total": ..., "done": ..., "timeouts": ...,
// "memouts": ..., "failed_checks": ...}, ...}, for the JSON of status.
static std::string configurationsJson(const std::vector<std::pair<std::string, Figures>>& all) {
  // Builds one member without braces around it, so that runStatus can put it into the object that
  // figuresJson made.
  std::string text = "\"configurations\": {";
  for (size_t i = 0; i < all.size(); ++i) {
    const Figures& f = all[i].second;
    // The name comes from the campaign file and may hold quotes or backslashes; jsonString makes
    // it a valid key. A configuration without checks gets null, which a reader can tell from 0
    // failures.
    text += (i ? ", " : "") + jsonString(all[i].first) +
            formatText(": {\"total\": %zu, \"done\": %zu, \"timeouts\": %zu, \"memouts\": %zu, \"failed_checks\": ",
                       f.total, f.done, f.timeouts, f.memouts) +
            (f.failedChecks >= 0 ? std::to_string(f.failedChecks) : std::string("null")) + "}";
  }
  return text + "}";
}

// status: the figures of a work once, read without changing anything in
// WORK and without any lock.
static int runStatus(int argc, char** argv) {
  bool json = false;
  for (int c; (c = nextOption(argc, argv, statusOptions)) != -1;)
    if (c == optJson) json = true;
  if (optind + 1 != argc) fail("status: give WORK alone");
  std::string dir = argv[optind];
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) fail(cannot("open", dir, errno));
  // A planned campaign's chunks are its groups' slices (resultdir/plan.h).
  CampaignPlan plan;
  // A plan gives the number of chunks and the place of each one; without it the chunks are counted
  // by their lists in WORK, as status takes no --chunks.
  bool planned = holdsPlan(dirFd);
  std::vector<std::string> places;
  if (planned) {
    if (std::string error = readPlan(dir, plan); !error.empty()) fail(error);
    for (size_t i = 0; i < plan.chunks.size(); ++i) places.push_back(plannedChunkDir(plan, i));
  }
  size_t chunks = planned ? plan.chunks.size() : countChunks(dirFd);
  // Refusing an empty WORK also keeps the test for finished below honest: 0 done of 0 chunks would
  // count as finished.
  if (chunks == 0)
    fail(formatText("status: '%s' holds no chunk list (%s0); is it the WORK of vemlox-shard work?", dir.c_str(),
                    chunkListPrefix));
  CampaignReader reader;
  if (std::string error = reader.open(dirFd, dir, chunks, planned ? &places : nullptr); !error.empty()) fail(error);
  // Read once and used for the claims, the alive marks and the time elapsed, so that the figures
  // of one answer all belong to the same moment.
  double now = clockSeconds(CLOCK_REALTIME);
  reader.update(now);
  Figures figures = reader.figures();
  // The reader knows only tables, lists, claims and ends. Workers are counted by their alive
  // marks, and this must come before the state below, which tests for 0.
  figures.workers = countAlive(dirFd, now);

  std::string stopText;
  bool missing = false;
  struct stat st{};
  CampaignState state;
  state.finished = reader.doneChunks() == chunks;
  state.unfinished = reader.unfinished();
  // A stop file counts only while some chunk is not done. The stat does not follow a link, so the
  // entry itself is enough, and `st` keeps its time for the end of the elapsed time below.
  if (!state.finished && fstatat(dirFd, stopName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    state.stopped = true;
    ResultDir work;
    work.path = dir;
    work.fd = dirFd;
    // Only the first line of the file is shown; without a line end, find gives npos and substr
    // takes the whole text.
    if (readIn(work, stopName, stopText, &missing).empty())
      state.reason = plainText(stopText.substr(0, stopText.find('\n')));
    // Covers a stop file that is empty or could not be read: the work still counts as stopped,
    // with a general reason in place of the exact one.
    if (state.reason.empty()) state.reason = "a chunk failed or a signal came";
  } else if (!state.finished && figures.workers == 0) {
    // No worker alive: stalled when one had taken a chunk it did not end,
    // waiting when no chunk is in hand (workers still queued).
    state.stalled = !state.unfinished.empty();
    state.waiting = !state.stalled;
    // The later of the last touch of an alive mark and the last claim or end of a chunk. lastAlive
    // gives 0 where no mark is left, and then the chunks' own times still say when work was last
    // seen.
    if (state.stalled) state.since = std::max(lastAlive(dirFd), reader.lastSign());
  }
  bool finished = state.finished, stopped = state.stopped;
  // The moment up to which the time elapsed counts. Once work has ended, stopped or stalled this
  // is a fixed point, so asking again an hour later gives the same time and not an hour more.
  double end = finished  ? reader.lastDone()
               : stopped ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9
               : state.stalled ? state.since
                               : now;
  // A first claim at 100 and an end at 340 give 240 seconds. Without a claim, or with an end that
  // is not after it, as clocks of different machines may give, the result is 0 and not a negative
  // time.
  figures.elapsed = reader.firstClaim() > 0 && end > reader.firstClaim() ? end - reader.firstClaim() : 0;
  // Finished work has 0 seconds left; stopped or stalled work has no known end, hence -1. Waiting
  // work goes through the estimate, which gives -1 while no worker is at work.
  figures.eta = finished || stopped || state.stalled
                    ? (finished ? 0 : -1)
                    : estimateLeft(figures.total, figures.done, reader.busySeconds(now), figures.workers);
  // The reader has been asked for the last time. The configurations' figures below open their
  // directories anew by path and do not need this descriptor.
  close(dirFd);
  if (json) {
    std::string text = figuresJson(figures, state);
    // The JSON text ends in its closing brace with no line end after it, so inserting before the
    // last character adds one more member to the same object.
    if (planned) text.insert(text.size() - 1, ", " + configurationsJson(configurationFigures(dir, plan)));
    writeOut(text + "\n");
  } else {
    // The order of the cases is the order of precedence and matches the one used for `end`:
    // finished, stopped, stalled, waiting, and running when none applies.
    std::string text = finished  ? "finished"
                       : stopped ? "stopped: " + state.reason
                       : state.stalled
                           ? "stalled: no worker alive since " + utcText(state.since) + "; chunk" +
                                 (state.unfinished.size() == 1 ? " " : "s ") + chunkNumbers(state.unfinished) +
                                 " unfinished"
                       : state.waiting ? "waiting"
                                       : "running";
    if (finished) figures.eta = -1;  // nothing left to estimate
    writeOut(figuresLine(figures) + ", " + text + "\n");
    if (planned) writeOut(configurationLines(configurationFigures(dir, plan)));
  }
  // Waiting gives 0 like running and finished, so a script that polls a queued campaign does not
  // take it for a failed one.
  return stopped || state.stalled ? 1 : 0;
}

int main(int argc, char** argv) {
  // Comes before anything that can fail, so that the first error message already carries the name.
  setProgramName("vemlox-shard");
  opterr = 0;  // nextOption reports in our own words and with our prefix
  if (argc < 2) fail("give a mode, split, plan, work, status or merge (see --help)");
  std::string mode = argv[1];
  // Help and version in place of a mode are handled here, since nextOption sees only what follows
  // the mode.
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
  if (mode == "work") return runWorkers(argc - 1, argv + 1);
  if (mode == "status") return runStatus(argc - 1, argv + 1);
  if (mode == "plan") return runPlan(argc - 1, argv + 1);
  // Reached only when no mode matched. fail does not return, so main needs no return after it.
  fail(formatText("unknown mode '%s'; the modes are split, plan, work, status and merge", argv[1]));
}
