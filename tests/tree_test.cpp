// A run is its whole process tree. Whatever the tool's processes start (in
// the background, through a double fork, in a session of their own) is
// killed and reaped before the run's row is written; the CPU limit, --wall
// and --applyMem hold for the tree; a signal that ends the harness takes
// the running tree with it. Driven from outside, as the tests' own user and,
// when that is root, as an ordinary user too; checked in /proc, on disk and
// in the harness's wait status, never by the harness's word.
#include "batch.h"
#include "skips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void pause(long ms) {
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Processes, found from /proc.

// Every live process whose environment holds the entry `entry`.
std::vector<pid_t> processesWith(const std::string& entry) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string environ = readFile(std::string("/proc/") + e->d_name + "/environ");
    for (size_t start = 0; start < environ.size();) {
      size_t end = std::min(environ.find('\0', start), environ.size());
      if (environ.compare(start, end - start, entry) == 0) {
        found.push_back(atoi(e->d_name));
        break;
      }
      start = end + 1;
    }
  }
  closedir(proc);
  return found;
}

// A mark in the environment of one harness, and so of every process of its
// batch. Whatever still carries it when the test ends is killed: a failed
// test must not leave busy workers behind.
struct Mark {
  std::string entry;
  Mark() {
    static int count = 0;
    entry = "VEMLOX_TREE_MARK=" + std::to_string(getpid()) + "." + std::to_string(++count);
  }
  std::vector<pid_t> alive() const { return processesWith(entry); }
  ~Mark() {
    for (pid_t pid : alive()) kill(pid, SIGKILL);
  }
};

// ---------------------------------------------------------------------------
// Who runs the harness.

// The tests' own user, or "vemlox-other" (when the tests run as root): an
// ordinary user, for whom the harness can make no cgroup and watches the
// tree through /proc. `prefix` starts a program as that user.
struct User {
  std::string name;
  std::vector<std::string> prefix;
  std::string vemlox = vemloxPath, fake = fakeToolPath;
  bool other = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The built programs, copied where every user may execute them: the build
// tree may lie under a directory that others cannot enter.
struct SharedPrograms {
  TempDir dir;
  std::string vemlox = dir / "vemlox", fake = dir / "fake_tool", launcher = dir / "vemlox-launcher";
  SharedPrograms() {
    chmod(dir.path.c_str(), 0755);
    writeFile(vemlox, readFile(vemloxPath));
    writeFile(fake, readFile(fakeToolPath));
    writeFile(launcher, readFile(launcherPath));
    for (const std::string* program : {&vemlox, &fake, &launcher}) chmod(program->c_str(), 0755);
  }
};

// Sets `user` to the one named, or says why it cannot be had.
std::string findUser(const std::string& name, User& user) {
  user.name = name;
  if (name == "self") {
    user.uid = geteuid();
    user.gid = getegid();
    return "";
  }
  std::string setpriv;
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
    if (access(path, X_OK) == 0) setpriv = path;
  if (setpriv.empty()) return "setpriv is not installed";
  ensureOtherUser();
  const struct passwd* account = getpwnam(otherUserName);
  const struct group* nogroup = getgrnam("nogroup");
  if (!account) return "cannot create the user vemlox-other";
  if (!nogroup) return "there is no group nogroup";
  static SharedPrograms programs;
  user.other = true;
  user.uid = account->pw_uid;
  user.gid = nogroup->gr_gid;
  user.prefix = {setpriv, "--reuid=vemlox-other", "--regid=nogroup", "--clear-groups", "--"};
  user.vemlox = programs.vemlox;
  user.fake = programs.fake;
  // The copies lie where the batches' directories go: under $TMPDIR.
  std::vector<std::string> probe = user.prefix;
  probe.insert(probe.end(), {user.fake, "exit", "0"});
  if (runProgram(probe).exitCode != 0)
    return "vemlox-other cannot execute " + user.fake + " (is $TMPDIR closed to it?)";
  return "";
}

// ---------------------------------------------------------------------------
// A batch started as a user.

// The columns every batch here writes.
const char* const columns = "File:Status:Cpu:Sys:Wall:Mem:Limit:result:census:finished";

struct TreeBatch {
  const User& user;
  TempDir dir;
  std::string out = dir / "out";
  Mark mark;
  std::string format = columns;
  int status = -1;  // the harness's wait status
  std::string err;

  explicit TreeBatch(const User& as) : user(as) {
    // The user writes in it; its files stay readable for the checks.
    if (chown(dir.path.c_str(), user.uid, user.gid) != 0) ADD_FAILURE() << "chown " << dir.path;
  }

  std::string input(const std::string& name) {
    writeFile(dir / name, "");
    return dir / name;
  }

  // The harness as the user, with the mark in its environment, in a process
  // group of its own, standard input from `stdinFd` (none: /dev/null), and
  // `wrapper` in front of it (a program that executes the harness).
  pid_t start(std::vector<std::string> options, const std::vector<std::string>& inputs, const std::string& script,
              int stdinFd = -1, const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = user.prefix;
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    argv.insert(argv.end(), {user.vemlox, "--out", out, "--format", format});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", "fake='" + user.fake + "'\n" + script});
    std::vector<char*> args;
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    std::string errPath = dir / "harness.err";
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      putenv(mark.entry.data());
      int in = stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY);
      int nowhere = open("/dev/null", O_WRONLY);
      int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(nowhere, 1);
      dup2(errFd, 2);
      close_range(3, ~0u, 0);
      execv(args[0], args.data());
      _exit(126);
    }
    return pid;
  }

  // Waits for the harness. One that hangs is killed with its whole batch
  // after two minutes (then false): a hang fails the test but must not hold
  // the test run.
  bool finish(pid_t pid) {
    bool ended = false;
    for (int i = 0; i < 12000 && !ended; i++) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) pause(10);
    }
    if (!ended) {
      kill(-pid, SIGKILL);
      for (pid_t left : mark.alive()) kill(left, SIGKILL);
      waitpid(pid, &status, 0);
    }
    err = readFile(dir / "harness.err");
    return ended;
  }

  bool run(std::vector<std::string> options, const std::vector<std::string>& inputs, const std::string& script,
           int stdinFd = -1) {
    return finish(start(std::move(options), inputs, script, stdinFd));
  }

  // Waits until the file `name` of the batch's directory exists (true) or
  // the harness ended (false), without reaping the harness.
  bool waitForFile(pid_t pid, const std::string& name) const {
    for (int i = 0; i < 6000; i++) {
      if (exists(dir / name)) return true;
      siginfo_t info = {};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return false;
      pause(10);
    }
    return false;
  }

  bool exitedZero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

  // The table as a map from a run's label to its statistics by column.
  std::map<std::string, std::map<std::string, std::string>> rows() const {
    return rowsByLabel(readFile(out + "/stats"));
  }
  size_t rowCount() const { return lines(readFile(out + "/stats")).size() - 1; }
  std::vector<std::string> timeouts() const { return lines(readFile(out + "/timeouts")); }
  std::vector<std::string> memouts() const { return lines(readFile(out + "/memouts")); }
};

// What a batch of this file looks like when it went wrong.
std::string describe(const TreeBatch& b) {
  std::string text = "wait status " + std::to_string(b.status) + ", stderr: " + b.err + "\n" +
                     readFile(b.out + "/stats") + "timeouts: " + readFile(b.out + "/timeouts") +
                     "memouts: " + readFile(b.out + "/memouts");
  for (const char* capture : {"a.smt.stdout", "a.smt.stderr"}) {
    std::string content = readFile(b.out + "/" + capture);
    if (content.size() > 400) content = content.substr(0, 400) + "...";
    text += std::string("\n") + capture + ": " + content;
  }
  return text;
}

// The tool of the batches below: `first` for a.smt (it runs with an entry
// VEMLOX_RUN=... of this batch alone in its environment), and for z.smt,
// which runs next, a census of the processes that carry that entry: none of
// the first run's may be left when the next one starts.
std::string twoRuns(const TreeBatch& b, const std::string& first) {
  std::string entry = "VEMLOX_RUN=first." + b.mark.entry.substr(b.mark.entry.find('=') + 1);
  return "case $0 in *z.smt) exec \"$fake\" census " + entry +
         " \"$0\";; esac\n"
         "export " +
         entry + "\n" + first;
}

double number(const std::string& text) { return text.empty() ? -1 : std::stod(text); }

class Tree : public testing::TestWithParam<const char*> {
 protected:
  User user;
  void SetUp() override {
    if (std::string(GetParam()) != "self" && geteuid() != 0)
      GTEST_SKIP() << "only root can run the harness as another user";
    std::string why = findUser(GetParam(), user);
    if (!why.empty()) SKIP_OR_FAIL_IN_CI(why);
  }
};

// ---------------------------------------------------------------------------
// Containment: when the tool's first process has ended, nothing of its run
// lives on, whatever it did to get away, and the run's times and peak cover
// what its processes used.

TEST_P(Tree, NothingOfARunOutlivesItsFirstProcess) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string script;
    double minCpu;  // Cpu plus Sys at least
    double minMem;  // Mem at least
  } cases[] = {
      {"a busy worker in the background, the answer at once",
       {},
       "\"$fake\" spin \"$0\" & echo VEMLOX_STAT result sat",
       0,
       0},
      {"the same with no CPU limit", {"--cpu", "-1"}, "\"$fake\" spin \"$0\" & echo VEMLOX_STAT result sat", 0, 0},
      {"a double fork", {"--wall", "60"}, "( \"$fake\" spin \"$0\" & ); echo VEMLOX_STAT result sat", 0, 0},
      {"a session of its own", {"--cpu", "-1"}, "setsid \"$fake\" spin \"$0\" & echo VEMLOX_STAT result sat", 0, 0},
      {"a worker that ignores SIGTERM",
       {"--cpu", "-1", "--applyMem"},
       "trap '' TERM; ( \"$fake\" spin \"$0\" & ); echo VEMLOX_STAT result sat",
       0,
       0},
      {"a worker that stopped itself", {}, "( \"$fake\" signal 19 \"$0\" & ); echo VEMLOX_STAT result sat", 0, 0},
      {"a worker that keeps writing to the capture",
       {"--cpu", "-1"},
       "( while :; do echo tick; sleep 0.01; done & ); echo VEMLOX_STAT result sat",
       0,
       0},
      // Orphans that the tool never waited for: their CPU time and their
      // peak count all the same.
      {"the CPU time of an orphan",
       {},
       "( ( \"$fake\" burn 0.5 \"$0\"; : > \"$0.done\" ) & )\n"
       "while [ ! -e \"$0.done\" ]; do sleep 0.01; done; echo VEMLOX_STAT result sat",
       0.5,
       0},
      {"the memory of a worker left running",
       {"--cpu", "-1"},
       "\"$fake\" memory 150 60 \"$0\" > \"$0.touched\" &\n"
       "until grep -q touched \"$0.touched\" 2>/dev/null; do sleep 0.01; done; echo VEMLOX_STAT result sat",
       0,
       150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    ASSERT_TRUE(b.run(c.options, {b.input("a.smt"), b.input("z.smt")}, twoRuns(b, c.script))) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(rows["a.smt"]["result"], "sat") << describe(b);
    EXPECT_EQ(rows["a.smt"]["Limit"], "") << describe(b);
    EXPECT_EQ(rows["z.smt"]["census"], "0") << "the next run found the first one's processes\n" << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
    EXPECT_EQ(b.timeouts(), std::vector<std::string>{});
    EXPECT_GE(number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]), c.minCpu) << describe(b);
    EXPECT_GE(number(rows["a.smt"]["Mem"]), c.minMem) << describe(b);
    // Nothing writes to a capture once the batch is over.
    std::string before = readFile(b.out + "/a.smt.stdout");
    pause(200);
    EXPECT_EQ(readFile(b.out + "/a.smt.stdout"), before);
  }
}

// ---------------------------------------------------------------------------
// The CPU limit holds for the run's processes together.

TEST_P(Tree, TheCpuLimitHoldsForTheWholeTree) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"three busy workers waited for",
       "\"$fake\" spin \"$0\" & \"$fake\" spin \"$0\" & \"$fake\" spin-sys \"$0\" & wait"},
      {"two orphaned workers and the tool busy itself",
       "( \"$fake\" spin \"$0\" & \"$fake\" spin-sys \"$0\" & ); exec \"$fake\" spin \"$0\""},
      {"a worker waited for, then the tool busy alone", "\"$fake\" burn 1.5 \"$0\"; exec \"$fake\" spin \"$0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    ASSERT_TRUE(b.run({"--cpu", "2"}, {b.input("a.smt"), b.input("z.smt")}, twoRuns(b, c.script))) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    double used = number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]);
    EXPECT_GE(used, 1.8) << describe(b);
    EXPECT_LE(used, 2.2) << describe(b);
    EXPECT_EQ(rows["a.smt"]["Limit"], "cpu") << describe(b);
    EXPECT_EQ(b.timeouts(), std::vector<std::string>{"a.smt"});
    EXPECT_EQ(b.memouts(), std::vector<std::string>{});
    EXPECT_EQ(rows["z.smt"]["census"], "0") << describe(b);
    EXPECT_EQ(rows["z.smt"]["Limit"], "") << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
  }
}

// The harness holds the CPU limit itself; the tool's RLIMIT_CPU, soft and
// hard, is only a backstop past it: half the limit more, at least a second.
TEST_P(Tree, TheToolSeesABackstopPastTheCpuLimit) {
  const struct {
    const char* cpu;
    const char* seen;
  } cases[] = {{"1", "2"}, {"10", "15"}, {"-1", "unlimited"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpu);
    TreeBatch b(user);
    ASSERT_TRUE(b.run({"--cpu", c.cpu}, {b.input("a.smt")},
                      "echo \"VEMLOX_STAT result $(ulimit -S -t)\"; echo \"VEMLOX_STAT census $(ulimit -H -t)\""))
        << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(rows["a.smt"]["result"], c.seen) << describe(b);
    EXPECT_EQ(rows["a.smt"]["census"], c.seen) << describe(b);
  }
}

// Children that the kernel reaps by itself (their parent ignores SIGCHLD)
// leave their times to no one's wait: they count all the same, in Cpu and
// in the tree's CPU limit. On the /proc path a child counts with the time
// of the last look that saw it, so up to a look's worth of each is lost.
TEST_P(Tree, ChildrenTheKernelReapsCountInCpuAndInTheLimit) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string script;
    double minUsed, maxUsed;
    bool timeout;
  } cases[] = {
      {"two children of 0.5 s", {"--cpu", "10"}, "exec \"$fake\" unreaped 2 0.5 \"$0\"", 0.8, 1.3, false},
      {"four children of 1 s, one after the other, under --cpu 2",
       {"--cpu", "2"},
       "exec \"$fake\" unreaped 4 1 \"$0\"",
       1.8,
       2.5,
       true},
      {"the same behind a shell", {"--cpu", "2"}, "\"$fake\" unreaped 4 1 \"$0\"; exit $?", 1.8, 2.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    ASSERT_TRUE(b.run(c.options, {b.input("a.smt")}, c.script)) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    double used = number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]);
    // Through a cgroup nothing is lost.
    EXPECT_GE(used, user.other ? c.minUsed : std::min(c.minUsed + 0.19, 0.99 * std::stod(c.options[1]))) << describe(b);
    EXPECT_LE(used, c.maxUsed) << describe(b);
    EXPECT_EQ(rows["a.smt"]["Limit"], c.timeout ? "cpu" : "") << describe(b);
    EXPECT_EQ(b.timeouts(), c.timeout ? std::vector<std::string>{"a.smt"} : std::vector<std::string>{}) << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

// A long batch watches its trees as a short one does (the harness starts
// the runs of a short batch inside its cgroup, and sits in it for a long
// one).
TEST_P(Tree, TheCpuLimitHoldsForTheTreesOfALongBatch) {
  TreeBatch b(user);
  std::vector<std::string> inputs;
  for (int i = 0; i < 140; ++i) inputs.push_back(b.input("n" + std::to_string(i) + ".smt"));
  inputs.push_back(b.input("a.smt"));
  inputs.push_back(b.input("z.smt"));
  std::string script =
      "case ${0##*/} in n[0-9]*) exit 0;; esac\n" +
      twoRuns(b, "\"$fake\" spin \"$0\" & \"$fake\" spin \"$0\" & \"$fake\" spin-sys \"$0\" & wait");
  ASSERT_TRUE(b.run({"--cpu", "2"}, inputs, script)) << describe(b);
  EXPECT_TRUE(b.exitedZero()) << describe(b);
  auto rows = b.rows();
  EXPECT_EQ(rows.size(), 142u);
  double used = number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]);
  EXPECT_GE(used, 1.8) << describe(b);
  EXPECT_LE(used, 2.2) << describe(b);
  EXPECT_EQ(rows["a.smt"]["Limit"], "cpu") << describe(b);
  EXPECT_EQ(rows["z.smt"]["census"], "0") << describe(b);
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
}

// ---------------------------------------------------------------------------
// --wall: a run that uses no CPU and never ends is stopped at the limit.

TEST_P(Tree, TheWallClockLimitStopsRunsThatWaitForever) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string script;
  } cases[] = {
      {"a tool that stopped itself", {"--wall", "1"}, "exec \"$fake\" signal 19 \"$0\""},
      {"a tool that stopped itself, no CPU limit", {"--wall", "1", "--cpu", "-1"}, "exec \"$fake\" signal 19 \"$0\""},
      {"a tool that waits for a stopped worker", {"--wall", "1"}, "\"$fake\" signal 19 \"$0\" & wait"},
      {"a tool reading a standard input that never closes", {"--wall", "1"}, "exec cat > /dev/null"},
      {"a tool reading it, no CPU limit", {"--wall", "1", "--cpu", "-1"}, "exec cat > /dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    // The test holds the pipe's writing end open until the batch is over.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    bool ended = b.finish(b.start(c.options, {b.input("a.smt"), b.input("z.smt")}, twoRuns(b, c.script), pipeFds[0]));
    close(pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_TRUE(ended) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(rows["a.smt"]["Limit"], "wall") << describe(b);
    EXPECT_GE(number(rows["a.smt"]["Wall"]), 1.0) << describe(b);
    EXPECT_EQ(b.timeouts(), std::vector<std::string>{"a.smt"});
    EXPECT_EQ(b.memouts(), std::vector<std::string>{});
    // The batch went on to the next input.
    EXPECT_EQ(rows["z.smt"]["census"], "0") << describe(b);
    EXPECT_EQ(rows["z.smt"]["Limit"], "") << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
  }
}

// ---------------------------------------------------------------------------
// --applyMem: the memory limit holds for the run's processes together. The
// batches share one result directory, in this order, so that each finds the
// memouts list of the one before emptied.

TEST_P(Tree, TheMemoryLimitStopsTheRunOnlyWithApplyMem) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string script;
    bool memout;
    // A limit of nothing may stop the next run too, before it can count:
    // through a cgroup it cannot even be executed.
    bool nextRunCounts = true;
  } cases[] = {
      {"150 MB in the tool under --mem 100 --applyMem",
       {"--mem", "100", "--applyMem"},
       "exec \"$fake\" memory 150 2 \"$0\"",
       true},
      {"150 MB in a child of the tool, which would go on",
       {"--mem", "100", "--applyMem"},
       "\"$fake\" memory 150 2 \"$0\"; echo VEMLOX_STAT finished yes",
       true},
      {"the same without --applyMem",
       {"--mem", "100"},
       "\"$fake\" memory 150 1 \"$0\"; echo VEMLOX_STAT finished yes",
       false},
      {"two workers of 80 MB each under --mem 100 --applyMem",
       {"--mem", "100", "--applyMem"},
       "\"$fake\" memory 80 2 \"$0\" & \"$fake\" memory 80 2 \"$0\" & wait; echo VEMLOX_STAT finished yes",
       true},
      // Well within the limit, also where a sanitizer's allocator adds its
      // share to every block.
      {"two workers of 50 MB each under --mem 300 --applyMem",
       {"--mem", "300", "--applyMem"},
       "\"$fake\" memory 50 1 \"$0\" & \"$fake\" memory 50 1 \"$0\" & wait; echo VEMLOX_STAT finished yes",
       false},
      {"10 MB under --mem 0 --applyMem",
       {"--mem", "0", "--applyMem"},
       "\"$fake\" memory 10 2 \"$0\"; echo VEMLOX_STAT finished yes",
       true,
       false},
  };
  TreeBatch b(user);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(b.run(c.options, {b.input("a.smt"), b.input("z.smt")}, twoRuns(b, c.script))) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    std::vector<std::string> memouts = b.memouts();
    if (!c.nextRunCounts && memouts.size() == 2 && memouts[1] == "z.smt") memouts.pop_back();
    EXPECT_EQ(memouts, c.memout ? std::vector<std::string>{"a.smt"} : std::vector<std::string>{}) << describe(b);
    EXPECT_EQ(b.timeouts(), std::vector<std::string>{}) << describe(b);
    EXPECT_EQ(rows["a.smt"]["Limit"], c.memout ? "mem" : "") << describe(b);
    // A run stopped at the limit is stopped whole: the tool does not go on.
    if (c.script.find("finished") != std::string::npos) {
      EXPECT_EQ(rows["a.smt"]["finished"], c.memout ? "" : "yes") << describe(b);
    }
    if (!c.memout) {
      EXPECT_EQ(rows["a.smt"]["Status"], "0") << describe(b);
      EXPECT_GE(number(rows["a.smt"]["Mem"]), 50) << describe(b);
    }
    if (c.nextRunCounts) {
      EXPECT_EQ(rows["z.smt"]["census"], "0") << describe(b);
      EXPECT_EQ(rows["z.smt"]["Limit"], "") << describe(b);
    }
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
  }
}

// ---------------------------------------------------------------------------
// Verbose mode names the new limits only when they are given.

TEST_P(Tree, VerboseModeNamesTheNewLimitsOnlyWhenGiven) {
  const struct {
    std::vector<std::string> options;
    const char* wallLine;  // "" for none
    bool applied;
  } cases[] = {
      {{}, "", false},
      {{"--wall", "7"}, "wall limit = 7 sec\n", false},
      {{"--applyMem"}, "", true},
      {{"--applyMem", "--wall", "7"}, "wall limit = 7 sec\n", true},
      {{"--wall", "-1"}, "wall limit = 18446744073709551615 sec\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TreeBatch b(user);
    std::vector<std::string> argv = user.prefix;
    argv.insert(argv.end(), {user.vemlox, "--verbose", "--cpu", "3", "--out", b.out});
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {b.input("a.smt"), "--", user.fake, "exit", "0"});
    Outcome o = runProgram(argv);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::string settings = o.out.substr(0, o.out.find("=== processing"));
    std::string expected = "cpu limit = 3 sec\nmem limit = 512 MB\n" + std::string(c.wallLine) +
                           (c.applied ? "mem limit applied to each run\n" : "") + "smt file = " + b.dir / "a.smt" +
                           "\ntool cmd = " + user.fake + " exit 0\n";
    if (*c.wallLine || c.applied) {
      // An ordinary user gets no cgroup, and the tree is sampled from /proc,
      // with the reason on the next line; root's harness may name the
      // cgroup it made instead.
      std::string watched = "process tree watched by sampling /proc\n";
      std::smatch named;
      std::string last = settings.substr(std::min(settings.size(), expected.size()));
      if (!user.other && std::regex_match(last, named, std::regex("process tree watched by cgroup /[^\n]+\n")))
        watched = named[0];
      else if (std::regex_match(last, named, std::regex("process tree watched by sampling /proc\nno cgroup: [^\n]*"
                                                         "cannot make cgroup '/[^\n]+': Permission denied\n")))
        watched = named[0];
      expected += watched;
    }
    EXPECT_EQ(settings, expected);
  }
}

// Where no cgroup holds the memory limit and /proc is sampled instead, one
// warning per batch says what sampling misses; a CPU limit alone gets
// none. An ordinary user gets no cgroup; root, in CI, gets one and no
// warning. The path taken is read from meta.json.
TEST_P(Tree, ASampledMemoryLimitIsWarnedOfOncePerBatch) {
  const std::string warning =
      "vemlox: warning: no cgroup (--verbose says why): --applyMem samples the run's tree from /proc ten times a "
      "second: a short memory peak can pass unseen, and a process that the kernel reaps hides the CPU time it used "
      "after the last look\n";
  const struct {
    std::vector<std::string> options;
    bool memory;
  } cases[] = {
      {{"--applyMem", "--cpu", "3"}, true},
      {{"--applyMem"}, true},
      {{"--cpu", "3"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TreeBatch b(user);
    ASSERT_TRUE(b.run(c.options, {b.input("a.smt"), b.input("b.smt"), b.input("c.smt")}, "exit 0")) << describe(b);
    ASSERT_TRUE(b.exitedZero()) << describe(b);
    Outcome path = runProgram({"/usr/bin/python3", "-c",
                               "import json, sys; l = json.load(open(sys.argv[1]))['limits']; "
                               "print(*(l[k]['enforcement'][-1] if l[k]['enforcement'] else '-' for k in ('cpu', "
                               "'memory')))",
                               b.out + "/meta.json"});
    ASSERT_EQ(path.exitCode, 0) << path.err;
    // The last way of the CPU limit and of the memory limit: the backend.
    std::string cpuWay, memoryWay;
    std::istringstream(path.out) >> cpuWay >> memoryWay;
    std::string way = c.memory ? memoryWay : cpuWay;
    if (user.other) {
      EXPECT_EQ(way, "sampling");
    } else if (geteuid() == 0 && inCI()) {
      EXPECT_EQ(way, "cgroup");
    }
    bool sampled = way == "sampling";
    size_t said = 0;
    for (size_t at = b.err.find(warning); at != std::string::npos; at = b.err.find(warning, at + 1)) said++;
    EXPECT_EQ(said, c.memory && sampled ? 1u : 0u) << b.err;
  }
}

// ---------------------------------------------------------------------------
// A run is judged on its own: its signals stay in it, its memory is its own,
// its CPU time counts wherever its processes went, and the limit that
// stopped it is told from what the kernel counted.

// A tool's `kill 0` (bash's `trap 'kill 0' EXIT`, common in wrappers)
// reaches its own run's process group, never the harness.
TEST_P(Tree, AToolsGroupSignalStaysInItsRun) {
  TreeBatch b(user);
  const std::string script =
      "case $0 in *a.smt) trap 'kill 0' EXIT; \"$fake\" spin \"$0\" & echo VEMLOX_STAT result sat; exit 0;; esac\n"
      "echo VEMLOX_STAT result sat\n";
  ASSERT_TRUE(b.run({"--cpu", "5"}, {b.input("a.smt"), b.input("z.smt")}, script)) << describe(b);
  EXPECT_TRUE(b.exitedZero()) << describe(b);
  auto rows = b.rows();
  EXPECT_EQ(rows["a.smt"]["result"], "sat") << describe(b);
  EXPECT_EQ(rows["z.smt"]["result"], "sat") << describe(b);
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
}

// What a run leaves charged (a tmpfs file, the page cache of a file it
// wrote) is not charged to the runs after it; under --applyMem, Mem is
// what the limit holds, and a peak between two looks is a memout all the
// same; Rss keeps the largest process's peak.
TEST_P(Tree, EachRunIsJudgedOnItsOwnMemory) {
  const std::string shm = "/dev/shm/vemlox-tree-" + std::to_string(getpid()) + "-" + std::string(GetParam());
  struct Remove {
    std::string path;
    ~Remove() { unlink(path.c_str()); }
  } removeShm{shm};
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string script;
    std::vector<std::string> memouts;
    double maxMemAfterFirst;  // Mem of b.smt and c.smt at most (negative: not checked)
  } cases[] = {
      {"run 1 leaves 60 MB in a tmpfs, runs 2 and 3 touch 60 MB of their own under --mem 100",
       {"--mem", "100", "--applyMem"},
       "case $0 in *a.smt) head -c 62914560 /dev/zero > '" + shm +
           "';; *) exec \"$fake\" memory 60 0 \"$0\";; esac",
       {},
       -1},
      {"run 1 writes 200 MB to disk, runs 2 and 3 only echo",
       {"--mem", "1000", "--applyMem"},
       "case $0 in *a.smt) head -c 209715200 /dev/zero > \"$0.big\"; rm -f \"$0.big\";; *) echo hello;; esac",
       {},
       40},
      {"a 90 MB peak of 20 ms in a child, between two looks, under --mem 60",
       {"--mem", "60", "--applyMem"},
       "case $0 in *a.smt) \"$fake\" memory 90 0.02 \"$0\"; sleep 0.3;; *) echo hello;; esac",
       {"a.smt"},
       -1},
  };
  // In a sanitizer build, LeakSanitizer would report the fake tool's
  // blocks at its end (a failed run) from a tracer that shares its memory
  // (a second resident set in the sum).
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    b.format = "File:Status:Mem:Rss:Limit";
    ASSERT_TRUE(b.run(c.options, {b.input("a.smt"), b.input("b.smt"), b.input("c.smt")}, c.script)) << describe(b);
    unlink(shm.c_str());
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    EXPECT_EQ(b.memouts(), c.memouts) << describe(b);
    auto rows = b.rows();
    double limit = std::stod(c.options[1]);
    for (const char* label : {"a.smt", "b.smt", "c.smt"}) {
      SCOPED_TRACE(label);
      auto& row = rows[label];
      bool memout = row["Limit"] == "mem";
      // The column never contradicts the verdict.
      if (!memout) {
        EXPECT_LE(number(row["Mem"]), limit) << describe(b);
      } else {
        EXPECT_GE(number(row["Mem"]), limit) << describe(b);
      }
      EXPECT_GT(number(row["Rss"]), 0) << describe(b);
      if (std::string(label) != "a.smt" && c.maxMemAfterFirst >= 0) {
        EXPECT_LE(number(row["Mem"]), c.maxMemAfterFirst) << describe(b);
      }
    }
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

// Busy workers that move themselves out of the run's cgroups (as root can)
// are still the run's: the tree's CPU limit holds for them.
TEST_P(Tree, TheCpuLimitHoldsForProcessesThatLeaveTheCgroup) {
  TreeBatch b(user);
  // Each worker moves itself to the parent of every cgroup of ours it is
  // in; as an ordinary user the moves fail and the workers stay.
  const std::string script =
      "escape() {\n"
      "  v2=/sys/fs/cgroup; [ -d /sys/fs/cgroup/unified ] && v2=/sys/fs/cgroup/unified\n"
      "  while IFS=: read -r n ctrl path; do\n"
      "    case $path in */vemlox.*) ;; *) continue;; esac\n"
      "    dir=/sys/fs/cgroup/${ctrl#name=}; [ -z \"$ctrl\" ] && dir=$v2\n"
      "    echo \"$1\" > \"$dir${path%/vemlox.*}/cgroup.procs\" 2>/dev/null\n"
      "  done < /proc/$1/cgroup\n"
      "}\n"
      "case $0 in *a.smt) for i in 1 2 3 4; do \"$fake\" spin \"$0\" & escape $!; done; wait;; esac\n"
      "echo VEMLOX_STAT result sat\n";
  ASSERT_TRUE(b.run({"--cpu", "2"}, {b.input("a.smt"), b.input("z.smt")}, script)) << describe(b);
  EXPECT_TRUE(b.exitedZero()) << describe(b);
  auto rows = b.rows();
  double used = number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]);
  EXPECT_GE(used, 1.8) << describe(b);
  EXPECT_LE(used, 2.6) << describe(b);
  EXPECT_EQ(rows["a.smt"]["Limit"], "cpu") << describe(b);
  EXPECT_EQ(b.timeouts(), std::vector<std::string>{"a.smt"});
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
}

// Pages that a forked tree shares (copy on write) are its memory once, on
// every path: a 300 MB parent with three children that only read their
// copies uses 300 MB, not 1200; children that write to theirs do use more.
TEST_P(Tree, PagesAForkedTreeSharesCountOnce) {
  const struct {
    const char* what;
    std::string script;
    bool memout;
  } cases[] = {
      {"three children sharing 300 MB", "exec \"$fake\" forker 300 3 1.5 \"$0\"", false},
      {"the same behind a shell", "\"$fake\" forker 300 3 1.5 \"$0\"; exit $?", false},
      {"three children writing their copies of 150 MB", "exec \"$fake\" forker 150 3 1.5 write \"$0\"", true},
  };
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    ASSERT_TRUE(b.run({"--mem", "400", "--applyMem"}, {b.input("a.smt")}, c.script)) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(rows["a.smt"]["Limit"], c.memout ? "mem" : "") << describe(b);
    EXPECT_EQ(b.memouts(), c.memout ? std::vector<std::string>{"a.smt"} : std::vector<std::string>{}) << describe(b);
    if (!c.memout) {
      EXPECT_GE(number(rows["a.smt"]["Mem"]), 290) << describe(b);
      EXPECT_LE(number(rows["a.smt"]["Mem"]), 400) << describe(b);
      EXPECT_EQ(rows["a.smt"]["Status"], "0") << describe(b);
    }
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

// A process that moves itself out of the run's memory cgroup (as root can)
// is still the run's: its memory counts beside the cgroup's, and the memory
// limit stops the run.
TEST_P(Tree, TheMemoryLimitHoldsForProcessesThatLeaveTheCgroup) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"the tool itself", "exec \"$fake\" leave \"$fake\" memory 150 3 \"$0\""},
      {"a child of the tool", "\"$fake\" leave \"$fake\" memory 150 3 \"$0\"; echo VEMLOX_STAT finished yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    ASSERT_TRUE(b.run({"--mem", "100", "--applyMem"}, {b.input("a.smt"), b.input("z.smt")}, twoRuns(b, c.script)))
        << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(rows["a.smt"]["Limit"], "mem") << describe(b);
    EXPECT_EQ(b.memouts(), std::vector<std::string>{"a.smt"}) << describe(b);
    EXPECT_GE(number(rows["a.smt"]["Mem"]), 100) << describe(b);
    EXPECT_EQ(rows["a.smt"]["finished"], "") << describe(b);
    EXPECT_EQ(rows["z.smt"]["census"], "0") << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

// On a core shared with busy processes the kernel's tick-sampled count
// reaches the limit well before the precise time does. The harness holds
// the limit over the tree's precise time, so a run that the limit stopped
// is a timeout whether or not a wrapper stands between, and a run that
// something else killed short of the limit is none.
TEST_P(Tree, ARunTheCpuLimitStoppedOnASharedCoreIsATimeout) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = -1;
  for (int i = CPU_SETSIZE - 1; i >= 0 && cpu < 0; i--)
    if (CPU_ISSET(i, &allowed)) cpu = i;
  // Five busy processes pinned to the run's CPU, gone when the test ends.
  std::vector<pid_t> busy;
  for (int i = 0; i < 5; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      for (volatile unsigned long n = 0;; n = n + 1) {
      }
    }
    busy.push_back(pid);
  }
  struct Stop {
    std::vector<pid_t>& pids;
    ~Stop() {
      for (pid_t pid : pids) kill(pid, SIGKILL);
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
  } stop{busy};
  // The shipped z3 wrapper in front of a "z3" that spins.
  const std::string z3 = "#!/bin/sh\ncase $1 in --version) echo 'Z3 version 4.8.12 - 64 bit'; exit 0;; esac\nexec '" +
                         user.fake + "' spin \"$@\"\n";
  const struct {
    const char* what;
    std::string script;
    const char* status;  // "": not checked
    bool timeout;
  } cases[] = {
      {"the tool itself", "exec \"$fake\" spin \"$0\"", "9", true},
      {"behind a shell that does not exec", "\"$fake\" spin \"$0\"; exit $?", "", true},
      {"behind the shipped z3 wrapper", "Z3=\"$0.z3\" exec \"${0%/*}/z3-wrapper\" \"$0\"", "", true},
      {"a wrapper whose child killed itself at 0.95 s",
       "sh -c '\"$1\" burn 0.95 \"$2\"; kill -9 $$' sh \"$fake\" \"$0\"; exit $?", "35072", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBatch b(user);
    writeFile(b.dir / "a.smt.z3", z3);
    writeFile(b.dir / "z3-wrapper", readFile(std::string(EXAMPLES_DIR) + "/z3-wrapper"));
    chmod((b.dir / "a.smt.z3").c_str(), 0755);
    chmod((b.dir / "z3-wrapper").c_str(), 0755);
    pid_t pid =
        b.start({"--cpu", "1"}, {b.input("a.smt")}, c.script, -1, {"/usr/bin/taskset", "-c", std::to_string(cpu)});
    ASSERT_TRUE(b.finish(pid)) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    if (*c.status) {
      EXPECT_EQ(rows["a.smt"]["Status"], c.status) << describe(b);
    }
    double used = number(rows["a.smt"]["Cpu"]) + number(rows["a.smt"]["Sys"]);
    if (c.timeout) {
      EXPECT_EQ(rows["a.smt"]["Limit"], "cpu") << describe(b);
      EXPECT_EQ(b.timeouts(), std::vector<std::string>{"a.smt"}) << describe(b);
      // Stopped at the limit's precise time, not at the kernel's count.
      EXPECT_GE(used, 0.99) << describe(b);
      EXPECT_LE(used, 1.5) << describe(b);
    } else {
      EXPECT_EQ(rows["a.smt"]["Limit"], "") << describe(b);
      EXPECT_EQ(b.timeouts(), std::vector<std::string>{}) << describe(b);
      EXPECT_LT(used, 1.0) << describe(b);
    }
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

// ---------------------------------------------------------------------------
// The launcher: each tool starts from it, never from the harness's memory,
// and it lives and dies with the harness.

// The kernel carries the old memory's peak into the tool's at exec: with
// 2,000 input names of 1,000 bytes (a harness of some 20 MB), a small
// tool's Rss is still its own peak (the VmHWM it reports, which starts at
// its exec), its Mem no more (a cgroup's charge can be less), and
// --mem 20 --applyMem stops none of its runs.
TEST_P(Tree, ASmallToolsPeakIsItsOwnWhateverTheBatchsSize) {
  TreeBatch b(user);
  b.format = "File:Status:Rss:Mem:Limit:own";
  std::string deep = b.dir.path;
  for (char letter : std::string("vwxyz")) {
    deep += "/" + std::string(190, letter);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
  }
  std::vector<std::string> inputs;
  for (int i = 0; i < 2000; i++) {
    inputs.push_back(deep + "/" + std::to_string(i));
    writeFile(inputs.back(), "");
  }
  ASSERT_GE(inputs[0].size(), 960u);
  ASSERT_TRUE(b.run({"--mem", "20", "--applyMem"}, inputs, "exec \"$fake\" peak \"$0\"")) << b.err;
  EXPECT_TRUE(b.exitedZero()) << b.err;
  EXPECT_EQ(b.memouts(), std::vector<std::string>{});
  auto rows = b.rows();
  ASSERT_EQ(rows.size(), 2000u);
  size_t far = 0;
  std::string first;
  for (auto& [label, row] : rows) {
    double own = number(row["own"]), rss = number(row["Rss"]), mem = number(row["Mem"]);
    if (own > 0 && rss >= own - 0.05 && rss <= own + 0.5 && mem <= own + 0.5 && row["Limit"].empty()) continue;
    if (far++ == 0) first = label + ": Rss " + row["Rss"] + ", Mem " + row["Mem"] + ", its own peak " + row["own"];
  }
  EXPECT_EQ(far, 0u) << "first of them " << first;
}

// The pids of the processes with the mark whose command is `comm`.
std::vector<pid_t> named(const Mark& mark, const std::string& comm) {
  std::vector<pid_t> found;
  for (pid_t pid : mark.alive())
    if (readFile("/proc/" + std::to_string(pid) + "/comm") == comm + "\n") found.push_back(pid);
  return found;
}

// Killed outright at any moment (before its launcher starts, between short
// runs, during a long one), the harness takes the launcher and the running
// tool along: nothing with the batch's mark is left, seen from /proc.
TEST_P(Tree, AHarnessKilledOutrightLeavesNoLauncherAndNoTool) {
  for (long delayMs : {0L, 3L, 15L, 60L, 400L}) {
    SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
    TreeBatch b(user);
    std::vector<std::string> inputs;
    for (int i = 0; i < 40; i++) inputs.push_back(b.input(std::to_string(i) + ".smt"));
    inputs.push_back(b.input("z.smt"));
    pid_t pid = b.start({}, inputs, "case $0 in *z.smt) exec \"$fake\" spin \"$0\";; esac; exec \"$fake\" exit 0 \"$0\"");
    pause(delayMs);
    if (delayMs == 400) {
      EXPECT_EQ(named(b.mark, "vemlox-launcher").size(), 1u) << "the launcher runs";
    }
    kill(pid, SIGKILL);
    waitpid(pid, &b.status, 0);
    std::vector<pid_t> left = b.mark.alive();
    for (int i = 0; i < 300 && !left.empty(); i++) {
      pause(10);
      left = b.mark.alive();
    }
    EXPECT_EQ(left, std::vector<pid_t>{});
  }
}

// A tool that stops the launcher (it may: the same user) costs the batch a
// second, after which the harness continues the launcher, not a run.
TEST_P(Tree, ALauncherThatAToolStoppedIsContinued) {
  TreeBatch b(user);
  b.format = "File:Status";
  ASSERT_TRUE(b.run({}, {b.input("a.smt"), b.input("b.smt")},
                    "case $0 in *a.smt) for p in $(ps -o pid= --ppid $PPID); do\n"
                    "  [ \"$(cat /proc/$p/comm)\" = vemlox-launcher ] && kill -STOP $p && : > \"$0.stopped\"\n"
                    "done;; esac; exit 0"))
      << b.err;
  EXPECT_TRUE(b.exitedZero()) << b.err;
  EXPECT_TRUE(exists(b.dir / "a.smt.stopped")) << "the tool stopped the launcher";
  auto rows = b.rows();
  EXPECT_EQ(rows["a.smt"]["Status"], "0") << describe(b);
  EXPECT_EQ(rows["b.smt"]["Status"], "0") << describe(b);
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
}

// The launcher is held on the harness's CPU of the moment; the tool gets
// the CPUs the harness was started on, in every run.
TEST_P(Tree, TheToolGetsTheCpusTheHarnessWasStartedOn) {
  if (access("/usr/bin/taskset", X_OK) != 0) SKIP_OR_FAIL_IN_CI("taskset is not installed");
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs two CPUs";
  TreeBatch b(user);
  b.format = "File:Status";
  pid_t pid = b.start({}, {b.input("a.smt"), b.input("b.smt")}, "grep Cpus_allowed_list /proc/self/status", -1,
                      {"/usr/bin/taskset", "-c", "0,1"});
  ASSERT_TRUE(b.finish(pid));
  EXPECT_TRUE(b.exitedZero()) << b.err;
  for (const char* capture : {"a.smt.stdout", "b.smt.stdout"})
    EXPECT_EQ(readFile(b.out + "/" + capture), "Cpus_allowed_list:\t0-1\n") << capture;
}

// A launcher that dies (a tool may kill it) stops the batch with an error:
// the run it started still gets its true row, the next one none.
TEST_P(Tree, ALauncherThatDiesStopsTheBatch) {
  TreeBatch b(user);
  b.format = "File:Status";
  pid_t pid = b.start({}, {b.input("a.smt"), b.input("b.smt")}, ": > \"$0.started\"; sleep 0.5");
  ASSERT_TRUE(b.waitForFile(pid, "a.smt.started"));
  std::vector<pid_t> launchers = named(b.mark, "vemlox-launcher");
  ASSERT_EQ(launchers.size(), 1u);
  kill(launchers[0], SIGKILL);
  ASSERT_TRUE(b.finish(pid));
  EXPECT_TRUE(WIFEXITED(b.status) && WEXITSTATUS(b.status) == 1) << b.err;
  EXPECT_NE(b.err.find("vemlox: the launcher of the runs (pid " + std::to_string(launchers[0]) +
                       ") ended (killed by signal 9): the batch stops\n"),
            std::string::npos)
      << b.err;
  auto rows = b.rows();
  EXPECT_EQ(rows.size(), 1u) << describe(b);
  EXPECT_EQ(rows["a.smt"]["Status"], "0") << describe(b);
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Users, Tree, testing::Values("self", "vemlox-other"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "self" ? std::string("Self") : std::string("OtherUser");
                         });

// ---------------------------------------------------------------------------
// The Limit statistic: the limit that stopped the run, a column only where
// --format names it, and the tool's own record of that name wins.

TEST(TreeLimit, NamesTheLimitThatStoppedEachRunWhateverTheToolSays) {
  User self;
  findUser("self", self);
  const std::string script =
      "case $0 in\n"
      "  *cpu.smt) exec \"$fake\" spin \"$0\";;\n"
      "  *wall.smt) exec \"$fake\" signal 19 \"$0\";;\n"
      "  *mem.smt) exec \"$fake\" memory 150 30 \"$0\";;\n"
      "  *record.smt) echo VEMLOX_STAT Limit x; exec \"$fake\" spin \"$0\";;\n"
      "esac\n";
  const std::vector<std::string> options = {"--cpu", "1", "--wall", "3", "--mem", "100", "--applyMem"};
  TreeBatch b(self);
  std::vector<std::string> inputs;
  for (const char* name : {"cpu.smt", "wall.smt", "mem.smt", "none.smt", "record.smt"}) inputs.push_back(b.input(name));
  ASSERT_TRUE(b.run(options, inputs, script)) << describe(b);
  EXPECT_TRUE(b.exitedZero()) << describe(b);
  auto rows = b.rows();
  EXPECT_EQ(rows["cpu.smt"]["Limit"], "cpu") << describe(b);
  EXPECT_EQ(rows["wall.smt"]["Limit"], "wall") << describe(b);
  EXPECT_EQ(rows["mem.smt"]["Limit"], "mem") << describe(b);
  EXPECT_EQ(rows["none.smt"]["Limit"], "") << describe(b);
  EXPECT_EQ(rows["record.smt"]["Limit"], "cpu") << "a record named Limit counts for nothing: " << describe(b);
  // The lists follow what the harness saw, as Limit does.
  EXPECT_EQ(b.timeouts(), (std::vector<std::string>{"cpu.smt", "wall.smt", "record.smt"}));
  EXPECT_EQ(b.memouts(), std::vector<std::string>{"mem.smt"});

  // Without Limit in --format there is no such column.
  TreeBatch unnamed(self);
  unnamed.format = "File:Status";
  inputs.clear();
  for (const char* name : {"cpu.smt", "wall.smt", "mem.smt"}) inputs.push_back(unnamed.input(name));
  ASSERT_TRUE(unnamed.run(options, inputs, script)) << describe(unnamed);
  std::vector<std::string> table = lines(readFile(unnamed.out + "/stats"));
  ASSERT_EQ(table.size(), 4u) << describe(unnamed);
  EXPECT_EQ(table[0], "File,Status");
  for (size_t i = 1; i < table.size(); i++) EXPECT_EQ(fields(table[i]).size(), 2u) << table[i];
  EXPECT_EQ(unnamed.timeouts(), (std::vector<std::string>{"cpu.smt", "wall.smt"}));
  EXPECT_EQ(unnamed.memouts(), std::vector<std::string>{"mem.smt"});
}

// ---------------------------------------------------------------------------
// The backends that these machines cannot show in the tests above.

// The cgroup v2 memory path: where the harness's own v2 cgroup hands the
// memory controller down (a delegated systemd scope, a pure v2 system as
// root), each run gets a v2 memory cgroup of its own. These machines' v2
// has no controllers: the test says it is skipped, also in CI.
TEST(TreeBackend, TheV2MemoryPathWhereTheMachineHasOne) {
  std::string own;
  for (const std::string& line : lines(readFile("/proc/self/cgroup")))
    if (line.compare(0, 3, "0::") == 0) own = line.substr(3);
  std::string mount = exists("/sys/fs/cgroup/unified/cgroup.procs") ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
  std::string controllers = readFile(mount + (own == "/" ? "" : own) + "/cgroup.subtree_control");
  if (geteuid() != 0 || controllers.find("memory") == std::string::npos)
    GTEST_SKIP() << "no cgroup v2 memory controller is handed down here (" << mount << own << ")";
  User self;
  findUser("self", self);
  TreeBatch b(self);
  b.format = "File:Status:Mem:Rss:Limit";
  const std::string shm = "/dev/shm/vemlox-v2-" + std::to_string(getpid());
  std::string script = "case $0 in *a.smt) head -c 62914560 /dev/zero > '" + shm +
                       "';; *b.smt) exec \"$fake\" memory 60 0 \"$0\";; *) exec \"$fake\" memory 150 2 \"$0\";; esac";
  ASSERT_TRUE(b.run({"--mem", "100", "--applyMem", "--verbose"}, {b.input("a.smt"), b.input("b.smt"), b.input("c.smt")},
                    script))
      << describe(b);
  unlink(shm.c_str());
  EXPECT_TRUE(b.exitedZero()) << describe(b);
  EXPECT_EQ(b.memouts(), std::vector<std::string>{"c.smt"}) << describe(b);
  auto rows = b.rows();
  EXPECT_LE(number(rows["b.smt"]["Mem"]), 100) << describe(b);
  EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
}

// A /proc that cannot be read leaves the tree's limits unenforced: the
// harness says so once, and the batch runs, each process held by its own
// limit.
TEST(TreeBackend, AProcThatCannotBeReadIsSaidOnce) {
  if (geteuid() != 0) SKIP_OR_FAIL_IN_CI("needs root to unmount /proc in a mount namespace of its own");
  if (access("/usr/bin/unshare", X_OK) != 0) SKIP_OR_FAIL_IN_CI("unshare is not installed");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime reads its options and its threads from /proc.
  GTEST_SKIP() << "a sanitizer build cannot run without /proc";
#endif
  TempDir dir;
  writeFile(dir / "a.smt", "");
  writeFile(dir / "b.smt", "");
  Outcome o = runProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                          "umount -l /proc && exec \"$0\" \"$@\"", vemloxPath, "--cpu", "1", "--applyMem", "--out",
                          dir / "out", "--format", "File:Status:Limit", dir / "a.smt", dir / "b.smt", "--",
                          "/bin/sh", "-c", "\"$0\" spin \"$1\" & exec \"$0\" spin \"$1\"", fakeToolPath});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // The harness's own lines (a sanitizer build adds lines of its own).
  std::vector<std::string> warnings;
  for (const std::string& line : lines(o.err))
    if (line.rfind("vemlox", 0) == 0) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u) << o.err;
  EXPECT_EQ(warnings[0].rfind("vemlox: warning: cannot read '/proc/self/stat': ", 0), 0u) << o.err;
  EXPECT_NE(warnings[0].find("the memory limit is not applied"), std::string::npos) << o.err;
  EXPECT_EQ(lines(readFile(dir / "out/timeouts")), (std::vector<std::string>{"a.smt", "b.smt"}));
}

// A vemlox without its launcher (beside it, or in ../libexec/vemlox) says
// so and runs nothing: a tool started from the harness would carry its
// memory into the tool's peak.
TEST(TreeBackend, AMissingLauncherIsAnErrorBeforeAnyRun) {
  TempDir dir;
  const std::string alone = dir / "bin/vemlox";
  mkdir((dir / "bin").c_str(), 0755);
  writeFile(alone, readFile(vemloxPath));
  chmod(alone.c_str(), 0755);
  writeFile(dir / "a.smt", "");
  Outcome o = runProgram({alone, "--out", dir / "out", "--format", "File:Status", dir / "a.smt", "--", fakeToolPath,
                          "exit", "0"});
  EXPECT_EQ(o.exitCode, 1) << o.err;
  const std::string start = "vemlox: cannot find the launcher of the runs vemlox-launcher (looked at '" +
                            dir.path + "/bin/vemlox-launcher', '" + dir.path + "/bin/../";
  EXPECT_EQ(o.err.rfind(start, 0), 0u) << o.err;
  EXPECT_NE(o.err.find("): vemlox is installed incompletely\n"), std::string::npos) << o.err;
  EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
  EXPECT_EQ(lines(readFile(dir / "out/stats")).size(), 1u) << "the header alone";
  EXPECT_FALSE(exists(dir / "out/a.smt.stdout")) << "nothing ran";
}

// ---------------------------------------------------------------------------
// Signals to the harness during a run.

// a.smt and c.smt answer; b.smt starts a tree (a worker, an orphan, and one
// in a session of its own, which no signal to the process group reaches),
// says so with the file b.smt.started, and waits.
const char* const interruptedBatch =
    "case $0 in *b.smt)\n"
    "  \"$fake\" spin \"$0\" & ( \"$fake\" spin \"$0\" & ); setsid \"$fake\" spin \"$0\" &\n"
    "  : > \"$0.started\"; wait;;\n"
    "esac\n"
    "echo VEMLOX_STAT result sat\n";

TEST(TreeSignals, AnInterruptEndsTheBatchByThatSignalAndTakesTheRunsTreeAlong) {
  User self;
  findUser("self", self);
  const struct {
    int signal;
    std::vector<std::string> options;
    bool toGroup;  // to the harness's process group, as Ctrl-C sends it
  } cases[] = {
      {SIGINT, {}, false},
      {SIGTERM, {"--cpu", "-1"}, false},
      {SIGHUP, {"--wall", "100", "--applyMem"}, false},
      {SIGINT, {"--cpu", "-1"}, true},
      {SIGTERM, {}, true},
      {SIGHUP, {"--cpu", "-1", "--wall", "100"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the process group" : " to the harness") + " " +
                 testing::PrintToString(c.options));
    TreeBatch b(self);
    pid_t pid = b.start(c.options, {b.input("a.smt"), b.input("b.smt"), b.input("c.smt")}, interruptedBatch);
    bool started = b.waitForFile(pid, "b.smt.started");
    kill(c.toGroup ? -pid : pid, c.signal);
    ASSERT_TRUE(b.finish(pid)) << "the harness did not end\n" << describe(b);
    ASSERT_TRUE(started) << describe(b);
    EXPECT_TRUE(WIFSIGNALED(b.status) && WTERMSIG(b.status) == c.signal) << describe(b);
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{}) << "processes of the batch outlived it";
    // The finished run keeps its row; the cut one gets none, and the batch
    // goes no further.
    auto rows = b.rows();
    EXPECT_EQ(b.rowCount(), 1u) << describe(b);
    EXPECT_EQ(rows["a.smt"]["result"], "sat") << describe(b);
    EXPECT_EQ(b.timeouts(), std::vector<std::string>{});
    EXPECT_FALSE(exists(b.out + "/c.smt.stdout"));
  }
}

TEST(TreeSignals, ASignalIgnoredWhenTheHarnessStartedStaysIgnored) {
  User self;
  findUser("self", self);
  // b.smt says it started and waits for the word to go on.
  const std::string script =
      "case $0 in *b.smt) : > \"$0.started\"; until [ -e \"$0.go\" ]; do sleep 0.01; done;; esac\n"
      "echo VEMLOX_STAT result sat\n";
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    TreeBatch b(self);
    pid_t pid = b.start({}, {b.input("a.smt"), b.input("b.smt"), b.input("c.smt")}, script, -1,
                        {self.fake, "signals", std::to_string(signal), "-"});
    bool started = b.waitForFile(pid, "b.smt.started");
    kill(pid, signal);
    writeFile(b.dir / "b.smt.go", "");
    ASSERT_TRUE(b.finish(pid)) << describe(b);
    ASSERT_TRUE(started) << describe(b);
    EXPECT_TRUE(b.exitedZero()) << describe(b);
    auto rows = b.rows();
    EXPECT_EQ(b.rowCount(), 3u) << describe(b);
    for (const char* label : {"a.smt", "b.smt", "c.smt"}) EXPECT_EQ(rows[label]["result"], "sat") << label;
    EXPECT_EQ(b.mark.alive(), std::vector<pid_t>{});
  }
}

}  // namespace
