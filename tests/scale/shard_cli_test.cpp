// vemlox-shard driven from outside: command line in, files and text out.
#include "skips.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs vemlox-shard with `args`, standard input from `input`, in `dir`.
Outcome runShard(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {VEMLOX_SHARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, input, dir.path);
}

// A shard result directory as vemlox leaves it.
void makeShard(const TempDir& dir, const std::string& name, const std::string& stats, const std::string& timeouts,
               const std::vector<std::string>& labels) {
  mkdir((dir / name).c_str(), 0777);
  writeFile(dir / (name + "/stats"), stats);
  writeFile(dir / (name + "/timeouts"), timeouts);
  for (const std::string& label : labels) {
    writeFile(dir / (name + "/" + label + ".stdout"), "out of " + label + "\n");
    writeFile(dir / (name + "/" + label + ".stderr"), "err of " + label + "\n");
  }
}

// One line, the prefix, and the expected words.
void expectError(const Outcome& outcome, const std::string& words, const std::string& context) {
  EXPECT_EQ(outcome.exitCode, 2) << context;
  EXPECT_EQ(outcome.err.rfind("vemlox-shard: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  EXPECT_NE(outcome.err.find(words), std::string::npos) << context << ": " << outcome.err;
}

struct stat statOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

void collect(const std::string& root, const std::string& under, std::map<std::string, std::string>& tree) {
  DIR* stream = opendir((root + under).c_str());
  if (!stream) return;
  while (dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = under + "/" + name;
    struct stat st = statOf(root + path);
    std::string bits = std::to_string(st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      tree[path] = "directory " + bits;
      collect(root, path, tree);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink((root + path).c_str(), target, sizeof target);
      tree[path] = "link to " + std::string(target, n > 0 ? n : 0);
    } else {
      tree[path] = "file " + bits + ": " + readFile(root + path);
    }
  }
  closedir(stream);
}

// Every name under `root` with its kind, bits and content: what a failed
// merge must leave exactly as it found it.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  collect(root, "", tree);
  return tree;
}

// Another process holding the lock of `dir`, as a running vemlox does,
// until the object goes.
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
  bool locked = false;
  explicit LockHolder(const std::string& dir) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(hold[1]);
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char ok = 'n';
    locked = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    release = hold[1];
  }
  ~LockHolder() {
    close(release);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// A tmpfs of `size` at `at` for the length of a test (root only).
struct Tmpfs {
  std::string path;
  bool mounted = false;
  int error = EPERM;
  Tmpfs(const std::string& at, const std::string& size) : path(at) {
    mkdir(path.c_str(), 0700);
    if (geteuid() != 0) return;
    mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size + ",mode=0700").c_str()) == 0;
    error = mounted ? 0 : errno;
  }
  bool resize(const std::string& size) {
    return mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// A directory on another file system than `dir`: a tmpfs of `size` mounted
// inside it as root, else one under /dev/shm when that is another one.
struct OtherFileSystem {
  Tmpfs tmpfs;
  std::string path;
  std::string why;  // empty when there is one
  OtherFileSystem(const TempDir& dir, const std::string& size) : tmpfs(dir / "other", size) {
    if (tmpfs.mounted) {
      path = tmpfs.path;
      return;
    }
    char pattern[] = "/dev/shm/vemlox-shard-test.XXXXXX";
    if (statOf("/dev/shm").st_dev != statOf(dir.path).st_dev && mkdtemp(pattern)) {
      path = pattern;
      return;
    }
    why =
        "no second file system: cannot mount a tmpfs (" + std::string(strerror(tmpfs.error)) + ") and /dev/shm is none";
  }
  ~OtherFileSystem() {
    if (!tmpfs.mounted && !path.empty()) system(("rm -rf '" + path + "'").c_str());
  }
};

struct Measured {
  int exitCode = -1;
  long maxRssKiB = -1;
  std::string err;
};

// Runs vemlox-shard in `cwd` and takes its peak resident set size from the
// kernel's accounting of that process alone; `openFiles`, when given,
// becomes its soft RLIMIT_NOFILE.
//
// A process's peak counts the pages of the process it was forked from until
// it executes, and the test process is large (far larger under
// AddressSanitizer, whose quarantine keeps freed buffers). So vemlox-shard
// is no child of a fork of this process: a forked reaper starts /bin/sh,
// the shell starts vemlox-shard in the background and ends, and the orphan
// comes back to the reaper (a subreaper), which waits for it and passes its
// own rusage up a pipe. vemlox-shard is forked from a freshly executed
// shell and inherits only that shell's few pages.
Measured runMeasured(const std::vector<std::string>& args, const std::string& cwd, rlim_t openFiles = 0) {
  TempDir scratch;
  std::string errPath = scratch / "err";
  std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" &", "sh", VEMLOX_SHARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int report[2];
  Measured measured;
  if (pipe(report) != 0) return measured;
  pid_t reaper = fork();
  if (reaper == 0) {
    close(report[0]);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(125);
    pid_t shell = fork();
    if (shell == 0) {
      int null = open("/dev/null", O_RDWR);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      close_range(3, ~0u, 0);
      struct rlimit limit;
      if (openFiles && getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = openFiles;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
      }
      if (chdir(cwd.c_str()) != 0) _exit(125);
      execv(pointers[0], pointers.data());
      _exit(126);
    }
    int status = 0;
    if (shell < 0 || waitpid(shell, &status, 0) != shell || !WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(125);
    // The one descendant left is vemlox-shard, reparented to this process.
    struct rusage usage = {};
    if (wait4(-1, &status, 0, &usage) <= 0) _exit(125);
    long result[2] = {WIFEXITED(status) ? WEXITSTATUS(status) : 128, usage.ru_maxrss};
    _exit(write(report[1], result, sizeof result) == sizeof result ? 0 : 125);
  }
  close(report[1]);
  long result[2] = {-1, -1};
  bool reported = reaper > 0 && read(report[0], result, sizeof result) == sizeof result;
  close(report[0]);
  int status = 0;
  if (reaper > 0) waitpid(reaper, &status, 0);
  if (!reported) return measured;
  measured.exitCode = static_cast<int>(result[0]);
  measured.maxRssKiB = result[1];
  measured.err = readFile(errPath);
  return measured;
}

// Names in `dir` that start with '.': what a merge left of its work.
std::vector<std::string> hiddenNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : snapshot(dir))
    if (entry.first.rfind("/.", 0) == 0) names.push_back(entry.first);
  return names;
}

}  // namespace

TEST(ShardCommandLine, RefusesBadArgumentsWithOneLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "give a mode"},
      {{"cut"}, "unknown mode 'cut'"},
      {{"split", "list"}, "--shards K is needed"},
      {{"split", "--shards", "0", "--index", "0", "list"}, "at least 1"},
      {{"split", "--shards", "2x", "--index", "0", "list"}, "--shards: '2x' is not a whole number"},
      {{"split", "--shards", "-2", "--index", "0", "list"}, "'-2'"},
      {{"split", "--shards", "99999999999999999999999", "--index", "0", "list"}, "not a whole number"},
      {{"split", "--shards", "2", "list"}, "either --index I or --out-prefix"},
      {{"split", "--shards", "2", "--index", "0", "--out-prefix", "p", "list"}, "either --index I or --out-prefix"},
      {{"split", "--shards", "2", "--index", "2", "list"}, "below --shards"},
      {{"split", "--shards", "2", "--index", "0"}, "exactly one list file"},
      {{"split", "--shards", "2", "--index", "0", "a", "b"}, "exactly one"},
      {{"split", "--shards"}, "option '--shards' needs a value"},
      {{"split", "--pieces", "2"}, "unknown option '--pieces'"},
      {{"split", "--shards", "2", "--index", "0", "missing"}, "cannot open 'missing': No such file or directory"},
      {{"split", "--shards", "2", "--workers", "2", "list"}, "either --shards K (round-robin) or --workers J"},
      {{"split", "--order-from", "d", "--shards", "2", "list"}, "either --shards K (round-robin) or --workers J"},
      {{"split", "--order-from", "d", "list"}, "chunks need --workers J"},
      {{"split", "--workers", "0", "--out-prefix", "p", "--positions", "q", "list"}, "--workers must be at least 1"},
      {{"split", "--workers", "2", "--out-prefix", "p", "list"},
       "chunks need --out-prefix PREFIX and --positions FILE"},
      {{"split", "--workers", "2", "--index", "0", "list"}, "--index goes with --shards"},
      {{"split", "--workers", "2", "--job-cost", "-1", "list"}, "--job-cost: '-1' is not a number of seconds"},
      {{"split", "--workers", "2", "--chunks", "many", "list"}, "--chunks: 'many' is not a whole number"},
      {{"merge", "--out", "m", "--interleave", "--positions", "p", "s0"}, "--interleave or --positions, not both"},
      {{"merge", "--out", "m", "--from", "nolist"}, "cannot open 'nolist'"},
      {{"merge", "s0"}, "--out DIR is needed"},
      {{"merge", "--out", "m"}, "at least one shard directory"},
      {{"merge", "--out=m", "--interleave=yes", "s0"}, "unknown option"},
      {{"merge", "--out", "m", "nothere"}, "cannot open result directory 'nothere': No such file or directory"},
      {{"work", "w", "--", "t"}, "--chunks N is needed"},
      {{"work", "--chunks", "2", "--workers", "2", "--worker", "a", "w", "--", "t"}, "--workers J or --worker NAME"},
      {{"work", "--chunks", "2", "--worker", "a/b", "w", "--", "t"}, "'a/b' is no name"},
      {{"work", "--chunks", "2", "--workers", "3", "--cpus", "0,1", "w", "--", "t"}, "2 CPUs for 3 workers"},
      {{"work", "--chunks", "2", "--cpus", "0,x", "w", "--", "t"}, "--cpus: 'x' is not a whole number"},
      {{"work", "--chunks", "2"}, "give WORK"},
      {{"work", "--chunks", "2", "w", "t"}, "no '--' before the tool"},
      {{"work", "--chunks", "2", "nowork", "--", "t"}, "cannot open 'nowork'"},
      {{"work", "--chunks", "2", "--merge-into", "m", "w", "--", "t"}, "--merge-into goes with --worker NAME"},
      {{"work", "--chunks", "2", "--release", "w", "--", "t"}, "--release takes WORK alone"},
  };
  TempDir dir;
  for (const Case& c : cases) expectError(runShard(dir, c.args), c.says, ::testing::PrintToString(c.args));
}

TEST(ShardCommandLine, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"split", "--help"}, {"merge", "-h"}}) {
    Outcome outcome = runShard(dir, args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: vemlox-shard split", 0), 0u);
    EXPECT_EQ(outcome.err, "");
  }
  Outcome version = runShard(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vemlox-shard ", 0), 0u);
}

TEST(ShardSplit, PrintsOneShardOrWritesAllLists) {
  TempDir dir;
  writeFile(dir / "list", "a.smt2\nb c.smt2\n\nd.smt2\ne.smt2\nf.smt2");
  Outcome one = runShard(dir, {"split", "--shards=2", "--index=1", "list"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "b c.smt2\ne.smt2\n");

  Outcome piped = runShard(dir, {"split", "--shards", "3", "--index", "0", "-"}, "x\ny\nz\nw\n");
  EXPECT_EQ(piped.out, "x\nw\n");

  Outcome all = runShard(dir, {"split", "--shards", "4", "--out-prefix", "lists.", "list"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(readFile(dir / "lists.0"), "a.smt2\nf.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.1"), "b c.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.2"), "d.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.3"), "e.smt2\n");
  EXPECT_FALSE(exists(dir / "lists.4"));
}

// Chunks cut by the times of an earlier campaign (Wall, else Cpu; rows
// matched by the label, the name after the last '/'), an input it lacks
// first; the merge by the positions file gives back the list order.
TEST(ShardSplit, CutsChunksLongestFirstAndTheMergePutsRowsBack) {
  TempDir dir;
  writeFile(dir / "list", "d/a\nd/b\nd/c\nd/new\n");
  mkdir((dir / "walls").c_str(), 0700);
  writeFile(dir / "walls/stats", "File,Status,Cpu,Wall\na,0,9,1\nb,0,1,5\nc,0,2,3\n");
  mkdir((dir / "cpus").c_str(), 0700);
  writeFile(dir / "cpus/stats", "File,Cpu\na,5\nb,1\nc,4\n");
  mkdir((dir / "nofile").c_str(), 0700);
  writeFile(dir / "nofile/stats", "Label,Wall\na,1\n");
  mkdir((dir / "notime").c_str(), 0700);
  writeFile(dir / "notime/stats", "File,Status\na,0\n");
  struct Case {
    std::vector<std::string> from;  // --order-from DIR, or none
    std::vector<std::string> lists;
    const char* positions;
  } cases[] = {
      // Consecutive inputs, the first chunk one longer.
      {{}, {"d/a\nd/b\n", "d/c\n", "d/new\n"}, "0 1\n2\n3\n"},
      // new (as long as the longest, 5), b (5), c (3); a joins c.
      {{"--order-from", "walls"}, {"d/new\n", "d/b\n", "d/a\nd/c\n"}, "3\n1\n0 2\n"},
      // new (5), a (5), c (4); b joins c.
      {{"--order-from", "cpus"}, {"d/new\n", "d/a\n", "d/b\nd/c\n"}, "3\n0\n1 2\n"},
  };
  for (const Case& c : cases) {
    std::string context = ::testing::PrintToString(c.from);
    std::vector<std::string> args = {"split",        "--workers", "3",           "--chunks", "3",
                                     "--out-prefix", "list.",     "--positions", "pos"};
    args.insert(args.end(), c.from.begin(), c.from.end());
    args.push_back("list");
    Outcome split = runShard(dir, args);
    ASSERT_EQ(split.exitCode, 0) << context << ": " << split.err;
    EXPECT_EQ(split.out, "3\n") << context;
    std::string dirs;
    for (size_t i = 0; i < c.lists.size(); ++i) {
      std::string list = readFile(dir / ("list." + std::to_string(i)));
      EXPECT_EQ(list, c.lists[i]) << context << ", chunk " << i;
      // The chunk's run: its rows in its list's order.
      std::string name = "run" + std::to_string(i), rows = "File\n";
      for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        rows += list.substr(at + 2, end - at - 2) + "\n";
        at = end + 1;
      }
      makeShard(dir, name, rows, "", {});
      dirs += name + "\n";
    }
    EXPECT_EQ(readFile(dir / "pos"), c.positions) << context;
    Outcome merge = runShard(dir, {"merge", "--out", "m", "--positions", "pos", "--from", "-"}, dirs);
    ASSERT_EQ(merge.exitCode, 0) << context << ": " << merge.err;
    EXPECT_EQ(readFile(dir / "m/stats"), "File\na\nb\nc\nnew\n") << context;
    ASSERT_EQ(system(("rm -r '" + dir.path + "'/m '" + dir.path + "'/run*").c_str()), 0);
  }

  expectError(runShard(dir, {"split", "--workers", "2", "--order-from", "nofile", "--out-prefix", "l.", "--positions",
                             "p", "list"}),
              "has no File column", "no File column");
  expectError(runShard(dir, {"split", "--workers", "2", "--order-from", "notime", "--out-prefix", "l.", "--positions",
                             "p", "list"}),
              "has neither a Wall nor a Cpu column", "no time column");
}

TEST(ShardMerge, JoinsTablesTimeoutsAndMovesCaptures) {
  TempDir dir;
  makeShard(dir, "s0", "File,Status\na,0\nc,9\n", "c\n", {"a", "c"});
  makeShard(dir, "s1", "File,Status\nb,0\n", "", {"b"});
  makeShard(dir, "s2", "File,Status\n", "", {});  // a shard may be empty
  remove((dir / "s1/timeouts").c_str());          // and have no timeouts list
  writeFile(dir / "s0/notes", "not a capture\n");
  writeFile(dir / "s1/memouts", "b\n");  // the others have none
  writeFile(dir / "s2/.meta.json.spare", std::string(300, '\n'));  // left by a harness killed outright
  ino_t inode = statOf(dir / "s1/b.stdout").st_ino;

  Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1", "s2"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readFile(dir / "m/stats"), "File,Status\na,0\nc,9\nb,0\n");
  EXPECT_EQ(readFile(dir / "m/timeouts"), "c\n");
  EXPECT_EQ(readFile(dir / "m/memouts"), "b\n");
  for (const char* label : {"a", "b", "c"}) {
    EXPECT_EQ(readFile(dir / "m/" + label + ".stdout"), std::string("out of ") + label + "\n");
    EXPECT_EQ(readFile(dir / "m/" + label + ".stderr"), std::string("err of ") + label + "\n");
  }
  // On one file system a capture is the shard's file itself, not a copy.
  EXPECT_EQ(statOf(dir / "m/b.stdout").st_ino, inode);
  EXPECT_EQ(statOf(dir / "m/b.stdout").st_nlink, 1u);
  EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>());
  EXPECT_FALSE(exists(dir / "s0/a.stdout"));
  EXPECT_FALSE(exists(dir / "s1/b.stderr"));
  EXPECT_TRUE(exists(dir / "s0/stats"));  // the shards keep their tables
  EXPECT_TRUE(exists(dir / "s0/notes"));
  EXPECT_FALSE(exists(dir / "m/notes"));
  EXPECT_FALSE(exists(dir / "m/.meta.json.spare"));
}

// The merged meta.json is JSON for Python's json module whatever the shards'
// hold: a name that is no UTF-8 comes out as the bytes it was (read back
// with 'surrogateescape'), written by vemlox as \udcXX or raw by an older
// one; a damaged shard meta.json is left out as null, never copied.
TEST(ShardMerge, MetaIsJsonWhateverTheShardsHold) {
  if (!haveProgram("python3")) {
    if (inCI()) FAIL() << "python3 is not installed (in CI)";
    GTEST_SKIP() << "python3 is not installed";
  }
  TempDir dir;
  const std::string name = "bad\xff\xfe.smt2";
  writeFile(dir / name, "");
  Outcome run = runProgram({VEMLOX_BIN, "--out", dir / "s0", "--format", "File", name, "--", "/bin/true"}, "",
                           dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  makeShard(dir, "s1", "File\nraw\n", "", {});
  writeFile(dir / "s1/meta.json", "{\"vemlox\": \"0.0.9\", \"inputs\": [\"raw\xff.smt2\"]}\n");
  makeShard(dir, "s2", "File\nhurt\n", "", {});
  writeFile(dir / "s2/meta.json", "{\"vemlox\": \"0.1.0\", \"inputs\": [\"hurt\", }\n");
  Outcome merge = runShard(dir, {"merge", "--out", "m", "s0", "s1", "s2"});
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  const char* script =
      "import json, sys\n"
      "with open(sys.argv[1], encoding='utf-8') as f:\n"
      "    shards = json.load(f)['shards']\n"
      "print(shards[0]['meta']['inputs'][0].encode('utf-8', 'surrogateescape').hex())\n"
      "print(shards[1]['meta']['inputs'][0].encode('utf-8', 'surrogateescape').hex())\n"
      "print(shards[2]['meta'])\n";
  Outcome python = runProgram({"/bin/sh", "-c", "exec python3 -c \"$0\" \"$1\"", script, dir / "m/meta.json"});
  ASSERT_EQ(python.exitCode, 0) << python.err << readFile(dir / "m/meta.json");
  EXPECT_EQ(python.out, "626164fffe2e736d7432\n726177ff2e736d7432\nNone\n");
}

TEST(ShardMerge, InterleaveRestoresListOrder) {
  TempDir dir;
  makeShard(dir, "s0", "F\n1\n4\n", "", {});
  makeShard(dir, "s1", "F\n2\n5\n", "", {});
  makeShard(dir, "s2", "F\n3\n", "", {});
  Outcome outcome = runShard(dir, {"merge", "--interleave", "--out", "m", "s0", "s1", "s2"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/stats"), "F\n1\n2\n3\n4\n5\n");

  Outcome wrongOrder = runShard(dir, {"merge", "--interleave", "--out", "n", "s2", "s0", "s1"});
  expectError(wrongOrder, "shard 's0' has 2 rows", "shards out of order");
  EXPECT_FALSE(exists(dir / "n"));
}

// A refused merge must leave every directory as it was: nothing moved,
// nothing written, so that it can be run again once the cause is fixed.
TEST(ShardMerge, RefusesAndLeavesEverythingInPlace) {
  struct Case {
    const char* name;
    const char* otherStats;     // s1's table
    const char* otherTimeouts;  // s1's timeouts list; none: a torn memouts
    bool outHasFile;
    const char* says;
  } cases[] = {
      {"header differs", "File,Status,Cpu\nb,0,0.1\n", "", false,
       "shard 's1' has a stats header other than shard 's0'"},
      {"unfinished row", "File,Status\nb,0\nd,", "", false, "'s1/stats' ends in an unfinished line"},
      {"quoted row cut in its line break", "File,Status\nb,0\n\"d\ne", "", false,
       "'s1/stats' ends in an unfinished line"},
      {"quoted row cut after its quote", "File,Status\n\"d\ne\"", "", false, "'s1/stats' ends in an unfinished line"},
      {"no header", "", "", false, "'s1/stats' is empty"},
      {"unfinished timeout", "File,Status\nb,0\n", "b\n\"x\ny\"", false, "'s1/timeouts' ends in an unfinished line"},
      {"unfinished memout", "File,Status\nb,0\n", nullptr, false, "'s1/memouts' ends in an unfinished line"},
      {"out not empty", "File,Status\nb,0\n", "", true, "will not merge into 'm': the directory is not empty"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File,Status\na,0\n", "", {"a"});
    makeShard(dir, "s1", c.otherStats, c.otherTimeouts ? c.otherTimeouts : "", {"b"});
    if (!c.otherTimeouts) writeFile(dir / "s1/memouts", "b");
    if (c.outHasFile) {
      mkdir((dir / "m").c_str(), 0777);
      writeFile(dir / "m/stats", "old\n");
    }
    std::map<std::string, std::string> before = snapshot(dir.path);
    Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
    expectError(outcome, c.says, c.name);
    EXPECT_EQ(snapshot(dir.path), before) << c.name;
    EXPECT_TRUE(exists(dir / "s0/a.stdout")) << c.name;
    EXPECT_TRUE(exists(dir / "s1/b.stderr")) << c.name;
    if (c.outHasFile) {
      EXPECT_EQ(readFile(dir / "m/stats"), "old\n") << c.name;
    } else {
      EXPECT_FALSE(exists(dir / "m")) << c.name;
    }
  }
}

// Captures of one name in two shards (inputs of one label in two
// folders) both stay: the later shard's take the next free number.
TEST(ShardMerge, KeepsCapturesOfOneNameInTwoShards) {
  TempDir dir;
  makeShard(dir, "s0", "File\nx.smt2\n", "", {"x.smt2"});
  makeShard(dir, "s1", "File\nx.smt2\n", "", {"x.smt2"});
  writeFile(dir / "s1/x.smt2.stdout", "the second x.smt2\n");
  Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/x.smt2.stdout"), "out of x.smt2\n");
  EXPECT_EQ(readFile(dir / "m/x.smt2.2.stdout"), "the second x.smt2\n");
  EXPECT_TRUE(exists(dir / "m/x.smt2.2.stderr"));
  EXPECT_EQ(readFile(dir / "m/stats"), "File\nx.smt2\nx.smt2\n");
}

// Repeated labels in the merged table: its captures are named as one batch
// over the whole list names them, in the table's row order (what the report
// links each row to), whatever order and names the shards had. The shards
// are real runs of a tool that prints its input's path, checked by a
// checker that prints it too; every merged capture must hold its own row's.
TEST(ShardMerge, NamesTheCapturesOfRepeatedLabelsInTheMergedTablesRowOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;                 // the merge's options
    std::vector<std::vector<std::string>> shards;  // each shard's inputs, in run order
    std::vector<std::string> rows;                 // the merged rows' Path, in order
    std::vector<std::string> captures;             // their capture names
  } cases[] = {
      {"interleaved",
       {"--interleave"},
       {{"a/p.smt2", "c/p.smt2"}, {"b/p.smt2"}},
       {"a/p.smt2", "b/p.smt2", "c/p.smt2"},
       {"p.smt2", "p.smt2.2", "p.smt2.3"}},
      // A label that is another's numbered name keeps its own name.
      {"by positions",
       {"--positions", "positions"},
       {{"c/p.smt2", "d/q.smt2"}, {"a/p.smt2", "b/p.smt2.2"}},
       {"a/p.smt2", "b/p.smt2.2", "c/p.smt2", "d/q.smt2"},
       {"p.smt2", "p.smt2.2", "p.smt2.3", "q.smt2"}},
      {"shard by shard",
       {},
       {{"b/p.smt2"}, {"a/p.smt2", "c/p.smt2"}},
       {"b/p.smt2", "a/p.smt2", "c/p.smt2"},
       {"p.smt2", "p.smt2.2", "p.smt2.3"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // With --keepProofs the proofs stay, and a certificate beside each.
    writeFile(dir / "tool",
              "#!/bin/sh\necho \"input $1\"\necho sat\necho \"proof $1\" > \"$2\"\n"
              "echo \"lrat $1\" > \"${2%.proof}.lrat\"\n");
    writeFile(dir / "checker", "#!/bin/sh\necho \"checked $1\"\n");
    chmod((dir / "tool").c_str(), 0755);
    chmod((dir / "checker").c_str(), 0755);
    writeFile(dir / "positions", "2 3\n0 1\n");
    std::vector<std::string> args = {"merge", "--out", "m"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (size_t i = 0; i < c.shards.size(); ++i) {
      std::vector<std::string> run = {VEMLOX_BIN,   "--out",         dir / ("s" + std::to_string(i)), "--format",
                                      "File:Path:Answer:Checked", "--check", dir / "checker", "--proof",
                                      "--keepProofs"};
      for (const std::string& input : c.shards[i]) {
        mkdir((dir / input.substr(0, 1)).c_str(), 0700);
        writeFile(dir / input, "");
        run.push_back(input);
      }
      run.insert(run.end(), {"--", dir / "tool"});
      Outcome ran = runProgram(run, "", dir.path);
      ASSERT_EQ(ran.exitCode, 0) << c.name << ": " << ran.err;
      args.push_back("s" + std::to_string(i));
    }
    Outcome merge = runShard(dir, args);
    ASSERT_EQ(merge.exitCode, 0) << c.name << ": " << merge.err;
    std::string table = "File,Path,Answer,Checked\n";
    for (const std::string& path : c.rows) table += path.substr(2) + "," + path + ",sat,ok\n";
    EXPECT_EQ(readFile(dir / "m/stats"), table) << c.name;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::string at = dir / ("m/" + c.captures[r]);
      EXPECT_EQ(readFile(at + ".stdout"), "input " + c.rows[r] + "\nsat\n") << c.name << ", row " << r;
      EXPECT_EQ(readFile(at + ".check"), "checked " + c.rows[r] + "\n") << c.name << ", row " << r;
      EXPECT_EQ(readFile(at + ".proof"), "proof " + c.rows[r] + "\n") << c.name << ", row " << r;
      EXPECT_EQ(readFile(at + ".lrat"), "lrat " + c.rows[r] + "\n") << c.name << ", row " << r;
      EXPECT_TRUE(exists(at + ".stderr")) << c.name << ", row " << r;
    }
  }
}

// The checks lists stay parallel to the merged table: record I is row I's,
// in the merged row order; a shard's record of a run without a row (a batch
// cut short) goes; a shard without a list gives its rows records with an
// empty verdict while another has one; none has one, no list.
TEST(ShardMerge, JoinsTheChecksListsParallelToTheMergedTable) {
  const char* none = nullptr;
  struct Case {
    const char* name;
    const char* checks0;  // s0: rows a, "d,e"; none: no list
    const char* checks1;  // s1: row b
    const char* merged;   // none: no list
  } cases[] = {
      {"both", "a,ok\n\"d,e\",failed\n", "b,unchecked\n", "a,ok\nb,unchecked\n\"d,e\",failed\n"},
      {"a record beyond the rows", "a,ok\n\"d,e\",failed\n", "b,error\nx,ok\n", "a,ok\nb,error\n\"d,e\",failed\n"},
      {"a torn record beyond the rows", "a,ok\n\"d,e\",\nx,o", "b,ok\n", "a,ok\nb,ok\n\"d,e\",\n"},
      {"one shard without", "a,ok\n\"d,e\",failed\n", none, "a,ok\nb,\n\"d,e\",failed\n"},
      {"the other without", none, "b,failed\n", "a,\nb,failed\n\"d,e\",\n"},
      {"none has one", none, none, none},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File,Status\na,0\n\"d,e\",0\n", "", {"a", "d,e"});
    makeShard(dir, "s1", "File,Status\nb,0\n", "", {"b"});
    if (c.checks0) writeFile(dir / "s0/checks", c.checks0);
    if (c.checks1) writeFile(dir / "s1/checks", c.checks1);
    Outcome merge = runShard(dir, {"merge", "--interleave", "--out", "m", "s0", "s1"});
    ASSERT_EQ(merge.exitCode, 0) << c.name << ": " << merge.err;
    EXPECT_EQ(readFile(dir / "m/stats"), "File,Status\na,0\nb,0\n\"d,e\",0\n") << c.name;
    EXPECT_EQ(exists(dir / "m/checks"), c.merged != nullptr) << c.name;
    if (c.merged) {
      EXPECT_EQ(readFile(dir / "m/checks"), c.merged) << c.name;
    }
  }

  // Fewer records than rows: which row a record belongs to is lost.
  TempDir dir;
  makeShard(dir, "s0", "File,Status\na,0\nc,0\n", "", {"a", "c"});
  writeFile(dir / "s0/checks", "a,ok\nc,fai");
  std::map<std::string, std::string> before = snapshot(dir.path);
  expectError(runShard(dir, {"merge", "--out", "m", "s0"}),
              "'s0/checks' has 1 records for the 2 rows of 's0/stats'", "too few checks");
  EXPECT_EQ(snapshot(dir.path), before);
}

// Where the table has no File column, each row's label is its input's name
// in the shard's meta.json; the batch named its captures by all its inputs,
// those of a shard cut short without a row among them.
TEST(ShardMerge, TakesTheLabelsOfRowsFromMetaWhereTheTableHasNoFileColumn) {
  TempDir dir;
  // s0 ran x/p and y/p; s1 was cut short after z/p, before p.2, so its
  // batch named z/p's captures p and would have named the next p.3.
  makeShard(dir, "s0", "Status\n0\n0\n", "", {"p", "p.2"});
  writeFile(dir / "s0/meta.json", "{\"inputs\": [\"x/p\", \"y/p\"]}\n");
  makeShard(dir, "s1", "Status\n1\n1\n", "", {"p", "p.2", "p.3"});
  writeFile(dir / "s1/meta.json", "{\"inputs\": [\"z/p\", \"w/p.2\", \"v/p\"]}\n");
  writeFile(dir / "s1/p.3.stdout", "v/p, which has no row\n");
  writeFile(dir / "s1/checks", "p,ok\np.2,failed\n");
  Outcome merge = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  // The merged table's labels p p p p.2: captures p, p.3, p.4 and p.2.
  EXPECT_EQ(readFile(dir / "m/p.stdout"), "out of p\n");        // x/p
  EXPECT_EQ(readFile(dir / "m/p.3.stdout"), "out of p.2\n");    // y/p
  EXPECT_EQ(readFile(dir / "m/p.4.stderr"), "err of p\n");      // z/p
  EXPECT_EQ(readFile(dir / "m/p.2.stderr"), "err of p.2\n");    // w/p.2
  EXPECT_EQ(readFile(dir / "m/checks"), "p,\np,\np,ok\np.2,failed\n");
  // The captures of a run without a row stay in the shard.
  EXPECT_EQ(readFile(dir / "s1/p.3.stdout"), "v/p, which has no row\n");
  EXPECT_FALSE(exists(dir / "s1/p.stdout"));
  EXPECT_FALSE(exists(dir / "m/p.5.stdout"));
}

TEST(ShardMerge, IntoAnEmptyDirectoryThatExists) {
  TempDir dir;
  makeShard(dir, "s0", "File\na\n", "", {"a"});
  mkdir((dir / "m").c_str(), 0777);
  Outcome outcome = runShard(dir, {"merge", "--out=m", "s0"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/stats"), "File\na\n");
}

// Across file systems no link can be made: the captures are copied, and
// leave the shards once the merged directory stands.
TEST(ShardMerge, MovesCapturesAcrossFileSystems) {
  TempDir dir;
  OtherFileSystem other(dir, "16m");
  if (!other.why.empty()) SKIP_OR_FAIL_IN_CI(other.why);
  std::string out = other.path + "/m";
  makeShard(dir, "s0", "File\na\n", "a\n", {"a"});
  makeShard(dir, "s1", "File\nb\n", "", {"b"});
  writeFile(dir / "s1/b.stdout", std::string(3 << 20, 'x'));  // many blocks
  chmod((dir / "s0/a.stdout").c_str(), 0640);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, (dir / "s0/a.stdout").c_str(), old, 0);

  Outcome outcome = runShard(dir, {"merge", "--out", out, "s0", "s1"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(out + "/stats"), "File\na\nb\n");
  EXPECT_EQ(readFile(out + "/timeouts"), "a\n");
  EXPECT_EQ(readFile(out + "/a.stdout"), "out of a\n");
  EXPECT_EQ(readFile(out + "/a.stderr"), "err of a\n");
  EXPECT_EQ(readFile(out + "/b.stdout"), std::string(3 << 20, 'x'));
  EXPECT_EQ(readFile(out + "/b.stderr"), "err of b\n");
  // A copy keeps what a move would have kept.
  EXPECT_EQ(statOf(out + "/a.stdout").st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(out + "/a.stdout").st_mtime, 1000000000);
  for (const char* gone : {"s0/a.stdout", "s0/a.stderr", "s1/b.stdout", "s1/b.stderr"})
    EXPECT_FALSE(exists(dir / gone)) << gone;
  EXPECT_EQ(readFile(dir / "s0/stats"), "File\na\n");
  EXPECT_EQ(hiddenNames(other.path), std::vector<std::string>());
}

// A quoted field may hold a line break: a row is a record, not a line, and
// goes into the merged table byte for byte, as do the timeouts' entries.
TEST(ShardMerge, CarriesQuotedRecordsOverByteForByte) {
  TempDir dir;
  makeShard(dir, "s0", "File,Status,note\n\"a\nb.smt2\",0,\"say \"\"hi\"\"\"\nc,0,\r\n", "\"a\nb.smt2\"\n", {});
  makeShard(dir, "s1", "File,Status,note\n\"d,e\",9,\n", "\"d,e\"\n", {});
  Outcome outcome = runShard(dir, {"merge", "--interleave", "--out", "m", "s0", "s1"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/stats"),
            "File,Status,note\n\"a\nb.smt2\",0,\"say \"\"hi\"\"\"\n"
            "\"d,e\",9,\nc,0,\r\n");
  EXPECT_EQ(readFile(dir / "m/timeouts"), "\"a\nb.smt2\"\n\"d,e\"\n");
}

// The harness plants nothing in a result directory; whoever else did must
// not make the merge read, move or overwrite what a link points to.
TEST(ShardMerge, RefusesLinksAndOtherFilesPlantedInAShard) {
  struct Case {
    const char* name;
    const char* planted;  // in s1, in place of its file
    bool directory;       // a directory there, not a link
    const char* says;
  } cases[] = {
      {"table", "stats", false, "'s1/stats' is a symbolic link; vemlox-shard never reads through one"},
      {"timeouts", "timeouts", false, "'s1/timeouts' is a symbolic link"},
      {"capture", "b.stdout", false, "'s1/b.stdout' is a symbolic link; a capture is a regular file"},
      {"directory", "b.stderr", true, "'s1/b.stderr' is a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "victim", "File,Status\nvictim,0\n");
    makeShard(dir, "s0", "File,Status\na,0\n", "", {"a"});
    makeShard(dir, "s1", "File,Status\nb,0\n", "", {"b"});
    std::string at = dir / (std::string("s1/") + c.planted);
    remove(at.c_str());
    if (c.directory) {
      mkdir(at.c_str(), 0700);
      writeFile(at + "/inside", "kept\n");
    } else {
      ASSERT_EQ(symlink((dir / "victim").c_str(), at.c_str()), 0);
    }
    std::map<std::string, std::string> before = snapshot(dir.path);
    Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
    expectError(outcome, c.says, c.name);
    EXPECT_EQ(snapshot(dir.path), before) << c.name;
  }
}

// A shard or target in use by a running vemlox (which holds its lock for
// the whole batch) is refused, and nothing changes; once it is free the
// same merge goes through.
TEST(ShardMerge, RefusesADirectoryInUseAndSucceedsOnceItIsFree) {
  for (const char* locked : {"s0", "s1", "m"}) {
    TempDir dir;
    makeShard(dir, "s0", "File\na\n", "", {"a"});
    makeShard(dir, "s1", "File\nb\n", "", {"b"});
    mkdir((dir / "m").c_str(), 0700);
    std::map<std::string, std::string> before = snapshot(dir.path);
    {
      LockHolder holder(dir / locked);
      ASSERT_TRUE(holder.locked) << locked;
      Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
      expectError(outcome, "result directory '" + std::string(locked) + "' is in use by another vemlox", locked);
      EXPECT_EQ(snapshot(dir.path), before) << locked;
    }
    Outcome rerun = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
    EXPECT_EQ(rerun.exitCode, 0) << locked << ": " << rerun.err;
    EXPECT_EQ(readFile(dir / "m/stats"), "File\na\nb\n") << locked;
    EXPECT_EQ(readFile(dir / "m/b.stdout"), "out of b\n") << locked;
  }
}

TEST(ShardMerge, RefusesADirectoryGivenTwice) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--out", "m", "s0", "s0"}, "shard 's0' is the same directory as shard 's0'"},
      {{"--out", "m", "s0", "s1", "./s0/"}, "shard './s0/' is the same directory as shard 's0'"},
      {{"--out", "e", "s0", "e"}, "shard 'e' is the directory to merge into"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File\na\n", "", {"a"});
    makeShard(dir, "s1", "File\nb\n", "", {"b"});
    mkdir((dir / "e").c_str(), 0700);
    std::map<std::string, std::string> before = snapshot(dir.path);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectError(runShard(dir, args), c.says, c.says);
    EXPECT_EQ(snapshot(dir.path), before) << c.says;
  }
}

// The merged directory is renamed into place: the target must be missing or
// an empty directory of that very name.
TEST(ShardMerge, RefusesATargetThatIsNoDirectoryOfItsOwnName) {
  struct Case {
    const char* out;
    const char* says;
  } cases[] = {
      {"link", "will not merge into 'link': it is a symbolic link"},
      {"link/", "will not merge into 'link/': it is a symbolic link"},
      {"file", "will not merge into 'file': it is not a directory"},
      {".", "will not merge into '.': name the directory by its own name"},
      {"none/m", "cannot create directory 'none/m': No such file or directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File\na\n", "", {"a"});
    mkdir((dir / "empty").c_str(), 0700);
    symlink("empty", (dir / "link").c_str());
    writeFile(dir / "file", "");
    std::map<std::string, std::string> before = snapshot(dir.path);
    expectError(runShard(dir, {"merge", "--out", c.out, "s0"}), c.says, c.out);
    EXPECT_EQ(snapshot(dir.path), before) << c.out;
  }
}

// The harness refuses a result directory that others may write into; the
// merged one is private, whatever stood at the target before, so that
// `vemlox --out` takes it as it is.
TEST(ShardMerge, MergedDirectoryIsPrivateAndTheHarnessTakesIt) {
  struct Case {
    const char* out;
    int existing;  // bits of an empty directory there, -1 for none
  } cases[] = {{"m", -1}, {"m/", 0755}, {"sub/m", 0777}};
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File\na\n", "", {"a"});
    mkdir((dir / "sub").c_str(), 0755);
    std::string target = dir / c.out;
    if (c.existing >= 0) {
      mkdir(target.c_str(), 0700);
      chmod(target.c_str(), c.existing);
    }
    Outcome outcome = runShard(dir, {"merge", "--out", c.out, "s0"});
    ASSERT_EQ(outcome.exitCode, 0) << c.out << ": " << outcome.err;
    struct stat st = statOf(target);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.out;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.out;
    EXPECT_EQ(readFile(target + "/a.stdout"), "out of a\n") << c.out;
    Outcome harness = runProgram({VEMLOX_BIN, "--cpu", "1", "--out", target, "x.smt2", "--", "/bin/true"});
    EXPECT_EQ(harness.exitCode, 0) << c.out << ": " << harness.err;
  }
}

// A full disk in the middle of the captures: the half-built directory goes
// with all it holds, every shard stays as it was, and once there is room the
// same merge goes through.
TEST(ShardMerge, AFullDiskLeavesNothingBehindAndARerunSucceeds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  Tmpfs small(dir / "small", "512k");
  if (!small.mounted) SKIP_OR_FAIL_IN_CI("cannot mount a tmpfs: " << strerror(small.error));
  std::string big(1 << 20, 'b');
  makeShard(dir, "s0", "File\na\n", "", {"a"});
  makeShard(dir, "s1", "File\nz\n", "z\n", {"z"});
  writeFile(dir / "s1/z.stdout", big);  // copied after a's captures
  std::map<std::string, std::string> before = snapshot(dir.path);

  Outcome outcome = runShard(dir, {"merge", "--out", "small/m", "s0", "s1"});
  expectError(outcome, "No space left on device", "full disk");
  EXPECT_NE(outcome.err.find("z.stdout"), std::string::npos) << outcome.err;
  EXPECT_EQ(snapshot(dir.path), before);  // the tmpfs is empty again

  ASSERT_TRUE(small.resize("8m"));
  Outcome rerun = runShard(dir, {"merge", "--out", "small/m", "s0", "s1"});
  ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_EQ(readFile(dir / "small/m/stats"), "File\na\nz\n");
  EXPECT_EQ(readFile(dir / "small/m/timeouts"), "z\n");
  EXPECT_EQ(readFile(dir / "small/m/z.stdout"), big);
  EXPECT_EQ(readFile(dir / "small/m/a.stderr"), "err of a\n");
  EXPECT_FALSE(exists(dir / "s1/z.stdout"));
  EXPECT_EQ(hiddenNames(small.path), std::vector<std::string>());
}

// A capture is copied in blocks, never read whole: a 64 MiB capture across
// file systems costs a few MiB.
TEST(ShardMerge, CopiesALargeCaptureInBoundedMemory) {
  const size_t size = 64 << 20;
  auto content = [size] {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = "vemlox\n"[i % 7];
    return text;
  };
  TempDir dir;
  OtherFileSystem other(dir, "96m");
  if (!other.why.empty()) SKIP_OR_FAIL_IN_CI(other.why);
  makeShard(dir, "s0", "File\nhuge\n", "", {"huge"});
  writeFile(dir / "s0/huge.stdout", content());  // freed before the fork

  Measured merge = runMeasured({"merge", "--out", other.path + "/m", "s0"}, dir.path);
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  EXPECT_LT(merge.maxRssKiB, 32 * 1024);
  EXPECT_TRUE(readFile(other.path + "/m/huge.stdout") == content());
  EXPECT_FALSE(exists(dir / "s0/huge.stdout"));
}

// Every shard is held open, and locked, for the whole merge; a soft limit
// on descriptors far below the shard count must not stop it.
TEST(ShardMerge, HoldsAThousandShardsUnderALowSoftLimitOfDescriptors) {
  const size_t shards = 1000;
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < shards + 64)
    GTEST_SKIP() << "the hard limit on descriptors is " << limit.rlim_max;
  TempDir dir;
  std::vector<std::string> args = {"merge", "--interleave", "--out", "m"};
  std::string expected = "File\n";
  for (size_t i = 0; i < shards; ++i) {
    std::string name = "s" + std::to_string(i);
    makeShard(dir, name, "File\n" + name + "\n", "", {name});
    args.push_back(name);
    expected += name + "\n";
  }
  Measured merge = runMeasured(args, dir.path, 100);
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  EXPECT_EQ(readFile(dir / "m/stats"), expected);
  EXPECT_EQ(readFile(dir / "m/s999.stderr"), "err of s999\n");
  EXPECT_FALSE(exists(dir / "s999/s999.stderr"));
}

// Thousands of chunk directories come through --from, none on the command
// line, and the positions file puts their rows back into list order: chunk
// i holds inputs i and i + 2000, written in that order.
TEST(ShardMerge, TakesThousandsOfShardsFromAFileOrStandardInput) {
  const size_t shards = 2000;
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < shards + 64)
    GTEST_SKIP() << "the hard limit on descriptors is " << limit.rlim_max;
  TempDir dir;
  std::string dirs, positions, expected = "File\n";
  for (size_t i = 0; i < shards; ++i) {
    std::string name = "c" + std::to_string(i);
    std::string a = "in" + std::to_string(i);
    std::string b = "in" + std::to_string(i + shards);
    makeShard(dir, name, "File\n" + a + "\n" + b + "\n", b + "\n", {a});
    dirs += name + "\n";
    positions += std::to_string(i) + " " + std::to_string(i + shards) + "\n";
  }
  for (size_t i = 0; i < 2 * shards; ++i) expected += "in" + std::to_string(i) + "\n";
  writeFile(dir / "dirs", dirs);
  writeFile(dir / "positions", positions);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"--from", "dirs"}, ""},
      {{"--from", "-"}, dirs},
  };
  for (const Case& c : cases) {
    TempDir copy;
    ASSERT_EQ(system(("cp -a '" + dir.path + "/.' '" + copy.path + "'").c_str()), 0);
    std::vector<std::string> args = {"merge", "--out", "m", "--positions", "positions"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome outcome = runShard(copy, args, c.input);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(readFile(copy / "m/stats"), expected);
    EXPECT_EQ(readFile(copy / "m/in1999.stdout"), "out of in1999\n");
    std::string timeouts = readFile(copy / "m/timeouts");
    EXPECT_EQ(timeouts.rfind("in2000\nin2001\n", 0), 0u);
  }

  // A chunk whose rows do not match its positions stops the merge.
  writeFile(dir / "c7/stats", "File\nin7\n");
  expectError(runShard(dir, {"merge", "--out", "m", "--positions", "positions", "--from", "dirs"}),
              "shard 'c7' has 1 rows for the 2 inputs of chunk 7", "a chunk cut short");
  EXPECT_FALSE(exists(dir / "m"));
}
