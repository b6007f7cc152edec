// vemlox-shard work from outside: workers, the chunks they take, what a
// failed chunk and a signal leave, and where the runs were placed.
#include "skips.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// WORK with `chunks` lists of one input each, named in-I.
void makeWork(const TempDir& dir, size_t chunks) {
  for (size_t i = 0; i < chunks; ++i) {
    std::string input = dir / ("in-" + std::to_string(i));
    writeFile(input, "");
    writeFile(dir / ("list." + std::to_string(i)), input + "\n");
  }
}

// A stand-in for vemlox: records its arguments, the CPUs it may use and its
// standard input in OUT/args, OUT/cpus and OUT/stdin, sleeps a little so that workers overlap, and
// fails for an input named in-bad-I.
std::string fakeVemlox(const TempDir& dir) {
  std::string path = dir / "fake-vemlox";
  writeFile(path,
            "#!/bin/sh\n"
            "out=$2\n"
            "mkdir -p \"$out\"\n"
            "printf '%s\\n' \"$@\" > \"$out/args\"\n"
            "sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/$$/status > \"$out/cpus\"\n"
            "readlink /proc/$$/fd/0 > \"$out/stdin\"\n"
            "sleep 0.2\n"
            "case \"$*\" in *in-bad-*) exit 3 ;; esac\n");
  chmod(path.c_str(), 0755);
  return path;
}

// The job log's rows as field lists, header dropped.
std::vector<std::vector<std::string>> logRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(readFile(path));
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {
      EXPECT_EQ(line, "Chunk\tWorker\tStarttime\tJobRuntime\tExitval\tSignal\tHost");
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

Outcome runWork(const TempDir& dir, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {VEMLOX_SHARD_BIN, "work"};
  argv.insert(argv.end(), options.begin(), options.end());
  return runProgram(argv, "", dir.path);
}

// `argv` in a network namespace of its own where one can be made (as
// root): the CPU locks of pinned workers are abstract socket names, which
// belong to the network namespace, so that other tests running at the same
// time hold none of them there.
Outcome runIsolated(std::vector<std::string> argv, const std::string& cwd) {
  if (geteuid() == 0 && runProgram({"/bin/sh", "-c", "unshare -n true"}).exitCode == 0)
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec unshare -n -- \"$@\"", "unshare"});
  return runProgram(argv, "", cwd);
}

// The CPUs this process may use, in order.
std::vector<int> allowedCpus() {
  cpu_set_t allowed;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  return cpus;
}

}  // namespace

TEST(ShardWork, EveryChunkRunsOnceWithItsInputsBeforeTheToolAndTheRowsOverlap) {
  TempDir dir;
  makeWork(dir, 7);
  Outcome outcome = runWork(dir, {"--chunks", "7", "--workers", "3", "--vemlox", fakeVemlox(dir), dir.path, "--cpu",
                                  "5", "--", "tool", "a b"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  for (int i = 0; i < 7; ++i) {
    std::string chunk = std::to_string(i);
    EXPECT_EQ(readFile(dir / (chunk + "/args")),
              "--out\n" + dir / chunk + "\n--cpu\n5\n" + dir / ("in-" + chunk) + "\n--\ntool\na b\n");
    // Side by side, none reads the terminal the work was started from.
    EXPECT_EQ(readFile(dir / (chunk + "/stdin")), "/dev/null\n");
    EXPECT_TRUE(exists(dir / ("claim." + chunk)));
  }
  std::vector<std::vector<std::string>> rows = logRows(dir / "joblog");
  ASSERT_EQ(rows.size(), 7u);
  std::set<std::string> workers;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 7u);
    EXPECT_EQ(rows[i][0], std::to_string(i));  // in chunk order
    EXPECT_EQ(rows[i][4], "0");
    workers.insert(rows[i][1]);
  }
  EXPECT_EQ(workers, (std::set<std::string>{"0", "1", "2"}));
  // Three workers start at once: the first three chunks overlap in time.
  double end0 = std::stod(rows[0][2]) + std::stod(rows[0][3]);
  EXPECT_LT(std::stod(rows[2][2]), end0);
  EXPECT_FALSE(exists(dir / "joblog.0")) << "the workers' parts stay behind";
}

TEST(ShardWork, AFailedChunkStopsTheStartOfOthers) {
  TempDir dir;
  makeWork(dir, 4);
  writeFile(dir / "list.1", dir / "in-bad-1\n");
  Outcome outcome = runWork(dir, {"--chunks", "4", "--vemlox", fakeVemlox(dir), dir.path, "--", "tool"});
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_NE(outcome.err.find("chunk 1: vemlox exited with status 3; see '" + dir.path + "/1'"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("1 of 4 chunks ran to the end; chunks 1, 2, 3 unfinished;"), std::string::npos) << outcome.err;
  EXPECT_TRUE(exists(dir / "stop"));
  EXPECT_TRUE(exists(dir / "0/args"));
  EXPECT_FALSE(exists(dir / "claim.2"));
  EXPECT_FALSE(exists(dir / "2"));
  std::vector<std::vector<std::string>> rows = logRows(dir / "joblog");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][4], "3");
}

// What the work cannot keep of its own files it says, and goes on where it
// can: a worker's part of the log that a chunk replaced with a directory
// stays out of WORK/joblog and on disk; a stop that cannot be created
// (a chunk removed the whole work) tells that the other workers go on.
TEST(ShardWork, SaysWhatItCouldNotReadOrCreateOfItsOwnFiles) {
  TempDir dir;
  makeWork(dir, 1);
  std::string vemlox = dir / "part-gone";
  writeFile(vemlox, "#!/bin/sh\nmkdir -p \"$2\"\nrm -f '" + dir / "joblog.0" + "'\nmkdir '" + dir / "joblog.0" + "'\n");
  chmod(vemlox.c_str(), 0755);
  Outcome outcome = runWork(dir, {"--chunks", "1", "--vemlox", vemlox, dir.path, "--", "tool"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "vemlox-shard: warning: cannot read '" + dir / "joblog.0" +
                             "': Is a directory; its lines are left out of '" + dir / "joblog" + "'\n");
  EXPECT_TRUE(logRows(dir / "joblog").empty());
  EXPECT_TRUE(exists(dir / "joblog.0"));

  TempDir outer;
  std::string work = outer / "w";
  mkdir(work.c_str(), 0755);
  writeFile(work + "/list.0", outer / "in\n");
  vemlox = outer / "work-gone";
  writeFile(vemlox, "#!/bin/sh\nrm -rf '" + work + "'\nexit 3\n");
  chmod(vemlox.c_str(), 0755);
  outcome = runProgram({VEMLOX_SHARD_BIN, "work", "--chunks", "1", "--vemlox", vemlox, work, "--", "tool"}, "",
                       outer.path);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_NE(outcome.err.find("vemlox-shard: warning: cannot create '" + work +
                             "/stop': No such file or directory; the other workers go on taking chunks\n"),
            std::string::npos)
      << outcome.err;
}

// The harness options that work sets itself (--out would send every chunk
// into one directory) and those after which no chunk writes a table are
// refused before any run; the tool's own arguments may be anything.
TEST(ShardWork, RefusesTheHarnessOptionsThatWorkSetsOrThatEndEveryChunkWithoutATable) {
  struct Case {
    std::vector<std::string> options;  // among the harness options
    const char* says;
  } cases[] = {
      {{"--out", "one"}, "'--out' among the vemlox options: work gives each chunk its own, WORK/I"},
      {{"--cpu", "5", "--resume"},
       "'--resume' among the vemlox options: give it to work, before WORK, which resumes each chunk that had begun"},
      {{"--help"}, "'--help' among the vemlox options: every chunk would end without a table"},
      {{"--version"}, "'--version' among the vemlox options: every chunk would end without a table"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeWork(dir, 2);
    for (const char* worker : {"--workers", "--worker"}) {
      std::vector<std::string> args = {"--chunks",      "2",     worker, worker[8] ? "2" : "a", "--vemlox",
                                       fakeVemlox(dir), dir.path};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"--", "tool"});
      Outcome outcome = runWork(dir, args);
      std::string context = ::testing::PrintToString(c.options) + " " + worker;
      EXPECT_EQ(outcome.exitCode, 2) << context;
      EXPECT_EQ(outcome.err, "vemlox-shard: work: " + std::string(c.says) + "\n") << context;
      for (const char* made : {"0", "claim.0", "joblog", "joblog.a"}) EXPECT_FALSE(exists(dir / made)) << context;
    }
  }
  TempDir dir;
  makeWork(dir, 1);
  Outcome outcome = runWork(dir, {"--chunks", "1", "--vemlox", fakeVemlox(dir), dir.path, "--cpu", "5", "--", "tool",
                                  "--out", "--resume", "--help"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "0/args"),
            "--out\n" + dir / "0" + "\n--cpu\n5\n" + dir / "in-0" + "\n--\ntool\n--out\n--resume\n--help\n");
}

// Work reads the harness's option table: the value of an option is the
// next argument whatever it spells, as vemlox takes it, so it is no option
// to refuse.
TEST(ShardWork, AValueThatSpellsARefusedOptionIsPassedOn) {
  TempDir dir;
  makeWork(dir, 1);
  Outcome outcome = runWork(dir, {"--chunks", "1", "--vemlox", fakeVemlox(dir), dir.path, "--labPref", "--out",
                                  "--check", "--resume", "--", "tool"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "0/args"),
            "--out\n" + dir / "0" + "\n--labPref\n--out\n--check\n--resume\n" + dir / "in-0" + "\n--\ntool\n");
}

TEST(ShardWork, TwoNamedWorkersShareTheChunksAsTasksOfAClusterDo) {
  TempDir dir;
  makeWork(dir, 12);
  std::string vemlox = fakeVemlox(dir);
  Outcome outcomes[2];
  std::thread other([&] {
    outcomes[1] = runWork(dir, {"--chunks", "12", "--worker", "b", "--vemlox", vemlox, dir.path, "--", "tool"});
  });
  outcomes[0] = runWork(dir, {"--chunks", "12", "--worker", "a", "--vemlox", vemlox, dir.path, "--", "tool"});
  other.join();
  for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::map<std::string, std::string> byChunk;
  for (const char* name : {"a", "b"}) {
    std::vector<std::vector<std::string>> rows = logRows(dir / (std::string("joblog.") + name));
    EXPECT_FALSE(rows.empty()) << "worker " << name << " took no chunk";
    for (const std::vector<std::string>& row : rows) {
      EXPECT_EQ(row[1], name);
      EXPECT_TRUE(byChunk.emplace(row[0], name).second) << "chunk " << row[0] << " ran twice";
    }
  }
  EXPECT_EQ(byChunk.size(), 12u);
}

TEST(ShardWork, EachWorkerRunsOnItsCpu) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  if (cpus.size() < 2) GTEST_SKIP() << "this process may use one CPU only";
  TempDir dir;
  makeWork(dir, 6);
  std::string list = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
  Outcome outcome = runIsolated({VEMLOX_SHARD_BIN, "work", "--chunks", "6", "--workers", "2", "--cpus", list,
                                 "--vemlox", fakeVemlox(dir), dir.path, "--", "t"},
                                dir.path);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  for (const std::vector<std::string>& row : logRows(dir / "joblog")) {
    int worker = std::stoi(row[1]);
    EXPECT_EQ(readFile(dir / (row[0] + "/cpus")), std::to_string(cpus[worker]) + "\n") << "chunk " << row[0];
  }
}

// SIGTERM to the work alone, as scancel or kill sends it, and SIGINT to
// its whole process group, as Ctrl-C in a terminal does.
TEST(ShardWork, ASignalStopsTheRunningChunksAndEndsTheWorkByIt) {
  for (bool group : {false, true}) {
    SCOPED_TRACE(group ? "SIGINT to the process group" : "SIGTERM to the work");
    TempDir dir;
    makeWork(dir, 3);
    // The real harness, so that the stopped run leaves what vemlox leaves.
    std::string tool = dir / "tool";
    writeFile(tool, "#!/bin/sh\necho $$ >> \"" + dir / "tool.pids" + "\"\nexec sleep 30\n");
    chmod(tool.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      execl(VEMLOX_SHARD_BIN, VEMLOX_SHARD_BIN, "work", "--chunks", "3", "--workers", "2", "--vemlox", VEMLOX_BIN,
            dir.path.c_str(), "--", tool.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Both workers' tools running.
    auto started = [&] {
      std::string pids = readFile(dir / "tool.pids");
      return std::count(pids.begin(), pids.end(), '\n');
    };
    for (int i = 0; i < 500 && started() < 2; ++i) usleep(10000);
    ASSERT_EQ(started(), 2) << "the tools never started";
    usleep(100000);
    int signal = group ? SIGINT : SIGTERM;
    kill(group ? -pid : pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    std::istringstream pids(readFile(dir / "tool.pids"));
    for (std::string toolPid; std::getline(pids, toolPid);)
      EXPECT_FALSE(exists("/proc/" + toolPid)) << "tool " << toolPid << " outlived the work";
    EXPECT_TRUE(exists(dir / "stop"));
    EXPECT_FALSE(exists(dir / "claim.2")) << "a chunk started after the signal";
    for (const char* chunk : {"0", "1"}) {
      std::string stats = readFile(dir / (std::string(chunk) + "/stats"));
      EXPECT_EQ(stats.find('\n'), stats.size() - 1) << "a row for a stopped run: " << stats;
    }
  }
}

// A work stopped in the middle of a chunk goes on with --resume: the chunk
// continues where its vemlox stopped (no run twice, none lost), the chunks
// never taken run, and the log keeps both parts.
TEST(ShardWork, AStoppedWorkGoesOnWhereItStopped) {
  TempDir dir;
  for (const char* name : {"in-0", "in-slow-0", "in-1", "in-2"}) writeFile(dir / name, "");
  writeFile(dir / "list.0", dir / "in-0\n" + dir / "in-slow-0\n");
  writeFile(dir / "list.1", dir / "in-1\n");
  writeFile(dir / "list.2", dir / "in-2\n");
  writeFile(dir / "hold", "");
  std::string tool = dir / "tool";
  writeFile(tool, "#!/bin/sh\ncase $1 in *slow*) [ -e \"" + dir / "hold" + "\" ] && { echo $$ > \"" +
                      dir / "slow.pid" + "\"; exec sleep 30; } ;; esac\necho VEMLOX_STAT ran 1\n");
  chmod(tool.c_str(), 0755);
  std::vector<std::string> args = {"--chunks", "3", "--workers", "1", "--vemlox", VEMLOX_BIN, dir.path, "--format",
                                   "File:ran", "--", tool};
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(VEMLOX_SHARD_BIN), const_cast<char*>("work")};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 500 && readFile(dir / "slow.pid").empty(); ++i) usleep(10000);
  ASSERT_FALSE(readFile(dir / "slow.pid").empty()) << "the slow run never started";
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(readFile(dir / "0/stats"), "File,ran\nin-0,1\n");
  unlink((dir / "hold").c_str());

  args.insert(args.begin(), "--resume");
  Outcome outcome = runWork(dir, args);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "0/stats"), "File,ran\nin-0,1\nin-slow-0,1\n");
  EXPECT_EQ(readFile(dir / "1/stats"), "File,ran\nin-1,1\n");
  EXPECT_EQ(readFile(dir / "2/stats"), "File,ran\nin-2,1\n");
  EXPECT_FALSE(exists(dir / "stop"));
  std::vector<std::vector<std::string>> rows = logRows(dir / "joblog");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0], "0");
  EXPECT_EQ(rows[0][5], std::to_string(SIGTERM));  // the part the signal stopped
  EXPECT_EQ(rows[1][0], "0");
  EXPECT_EQ(rows[1][4], "0");  // and the rest of it
}

// With --merge-into, the named worker that ends the work merges at once:
// the merged table is there when the last chunk ends, in list order, and
// only one worker merges.
TEST(ShardWork, TheWorkerThatEndsTheWorkMerges) {
  TempDir dir;
  std::string work = dir / "work";
  mkdir(work.c_str(), 0700);
  // Chunk 0 holds the second input and chunk 1 the first: the positions
  // put them back.
  for (const char* name : {"in-a", "in-b", "in-c"}) writeFile(dir / name, "");
  writeFile(work + "/list.0", dir / "in-b\n");
  writeFile(work + "/list.1", dir / "in-a\n");
  writeFile(work + "/list.2", dir / "in-c\n");
  writeFile(work + "/positions", "1\n0\n2\n");
  std::string tool = dir / "tool";
  writeFile(tool, "#!/bin/sh\necho VEMLOX_STAT ran 1\n");
  chmod(tool.c_str(), 0755);
  Outcome outcomes[2];
  auto worker = [&](const char* name, Outcome& outcome) {
    outcome = runWork(dir, {"--chunks", "3", "--worker", name, "--merge-into", dir / "merged", "--vemlox", VEMLOX_BIN,
                            work, "--format", "File:ran", "--", tool});
  };
  std::thread other(worker, "b", std::ref(outcomes[1]));
  worker("a", outcomes[0]);
  other.join();
  for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "merged/stats"), "File,ran\nin-a,1\nin-b,1\nin-c,1\n");
  EXPECT_TRUE(exists(work + "/merged"));
}

// List entries that look like options reach vemlox as inputs: split and
// work hand a relative name that starts with '-' over as "./NAME".
TEST(ShardWork, ListEntriesThatLookLikeOptionsAreInputs) {
  TempDir dir;
  const std::vector<std::string> names = {"--cpu", "f1.smt2", "--out", "precious.txt", "-x.smt2"};
  std::string list;
  for (const std::string& name : names) {
    writeFile(dir / name, "the user's text of " + name + "\n");
    list += name + "\n";
  }
  writeFile(dir / "inputs", list);
  mkdir((dir / "work").c_str(), 0700);
  Outcome split = runProgram({VEMLOX_SHARD_BIN, "split", "--workers", "1", "--chunks", "1", "--out-prefix",
                              dir / "work/list.", "--positions", dir / "work/positions", dir / "inputs"},
                             "", dir.path);
  ASSERT_EQ(split.exitCode, 0) << split.err;
  EXPECT_EQ(readFile(dir / "work/list.0"), "./--cpu\nf1.smt2\n./--out\nprecious.txt\n./-x.smt2\n");
  Outcome work = runWork(dir, {"--chunks", "1", "--vemlox", VEMLOX_BIN, dir / "work", "--format", "File:Status",
                               "--", "/bin/cat"});
  ASSERT_EQ(work.exitCode, 0) << work.err;
  EXPECT_EQ(readFile(dir / "work/0/stats"), "File,Status\n--cpu,0\nf1.smt2,0\n--out,0\nprecious.txt,0\n-x.smt2,0\n");
  EXPECT_EQ(readFile(dir / "work/0/--out.stdout"), "the user's text of --out\n");
  EXPECT_EQ(readFile(dir / "precious.txt"), "the user's text of precious.txt\n");
  EXPECT_NE(readFile(dir / "work/0/meta.json").find("\"cpuLimit\": 60,"), std::string::npos);

  // A chunk that an earlier vemlox-shard began with the names as they were
  // goes on with --resume: "./-x.smt2" is the input "-x.smt2" it had.
  writeFile(dir / "inputs", "-x.smt2\nf1.smt2\n");
  runProgram({"/bin/rm", "-rf", dir / "work"});
  mkdir((dir / "work").c_str(), 0700);
  writeFile(dir / "work/list.0", "-x.smt2\nf1.smt2\n");
  writeFile(dir / "work/positions", "0 1\n");
  Outcome earlier = runProgram({VEMLOX_BIN, "--out", dir / "work/0", "--format", "File:Status", "-x.smt2", "f1.smt2",
                                "--", "/bin/cat"},
                               "", dir.path);
  ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
  ASSERT_EQ(truncate((dir / "work/0/stats").c_str(), static_cast<off_t>(strlen("File,Status\n-x.smt2,0\n"))), 0);
  writeFile(dir / "work/claim.0", "");
  work = runWork(dir, {"--chunks", "1", "--resume", "--vemlox", VEMLOX_BIN, dir / "work", "--format", "File:Status",
                       "--", "/bin/cat"});
  EXPECT_EQ(work.exitCode, 0) << work.err;
  EXPECT_EQ(readFile(dir / "work/0/stats"), "File,Status\n-x.smt2,0\nf1.smt2,0\n");
}

// Two works at once on one machine, pinned from the same list: a worker
// takes only a CPU that no pinned worker holds, and when none is left it
// says so once and runs unpinned.
TEST(ShardWork, PinnedWorkersOfTwoWorksNeverShareACpu) {
  std::vector<int> cpus = allowedCpus();
  if (cpus.size() < 3) GTEST_SKIP() << "this process may use fewer than 3 CPUs";
  cpus.resize(3);
  std::string list = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]) + "," + std::to_string(cpus[2]);
  TempDir first, second;
  makeWork(first, 10);
  makeWork(second, 4);
  // The first work's two workers hold two CPUs for about a second; the
  // second work starts meanwhile with two workers of its own.
  std::string script =
      "\"$0\" work --chunks 10 --workers 2 --cpus \"$1\" --vemlox \"$2\" \"$3\" -- t 2> \"$3/err\" &\n"
      "sleep 0.3\n"
      "\"$0\" work --chunks 4 --workers 2 --cpus \"$1\" --vemlox \"$4\" \"$5\" -- t 2> \"$5/err\"\n"
      "wait $!\n";
  Outcome o = runIsolated({"/bin/sh", "-c", script, VEMLOX_SHARD_BIN, list, fakeVemlox(first), first.path,
                           fakeVemlox(second), second.path},
                          first.path);
  ASSERT_EQ(o.exitCode, 0) << o.err << readFile(first / "err") << readFile(second / "err");
  EXPECT_EQ(readFile(first / "err"), "");
  auto pinnedTo = [](const TempDir& dir, size_t chunks) {
    std::map<std::string, std::set<std::string>> byWorker;  // worker to the CPU lists of its chunks
    for (const std::vector<std::string>& row : logRows(dir / "joblog")) byWorker[row[1]].insert(readFile(dir / (row[0] + "/cpus")));
    EXPECT_EQ(logRows(dir / "joblog").size(), chunks);
    return byWorker;
  };
  std::set<std::string> held;
  for (const auto& [worker, lists] : pinnedTo(first, 10)) {
    ASSERT_EQ(lists.size(), 1u) << "worker " << worker << " moved";
    held.insert(*lists.begin());
  }
  EXPECT_EQ(held, (std::set<std::string>{std::to_string(cpus[0]) + "\n", std::to_string(cpus[1]) + "\n"}));
  // The second work's first worker gets the third CPU; its second finds
  // none free, runs where the kernel puts it, and one line says so.
  std::map<std::string, std::set<std::string>> second_ = pinnedTo(second, 4);
  EXPECT_EQ(second_["0"], std::set<std::string>{std::to_string(cpus[2]) + "\n"});
  for (const std::string& placement : second_["1"]) EXPECT_EQ(held.count(placement), 0u) << placement;
  std::string err = readFile(second / "err");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("vemlox-shard: warning: only 1 of the CPUs of --cpus is free"), std::string::npos) << err;
  EXPECT_NE(err.find("1 of the 2 workers run unpinned"), std::string::npos) << err;
}

// The children that /proc lists for `pid` (its main thread's).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::istringstream text(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child; text >> child;) children.push_back(child);
  return children;
}

// Whether a process that is not a zombie runs with `text` in its command line.
bool anyProcessWith(const std::string& text) {
  DIR* proc = opendir("/proc");
  bool found = false;
  while (dirent* d = proc ? readdir(proc) : nullptr) {
    std::string entry = d->d_name;
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readFile("/proc/" + entry + "/cmdline"), stat = readFile("/proc/" + entry + "/stat");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    size_t state = stat.rfind(") ");
    if (cmdline.find(text) != std::string::npos && state != std::string::npos && stat[state + 2] != 'Z') found = true;
  }
  if (proc) closedir(proc);
  return found;
}

// SIGKILL of a worker (the OOM killer), of the work (a node's clean-up) or
// of both (scancel -s KILL) while a chunk's vemlox runs a slow tool: the
// vemlox and the tool end with them, leaving no row for the cut run, and a
// --resume started at once (the killed vemlox may still be ending) goes on
// with the chunk and finishes the campaign.
TEST(ShardWork, AKilledWorkerOrWorkTakesItsChunksVemloxAlongAndResumesAtOnce) {
  enum Kill { worker, work, both };
  for (Kill target : {worker, work, both}) {
    SCOPED_TRACE(target == worker ? "the worker" : target == work ? "the work" : "both");
    TempDir dir;
    for (const char* name : {"in-0", "in-slow-0", "in-1"}) writeFile(dir / name, "");
    writeFile(dir / "list.0", dir / "in-0\n" + dir / "in-slow-0\n");
    writeFile(dir / "list.1", dir / "in-1\n");
    writeFile(dir / "hold", "");
    std::string tool = dir / "tool";
    writeFile(tool, "#!/bin/sh\ncase $1 in *slow*) [ -e \"" + dir / "hold" + "\" ] && { echo $$ > \"" +
                        dir / "slow.pid" + "\"; exec sleep 30; } ;; esac\necho VEMLOX_STAT ran 1\n");
    chmod(tool.c_str(), 0755);
    std::vector<std::string> args = {"--chunks", "2", "--workers", "1", "--vemlox", VEMLOX_BIN, dir.path, "--format",
                                     "File:ran", "--", tool};
    std::string err = dir / "first.err";
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      std::vector<char*> argv = {const_cast<char*>(VEMLOX_SHARD_BIN), const_cast<char*>("work")};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 500 && readFile(dir / "slow.pid").empty(); ++i) usleep(10000);
    ASSERT_FALSE(readFile(dir / "slow.pid").empty()) << "the slow run never started";
    pid_t toolPid = std::stoi(readFile(dir / "slow.pid"));
    std::vector<pid_t> workers = childrenOf(pid);
    ASSERT_EQ(workers.size(), 1u);
    std::vector<pid_t> vemloxes = childrenOf(workers[0]);
    ASSERT_EQ(vemloxes.size(), 1u);
    if (target != work) kill(workers[0], SIGKILL);
    if (target != worker) kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (target == worker) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
      EXPECT_NE(readFile(err).find("0 of 2 chunks ran to the end; chunks 0, 1 unfinished (worker 0 was killed by "
                                   "signal 9"),
                std::string::npos)
          << readFile(err);
    }
    unlink((dir / "hold").c_str());
    std::vector<std::string> again = args;
    again.insert(again.begin(), "--resume");
    Outcome outcome = runWork(dir, again);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(readFile(dir / "0/stats"), "File,ran\nin-0,1\nin-slow-0,1\n");
    EXPECT_EQ(readFile(dir / "1/stats"), "File,ran\nin-1,1\n");
    for (int i = 0; i < 200 && (exists("/proc/" + std::to_string(vemloxes[0])) || exists("/proc/" + std::to_string(toolPid))); ++i)
      usleep(10000);
    EXPECT_FALSE(exists("/proc/" + std::to_string(vemloxes[0]))) << "the chunk's vemlox outlived its worker";
    EXPECT_FALSE(exists("/proc/" + std::to_string(toolPid))) << "the slow tool outlived its vemlox";
    EXPECT_FALSE(anyProcessWith(dir.path)) << "a process of the campaign is left";
    kill(-pid, SIGKILL);
  }
}

namespace {

// `vemlox-shard work OPTIONS` started in the background in WORK, its
// standard error into `err`.
pid_t startWork(const TempDir& dir, const std::vector<std::string>& options, const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    if (chdir(dir.path.c_str()) != 0) _exit(127);
    std::vector<std::string> args = {VEMLOX_SHARD_BIN, "work"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// A stand-in for vemlox that makes its chunk's directory, says so in
// WORK/started.I, and runs as long as `hold` exists; on TERM it lingers for
// `linger` seconds before it ends, as a vemlox ending its run does.
std::string holdingVemlox(const TempDir& dir, const std::string& name, const std::string& hold,
                          const char* linger = "0") {
  std::string path = dir / name;
  writeFile(path, "#!/bin/sh\n"
                  "trap 'sleep " + std::string(linger) + "; exit 143' TERM\n"
                  "mkdir -p \"$2\"; : > \"$2.started\"\n"
                  "while [ -e \"" + hold + "\" ]; do sleep 0.05; done\n");
  chmod(path.c_str(), 0755);
  return path;
}

bool waitFor(const std::string& path) {
  for (int i = 0; i < 1000 && !exists(path); ++i) usleep(10000);
  return exists(path);
}

ino_t inodeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A worker's name is held by a lock on its alive mark: a second live
// worker of that name (--worker, or the same --workers of another work,
// with --resume, which must not release the first one's chunks) is refused
// with one line before it takes or changes anything, and the first goes on.
TEST(ShardWork, ASecondLiveWorkerOfANameIsRefusedBeforeItTakesAnything) {
  const struct {
    const char* what;
    std::vector<std::string> first, second;
    const char* name;
  } cases[] = {
      {"--worker n twice", {"--worker", "n"}, {"--worker", "n"}, "n"},
      {"--workers 1, then --workers 1 --resume", {"--workers", "1"}, {"--resume", "--workers", "1"}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeWork(dir, 3);
    writeFile(dir / "hold", "");
    std::string holding = holdingVemlox(dir, "holding", dir / "hold"), quick = fakeVemlox(dir);
    auto options = [&](std::vector<std::string> mode, const std::string& vemlox) {
      mode.insert(mode.begin(), {"--chunks", "3"});
      mode.insert(mode.end(), {"--vemlox", vemlox, dir.path, "--", "tool"});
      return mode;
    };
    pid_t first = startWork(dir, options(c.first, holding), dir / "first.err");
    ASSERT_TRUE(waitFor(dir / "0.started")) << readFile(dir / "first.err");
    std::string alive = dir / (std::string("alive.") + c.name);
    std::string claim = readFile(dir / "claim.0");
    ino_t mark = inodeOf(alive);
    ASSERT_NE(mark, 0u) << "no alive mark";

    Outcome second = runWork(dir, options(c.second, quick));
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.err, std::string("vemlox-shard: work: worker ") + c.name +
                              " is at work already: a live process holds the lock on '" + alive +
                              "'; give each worker a name of its own\n");
    EXPECT_FALSE(exists(dir / "claim.1")) << "the refused worker took a chunk";
    EXPECT_EQ(readFile(dir / "claim.0"), claim) << "the first worker's claim was released or taken";
    EXPECT_EQ(inodeOf(alive), mark) << "the first worker's alive mark was replaced or removed";

    unlink((dir / "hold").c_str());
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "first.err");
    for (const char* done : {"done.0", "done.1", "done.2"}) EXPECT_TRUE(exists(dir / done)) << done;
    EXPECT_FALSE(exists(alive)) << "the alive mark stayed after the work";
  }
}

// A worker killed by SIGKILL (a requeued Slurm task's predecessor) lets its
// name go with its death: one of that name started right after takes its
// stale mark over at once, with no wait for the lock.
TEST(ShardWork, AKilledWorkersNameIsFreeAtOnce) {
  TempDir dir;
  makeWork(dir, 3);
  writeFile(dir / "hold", "");
  std::string holding = holdingVemlox(dir, "holding", dir / "hold");
  std::string first = dir / "first.err";
  pid_t killed = startWork(dir, {"--chunks", "3", "--worker", "n", "--vemlox", holding, dir.path, "--", "tool"}, first);
  ASSERT_TRUE(waitFor(dir / "0.started")) << readFile(first);
  kill(killed, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(exists(dir / "alive.n")) << "the killed worker's mark is gone, so this test shows nothing";

  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  Outcome next = runWork(dir, {"--chunks", "3", "--worker", "n", "--vemlox", fakeVemlox(dir), dir.path, "--", "tool"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err, "");
  std::vector<std::vector<std::string>> rows = logRows(dir / "joblog.n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[1][0], "2");
  // The lock is waited for 5 s at most: a start within half of that took
  // none of it.
  EXPECT_LT(std::stod(rows[0][2]) - (before.tv_sec + before.tv_nsec / 1e9), 2.5) << "the new worker waited";
  EXPECT_FALSE(exists(dir / "alive.n"));
  unlink((dir / "hold").c_str());
}

// A worker that stops lets its name go at once, and the clean-up at its end
// (after its chunk's vemlox has ended, which takes a while) leaves alone
// the alive mark of the worker of that name that started meanwhile.
TEST(ShardWork, AnEndingWorkerNeverRemovesTheMarkOfTheOneThatTookItsName) {
  TempDir dir;
  makeWork(dir, 3);
  writeFile(dir / "hold", "");
  writeFile(dir / "hold2", "");
  std::string lingering = holdingVemlox(dir, "lingering", dir / "hold", "1.5");
  std::string holding = holdingVemlox(dir, "holding", dir / "hold2");
  pid_t ending = startWork(dir, {"--chunks", "3", "--worker", "n", "--vemlox", lingering, dir.path, "--", "tool"},
                           dir / "ending.err");
  ASSERT_TRUE(waitFor(dir / "0.started")) << readFile(dir / "ending.err");
  kill(ending, SIGTERM);
  pid_t next = startWork(dir, {"--chunks", "3", "--worker", "n", "--vemlox", holding, dir.path, "--", "tool"},
                         dir / "next.err");
  ASSERT_TRUE(waitFor(dir / "1.started")) << readFile(dir / "next.err");
  int status = 0;
  ASSERT_EQ(waitpid(ending, &status, 0), ending);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(exists(dir / "alive.n")) << "the ending worker removed the alive mark of the one at work";
  unlink((dir / "hold2").c_str());
  ASSERT_EQ(waitpid(next, &status, 0), next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "next.err");
  EXPECT_FALSE(exists(dir / "alive.n"));
  unlink((dir / "hold").c_str());
}

// vemlox warns once per batch where --applyMem is sampled from /proc (an
// ordinary user gets no cgroup); a campaign through work says it once,
// however many chunks say it, with --workers and as a named worker alike.
TEST(ShardWork, ACampaignSaysOnceThatItsMemoryLimitIsSampled) {
  REQUIRE_ROOT();
  if (access("/usr/bin/setpriv", X_OK) != 0) SKIP_OR_FAIL_IN_CI("setpriv is not installed");
  ensureOtherUser();
  const struct passwd* other = getpwnam(otherUserName);
  const struct group* nogroup = getgrnam("nogroup");
  ASSERT_TRUE(other && nogroup) << "no user vemlox-other or no group nogroup";
  const std::string warning =
      "vemlox: warning: no cgroup (--verbose says why): --applyMem samples the run's tree from /proc ten times a "
      "second: a short memory peak can pass unseen, and a process that the kernel reaps hides the CPU time it used "
      "after the last look\n";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"--workers", "2"}, {"--worker", "x"}}) {
    SCOPED_TRACE(mode[0]);
    TempDir dir;
    makeWork(dir, 3);
    // The programs where the second user can run them, and WORK its own.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{VEMLOX_BIN, "vemlox"},
                                   {LAUNCHER_BIN, "vemlox-launcher"},
                                   {VEMLOX_SHARD_BIN, "vemlox-shard"}}) {
      writeFile(dir / to, readFile(from));
      chmod((dir / to).c_str(), 0755);
    }
    ASSERT_EQ(chown(dir.path.c_str(), other->pw_uid, nogroup->gr_gid), 0);
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=vemlox-other", "--regid=nogroup", "--clear-groups",
                                     "--", dir / "vemlox-shard", "work", "--chunks", "3"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.insert(argv.end(), {"--vemlox", dir / "vemlox", dir.path, "--applyMem", "--format", "File", "--", "/bin/true"});
    Outcome outcome = runProgram(argv, "", dir.path);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, warning);
    // Every chunk was sampled, and so said it.
    for (const char* chunk : {"0", "1", "2"}) {
      Outcome way = runProgram({"/usr/bin/python3", "-c",
                                "import json, sys; print(json.load(open(sys.argv[1]))['limits']['memory']['enforcement'])",
                                dir / (std::string(chunk) + "/meta.json")});
      EXPECT_EQ(way.out, "['sampling']\n") << "chunk " << chunk << ": " << way.err;
    }
  }
}
