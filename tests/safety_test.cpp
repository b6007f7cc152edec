// What the harness does when the result directory, its files, its signals or
// its standard output are not what a plain batch expects: another user's
// links, a directory others can write to, a tool that swaps or deletes what
// the harness writes, a full disk, a second harness, a closed pipe, and
// names that need quoting. Driven from outside; checked on disk.
#include "batch.h"
#include "skips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The second user the tests hand files to; created when missing (root only).
const struct passwd* otherUser() {
  ensureOtherUser();
  return getpwnam(otherUserName);
}

// A link at `at` to `target`, as another user would plant it: handed to
// vemlox-other when we are root, our own otherwise.
void plantLink(const std::string& target, const std::string& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
  if (geteuid() != 0) return;
  const struct passwd* other = otherUser();
  ASSERT_TRUE(other) << "cannot create the user vemlox-other";
  ASSERT_EQ(lchown(at.c_str(), other->pw_uid, other->pw_gid), 0) << at;
}

// A small tmpfs mounted at `path` for the length of a test (root only).
struct SmallFileSystem {
  std::string path;
  bool mounted;
  int error = 0;
  SmallFileSystem(const std::string& at, const char* size) : path(at) {
    mkdir(path.c_str(), 0700);
    std::string options = std::string("size=") + size + ",mode=0700";
    mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) error = errno;
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

#define REQUIRE_MOUNTED(fs)                                                                  \
  do {                                                                                       \
    if (!(fs).mounted) SKIP_OR_FAIL_IN_CI("cannot mount a tmpfs: " << strerror((fs).error)); \
  } while (0)

// The harness reported exactly one error line, naming everything in
// `mentions`.
void expectOneErrorLine(const std::string& err, const std::vector<std::string>& mentions) {
  EXPECT_EQ(err.rfind("vemlox: ", 0), 0u) << err;
  EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1) << "not one line: " << err;
  for (const std::string& m : mentions) EXPECT_NE(err.find(m), std::string::npos) << m << " not in: " << err;
}

int fileType(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & S_IFMT) : -1;
}

// A file of ours that a followed link would overwrite.
struct Victim {
  std::string path;
  explicit Victim(const std::string& at) : path(at) { writeFile(path, "precious\n"); }
  bool untouched() const { return fileType(path) == S_IFREG && readFile(path) == "precious\n"; }
};

// ---------------------------------------------------------------------------
// The --out path and the directory it names.

TEST(Safety, ALinkAtTheOutPathIsReplacedByADirectoryWithOrWithoutATrailingSlash) {
  for (const char* slash : {"", "/"}) {
    SCOPED_TRACE(*slash ? "--out ending in a slash" : "--out without a slash");
    Batch b;
    Victim victim(b.dir / "victim");
    std::string shared = b.dir / "shared";  // a /tmp of its own
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), 01777);
    std::string link = shared + "/out";
    ASSERT_NO_FATAL_FAILURE(plantLink(victim.path, link));
    b.out = link + slash;
    Outcome o = b.run({"--format", "File"}, {b.input("a.smt", "hello")});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(victim.untouched());
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(link + "/stats"), "File\na.smt\n");
    EXPECT_EQ(readFile(link + "/a.smt.stdout"), "hello");
  }
}

TEST(Safety, ADirectoryOthersCanWriteToIsRefusedBeforeAnythingRuns) {
  const struct {
    const char* what;
    mode_t mode;
  } cases[] = {{"0777", 0777}, {"0770", 0770}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Batch b;
    Victim victim(b.dir / "victim");
    mkdir(b.out.c_str(), 0700);
    chmod(b.out.c_str(), c.mode);
    ASSERT_NO_FATAL_FAILURE(plantLink(victim.path, b.out + "/a.smt.stdout"));
    std::string ran = b.dir / "ran";
    Outcome o = b.run({"--format", "File"}, {b.input("a.smt", "")}, {"/bin/sh", "-c", "echo x; touch " + ran});
    EXPECT_EQ(o.exitCode, 1);
    expectOneErrorLine(o.err, {b.out, "chmod 700"});
    EXPECT_TRUE(victim.untouched());
    EXPECT_FALSE(exists(ran));
  }
}

TEST(Safety, ALinkPlantedInOurOwnDirectoryIsNeverFollowed) {
  for (const char* capture : {"a.smt.stdout", "a.smt.stderr"}) {
    SCOPED_TRACE(capture);
    Batch b;
    Victim victim(b.dir / "victim");
    mkdir(b.out.c_str(), 0700);
    ASSERT_NO_FATAL_FAILURE(plantLink(victim.path, b.out + "/" + capture));
    Outcome o = b.run({"--format", "File"}, {b.input("a.smt", "out", "err")});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(victim.untouched());
    EXPECT_EQ(b.stats(), "File\na.smt\n");
  }
}

TEST(Safety, AnOutPathNamingAFifoSocketOrDeviceIsLeftAloneAndRefused) {
  const struct {
    const char* what;
    int type;
  } cases[] = {{"fifo", S_IFIFO}, {"socket", S_IFSOCK}, {"character device", S_IFCHR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Batch b;
    if (c.type == S_IFIFO) {
      ASSERT_EQ(mkfifo(b.out.c_str(), 0600), 0);
    } else if (c.type == S_IFSOCK) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      ASSERT_LT(b.out.size(), sizeof address.sun_path);
      strcpy(address.sun_path, b.out.c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
      close(fd);
    } else {
      if (geteuid() != 0) continue;  // only root makes device nodes
      ASSERT_EQ(mknod(b.out.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    std::string ran = b.dir / "ran";
    Outcome o = b.run({"--format", "File"}, {b.input("a.smt", "")}, {"/bin/sh", "-c", "touch " + ran});
    EXPECT_EQ(o.exitCode, 1);
    expectOneErrorLine(o.err, {b.out});
    EXPECT_EQ(fileType(b.out), c.type);
    EXPECT_FALSE(exists(ran));
  }
}

// ---------------------------------------------------------------------------
// A tool that changes the result directory under the harness. The batch of
// a.smt, b.smt and c.smt runs `sabotage` (a shell command) in the run of
// b.smt; every run appends its input to a log outside the directory.

struct Sabotaged {
  Outcome outcome;
  std::vector<std::string> ran;
};

Sabotaged sabotageSecondRun(Batch& b, const std::string& sabotage) {
  std::string log = b.dir / "log";
  std::string script = "case \"$0\" in *b.smt) " + sabotage + ";; esac; echo \"$0\" >> " + log;
  std::vector<std::string> inputs = {b.input("a.smt", ""), b.input("b.smt", ""), b.input("c.smt", "")};
  Sabotaged s;
  s.outcome = b.run({"--format", "File"}, inputs, {"/bin/sh", "-c", script});
  s.ran = lines(readFile(log));
  for (std::string& path : s.ran) path = path.substr(path.rfind('/') + 1);
  return s;
}

const std::vector<std::string> firstTwo = {"a.smt", "b.smt"};

TEST(Safety, AToolThatReplacesTheDirectoryStopsTheBatchAndWritesNothingThroughIt) {
  Batch b;
  Victim victim(b.dir / "victim");
  std::string moved = b.dir / "moved";
  Sabotaged s = sabotageSecondRun(
      b, "mv " + b.out + " " + moved + " && mkdir " + b.out + " && ln -s " + victim.path + " " + b.out + "/stats");
  EXPECT_EQ(s.outcome.exitCode, 1);
  expectOneErrorLine(s.outcome.err, {});
  EXPECT_TRUE(victim.untouched());
  EXPECT_EQ(s.ran, firstTwo);
  // The harness holds the original: the run that swapped it gets its row
  // there, whole, and the batch stops.
  EXPECT_EQ(readFile(moved + "/stats"), "File\na.smt\nb.smt\n");
}

TEST(Safety, AToolThatDeletesTheTableStopsTheBatchWithoutAHeaderlessTable) {
  Batch b;
  Sabotaged s = sabotageSecondRun(b, "rm -f " + b.out + "/stats");
  EXPECT_EQ(s.outcome.exitCode, 1);
  expectOneErrorLine(s.outcome.err, {b.out + "/stats"});
  EXPECT_FALSE(exists(b.out + "/stats"));
  EXPECT_EQ(s.ran, firstTwo);
}

// ---------------------------------------------------------------------------
// A full disk, on a small tmpfs that holds the result directory.

TEST(Safety, AFullDiskAfterARunStopsTheBatchWithoutItsRow) {
  REQUIRE_ROOT();
  Batch b;
  SmallFileSystem fs(b.dir / "fs", "1m");
  REQUIRE_MOUNTED(fs);
  b.out = fs.path + "/out";
  Sabotaged s = sabotageSecondRun(b, "cat /dev/zero > " + fs.path + "/filler 2>/dev/null");
  EXPECT_EQ(s.outcome.exitCode, 1);
  expectOneErrorLine(s.outcome.err, {"b.smt", b.out});
  EXPECT_EQ(b.stats(), "File\na.smt\n");
  EXPECT_EQ(s.ran, firstTwo);
}

// The tool fills the disk with a file of its own during its run, then
// removes it and exits 0: the captures may have been cut short all the same.
TEST(Safety, ADiskThatRanFullDuringARunStopsTheBatchWithoutItsRow) {
  REQUIRE_ROOT();
  Batch b;
  SmallFileSystem fs(b.dir / "fs", "1m");
  REQUIRE_MOUNTED(fs);
  b.out = fs.path + "/out";
  Sabotaged s =
      sabotageSecondRun(b, "cat /dev/zero > " + fs.path + "/filler 2>/dev/null; sleep 0.3; rm " + fs.path + "/filler");
  EXPECT_EQ(s.outcome.exitCode, 1);
  expectOneErrorLine(s.outcome.err, {"b.smt", b.out, "no space left"});
  EXPECT_EQ(b.stats(), "File\na.smt\n");
  EXPECT_EQ(s.ran, firstTwo);
}

// The checker's output is a capture too: a disk that runs full during the
// check stops the batch as one during the run does, and --resume runs the
// input and its check again.
TEST(Safety, ADiskThatRanFullDuringACheckStopsTheBatchWithoutItsRow) {
  REQUIRE_ROOT();
  for (bool stays : {false, true}) {
    SCOPED_TRACE(stays ? "the disk stays full until the check ends" : "the checker frees the disk again");
    Batch b;
    SmallFileSystem fs(b.dir / "fs", "1m");
    REQUIRE_MOUNTED(fs);
    b.out = fs.path + "/out";
    std::string checker = b.dir / "checker", log = b.dir / "log", filled = b.dir / "filled";
    writeFile(checker, "#!/bin/sh\necho \"${1##*/}\" >> " + log + "\ncase ${1##*/} in b.smt)\n  [ -e " + filled +
                           " ] || { touch " + filled + "; cat /dev/zero > " + fs.path + "/filler 2>/dev/null; " +
                           (stays ? "" : "sleep 0.3; rm " + fs.path + "/filler; ") + "};;\nesac\necho 'ok: sat, fine'\n");
    chmod(checker.c_str(), 0755);
    std::vector<std::string> inputs = {b.input("a.smt", ""), b.input("b.smt", ""), b.input("c.smt", "")};
    std::vector<std::string> options = {"--format", "File:Checked", "--check", checker};
    Outcome o = b.run(options, inputs, {"/bin/sh", "-c", "echo sat"});
    EXPECT_EQ(o.exitCode, 1);
    expectOneErrorLine(o.err, {"b.smt", b.out, "no space left"});
    EXPECT_EQ(b.stats(), "File,Checked\na.smt,ok\n");
    EXPECT_EQ(readFile(b.out + "/checks"), "a.smt,ok\n");
    EXPECT_EQ(lines(readFile(log)), (std::vector<std::string>{"a.smt", "b.smt"}));

    unlink((fs.path + "/filler").c_str());
    options.push_back("--resume");
    o = b.run(options, inputs, {"/bin/sh", "-c", "echo sat"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(b.stats(), "File,Checked\na.smt,ok\nb.smt,ok\nc.smt,ok\n");
    EXPECT_EQ(readFile(b.out + "/checks"), "a.smt,ok\nb.smt,ok\nc.smt,ok\n");
    EXPECT_EQ(lines(readFile(log)), (std::vector<std::string>{"a.smt", "b.smt", "b.smt", "c.smt"}));
  }
}

// How a batch that a full disk stopped records its ending in meta.json: in
// the space reserved when it started. When even that is lost (here the
// tool moves the spare away), one warning says so and meta.json stays as
// it was. Either way a resume on freed space goes on.
TEST(Safety, AFullDiskStopRecordsItsEndingInMetaJson) {
  REQUIRE_ROOT();
  if (!haveProgram("python3")) SKIP_OR_FAIL_IN_CI("python3 is not installed");
  const struct {
    const char* what;
    bool spareLost;
  } cases[] = {{"the spare is there", false}, {"the tool moved the spare away", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Batch b;
    SmallFileSystem fs(b.dir / "fs", "1m");
    REQUIRE_MOUNTED(fs);
    b.out = fs.path + "/out";
    std::string before = b.dir / "meta.before", once = b.dir / "filled";
    std::string sabotage = "[ -e " + once + " ] || { touch " + once + "; cp " + b.out + "/meta.json " + before + "; " +
                           (c.spareLost ? "mv " + b.out + "/.meta.json.spare " + fs.path + "/taken; " : "") +
                           "cat /dev/zero > " + fs.path + "/filler 2>/dev/null; }";
    Sabotaged s = sabotageSecondRun(b, sabotage);
    EXPECT_EQ(s.outcome.exitCode, 1);
    EXPECT_EQ(s.ran, firstTwo);
    // The warning comes first: the error is said as the harness ends.
    std::vector<std::string> err = lines(s.outcome.err);
    ASSERT_EQ(err.size(), c.spareLost ? 2u : 1u) << s.outcome.err;
    expectOneErrorLine(err.back() + "\n", {"b.smt", b.out, "no space left"});
    if (c.spareLost) {
      EXPECT_EQ(err[0], "vemlox: warning: cannot write '" + b.out +
                            "/meta.json': No space left on device; it still says the batch is running, which --resume "
                            "takes as cut short");
    }
    Outcome meta = runProgram({"/usr/bin/env", "python3", "-c",
                               "import json, sys\n"
                               "m = json.load(open(sys.argv[1]))\n"
                               "print(m['ending'], m['runsDone'], m['ended'] is None, [p['ending'] for p in m['parts']])",
                               b.out + "/meta.json"});
    EXPECT_EQ(meta.out, c.spareLost ? "running 0 True ['running']\n" : "error 1 False ['error']\n") << meta.err;
    if (c.spareLost) {
      EXPECT_EQ(readFile(b.out + "/meta.json"), readFile(before));
    }
    EXPECT_FALSE(exists(b.out + "/.meta.json.spare"));

    unlink((fs.path + "/filler").c_str());
    unlink((fs.path + "/taken").c_str());
    std::string log = b.dir / "log";
    std::string script = "case \"$0\" in *b.smt) " + sabotage + ";; esac; echo \"$0\" >> " + log;
    Outcome resumed = runVemlox({"--resume", "--out", b.out, "--format", "File", b.dir / "a.smt", b.dir / "b.smt",
                                 b.dir / "c.smt", "--", "/bin/sh", "-c", script});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(b.stats(), "File\na.smt\nb.smt\nc.smt\n");
    meta = runProgram({"/usr/bin/env", "python3", "-c",
                       "import json, sys\n"
                       "m = json.load(open(sys.argv[1]))\n"
                       "print(m['ending'], m['runsDone'], [p['ending'] for p in m['parts']])",
                       b.out + "/meta.json"});
    EXPECT_EQ(meta.out, c.spareLost ? "normal 3 ['cut short', 'normal']\n" : "normal 3 ['error', 'normal']\n")
        << meta.err;
    EXPECT_FALSE(exists(b.out + "/.meta.json.spare"));
  }
}

TEST(Safety, ARowThatDoesNotFitLeavesOnlyWholeRows) {
  // Rows of about 12 KB. In the second run the tool fills the file system
  // and then frees one page: the row is cut short by the disk, not by a
  // check for a full disk before it.
  REQUIRE_ROOT();
  Batch b;
  SmallFileSystem fs(b.dir / "fs", "1m");
  REQUIRE_MOUNTED(fs);
  b.out = fs.path + "/out";
  const int count = 60;
  std::string format = "File", value(200, 'v');
  for (int i = 1; i <= count; i++) format += ":big" + std::to_string(i);
  std::string records = "i=1; while [ $i -le " + std::to_string(count) + " ]; do echo \"VEMLOX_STAT big$i " + value +
                        "\"; i=$((i + 1)); done";
  std::string fill = "head -c 4096 /dev/zero > " + fs.path + "/spare; cat /dev/zero > " + fs.path +
                     "/filler 2>/dev/null; rm " + fs.path + "/spare";
  std::string script = records + "; case \"$0\" in *b.smt) " + fill + ";; esac";
  Outcome o = b.run({"--format", format}, {b.input("a.smt", ""), b.input("b.smt", "")}, {"/bin/sh", "-c", script});
  EXPECT_EQ(o.exitCode, 1);
  std::string table = b.stats();
  EXPECT_TRUE(!table.empty() && table.back() == '\n') << "the last line is cut short";
  std::vector<std::string> rows = lines(table);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], std::regex_replace(format, std::regex(":"), ","));
  for (size_t i = 1; i < rows.size(); i++) {
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), count) << "line " << i + 1 << " is not a whole row";
  }
}

// ---------------------------------------------------------------------------
// Two harnesses on one result directory.

// Starts the harness with `args` in the background, its standard output and
// error into files beside `log`.
pid_t startVemlox(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY), out = open((log + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
        err = open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close_range(3, ~0u, 0);
    std::vector<char*> argv = {const_cast<char*>(vemloxPath)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(126);
  }
  return pid;
}

TEST(Safety, ASecondHarnessOnADirectoryInUseChangesNothing) {
  // The first harness's tool, in its run of a.smt, says it started through
  // one fifo and waits for the word to go on from the test through another.
  Batch b;
  std::string started = b.dir / "started", go = b.dir / "go";
  ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  int startedFd = open(started.c_str(), O_RDONLY | O_NONBLOCK);
  std::string script = "case \"$0\" in *a.smt) echo > " + started + "; read x < " + go + ";; esac";
  pid_t first = startVemlox(
      {"--out", b.out, "--format", "File", b.input("a.smt", ""), b.input("b.smt", ""), "--", "/bin/sh", "-c", script},
      b.dir / "first");
  struct pollfd ready = {startedFd, POLLIN, 0};
  bool running = poll(&ready, 1, 60000) == 1 && (ready.revents & POLLIN);
  close(startedFd);
  if (!running) {
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    FAIL() << "the first harness never started its tool: " << readFile(b.dir / "first.err");
  }

  std::string ran = b.dir / "second-ran";
  Outcome second = runVemlox(
      {"--out", b.out, "--format", "Status:Cpu", b.input("x.smt", ""), "--", "/bin/sh", "-c", "touch " + ran});
  int goFd = open(go.c_str(), O_WRONLY);
  EXPECT_EQ(write(goFd, "\n", 1), 1);
  close(goFd);
  int status = 0;
  waitpid(first, &status, 0);

  EXPECT_EQ(second.exitCode, 1);
  expectOneErrorLine(second.err, {b.out, "in use by another vemlox"});
  EXPECT_FALSE(exists(ran));
  EXPECT_FALSE(exists(b.out + "/x.smt.stdout"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(b.dir / "first.err");
  EXPECT_EQ(b.stats(), "File\na.smt\nb.smt\n");
}

// ---------------------------------------------------------------------------
// Signals.

TEST(Safety, AClosedStandardOutputDoesNotStopTheBatch) {
  // head takes one byte of the verbose echo and leaves; the harness's exit
  // status goes to a file, as the shell reports only head's.
  Batch b;
  std::string big(1 << 20, 'y');
  std::vector<std::string> inputs = {b.input("a.smt", big), b.input("b.smt", big), b.input("c.smt", big)};
  std::string status = b.dir / "status";
  std::string command = "{ '" + std::string(vemloxPath) + "' --verbose --out '" + b.out + "' --format File '" +
                        inputs[0] + "' '" + inputs[1] + "' '" + inputs[2] + "' -- '" + fakeToolPath +
                        "' cat; echo $? > '" + status + "'; } | head -c 1 > /dev/null";
  Outcome o = runProgram({"/bin/sh", "-c", command});
  EXPECT_EQ(readFile(status), "0\n") << o.err;
  EXPECT_EQ(b.stats(), "File\na.smt\nb.smt\nc.smt\n");
}

// The harness with exactly the signals `ignored` ignored and `blocked`
// blocked (fake_tool's "signals" mode).
Outcome runVemloxWithSignals(const std::string& ignored, const std::string& blocked,
                             const std::vector<std::string>& args) {
  std::vector<std::string> argv = {fakeToolPath, "signals", ignored, blocked, vemloxPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

TEST(Safety, RunsAreMeasuredWhenTheHarnessStartsWithSigchldIgnored) {
  Batch b;
  std::string script = "case \"$0\" in *a.smt) exit 1;; esac; exec " + std::string(fakeToolPath) + " spin";
  Outcome o = runVemloxWithSignals("17", "-",
                                   {"--cpu", "1", "--out", b.out, "--format", "File:Status:Cpu", b.input("a.smt", ""),
                                    b.input("b.smt", ""), "--", "/bin/sh", "-c", script});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::vector<std::string> table = b.table();
  ASSERT_EQ(table.size(), 3u) << b.stats();
  EXPECT_EQ(fields(table[1]).at(1), "256");
  std::vector<std::string> spun = fields(table[2]);
  EXPECT_EQ(spun.at(1), "9");
  EXPECT_GE(std::stod(spun.at(2)), 0.9);
  EXPECT_EQ(b.timeouts(), std::vector<std::string>{"b.smt"});
}

unsigned long long bit(int signal) { return 1ull << (signal - 1); }

// The SigIgn or SigBlk mask in what fake_tool's "sigstate" mode printed.
unsigned long long mask(const std::string& state, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(state, m, std::regex(name + ":\\s*([0-9a-f]+)"))) return ~0ull;
  return std::stoull(m[1], nullptr, 16);
}

TEST(Safety, TheToolGetsTheSignalStateTheHarnessWasStartedWith) {
  // SIGCHLD reaches it at its default; SIGPIPE, which the harness ignores
  // for itself, as the harness got it; what nohup ignores and what the
  // caller blocked reach it as they were.
  const struct {
    const char* what;
    const char* ignored;
    const char* blocked;
    unsigned long long toolIgnores;
    unsigned long long toolBlocks;
  } cases[] = {
      {"nothing ignored or blocked", "-", "-", 0, 0},
      {"SIGCHLD ignored", "17", "-", 0, 0},
      {"SIGHUP ignored, as by nohup", "1", "-", bit(SIGHUP), 0},
      {"SIGPIPE ignored", "13", "-", bit(SIGPIPE), 0},
      {"SIGHUP and SIGCHLD ignored, two blocked", "1,17", "10,15", bit(SIGHUP), bit(SIGUSR1) | bit(SIGTERM)},
  };
  for (const auto& c : cases) {
    Batch b;
    Outcome o = runVemloxWithSignals(c.ignored, c.blocked,
                                     {"--out", b.out, b.input("a.smt", ""), "--", fakeToolPath, "sigstate"});
    ASSERT_EQ(o.exitCode, 0) << c.what << ": " << o.err;
    std::string state = readFile(b.out + "/a.smt.stdout");
    EXPECT_EQ(mask(state, "SigIgn"), c.toolIgnores) << c.what << ":\n" << state;
    EXPECT_EQ(mask(state, "SigBlk"), c.toolBlocks) << c.what << ":\n" << state;
  }
}

// ---------------------------------------------------------------------------
// Fields that need quoting, read back with a real CSV parser.

#define REQUIRE_PYTHON()                                                         \
  do {                                                                           \
    if (!haveProgram("python3")) SKIP_OR_FAIL_IN_CI("python3 is not installed"); \
  } while (0)

const std::vector<std::string> awkwardNames = {"a\"b.smt", "c,d.smt", "e\nf.smt", "g\rh.smt", "plain.smt"};
const std::vector<std::string> quotedNames = {"\"a\"\"b.smt\"", "\"c,d.smt\"", "\"e\nf.smt\"", "\"g\rh.smt\"",
                                              "plain.smt"};

TEST(Safety, TableFieldsHoldingCommasQuotesOrLineBreaksAreQuoted) {
  REQUIRE_PYTHON();
  Batch b;
  std::vector<std::string> inputs;
  for (const std::string& name : awkwardNames) {
    inputs.push_back(b.input(name, name == "plain.smt" ? "VEMLOX_STAT v x,y\nVEMLOX_STAT w say\"hi\n" : ""));
  }
  Outcome o = b.run({"--labPref", "a,b", "--format", "File:Status:v:w"}, inputs);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string expected = "\"a,bFile\",\"a,bStatus\",\"a,bv\",\"a,bw\"\n";
  for (size_t i = 0; i < 4; i++) expected += quotedNames[i] + ",0,,\n";
  expected += "plain.smt,0,\"x,y\",\"say\"\"hi\"\n";
  EXPECT_EQ(b.stats(), expected);
  std::vector<std::vector<std::string>> records = csvRecords(b.out + "/stats");
  ASSERT_EQ(records.size(), awkwardNames.size() + 1);
  EXPECT_EQ(records[0], (std::vector<std::string>{"a,bFile", "a,bStatus", "a,bv", "a,bw"}));
  for (size_t i = 0; i < awkwardNames.size(); i++) EXPECT_EQ(records[i + 1].at(0), awkwardNames[i]);
  EXPECT_EQ(records.back(), (std::vector<std::string>{"plain.smt", "0", "x,y", "say\"hi"}));
}

TEST(Safety, TimeoutsListLabelsQuotedAsTheTableQuotesThem) {
  REQUIRE_PYTHON();
  Batch b;
  std::vector<std::string> inputs;
  for (const std::string& name : awkwardNames) inputs.push_back(b.input(name, ""));
  Outcome o = b.run({"--cpu", "0"}, inputs, {fakeToolPath, "spin"});  // every run is listed
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string expected;
  for (const std::string& quoted : quotedNames) expected += quoted + "\n";
  EXPECT_EQ(readFile(b.out + "/timeouts"), expected);
  std::vector<std::vector<std::string>> records = csvRecords(b.out + "/timeouts");
  ASSERT_EQ(records.size(), awkwardNames.size());
  for (size_t i = 0; i < awkwardNames.size(); i++) EXPECT_EQ(records[i], std::vector<std::string>{awkwardNames[i]});
}

}  // namespace

namespace {

// The shipped wrappers, killed by the harness at the wall-clock limit
// (SIGKILL to the run's whole tree) while their solver works: with TMPDIR
// an empty directory, nothing is left in it. Over a fake solver that keeps
// printing, and over the real one where it is installed.
TEST(Safety, TheShippedWrappersKilledAtTheWallLimitLeaveNoFile) {
  const struct {
    const char* wrapper;
    const char* variable;
    const char* hardInput;  // of examples/smtlib, seconds of work for that solver
  } wrappers[] = {{"z3-wrapper", "Z3", "QF_LIA__pigeons__pigeon-hole-12.smt2"},
                  {"cvc5-wrapper", "CVC5", "QF_BV__brummayerbiere__nlzbs128.smt2"}};
  for (const auto& w : wrappers) {
    for (bool real : {false, true}) {
      SCOPED_TRACE(std::string(w.wrapper) + (real ? " over the real solver" : " over a fake solver"));
      Batch b;
      std::string fake = b.input("fake-solver", "#!/bin/sh\nwhile :; do echo '(:total-time 0.01)'; sleep 0.01; done\n");
      chmod(fake.c_str(), 0755);
      std::string solver = real ? std::string(w.variable) == "Z3" ? "z3" : "cvc5" : fake;
      if (real && !haveProgram(solver)) {
        if (inCI()) ADD_FAILURE() << solver << " is not installed (in CI)";
        continue;
      }
      std::string tmp = b.dir / "tmp";
      mkdir(tmp.c_str(), 0700);
      std::string input = real ? std::string(EXAMPLES_DIR) + "/smtlib/" + w.hardInput : b.input("in.smt2", "");
      std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + tmp, "XDG_CACHE_HOME=" + b.dir / "cache",
                                       std::string(w.variable) + "=" + solver, vemloxPath, "--out", b.out, "--cpu",
                                       "-1", "--wall", "1", "--format", "File:Limit", input, input, "--",
                                       std::string(EXAMPLES_DIR) + "/" + w.wrapper};
      Outcome o = runProgram(argv);
      EXPECT_EQ(o.exitCode, 0) << o.err;
      std::string label = input.substr(input.rfind('/') + 1);
      EXPECT_EQ(b.stats(), "File,Limit\n" + label + ",wall\n" + label + ",wall\n");
      std::vector<std::string> left;
      if (DIR* dir = opendir(tmp.c_str())) {
        while (struct dirent* entry = readdir(dir))
          if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) left.push_back(entry->d_name);
        closedir(dir);
      }
      EXPECT_EQ(left, std::vector<std::string>{}) << "left in TMPDIR";
    }
  }
}

}  // namespace
