// Batches that survive interruption, driven from outside: a harness killed
// outright at chosen moments (by the fake tool's "script" mode, from inside
// a run) and resumed must end with the results of a batch that ran through;
// what --resume refuses; the warning before a table is replaced; meta.json
// read back with Python's json module; the warnings about the command line;
// --version. Checked on disk, in /proc and by exit status.
#include "batch.h"
#include "skips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <ftw.h>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For the tests that go through readMeta or metaBytes, both of which start python3. It is a macro
// so that SKIP_OR_FAIL_IN_CI takes effect in the test body itself.
#define REQUIRE_PYTHON()                                                         \
  do {                                                                           \
    if (!haveProgram("python3")) SKIP_OR_FAIL_IN_CI("python3 is not installed"); \
  } while (0)

// The output of a shell command, without its last newline.
std::string shellOutput(const std::string& command) {
  // A command that fails is reported but its output is still returned, so the caller's own
  // comparison fails next to it and shows what came out.
  Outcome o = runProgram({"/bin/sh", "-c", command});
  EXPECT_EQ(o.exitCode, 0) << command << ": " << o.err;
  if (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
  return o.out;
}

// A table with the columns whose values differ from run to run (the times)
// replaced by '#', once they are checked to be times.
std::string maskedTable(const std::string& text) {
  // The columns to mask are found by their header names, so the function works for tables of any
  // --format. Two masked tables can then be compared as plain strings.
  std::vector<std::string> rows = lines(text);
  // Without a header there is nothing to mask; returning here also keeps text.back() below from
  // being called on an empty string.
  if (rows.empty()) return text;
  std::vector<std::string> header = fields(rows[0]);
  std::string out = rows[0] + "\n";
  for (size_t r = 1; r < rows.size(); r++) {
    std::vector<std::string> row = fields(rows[r]);
    for (size_t c = 0; c < row.size() && c < header.size(); c++) {
      if (header[c] != "Cpu" && header[c] != "Sys" && header[c] != "Wall") continue;
      // A time must have exactly three decimals, such as 0.012. A malformed one is reported here,
      // since after the masking it could no longer be told from a good one.
      EXPECT_TRUE(std::regex_match(row[c], std::regex("[0-9]+\\.[0-9]{3}"))) << header[c] << " in " << rows[r];
      row[c] = "#";
    }
    // The fields are joined without quoting them again. That is enough for comparing with another
    // masked table, but the result is not meant to be parsed.
    for (size_t c = 0; c < row.size(); c++) out += (c ? "," : "") + row[c];
    out += "\n";
  }
  // Every row got a line end above, which would hide a table whose last one is missing; the marker
  // makes such a table differ from a whole one.
  if (text.back() != '\n') out += "(no newline at the end)";
  return out;
}

// The processes whose argument vector holds `argument`, but this one.
std::vector<pid_t> processesWithArgument(const std::string& argument) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (struct dirent* entry = readdir(proc)) {
    // atoi gives 0 for names like "self" or "meminfo", so only process directories pass. The test
    // process itself is left out.
    pid_t pid = atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    // The arguments in cmdline are separated by NUL bytes. A process that has ended but is not yet
    // reaped has an empty cmdline and so does not count as left.
    std::string cmdline = readFile(std::string("/proc/") + entry->d_name + "/cmdline");
    for (size_t start = 0; start < cmdline.size();) {
      size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      // Compares a whole argument, not a part of one: a control directory whose path merely begins
      // with `argument` does not match.
      if (cmdline.compare(start, end - start, argument) == 0) {
        found.push_back(pid);
        break;
      }
      start = end + 1;
    }
  }
  closedir(proc);
  return found;
}

// Expects that no process of the batches run with `control` is left, and
// ends those that are.
void expectNoProcessLeft(const std::string& control) {
  // The control directory's path is an argument of both the harness and the tool it starts, and is
  // particular to one batch, so searching for it finds the processes of that batch and no others.
  // After the SIGKILLs the wait is bounded to 100 times 20 ms, 2 s in all.
  std::vector<pid_t> left = processesWithArgument(control);
  for (pid_t pid : left) {
    ADD_FAILURE() << "process " << pid
                  << " of the killed batch is still there: " << readFile("/proc/" + std::to_string(pid) + "/cmdline");
    kill(pid, SIGKILL);
  }
  // Gone before the test goes on (init reaps them).
  for (int attempt = 0; attempt < 100 && !processesWithArgument(control).empty(); attempt++) usleep(20000);
}

// The cgroup directories that the harness `pid` made ("vemlox.PID" and
// names that go on after the PID), under every cgroup file system mounted.
std::vector<std::string> cgroupsOf(pid_t pid) {
  // nftw takes a plain function pointer without a context argument, so the callback can capture
  // nothing and reaches the prefix and the result through these statics. `found` points at the
  // local `dirs` and is valid only while this call runs; two calls must not overlap.
  static std::string prefix;
  static std::vector<std::string>* found;
  std::vector<std::string> dirs;
  prefix = "vemlox." + std::to_string(pid);
  found = &dirs;
  std::istringstream mounts(readFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream words(line);
    std::vector<std::string> before;
    std::string word, type;
    while (words >> word && word != "-") before.push_back(word);
    words >> type;
    // In mountinfo the mount point is the fifth word, before[4]. A varying number of optional
    // fields follows it up to the "-", and the file system type is the word after that, which is
    // why the words are split at the "-" and not counted from the front.
    if (before.size() < 5 || (type != "cgroup" && type != "cgroup2")) continue;
    // FTW_PHYS keeps the walk from following symbolic links; the callback returns 0 so that the
    // walk goes on after a match.
    nftw(
        before[4].c_str(),
        [](const char* path, const struct stat*, int kind, struct FTW* at) {
          std::string name = path + at->base;
          // The character after the PID must not be a digit: for PID 12 "vemlox.12" and
          // "vemlox.12-x" match, "vemlox.123" belongs to another harness.
          if (kind == FTW_D && name.compare(0, prefix.size(), prefix) == 0 &&
              (name.size() == prefix.size() || !isdigit(static_cast<unsigned char>(name[prefix.size()]))))
            found->push_back(path);
          return 0;
        },
        16, FTW_PHYS);
  }
  // A path can turn up more than once when mounts overlap. Sorting also puts a parent before its
  // children, and removeCgroupsOf depends on that order.
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  return dirs;
}

// Removes what the killed harnesses `pids` left of their cgroups, once the
// processes in them are gone.
void removeCgroupsOf(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    std::vector<std::string> dirs = cgroupsOf(pid);
    // Goes backwards through the sorted paths so that children are removed before their parent,
    // which cannot be removed while it has any. EBUSY means that processes are still leaving, so
    // it is tried again for up to 2 s; another error ends the attempts for that directory.
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir)
      for (int attempt = 0; attempt < 100 && rmdir(dir->c_str()) != 0 && errno == EBUSY; attempt++) usleep(20000);
  }
}

// What a result directory holds (or a file at its path): name to content.
std::map<std::string, std::string> snapshot(const std::string& path) {
  // Taken before and after a command that must not change anything. Something other than a
  // directory gets one entry under the empty name, which no directory entry can have, so
  // "missing", "a file" and "an empty directory" give three different maps.
  std::map<std::string, std::string> files;
  struct stat st;
  // lstat, so that a symbolic link put in place of the directory is not mistaken for the directory
  // it points to.
  if (lstat(path.c_str(), &st) != 0) return {{"", "(nothing)"}};
  if (!S_ISDIR(st.st_mode)) return {{"", "(file) " + readFile(path)}};
  DIR* dir = opendir(path.c_str());
  // When opendir fails the loop does not run and the map stays empty.
  while (struct dirent* entry = dir ? readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") files[name] = readFile(path + "/" + name);
  }
  if (dir) closedir(dir);
  return files;
}

// ---------------------------------------------------------------------------
// Batches of scripted runs. Each input is a script for the fake tool's
// "script" mode; the control directory of a batch holds the tool's log of
// its runs and the plan of where it kills the harness.

struct Script {
  // The input's file name, relative to the campaign's directory; Campaign's constructor uses it
  // for the file and as the argument given to the harness.
  const char* name;
  // One step per line, counted from 0 by KillPoint. "b.smt2" of eightRuns has two, so there step 0
  // is before the record, 1 before the exit, and 2 would be after the last.
  const char* steps;
};

// Eight runs: records on stdout and stderr, exit codes other than 0, one
// run stopped by the CPU limit of 1 s, one run that does nothing.
const std::vector<Script> eightRuns = {
    {"a.smt2", "out VEMLOX_STAT result sat\nout VEMLOX_STAT conflicts 10\nsleep 20\n"},
    {"b.smt2", "err VEMLOX_STAT result unsat\nexit 1\n"},
    {"c.smt2", "sleep 30\nout plain text\nexit 3\n"},
    {"d.smt2", "out VEMLOX_STAT result unknown\nspin\n"},
    {"e.smt2", "out VEMLOX_STAT conflicts 5\nerr VEMLOX_STAT conflicts 6\nexit 10\n"},
    {"f.smt2", ""},
    {"g.smt2", "out VEMLOX_STAT result sat\nsleep 10\nexit 2\n"},
    {"h.smt2", "out VEMLOX_STAT result unsat\nout VEMLOX_STAT conflicts 99\n"},
};

// Three quick runs.
const std::vector<Script> threeRuns = {
    {"a.smt2", "out VEMLOX_STAT result sat\n"},
    {"b.smt2", "out VEMLOX_STAT result unsat\nexit 1\n"},
    {"c.smt2", "err VEMLOX_STAT result unknown\n"},
};

// The last two are the labels of VEMLOX_STAT records in the scripts. The three times in the middle
// are the columns that maskedTable hides.
const char* const columns = "File:Status:Limit:Cpu:Sys:Wall:result:conflicts";

// Where the fake tool kills the harness: before step `step` of the run of
// `label` (after its last step when `step` is their count).
struct KillPoint {
  // Must be one of the batch's inputs and be reached by the part of the batch being run, or the
  // plan does not fire and runKilled reports it.
  std::string label;
  int step;
};

// A batch that can be run, killed and resumed. The constructor writes the scripts, control() makes
// a directory for the tool's log and plan, commandLine() builds arguments that stay the same
// across starts, and run() or runKilled() starts the harness in `dir`. Since the harness works in
// `dir`, inputs are passed by bare name and the rows show just that name.
struct Campaign {
  TempDir dir;  // the inputs, the control and result directories; the harness's working directory
  // In batch order. indexOf and inputsFrom turn positions in this list into the number of rows
  // expected before a kill and the runs expected after it.
  std::vector<std::string> inputs;
  // Filled by runKilled and read by the destructor; a PID that is missing here leaves its cgroups
  // behind.
  std::vector<pid_t> killed;  // the harnesses killed outright

  explicit Campaign(const std::vector<Script>& scripts) {
    for (const Script& script : scripts) {
      writeFile(dir / script.name, script.steps);
      inputs.push_back(script.name);
    }
  }
  // A harness killed outright cannot remove its cgroups; the machine is
  // left as it was.
  ~Campaign() { removeCgroupsOf(killed); }

  // Takes a name per batch, because the log and the plan must not be shared between batches that
  // are compared. The path also marks the batch's processes for expectNoProcessLeft.
  std::string control(const std::string& name) {
    std::string path = dir / name;
    mkdir(path.c_str(), 0700);
    return path;
  }

  // vemlox --out OUT --cpu 1 --format COLUMNS EXTRA... INPUTS... -- fake_tool script CONTROL
  std::vector<std::string> commandLine(const std::string& out, const std::string& control,
                                       const std::vector<std::string>& extra = {}) const {
    // The CPU limit of 1 s is what ends a script's "spin" step. `extra` comes after these options
    // and before the inputs; what follows "--" is the tool and its arguments.
    std::vector<std::string> args = {"--out", out, "--cpu", "1", "--format", columns};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--", fakeToolPath, "script", control});
    return args;
  }

  // The harness with `args`, in the campaign's directory.
  Outcome run(const std::vector<std::string>& args, bool resume = false) const {
    // --resume goes in front of the arguments, which are otherwise passed on untouched. The test
    // of the parts in meta.json expects the recorded argv in exactly this order.
    std::vector<std::string> argv = {vemloxPath};
    if (resume) argv.push_back("--resume");
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, "", dir.path);
  }

  // Runs `args`, which the fake tool with `control` is to kill at `at`;
  // the killed harness's pid goes to `killed`.
  Outcome runKilled(const std::vector<std::string>& args, const std::string& control, const KillPoint& at,
                    bool resume) {
    // The plan is one line, "LABEL STEP". Once it has fired the file reads "killed PID" instead,
    // so a later start with the same control directory is not killed again until a new plan is
    // written.
    writeFile(control + "/plan", at.label + " " + std::to_string(at.step) + "\n");
    Outcome o = run(args, resume);
    // A death by signal is reported as 128 plus its number, here 128 + 9 = 137. These checks are
    // not fatal ones, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(o.exitCode, 128 + SIGKILL) << "the harness was to be killed at " << at.label << " " << at.step << ": "
                                         << o.err;
    std::string plan = readFile(control + "/plan");
    EXPECT_EQ(plan.compare(0, 7, "killed "), 0) << "the plan did not fire: " << plan;
    // The PID starts after the 7 characters of "killed ". It stays 0 when the plan did not fire,
    // and then nothing is recorded for the cleanup.
    pid_t pid = plan.compare(0, 7, "killed ") == 0 ? atoi(plan.c_str() + 7) : 0;
    if (pid > 0) killed.push_back(pid);
    return o;
  }

  // The index of an input is also the number of runs before it, and so the number of rows a table
  // holds when the batch is killed in that input's run. An unknown label is reported and counted
  // as 0 so that the caller can go on.
  size_t indexOf(const std::string& label) const {
    for (size_t i = 0; i < inputs.size(); i++)
      if (inputs[i] == label) return i;
    ADD_FAILURE() << "no input " << label;
    return 0;
  }
};

// strace's fault injection kills the harness at the given system call, as
// a kill -9 would at that moment.
#define REQUIRE_STRACE()                                                         \
  do {                                                                           \
    if (!haveProgram("strace")) SKIP_OR_FAIL_IN_CI("strace is not installed");   \
  } while (0)

// The shell looks the name up on PATH and prints where it found it; a name it cannot find fails
// the exit check in shellOutput.
std::string programPath(const std::string& name) { return shellOutput("command -v " + name); }

// The harness with `args` in `dir`, killed by SIGKILL on entering the
// `when`-th call of `calls` (a comma-separated list of system calls) that
// touches `path` ("" for any).
Outcome runKilledAtCall(const std::string& dir, const std::vector<std::string>& args, const std::string& calls,
                        int when, const std::string& path = "") {
  // LeakSanitizer cannot work under ptrace; in a sanitizer build it would
  // fail every traced program at its exit.
  const char* asan = getenv("ASAN_OPTIONS");
  // env changes the variable for the traced programs only. Options already set are kept in front
  // with a ":" between, and detect_leaks=0 comes last so that it wins over an earlier setting of
  // the same option.
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                       "detect_leaks=0",
                                   programPath("strace"), "-f", "-qq", "-o", "/dev/null"};
  // With a path given, strace looks only at calls that touch it, and `when` counts just those:
  // "write" with the table's path counts writes to the table and not those to the lists, the
  // captures or stderr.
  if (!path.empty()) argv.insert(argv.end(), {"-P", path});
  // The signal arrives on entering the call, so the call that is counted out does not take effect.
  // strace then ends itself by the signal that ended the traced program, which is why the callers
  // can expect 128 + SIGKILL from the whole command.
  argv.insert(argv.end(), {"-e", "trace=" + calls, "-e",
                           "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(when), vemloxPath});
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, "", dir);
}

// Expects the result directory `out` to hold what `reference` holds: the
// table equal in every column but the times, the lists and the captures
// equal.
void expectSameResults(const std::string& reference, const std::string& out, const std::vector<std::string>& labels) {
  // The masking also compares whether both tables end in a newline, so a torn last row does not
  // pass.
  EXPECT_EQ(maskedTable(readFile(out + "/stats")), maskedTable(readFile(reference + "/stats")));
  for (const char* list : {"timeouts", "memouts"}) {
    // Checked apart from the content, because a list is expected to be there even when the batch
    // put nothing in it.
    EXPECT_TRUE(exists(out + "/" + list)) << list;
    EXPECT_EQ(readFile(out + "/" + list), readFile(reference + "/" + list)) << list;
  }
  for (const std::string& label : labels)
    for (const char* capture : {".stdout", ".stderr"})
      EXPECT_EQ(readFile(out + "/" + label + capture), readFile(reference + "/" + label + capture)) << label << capture;
}

// The runs of the log of `control` from byte `from` on.
std::vector<std::string> runsLogged(const std::string& control, size_t from = 0) {
  // `from` is the size that the log had before a resume, so only the runs started since are
  // returned. The std::min keeps substr from throwing should the log be shorter than that.
  std::string log = readFile(control + "/log");
  return lines(log.substr(std::min(from, log.size())));
}

// The runs that a resume must start when the first `first` inputs already have their rows; empty
// when `first` is their count.
std::vector<std::string> inputsFrom(const std::vector<std::string>& inputs, size_t first) {
  return std::vector<std::string>(inputs.begin() + static_cast<long>(first), inputs.end());
}

// The method: one batch runs through and is the reference; for each case the same inputs are run
// with their own result and control directories, killed one or more times, resumed once more to
// the end, and compared with the reference.
TEST(Resume, AKilledBatchResumedEndsAsOneThatRanThrough) {
  Campaign campaign(eightRuns);
  std::string reference = campaign.dir / "reference";
  Outcome o = campaign.run(campaign.commandLine(reference, campaign.control("reference-control")));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // Makes sure that the reference really holds a timeout. Otherwise comparing the lists afterwards
  // would show nothing about timeouts.
  ASSERT_EQ(lines(readFile(reference + "/timeouts")), std::vector<std::string>{"d.smt2"});

  // One or more kills, each in the part of the batch before it.
  const std::vector<std::vector<KillPoint>> cases = {
      {{"a.smt2", 0}},  // before the first run wrote anything
      {{"a.smt2", 1}},  // between two records
      {{"a.smt2", 3}},  // after its output, before it exits
      {{"b.smt2", 0}},
      {{"b.smt2", 1}},
      {{"c.smt2", 0}},
      {{"c.smt2", 2}},
      {{"d.smt2", 0}},  // the run that the CPU limit stops
      {{"d.smt2", 1}},  // after its record, before it spins
      {{"e.smt2", 0}},  // the first run after a timeout
      {{"e.smt2", 2}},
      {{"f.smt2", 0}},
      {{"g.smt2", 0}},
      {{"g.smt2", 2}},
      {{"h.smt2", 0}},
      {{"h.smt2", 2}},                 // the last run
      {{"c.smt2", 0}, {"f.smt2", 0}},  // a resumed part killed too
      {{"b.smt2", 1}, {"e.smt2", 2}, {"h.smt2", 2}},
  };
  // Each case has its own directories, so neither rows nor log entries of one case can hide an
  // error in the next.
  for (size_t n = 0; n < cases.size(); n++) {
    std::string name = "case" + std::to_string(n);
    std::string what;
    for (const KillPoint& at : cases[n]) what += " " + at.label + " " + std::to_string(at.step);
    SCOPED_TRACE("killed at" + what);
    std::string out = campaign.dir / name, control = campaign.control(name + "-control");
    std::vector<std::string> args = campaign.commandLine(out, control);
    for (size_t k = 0; k < cases[n].size(); k++) {
      // The first start is a plain one, the later ones of a case are resumes. After a kill at
      // "c.smt2", index 2, the table must have 3 lines: the header and the rows of a and b.
      campaign.runKilled(args, control, cases[n][k], k > 0);
      // The run that was cut short has no row, every earlier one has.
      EXPECT_EQ(lines(readFile(out + "/stats")).size(), 1 + campaign.indexOf(cases[n][k].label));
    }
    // Both are taken after the last kill and before the final resume, so that what this resume
    // adds can be told from what was there.
    std::string kept = readFile(out + "/stats");
    size_t logged = readFile(control + "/log").size();

    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // A resume of a batch that was cut short is a normal thing to do and must not warn.
    EXPECT_EQ(o.err, "");
    expectSameResults(reference, out, campaign.inputs);
    // The rows of the earlier parts stay as they were; the runs without a
    // row are the ones that ran again.
    EXPECT_EQ(readFile(out + "/stats").compare(0, kept.size(), kept), 0);
    // For kills at c.smt2 and then f.smt2 the last resume must log f, g and h: the cut run starts
    // over from its beginning, and nothing before it runs again.
    EXPECT_EQ(runsLogged(control, logged), inputsFrom(campaign.inputs, campaign.indexOf(cases[n].back().label)));
    // The killed harness took its running tool along.
    expectNoProcessLeft(control);
  }
}

// The entry that is left over must be dropped before the run is repeated, or it would be in the
// list twice when the run hits its limit again.
TEST(Resume, DropsAListEntryWithoutItsRow) {
  // The harness appends a run's timeouts or memouts entry just before its
  // row; a batch cut between the two leaves the entry without the row.
  // Built by hand: the table cut back after a batch that ran through.
  const struct {
    const char* what;
    std::vector<Script> scripts;
    std::vector<std::string> options;
    // Rows that survive the cut, without the header. It is also the index of the script whose row
    // is taken away: with 2 the rows of scripts 0 and 1 stay and scripts[2] runs again.
    size_t rowsKept;
    const char* list;  // that holds the entry
  } cases[] = {
      {"the last run timed out", {{"a.smt2", "out VEMLOX_STAT result sat\n"}, {"s.smt2", "spin\n"}}, {}, 1, "timeouts"},
      {"an earlier timeout stays listed",
       {{"s1.smt2", "spin\n"}, {"a.smt2", "exit 1\n"}, {"s2.smt2", "out VEMLOX_STAT result unknown\nspin\n"}},
       {},
       2,
       "timeouts"},
      {"the last run ran out of memory",
       {{"a.smt2", "out VEMLOX_STAT result sat\n"}, {"m.smt2", "touch 64\nsleep 60000\n"}},
       {"--applyMem", "--mem", "20"},
       1,
       "memouts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Campaign campaign(c.scripts);
    std::string reference = campaign.dir / "reference", out = campaign.dir / "out";
    std::string control = campaign.control("control");
    std::vector<std::string> args = campaign.commandLine(out, control, c.options);
    Outcome o = campaign.run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // The finished batch is copied as the reference before its table is cut, so both come from the
    // same runs and differ only in what the resume does.
    ASSERT_EQ(runProgram({"/bin/cp", "-a", out, reference}).exitCode, 0);
    std::vector<std::string> listed = lines(readFile(reference + "/" + c.list));
    ASSERT_FALSE(listed.empty()) << c.list;
    // Checks that the case is what it claims to be: the last entry of the list belongs to the run
    // whose row is about to go.
    ASSERT_EQ(listed.back(), c.scripts[c.rowsKept].name) << c.list;
    std::vector<std::string> rows = lines(readFile(out + "/stats"));
    ASSERT_EQ(rows.size(), c.scripts.size() + 1);
    size_t keep = 0;
    // Adds up the header (r = 0) and the rows kept, with 1 for each line end. This works because
    // no label in these cases holds a line break, so a row is one line.
    for (size_t r = 0; r <= c.rowsKept; r++) keep += rows[r].size() + 1;
    ASSERT_EQ(truncate((out + "/stats").c_str(), static_cast<off_t>(keep)), 0);
    ASSERT_EQ(readFile(out + "/" + c.list), readFile(reference + "/" + c.list));  // the entry stays
    size_t logged = readFile(control + "/log").size();

    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    expectSameResults(reference, out, campaign.inputs);
    // In these cases the row cut away is the last one, so exactly one run is expected.
    EXPECT_EQ(runsLogged(control, logged), inputsFrom(campaign.inputs, c.rowsKept));
  }
}

// A record counts as written only with its line end. Each case kills a batch at e.smt2, when the
// rows of a to d are whole, and then adds by hand the fragment that an interrupted write would
// have left.
TEST(Resume, DropsATornLastRecordAndRunsItsInputAgain) {
  Campaign campaign(eightRuns);
  std::string reference = campaign.dir / "reference";
  Outcome o = campaign.run(campaign.commandLine(reference, campaign.control("reference-control")));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string rowOfE = lines(readFile(reference + "/stats")).at(5);  // e.smt2's
  const struct {
    const char* what;
    const char* file;
    // Text without a final newline, put at the end of `file`.
    std::string tail;
  } cases[] = {
      {"half a row", "stats", rowOfE.substr(0, rowOfE.size() / 2)},
      {"a whole row but its line end", "stats", rowOfE},
      {"half a timeouts entry", "timeouts", "e.sm"},
  };
  for (size_t n = 0; n < std::size(cases); n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.what);
    std::string name = "case" + std::to_string(n);
    std::string out = campaign.dir / name, control = campaign.control(name + "-control");
    std::vector<std::string> args = campaign.commandLine(out, control);
    campaign.runKilled(args, control, {"e.smt2", 0}, false);
    // Read before the tail is added. The comparison after the resume thus shows both that the
    // fragment is gone and that the whole rows before it were not touched.
    std::string kept = readFile(out + "/stats");
    writeFile(out + "/" + c.file, readFile(out + "/" + c.file) + c.tail);
    size_t logged = readFile(control + "/log").size();

    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    expectSameResults(reference, out, campaign.inputs);
    EXPECT_EQ(readFile(out + "/stats").compare(0, kept.size(), kept), 0);
    // 4 is the index of e.smt2. Even the row that lacks nothing but its line end is thrown away
    // and its input runs again; a torn list entry does not change which runs are repeated.
    EXPECT_EQ(runsLogged(control, logged), inputsFrom(campaign.inputs, 4));
  }
}

TEST(Resume, ARowCutInsideAQuotedFieldIsTornAtEveryOffset) {
  // The last run's label holds a line break, so its row is quoted and spans
  // two lines; a harness killed while writing it leaves any prefix of it.
  Campaign campaign({{"a.smt2", "out VEMLOX_STAT result sat\n"},
                     {"p\nq,\"r\".smt2", "out VEMLOX_STAT result unsat\nout VEMLOX_STAT conflicts 7\nexit 1\n"}});
  std::string reference = campaign.dir / "reference", out = campaign.dir / "out";
  std::string control = campaign.control("control");
  // No times among the columns: the table of a resumed batch is the same.
  auto args = [&](const std::string& dir) {
    // The arguments are built here instead of by commandLine, whose columns include the times;
    // without them the whole table can be compared byte by byte.
    std::vector<std::string> all = {"--out", dir, "--format", "File:Status:result:conflicts"};
    all.insert(all.end(), campaign.inputs.begin(), campaign.inputs.end());
    all.insert(all.end(), {"--", fakeToolPath, "script", control});
    return all;
  };
  Outcome o = campaign.run(args(reference));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string table = readFile(reference + "/stats");
  // Finds the opening quote of the second row, the one place where a quote is followed by "p" and
  // a line break.
  size_t start = table.find("\"p\n");
  ASSERT_NE(start, std::string::npos) << table;
  // From the opening quote alone up to everything but the final newline, so each non-empty
  // incomplete prefix of the row is tried once.
  for (size_t keep = start + 1; keep < table.size(); keep++) {
    SCOPED_TRACE("cut after " + std::to_string(keep - start) + " bytes of the row");
    // Each length starts from a fresh copy of the finished batch, because the resume before it
    // completed the table again.
    runProgram({"/bin/rm", "-rf", out});
    ASSERT_EQ(runProgram({"/bin/cp", "-a", reference, out}).exitCode, 0);
    ASSERT_EQ(truncate((out + "/stats").c_str(), static_cast<off_t>(keep)), 0);
    size_t logged = readFile(control + "/log").size();
    o = campaign.run(args(out), true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(readFile(out + "/stats"), table);
    // This is one run, not two: the log is split into lines and the label itself holds a line
    // break.
    EXPECT_EQ(runsLogged(control, logged), std::vector<std::string>({"p", "q,\"r\".smt2"}));
  }
}

// Here the list entry must be matched to its run by position, since the label cannot do it. The
// cases combine a first run that is or is not listed with a cut run that is or is not, so both
// dropping too much and keeping too much show up in memouts.
TEST(Resume, AListEntryWithoutItsRowGoesAlsoWhenLabelsRepeat) {
  REQUIRE_STRACE();
  // Inputs of one label in two folders: a list entry alone cannot tell which
  // of them it is for. The harness is killed on entering the write of a
  // run's row, after its list entry (if any) is written.
  const char* const memout = "touch 64\nsleep 60000\n";
  const char* const quick = "out VEMLOX_STAT result sat\n";
  const struct {
    const char* what;
    std::vector<Script> scripts;
    // Index of the run whose row is not written, and therefore also the number of rows that the
    // killed batch leaves.
    size_t killedAtRow;
  } cases[] = {
      {"the earlier run was not listed, the cut one was", {{"f1/p.smt2", quick}, {"f2/p.smt2", memout}}, 1},
      {"the earlier run was listed, the cut one not", {{"f1/p.smt2", memout}, {"f2/p.smt2", quick}}, 1},
      {"both listed", {{"f1/p.smt2", memout}, {"f2/p.smt2", memout}}, 1},
      {"another label between", {{"f1/p.smt2", quick}, {"q.smt2", memout}, {"f2/p.smt2", memout}}, 2},
      {"the first run", {{"f1/p.smt2", memout}, {"f2/p.smt2", quick}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir place;
    for (const char* folder : {"f1", "f2"}) mkdir((place / folder).c_str(), 0700);
    Campaign campaign({});
    for (const Script& script : c.scripts) {
      std::string path = campaign.dir / script.name;
      // Makes the input's folder. For "q.smt2" this is the campaign's own directory, which exists,
      // so the mkdir simply fails; the result is not looked at.
      mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
      writeFile(path, script.steps);
      campaign.inputs.push_back(script.name);
    }
    const std::vector<std::string> options = {"--applyMem", "--mem", "20"};
    std::string reference = campaign.dir / "reference", out = campaign.dir / "out";
    // The reference runs through with the same limits, so its memouts shows which labels belong in
    // the list and how often.
    Outcome o = campaign.run(campaign.commandLine(reference, campaign.control("reference-control"), options));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::string control = campaign.control("control");
    std::vector<std::string> args = campaign.commandLine(out, control, options);
    // Writes to the table: its header, then one row per run.
    o = runKilledAtCall(campaign.dir.path, args, "write", static_cast<int>(c.killedAtRow) + 2, out + "/stats");
    // The header is the first write and the row of run k is number k + 2. With killedAtRow 1 the
    // third write does not happen, which leaves the header and one row, the 2 lines expected next.
    ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
    ASSERT_EQ(lines(readFile(out + "/stats")).size(), 1 + c.killedAtRow);
    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // Compared as text, so the order counts and so does the number of times that a repeated label
    // is listed.
    EXPECT_EQ(readFile(out + "/memouts"), readFile(reference + "/memouts"));
    EXPECT_EQ(readFile(out + "/timeouts"), "");
    EXPECT_EQ(maskedTable(readFile(out + "/stats")), maskedTable(readFile(reference + "/stats")));
  }
}

// ---------------------------------------------------------------------------
// What --resume refuses, and what it takes as the same command line.

// A batch of `threeRuns` killed in its second run, and its command line
// with each of its parts at hand.
struct CutBatch : Campaign {
  // The base class is constructed first, so `dir` can be used here.
  std::string out = dir / "out";
  std::string controlDir;
  // Kept strictly as name and value in turn, because optionsWith walks it in steps of two. A flag
  // without a value must not be added here; tests that need one add it to a copy.
  std::vector<std::string> options = {"--cpu",     "1", "--mem", "100", "--format", "File:Status:result",
                                      "--labPref", "p_"};
  // Declared after controlDir on purpose: members are initialized in the order of declaration, and
  // the initializer of `tool` reads controlDir.
  std::vector<std::string> tool;

  CutBatch() : Campaign(threeRuns), controlDir(control("control")), tool({fakeToolPath, "script", controlDir}) {
    // Killed before the first step of b.smt2, so a.smt2 has its row and a resume has b and c left
    // to run.
    runKilled(args(out, options, inputs, tool), controlDir, {"b.smt2", 0}, false);
  }

  // Static and given all its parts, so that a test can change one of them and leave the others as
  // the killed batch had them.
  static std::vector<std::string> args(const std::string& out, const std::vector<std::string>& options,
                                       const std::vector<std::string>& inputs, const std::vector<std::string>& tool) {
    std::vector<std::string> all = {"--out", out};
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), inputs.begin(), inputs.end());
    all.push_back("--");
    all.insert(all.end(), tool.begin(), tool.end());
    return all;
  }

  // The options with `name`'s value replaced by `value` (removed when
  // null), or with `name` and `value` added when it is not there.
  std::vector<std::string> optionsWith(const std::string& name, const char* value) const {
    std::vector<std::string> out;
    bool found = false;
    for (size_t i = 0; i < options.size(); i += 2) {
      if (options[i] != name) {
        out.insert(out.end(), {options[i], options[i + 1]});
      } else {
        found = true;
        // A null value leaves out the pair, which gives the command line without that option.
        if (value) out.insert(out.end(), {name, value});
      }
    }
    if (!found) {
      // The name was not among the options, so it is put at the end. An empty value adds a bare
      // flag: optionsWith("--applyMem", "") gives "--applyMem" and nothing after it.
      out.push_back(name);
      if (value && *value) out.push_back(value);
    }
    return out;
  }
};

// The checks list of a batch that checks answers: the harness writes a
// run's record just before its row, so a batch killed on entering the
// write of a row leaves a record without its row, which the resume drops
// before it runs that input again, as it drops a torn record. A list with
// fewer records than the table has rows is refused.
TEST(Resume, KeepsOneChecksRecordPerRow) {
  REQUIRE_STRACE();
  const std::vector<Script> scripts = {
      {"a.smt2", "out sat\n"}, {"b.smt2", "out unsat\nexit 1\n"}, {"c.smt2", "out unknown\n"}, {"d.smt2", "exit 10\n"}};
  Campaign campaign(scripts);
  std::string checker = campaign.dir / "checker";
  writeFile(checker, "#!/bin/sh\ncase $1 in b.smt2) exit 1;; esac\n");
  chmod(checker.c_str(), 0755);
  const std::vector<std::string> options = {"--check", checker};
  std::string reference = campaign.dir / "reference";
  Outcome o = campaign.run(campaign.commandLine(reference, campaign.control("reference-control"), options));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(readFile(reference + "/checks"), "a.smt2,ok\nb.smt2,failed\nc.smt2,\nd.smt2,ok\n");
  const struct {
    const char* what;
    int killedAtRow;
    std::string tail;  // added to the checks list after the kill
  } cases[] = {
      {"the first row", 0, ""},
      {"a later row", 2, ""},
      {"a later row, and a torn record", 2, "c.smt2,unch"},
  };
  for (size_t n = 0; n < std::size(cases); n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.what);
    std::string out = campaign.dir / ("out" + std::to_string(n));
    std::vector<std::string> args = campaign.commandLine(out, campaign.control("control" + std::to_string(n)), options);
    o = runKilledAtCall(campaign.dir.path, args, "write", c.killedAtRow + 2, out + "/stats");
    ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
    ASSERT_EQ(lines(readFile(out + "/checks")).size(), static_cast<size_t>(c.killedAtRow) + 1);
    writeFile(out + "/checks", readFile(out + "/checks") + c.tail);
    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(readFile(out + "/checks"), readFile(reference + "/checks"));
    EXPECT_EQ(maskedTable(readFile(out + "/stats")), maskedTable(readFile(reference + "/stats")));
  }

  std::string out = campaign.dir / "short";
  std::vector<std::string> args = campaign.commandLine(out, campaign.control("short-control"), options);
  o = runKilledAtCall(campaign.dir.path, args, "write", 4, out + "/stats");
  ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
  writeFile(out + "/checks", "a.smt2,ok\n");
  std::map<std::string, std::string> before = snapshot(out);
  o = campaign.run(args, true);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "vemlox: cannot resume '" + out + "': its checks list holds 1 record for the 2 rows of its table\n");
  EXPECT_EQ(snapshot(out), before);
}

TEST(Resume, RefusesACommandLineThatDiffersFromTheEarlierBatchs) {
  CutBatch batch;
  writeFile(batch.dir / "d.smt2", "");
  writeFile(batch.dir / "tool", "");  // an input named as a field of meta.json
  const struct {
    const char* what;
    std::vector<std::string> options, inputs, tool;
    const char* named;  // in the message
  } cases[] = {
      {"inputs in another order", batch.options, {"b.smt2", "a.smt2", "c.smt2"}, batch.tool, "input"},
      {"an input fewer", batch.options, {"a.smt2", "b.smt2"}, batch.tool, "input"},
      {"an input more", batch.options, {"a.smt2", "b.smt2", "c.smt2", "d.smt2"}, batch.tool, "input"},
      {"an input more, named tool", batch.options, {"a.smt2", "b.smt2", "c.smt2", "tool"}, batch.tool, "input"},
      {"another tool argument", batch.options, batch.inputs, {fakeToolPath, "script", batch.controlDir, "x"}, "tool"},
      {"another tool", batch.options, batch.inputs, {fakeToolPath, "cat"}, "tool"},
      {"another --cpu", batch.optionsWith("--cpu", "2"), batch.inputs, batch.tool, "--cpu"},
      {"no --cpu", batch.optionsWith("--cpu", nullptr), batch.inputs, batch.tool, "--cpu"},
      {"another --mem", batch.optionsWith("--mem", "200"), batch.inputs, batch.tool, "--mem"},
      {"a --wall", batch.optionsWith("--wall", "5"), batch.inputs, batch.tool, "--wall"},
      {"another --format", batch.optionsWith("--format", "File:Status"), batch.inputs, batch.tool, "--format"},
      {"a --format with a label named labPref", batch.optionsWith("--format", "File:Status:labPref"), batch.inputs,
       batch.tool, "--format"},
      {"another --labPref", batch.optionsWith("--labPref", "q_"), batch.inputs, batch.tool, "--labPref"},
      {"no --labPref", batch.optionsWith("--labPref", nullptr), batch.inputs, batch.tool, "--labPref"},
      {"an --applyMem", batch.optionsWith("--applyMem", ""), batch.inputs, batch.tool, "--applyMem"},
      {"a --check", batch.optionsWith("--check", "/bin/true"), batch.inputs, batch.tool, "--check"},
  };
  std::map<std::string, std::string> before = snapshot(batch.out);
  std::string log = readFile(batch.controlDir + "/log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = batch.run(CutBatch::args(batch.out, c.options, c.inputs, c.tool), true);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), 1u) << o.err;
    EXPECT_EQ(err[0].compare(0, 8, "vemlox: "), 0) << o.err;
    EXPECT_EQ(err[0].find("warning"), std::string::npos) << o.err;
    EXPECT_NE(err[0].find(c.named), std::string::npos) << "the message names " << c.named << ": " << o.err;
    EXPECT_EQ(snapshot(batch.out), before);
    EXPECT_EQ(readFile(batch.controlDir + "/log"), log) << "a run was started";
  }
}

TEST(Resume, TakesTheSameSettingsSpelledDifferently) {
  CutBatch batch;
  std::string reference = batch.dir / "reference";
  Outcome o = batch.run(CutBatch::args(reference, batch.options, batch.inputs, batch.tool));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string saved = batch.dir / "saved";
  ASSERT_EQ(runProgram({"/bin/cp", "-a", batch.out, saved}).exitCode, 0);
  std::vector<std::string> reordered = {"--labPref", "p_",  "--format", "File:Status:result",
                                        "--mem",     "100", "--cpu",    "1"};
  std::vector<std::string> split = {"--cpu",       "1",        "--mem",  "100",       "--format",
                                    "File:Status", "--format", "result", "--labPref", "p_"};
  std::vector<std::string> verbose = batch.options;
  verbose.push_back("--verbose");
  const struct {
    const char* what;
    std::string out;
    std::vector<std::string> options;
    bool olderMeta = false;
  } cases[] = {
      {"--out with a trailing slash", batch.out + "/", batch.options},
      {"--out relative to the working directory", "./out", batch.options},
      {"--verbose", batch.out, verbose},
      {"the options in another order", batch.out, reordered},
      {"--format in two pieces", batch.out, split},
      {"--cpu with a leading zero", batch.out, batch.optionsWith("--cpu", "01")},
      {"a meta.json of a vemlox that kept no check", batch.out, batch.options, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(runProgram({"/bin/rm", "-rf", batch.out}).exitCode, 0);
    ASSERT_EQ(runProgram({"/bin/cp", "-a", saved, batch.out}).exitCode, 0);
    if (c.olderMeta) {
      std::string meta = readFile(batch.out + "/meta.json");
      size_t at = meta.find("  \"check\": null,\n");
      ASSERT_NE(at, std::string::npos) << meta;
      writeFile(batch.out + "/meta.json", meta.erase(at, 17));
    }
    size_t logged = readFile(batch.controlDir + "/log").size();
    o = batch.run(CutBatch::args(c.out, c.options, batch.inputs, batch.tool), true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    expectSameResults(reference, batch.out, batch.inputs);
    EXPECT_EQ(runsLogged(batch.controlDir, logged), (std::vector<std::string>{"b.smt2", "c.smt2"}));
  }
}

TEST(Resume, RefusesADirectoryWithoutTheMetadataOfAnEarlierBatch) {
  const struct {
    const char* what;
    void (*make)(const std::string& out);
  } cases[] = {
      {"no directory", [](const std::string&) {}},
      {"a table and lists without meta.json",
       [](const std::string& out) {
         mkdir(out.c_str(), 0700);
         writeFile(out + "/stats", "File,Status,result\na.smt2,0,sat\n");
         writeFile(out + "/timeouts", "");
       }},
      {"this command line's header and a row without meta.json",
       [](const std::string& out) {
         mkdir(out.c_str(), 0700);
         writeFile(out + "/stats", "File,Status,Limit,Cpu,Sys,Wall,result,conflicts\na.smt2,0,,0.1,0,0.1,sat,\n");
       }},
      {"a meta.json of something else",
       [](const std::string& out) {
         mkdir(out.c_str(), 0700);
         writeFile(out + "/stats", "File,Status,result\na.smt2,0,sat\n");
         writeFile(out + "/meta.json", "{\"name\": \"other\"}\n");
       }},
      {"a regular file", [](const std::string& out) { writeFile(out, "notes\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Campaign campaign(threeRuns);
    std::string out = campaign.dir / "out", control = campaign.control("control");
    c.make(out);
    std::map<std::string, std::string> before = snapshot(out);
    Outcome o = campaign.run(campaign.commandLine(out, control), true);
    EXPECT_EQ(o.exitCode, 1);
    std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), 1u) << o.err;
    EXPECT_EQ(err[0].compare(0, 8, "vemlox: "), 0) << o.err;
    EXPECT_NE(err[0].find(out), std::string::npos) << o.err;
    // Rows without meta.json: the refusal says how to go on.
    if (c.make == cases[2].make) {
      EXPECT_NE(err[0].find("(meta.json) for the 1 row of its table; without --resume the batch starts anew"),
                std::string::npos)
          << o.err;
    }
    EXPECT_EQ(snapshot(out), before);
    EXPECT_FALSE(exists(control + "/log")) << "a run was started";
  }
}

TEST(Resume, OfAFinishedBatchSaysSoAndRunsNothing) {
  Campaign campaign(threeRuns);
  std::string out = campaign.dir / "out", control = campaign.control("control");
  Outcome o = campaign.run(campaign.commandLine(out, control));
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::map<std::string, std::string> before = snapshot(out);
  std::string log = readFile(control + "/log");
  o = campaign.run(campaign.commandLine(out, control), true);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // Both streams are joined because the test does not settle which one carries the message, only
  // that it is a single line.
  std::vector<std::string> said = lines(o.out + o.err);
  ASSERT_EQ(said.size(), 1u) << o.out << o.err;
  EXPECT_TRUE(std::regex_search(said[0], std::regex("nothing (is )?left to run"))) << said[0];
  std::map<std::string, std::string> after = snapshot(out);
  // meta.json is left out of the comparison, so the resume is free to update it; the table, the
  // lists and the captures must stay as they were.
  before.erase("meta.json");
  after.erase("meta.json");
  EXPECT_EQ(after, before);
  EXPECT_EQ(readFile(control + "/log"), log) << "a run was started";
}

// ---------------------------------------------------------------------------
// Without --resume, a table of an earlier batch is replaced, with a word.

TEST(ResultDirectory, WarnsBeforeReplacingTheRowsOfAnEarlierBatch) {
  const struct {
    const char* what;
    std::vector<std::string> earlierInputs;  // none run when empty and `earlier` is false
    // Tells a directory that no batch has used from one with a batch of no inputs: the second has
    // a table, but no row that could be lost.
    bool earlier;
    // The number that the warning must give; 0 means that no warning may appear.
    size_t rows;
  } cases[] = {
      {"a fresh directory", {}, false, 0},
      {"a table with only its header", {}, true, 0},
      {"a table with one row", {"a.smt2"}, true, 1},
      {"a table with three rows", {"a.smt2", "b.smt2", "c.smt2"}, true, 3},
      {"rows holding line breaks", {"x\ny.smt2", "a.smt2"}, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Batch b;
    std::vector<std::string> inputs;
    for (const std::string& name : c.earlierInputs) inputs.push_back(b.input(name, ""));
    if (c.earlier) {
      Outcome o = b.run({"--format", "File:Status"}, inputs, {fakeToolPath, "exit", "0"});
      ASSERT_EQ(o.exitCode, 0) << o.err;
      ASSERT_EQ(o.err, "");
    }
    // The second batch ends its run with exit code 3 while the earlier one used 0, so the table
    // shows which of them wrote it. The status column holds the wait status, 3 * 256 = 768.
    Outcome o = b.run({"--format", "File:Status"}, {b.input("new.smt2", "")}, {fakeToolPath, "exit", "3"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(b.stats(), "File,Status\nnew.smt2,768\n");
    std::vector<std::string> err = lines(o.err);
    if (c.rows == 0) {
      EXPECT_EQ(o.err, "");
      continue;
    }
    ASSERT_EQ(err.size(), 1u) << o.err;
    EXPECT_EQ(err[0].compare(0, 17, "vemlox: warning: "), 0) << o.err;
    // No digit may stand before the number, so "13 rows" does not pass for 3, and the "s" is
    // optional for a single row. The case with line breaks expects 2 although its rows take 3
    // lines: records are counted, not lines.
    EXPECT_TRUE(std::regex_search(err[0], std::regex("(^|[^0-9])" + std::to_string(c.rows) + " rows?\\b"))) << o.err;
    EXPECT_NE(err[0].find("--resume"), std::string::npos) << o.err;
  }
}

// ---------------------------------------------------------------------------
// meta.json, read with Python's json module: every value flattened to a
// path ("/host/name", "/parts/0/ending") and its JSON text; a list's length
// at "/#" after its path. Duplicate keys make it unreadable.

std::map<std::string, std::string> readMeta(const std::string& path) {
  // Each value becomes one line of "path=JSON text". json.dumps escapes line breaks, so a value
  // cannot spill into a second line. An object also prints its keys at "/{}". The hook rejects
  // duplicate keys, which json.load would otherwise take silently, keeping the last.
  const char* script =
      "import json, sys\n"
      "def unique(pairs):\n"
      "    keys = [key for key, _ in pairs]\n"
      "    if len(keys) != len(set(keys)):\n"
      "        raise ValueError('duplicate keys')\n"
      "    return dict(pairs)\n"
      "def walk(path, value):\n"
      "    if isinstance(value, dict):\n"
      "        print(path + '/{}=' + ','.join(value))\n"
      "        for key, item in value.items():\n"
      "            walk(path + '/' + key, item)\n"
      "    elif isinstance(value, list):\n"
      "        print(path + '/#=' + str(len(value)))\n"
      "        for index, item in enumerate(value):\n"
      "            walk(path + '/' + str(index), item)\n"
      "    else:\n"
      "        print(path + '=' + json.dumps(value))\n"
      "with open(sys.argv[1], encoding='utf-8') as f:\n"
      "    document = json.load(f, object_pairs_hook=unique)\n"
      "if not isinstance(document, dict):\n"
      "    raise ValueError('not an object')\n"
      "walk('', document)\n";
  // The script is passed as $0 and the path as $1, so the shell parses neither and their quotes
  // and line breaks need no escaping.
  Outcome o = runProgram({"/bin/sh", "-c", "exec python3 -c \"$0\" \"$1\"", script, path});
  EXPECT_EQ(o.exitCode, 0) << path << ": " << o.err << "\n" << readFile(path);
  std::map<std::string, std::string> values;
  for (const std::string& line : lines(o.out)) {
    // Split at the first "=", since a value may hold more of them. The value stays JSON text:
    // strings keep their quotes and a missing time reads null, which is how the tests write what
    // they expect.
    size_t equals = line.find('=');
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// A string as JSON text, as Python writes it.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string unquoted(const std::string& text) {
  // Takes off the quotes but does not undo escapes, which is enough for times and fixed words.
  // Text without quotes, such as null, comes back unchanged.
  return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

// Expects the list at `path` to hold `words`.
void expectList(const std::map<std::string, std::string>& meta, const std::string& path,
                const std::vector<std::string>& words) {
  // A missing key gives "(missing)" and so a failed comparison with a readable message, where
  // map::at would throw.
  auto at = [&](const std::string& key) { return meta.count(key) ? meta.at(key) : "(missing)"; };
  // The length is compared as well, so additional entries at the end of the list do not go
  // unnoticed.
  EXPECT_EQ(at(path + "/#"), std::to_string(words.size())) << path;
  for (size_t i = 0; i < words.size(); i++) EXPECT_EQ(at(path + "/" + std::to_string(i)), json(words[i])) << path;
}

// Includes the quotes, since it is matched against the JSON text as readMeta returns it; a null
// therefore does not match.
const std::regex utcTime("\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\"");

// The same form that meta.json uses. All fields have a fixed width and run from the year down to
// the second, so comparing two such strings compares the times.
std::string utcNow() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string versionPrinted() {
  Outcome o = runVemlox({"--version"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(std::regex_match(o.out, std::regex("vemlox [0-9A-Za-z.+~-]+\n"))) << o.out;
  // Drops "vemlox " (7 characters) and the final newline: from "vemlox 1.2.3\n", 13 characters,
  // the 5 from position 7 on are left, "1.2.3". Output too short for that gives the empty string.
  return o.out.size() > 8 ? o.out.substr(7, o.out.size() - 8) : "";
}

// The "enforcement" list at `path` as a set; a word twice fails.
std::set<std::string> enforcement(const std::map<std::string, std::string>& meta, const std::string& path) {
  std::set<std::string> ways;
  if (!meta.count(path + "/#")) {
    ADD_FAILURE() << "no list at " << path;
    return ways;
  }
  // The entries are read by index up to the length at "/#"; without that length there is no list,
  // which was reported above.
  int count = std::stoi(meta.at(path + "/#"));
  for (int i = 0; i < count; i++) {
    std::string way = meta.at(path + "/" + std::to_string(i));
    EXPECT_TRUE(way == "\"rlimit\"" || way == "\"cgroup\"" || way == "\"sampling\"" || way == "\"timer\"") << way;
    // insert reports through `second` whether the word was new. A plain set would hide a word that
    // is listed twice.
    EXPECT_TRUE(ways.insert(unquoted(way)).second) << path << " holds " << way << " twice";
  }
  return ways;
}

using Ways = std::set<std::string>;

TEST(Meta, DescribesTheBatchTheMachineAndTheCommandLine) {
  REQUIRE_PYTHON();
  // A zone far from UTC, so that local time cannot pass for UTC.
  setenv("TZ", "XYZ-5", 1);
  std::string version = versionPrinted();
  const struct {
    const char* what;
    std::vector<std::string> options;
    // What meta.json must hold, as JSON text: a limit switched off with -1, or not given, is null
    // and not a number.
    const char *cpu, *mem, *wall, *applyMem;
    // The columns of all --format options in order, split at the colons. ":result" begins with a
    // colon and so adds an empty column before "result".
    std::vector<std::string> format;
    const char* labPref;
    // Whether an enforcement is expected at all. A memory limit can have a value and still not be
    // in force: it takes --applyMem as well.
    bool cpuInForce, wallInForce, memInForce;
  } cases[] = {
      {"defaults", {}, "60", "512", "null", "false", {}, "", true, false, false},
      {"limits, labels and a prefix",
       {"--cpu", "5", "--mem", "100", "--format", "File:Status", "--format", ":result", "--labPref", "p_"},
       "5",
       "100",
       "null",
       "false",
       {"File", "Status", "", "result"},
       "p_",
       true,
       false,
       false},
      {"no CPU limit, a wall-clock and a memory limit",
       {"--cpu", "-1", "--wall", "7", "--applyMem", "--mem", "300", "--verbose"},
       "null",
       "300",
       "7",
       "true",
       {},
       "",
       false,
       true,
       true},
  };
  std::istringstream cpuinfo(readFile("/proc/cpuinfo"));
  // Not every architecture's /proc/cpuinfo has a "model name" line; where it has none, an empty
  // cpuModel is accepted below.
  bool haveModel = false;
  for (std::string line; std::getline(cpuinfo, line);) haveModel |= line.compare(0, 10, "model name") == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Campaign campaign(threeRuns);
    std::string out = campaign.dir / "out", control = campaign.control("control");
    std::vector<std::string> args = {"--out", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), campaign.inputs.begin(), campaign.inputs.end());
    std::vector<std::string> tool = {fakeToolPath, "script", control};
    args.push_back("--");
    args.insert(args.end(), tool.begin(), tool.end());
    // Taken right before and after the batch, so the recorded start and end must lie between the
    // two. Times are whole seconds and may be equal, hence LE in the checks.
    std::string before = utcNow();
    Outcome o = campaign.run(args);
    std::string after = utcNow();
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::map<std::string, std::string> meta = readMeta(out + "/meta.json");
    auto at = [&](const std::string& key) { return meta.count(key) ? meta.at(key) : "(missing)"; };

    EXPECT_EQ(at("/vemlox"), json(version));
    std::vector<std::string> argv = {vemloxPath};
    argv.insert(argv.end(), args.begin(), args.end());
    expectList(meta, "/argv", argv);
    char cwd[PATH_MAX];
    // The temporary directory may be reached through a symbolic link, while the harness is
    // expected to record the resolved path.
    ASSERT_TRUE(realpath(campaign.dir.path.c_str(), cwd));
    EXPECT_EQ(at("/cwd"), json(cwd));
    expectList(meta, "/inputs", campaign.inputs);
    expectList(meta, "/tool", tool);
    EXPECT_EQ(at("/cpuLimit"), c.cpu);
    EXPECT_EQ(at("/memLimit"), c.mem);
    EXPECT_EQ(at("/wallLimit"), c.wall);
    EXPECT_EQ(at("/applyMem"), c.applyMem);
    expectList(meta, "/format", c.format);
    EXPECT_EQ(at("/labPref"), json(c.labPref));
    // The limits stand in meta.json twice, as plain fields and here along with how they are
    // enforced; both must agree with the command line.
    EXPECT_EQ(at("/limits/cpu/seconds"), c.cpu);
    EXPECT_EQ(at("/limits/wall/seconds"), c.wall);
    EXPECT_EQ(at("/limits/memory/megabytes"), c.mem);
    EXPECT_EQ(at("/limits/memory/applied"), c.applyMem);
    // The CPU limit is RLIMIT_CPU and, over a run's tree, a cgroup or
    // sampling; the wall-clock limit a timer; the memory limit a cgroup or
    // sampling. None without the limit.
    Ways cpu = enforcement(meta, "/limits/cpu/enforcement");
    if (c.cpuInForce) {
      EXPECT_TRUE(cpu == (Ways{"rlimit", "cgroup"}) || cpu == (Ways{"rlimit", "sampling"}))
          << at("/limits/cpu/enforcement/#");
    } else {
      EXPECT_EQ(cpu, Ways{});
    }
    EXPECT_EQ(enforcement(meta, "/limits/wall/enforcement"), c.wallInForce ? Ways{"timer"} : Ways{});
    Ways memory = enforcement(meta, "/limits/memory/enforcement");
    if (c.memInForce) {
      EXPECT_TRUE(memory == Ways{"cgroup"} || memory == Ways{"sampling"}) << at("/limits/memory/enforcement/#");
    } else {
      EXPECT_EQ(memory, Ways{});
    }

    EXPECT_EQ(at("/host/name"), json(shellOutput("uname -n")));
    EXPECT_EQ(at("/host/kernel"), json(shellOutput("uname -r")));
    std::string logical = at("/host/logicalCores");
    // The number of processors configured and the number online can differ, and either is
    // accepted.
    EXPECT_TRUE(logical == shellOutput("nproc --all") || logical == std::to_string(sysconf(_SC_NPROCESSORS_ONLN)))
        << logical;
    // These two are fatal because std::stol below would throw on text that is not a number.
    ASSERT_TRUE(std::regex_match(at("/host/physicalCores"), std::regex("[0-9]+"))) << at("/host/physicalCores");
    ASSERT_TRUE(std::regex_match(logical, std::regex("[0-9]+"))) << logical;
    EXPECT_GE(std::stol(at("/host/physicalCores")), 1);
    EXPECT_LE(std::stol(at("/host/physicalCores")), std::stol(logical));
    ASSERT_TRUE(std::regex_match(at("/host/memoryBytes"), std::regex("[0-9]+"))) << at("/host/memoryBytes");
    EXPECT_GT(std::stoull(at("/host/memoryBytes")), 0u);
    EXPECT_TRUE(std::regex_match(at("/host/cpuModel"), std::regex("\".*\""))) << at("/host/cpuModel");
    if (haveModel) {
      EXPECT_NE(at("/host/cpuModel"), "\"\"");
    }

    for (const char* key : {"/started", "/ended", "/parts/0/started", "/parts/0/ended"})
      EXPECT_TRUE(std::regex_match(at(key), utcTime)) << key << " " << at(key);
    // The recorded times carry JSON quotes and utcNow's do not, so the quotes come off before the
    // strings are compared.
    EXPECT_LE(before, unquoted(at("/started")));
    EXPECT_LE(unquoted(at("/started")), unquoted(at("/ended")));
    EXPECT_LE(unquoted(at("/ended")), after);
    // The same figures appear for the batch and for its one part: all three runs, from run 0 on.
    EXPECT_EQ(at("/runsDone"), "3");
    EXPECT_EQ(at("/ending"), "\"normal\"");
    EXPECT_EQ(at("/parts/#"), "1");
    EXPECT_EQ(at("/parts/0/firstRun"), "0");
    EXPECT_EQ(at("/parts/0/runsDone"), "3");
    EXPECT_EQ(at("/parts/0/ending"), "\"normal\"");
  }
}

// What ran: the tool's and the checker's files as their paths resolve
// (through links, relative to the working directory) with their SHA-256,
// the checker and the second solver that vemlox-check is given.
TEST(Meta, NamesTheExecutablesThatRanAndTheirDigests) {
  REQUIRE_PYTHON();
  const struct {
    const char* what;
    bool check;
    const char* solver;  // VEMLOX_CHECK_SOLVER, null for none
  } cases[] = {
      {"without --check", false, nullptr},
      {"with --check", true, nullptr},
      {"with --check and a second solver", true, "/usr/bin/z3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Campaign campaign(threeRuns);
    std::string out = campaign.dir / "out", control = campaign.control("control");
    mkdir((campaign.dir / "bin").c_str(), 0700);
    writeFile(campaign.dir / "bin/checker", "#!/bin/sh\nexit 0\n");
    chmod((campaign.dir / "bin/checker").c_str(), 0755);
    ASSERT_EQ(symlink(fakeToolPath, (campaign.dir / "bin/tool").c_str()), 0);
    std::vector<std::string> args = {"--out", out};
    if (c.check) args.insert(args.end(), {"--check", "bin/checker"});
    args.insert(args.end(), campaign.inputs.begin(), campaign.inputs.end());
    args.insert(args.end(), {"--", "bin/tool", "script", control});
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.push_back(c.solver ? std::string("VEMLOX_CHECK_SOLVER=") + c.solver : "-u");
    if (!c.solver) argv.push_back("VEMLOX_CHECK_SOLVER");
    argv.push_back(vemloxPath);
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome o = runProgram(argv, "", campaign.dir.path);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::map<std::string, std::string> meta = readMeta(out + "/meta.json");
    auto at = [&](const std::string& key) { return meta.count(key) ? meta.at(key) : "(missing)"; };
    char tool[PATH_MAX], checker[PATH_MAX];
    ASSERT_TRUE(realpath(fakeToolPath, tool));
    ASSERT_TRUE(realpath((campaign.dir / "bin/checker").c_str(), checker));
    EXPECT_EQ(at("/executables/tool/path"), json(tool));
    EXPECT_EQ(at("/executables/tool/sha256"), json(shellOutput(std::string("sha256sum < ") + tool + " | cut -c1-64")));
    EXPECT_EQ(at("/check"), c.check ? json("bin/checker") : "null");
    EXPECT_EQ(at("/checkSolver"), c.solver ? json(c.solver) : "null");
    if (c.check) {
      EXPECT_EQ(at("/executables/{}"), "tool,checker");
      EXPECT_EQ(at("/executables/checker/path"), json(checker));
      EXPECT_EQ(at("/executables/checker/sha256"),
                json(shellOutput(std::string("sha256sum < ") + checker + " | cut -c1-64")));
    } else {
      EXPECT_EQ(at("/executables/{}"), "tool");
    }
  }
}

TEST(Meta, SaysRunningDuringTheBatchAndNamesTheSignalThatEndedIt) {
  REQUIRE_PYTHON();
  Campaign campaign({{"a.smt2", ""}, {"b.smt2", "term\n"}, {"c.smt2", "out VEMLOX_STAT result sat\n"}});
  std::string out = campaign.dir / "out", control = campaign.control("control");
  // The script of a.smt2 needs the paths of the result and control directories, which are known
  // only now, so the empty file from the constructor is replaced. Its copy step runs while the
  // batch is going on and saves meta.json as it is at that moment.
  writeFile(campaign.dir / "a.smt2", "copy " + out + "/meta.json " + control + "/during.json\n");
  std::vector<std::string> args = campaign.commandLine(out, control);
  Outcome o = campaign.run(args);
  // 128 + 15 = 143: unlike after a SIGKILL, the harness gets to write meta.json before it ends,
  // which the checks below rely on.
  EXPECT_EQ(o.exitCode, 128 + SIGTERM) << o.err;

  std::map<std::string, std::string> during = readMeta(control + "/during.json");
  // operator[] makes an empty string for a missing key, so a missing field fails the comparison
  // instead of throwing.
  EXPECT_EQ(during["/ending"], "\"running\"");
  EXPECT_EQ(during["/ended"], "null");
  EXPECT_EQ(during["/parts/#"], "1");
  EXPECT_EQ(during["/parts/0/ending"], "\"running\"");

  std::map<std::string, std::string> ended = readMeta(out + "/meta.json");
  EXPECT_EQ(ended["/ending"], "\"signal SIGTERM\"");
  EXPECT_EQ(ended["/parts/0/ending"], "\"signal SIGTERM\"");
  // Only a.smt2 counts. The run of b.smt2, in which the signal came, is not done and will be
  // repeated.
  EXPECT_EQ(ended["/runsDone"], "1");
  EXPECT_EQ(ended["/parts/0/runsDone"], "1");
  EXPECT_TRUE(std::regex_match(ended["/ended"], utcTime)) << ended["/ended"];

  // The input mended, the batch goes on; the part that a signal ended says so.
  writeFile(campaign.dir / "b.smt2", "exit 1\n");
  // The content of b.smt2 has changed since the first part and the resume still goes through: the
  // command line is what has to be the same.
  o = campaign.run(args, true);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  std::map<std::string, std::string> resumed = readMeta(out + "/meta.json");
  EXPECT_EQ(resumed["/ending"], "\"normal\"");
  EXPECT_EQ(resumed["/runsDone"], "3");
  EXPECT_EQ(resumed["/parts/#"], "2");
  EXPECT_EQ(resumed["/parts/0/ending"], "\"signal SIGTERM\"");
  EXPECT_EQ(resumed["/parts/1/ending"], "\"normal\"");
  // The second part starts at index 1, b.smt2, and does b and c; with the run of the first part
  // that makes the 3 of the whole batch.
  EXPECT_EQ(resumed["/parts/1/firstRun"], "1");
  EXPECT_EQ(resumed["/parts/1/runsDone"], "2");
}

TEST(Meta, ResumedBatchHasOnePartPerStartAndThePartsKilledOutrightReadCutShort) {
  REQUIRE_PYTHON();
  Campaign campaign(eightRuns);
  std::string out = campaign.dir / "out", control = campaign.control("control");
  std::vector<std::string> args = campaign.commandLine(out, control);
  campaign.runKilled(args, control, {"c.smt2", 0}, false);
  std::map<std::string, std::string> meta = readMeta(out + "/meta.json");
  // A harness killed outright cannot write an ending, so the file still says "running". It is the
  // next start that finds this and turns the part into "cut short", as the check after the second
  // kill shows.
  EXPECT_EQ(meta["/ending"], "\"running\"");
  EXPECT_EQ(meta["/parts/0/ending"], "\"running\"");
  campaign.runKilled(args, control, {"f.smt2", 0}, true);
  meta = readMeta(out + "/meta.json");
  EXPECT_EQ(meta["/parts/#"], "2");
  EXPECT_EQ(meta["/parts/0/ending"], "\"cut short\"");
  EXPECT_EQ(meta["/parts/1/ending"], "\"running\"");
  Outcome o = campaign.run(args, true);
  ASSERT_EQ(o.exitCode, 0) << o.err;

  meta = readMeta(out + "/meta.json");
  EXPECT_EQ(meta["/ending"], "\"normal\"");
  // The batch's total is not the sum over its parts, which is 0 + 0 + 3 here: the rows that the
  // killed parts left in the table count too.
  EXPECT_EQ(meta["/runsDone"], "8");
  ASSERT_EQ(meta["/parts/#"], "3");
  // A part killed outright keeps what it wrote at its start: no end, no runs.
  const struct {
    const char* ending;
    const char* firstRun;
    const char* runsDone;
    bool ended;
  } parts[] = {{"\"cut short\"", "0", "0", false}, {"\"cut short\"", "2", "0", false}, {"\"normal\"", "5", "3", true}};
  // The first runs follow from the kills: the first part starts at 0, the second at c.smt2 (index
  // 2), the third at f.smt2 (index 5), and the third does f, g and h.
  for (size_t i = 0; i < std::size(parts); i++) {
    std::string part = "/parts/" + std::to_string(i);
    SCOPED_TRACE(part);
    EXPECT_EQ(meta[part + "/ending"], parts[i].ending);
    EXPECT_EQ(meta[part + "/firstRun"], parts[i].firstRun);
    EXPECT_EQ(meta[part + "/runsDone"], parts[i].runsDone);
    EXPECT_TRUE(std::regex_match(meta[part + "/started"], utcTime)) << meta[part + "/started"];
    if (parts[i].ended) {
      EXPECT_TRUE(std::regex_match(meta[part + "/ended"], utcTime)) << meta[part + "/ended"];
      EXPECT_LE(meta[part + "/started"], meta[part + "/ended"]);
    } else {
      EXPECT_EQ(meta[part + "/ended"], "null");
    }
  }
  // Parts are kept in the order in which they were started.
  for (size_t i = 1; i < std::size(parts); i++)
    EXPECT_LE(meta["/parts/" + std::to_string(i - 1) + "/started"], meta["/parts/" + std::to_string(i) + "/started"]);
  // A resume does not move the start of the batch; it stays that of the first part.
  EXPECT_EQ(meta["/started"], meta["/parts/0/started"]);
  EXPECT_TRUE(std::regex_match(meta["/ended"], utcTime)) << meta["/ended"];
  EXPECT_LE(meta["/started"], meta["/ended"]);
  // argv is the command line of the latest start, so it now has the --resume that the first one
  // did not.
  std::vector<std::string> argv = {vemloxPath, "--resume"};
  argv.insert(argv.end(), args.begin(), args.end());
  expectList(meta, "/argv", argv);
}

// The strings of meta.json at `paths`, read by Python's json module and
// turned back into bytes as 'surrogateescape' does: one line per path, the
// bytes in hex.
std::vector<std::string> metaBytes(const std::string& file, const std::vector<std::string>& paths) {
  // Prints hex because the bytes need not be valid text and could hold line breaks; this way each
  // path gives exactly one line.
  const char* script =
      "import json, sys\n"
      "with open(sys.argv[1], encoding='utf-8') as f:\n"
      "    document = json.load(f)\n"
      "for path in sys.argv[2:]:\n"
      "    value = document\n"
      "    for key in path.split('/')[1:]:\n"
      "        value = value[int(key)] if isinstance(value, list) else value[key]\n"
      "    print(value.encode('utf-8', 'surrogateescape').hex())\n";
  // The script is again $0, and "$@" hands on the file and all the paths as separate arguments.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec python3 -c \"$0\" \"$@\"", script, file};
  argv.insert(argv.end(), paths.begin(), paths.end());
  Outcome o = runProgram(argv);
  EXPECT_EQ(o.exitCode, 0) << file << ": " << o.err;
  return lines(o.out);
}

std::string hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  // unsigned char matters: a negative char would be widened to an int and print as ffffff80
  // instead of 80. The digits are lower case, as Python's bytes.hex() writes them.
  for (unsigned char c : bytes) {
    snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

TEST(Meta, IsJsonWhateverBytesTheNamesHoldAndGivesThemBack) {
  REQUIRE_PYTHON();
  // Bytes that are not UTF-8 (a lone continuation byte, a lead byte without
  // its tail, an overlong form, an encoded surrogate, a sequence above
  // U+10FFFF), next to UTF-8 of every length and control bytes.
  const std::vector<std::string> names = {
      "bad\xff\xfe.smt2", "cut\xc3.smt2", "over\xc0\xaf.smt2", "half\xed\xa0\x80.smt2", "big\xf4\x90\x80\x80.smt2",
      "ok-\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.smt2", "ctl\x01\x7f.smt2", "tail\xe2\x82"};
  // The campaign starts empty because the names are added below from a plain list, all with the
  // same script.
  Campaign campaign({});
  for (const std::string& name : names) {
    writeFile(campaign.dir / name, "out VEMLOX_STAT result sat\n");
    campaign.inputs.push_back(name);
  }
  std::string out = campaign.dir / "out", control = campaign.control("control");
  std::vector<std::string> args = campaign.commandLine(out, control, {"--labPref", "p\x80_"});
  Outcome o = campaign.run(args);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // `paths` and `want` grow together, so that line i of metaBytes' output belongs to want[i].
  std::vector<std::string> paths = {"/labPref"}, want = {hex("p\x80_")};
  for (size_t i = 0; i < names.size(); i++) {
    paths.push_back("/inputs/" + std::to_string(i));
    want.push_back(hex(names[i]));
  }
  EXPECT_EQ(metaBytes(out + "/meta.json", paths), want);
  // The harness reads its own meta.json back to the same bytes: the same
  // command line resumes.
  o = campaign.run(args, true);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("nothing left to run"), std::string::npos) << o.err;
  // Checked again because the resume may have written the file anew; reading and writing it must
  // not alter a byte of the names.
  EXPECT_EQ(metaBytes(out + "/meta.json", paths), want);
}

TEST(Resume, RefusesADamagedMetaJsonNamingIt) {
  const struct {
    const char* what;
    // Gets the text of an intact meta.json and returns the damaged one.
    std::string (*damage)(const std::string&);
  } cases[] = {
      {"a part line", [](const std::string& t) {
         size_t at = t.find("\"ending\": \"running\"}");
         // The text searched for is 20 characters long, so the rest is taken from at + 20 on. The
         // string "running" becomes the bare word runn, which is not valid JSON, while the lines
         // around it stay whole.
         return t.substr(0, at) + "\"ending\": runn}" + t.substr(at + 20);
       }},
      {"cut in half", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
      {"a brace gone", [](const std::string& t) { return t.substr(0, t.rfind('}')); }},
      {"not an object", [](const std::string&) { return std::string("[1, 2]\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case damages the file of a freshly killed batch.
    CutBatch batch;
    std::string meta = batch.out + "/meta.json";
    writeFile(meta, c.damage(readFile(meta)));
    std::map<std::string, std::string> before = snapshot(batch.out);
    size_t logged = readFile(batch.controlDir + "/log").size();
    Outcome o = batch.run(CutBatch::args(batch.out, batch.options, batch.inputs, batch.tool), true);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    std::vector<std::string> said = lines(o.err);
    ASSERT_EQ(said.size(), 1u) << o.err;
    EXPECT_EQ(said[0].compare(0, 23, "vemlox: cannot resume '"), 0) << said[0];
    // The function pointer tells the cases apart. The last one is valid JSON, just not an object,
    // and is to be reported as having no metadata; the other three are to be called damaged, with
    // the path of the file.
    EXPECT_NE(said[0].find(c.damage == cases[3].damage ? "no metadata" : "'" + meta + "' is damaged"), std::string::npos)
        << said[0];
    // A damaged file must be left as it was found, so that its content is not lost through the
    // attempt.
    EXPECT_EQ(snapshot(batch.out), before) << "the resume changed the directory";
    EXPECT_EQ(readFile(batch.controlDir + "/log").size(), logged) << "a run was started";
  }
}

TEST(Resume, AfterAKillDuringTheLastMetaUpdateNothingIsLeftAndMetaSaysTheBatchEnded) {
  REQUIRE_PYTHON();
  REQUIRE_STRACE();
  // meta.json goes in place by a rename at the part's start and at its end:
  // the second is the last update.
  const struct {
    const char* what;
    bool resumedFirst;  // a part killed outright before the one killed at its last update
  } cases[] = {{"the first part", false}, {"a resumed part", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Campaign campaign(threeRuns);
    std::string out = campaign.dir / "out", control = campaign.control("control");
    std::vector<std::string> args = campaign.commandLine(out, control);
    std::vector<std::string> resumed = args;
    // --resume is put in front here, because runKilledAtCall has no parameter for it as run()
    // does.
    resumed.insert(resumed.begin(), "--resume");
    if (c.resumedFirst) campaign.runKilled(args, control, {"b.smt2", 0}, false);
    // The traced start gets through its first rename and dies on entering its second, so the runs
    // are finished and their rows written, but the file that records the ending never goes in
    // place.
    Outcome o = runKilledAtCall(campaign.dir.path, c.resumedFirst ? resumed : args, "rename,renameat,renameat2", 2);
    ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
    std::map<std::string, std::string> meta = readMeta(out + "/meta.json");
    size_t parts = c.resumedFirst ? 2 : 1;
    ASSERT_EQ(meta["/parts/#"], std::to_string(parts));
    ASSERT_EQ(meta["/ending"], "\"running\"");
    // Kept to compare the beginning of the file after the resume.
    std::string earlier = readFile(out + "/meta.json");

    o = campaign.run(resumed);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("nothing left to run"), std::string::npos) << o.err;
    meta = readMeta(out + "/meta.json");
    // Nothing was left to run, so the resume must not count as another part. It only closes the
    // batch: the batch ends "normal", while the parts that could not record an ending become "cut
    // short".
    EXPECT_EQ(meta["/parts/#"], std::to_string(parts)) << "a part was added";
    EXPECT_EQ(meta["/runsDone"], "3");
    EXPECT_EQ(meta["/ending"], "\"normal\"");
    EXPECT_TRUE(std::regex_match(meta["/ended"], utcTime)) << meta["/ended"];
    for (size_t i = 0; i < parts; i++) EXPECT_EQ(meta["/parts/" + std::to_string(i) + "/ending"], "\"cut short\"");
    // What the earlier parts wrote before the parts stays.
    std::string now = readFile(out + "/meta.json");
    // Everything before "parts" must be the same bytes, the recorded argv included. The batch's
    // ending does change, so it has to be stored after the parts.
    EXPECT_EQ(now.substr(0, now.find("\"parts\"")), earlier.substr(0, earlier.find("\"parts\"")));
  }
}

TEST(Resume, ABatchKilledBeforeItsMetaJsonExistedResumesAsAFreshOne) {
  REQUIRE_PYTHON();
  REQUIRE_STRACE();
  Campaign campaign(threeRuns);
  std::string reference = campaign.dir / "reference";
  ASSERT_EQ(campaign.run(campaign.commandLine(reference, campaign.control("reference-control"))).exitCode, 0);
  // Where the kill falls, in the order the harness makes its files (the
  // calls counted are those on the result directory); none of them has
  // meta.json in place yet.
  const struct {
    const char* what;
    const char* calls;
    int when;
  } cases[] = {
      {"making the directory", "mkdir,mkdirat", 1},
      {"opening the directory made", "open,openat", 1},
      {"after the table's header", "open,openat", 4},
      {"after the timeouts list", "open,openat", 7},
      {"making meta.json's first version", "open,openat", 9},
      {"renaming it into place", "rename,renameat,renameat2", 1},
  };
  for (size_t n = 0; n < std::size(cases); n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.what);
    std::string out = campaign.dir / ("case" + std::to_string(n));
    std::string control = campaign.control("control" + std::to_string(n));
    std::vector<std::string> args = campaign.commandLine(out, control);
    Outcome o = runKilledAtCall(campaign.dir.path, args, c.calls, c.when, out);
    ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
    ASSERT_FALSE(exists(out + "/meta.json"));
    EXPECT_FALSE(exists(control + "/log")) << "a run was started";
    o = campaign.run(args, true);
    if (n == 0) {
      // A mistyped --out never starts anew: without its directory, nothing to resume.
      EXPECT_FALSE(exists(out));
      EXPECT_EQ(o.exitCode, 1) << o.err;
      EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
      EXPECT_FALSE(exists(control + "/log")) << "a run was started";
      continue;
    }
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    expectSameResults(reference, out, campaign.inputs);
    EXPECT_EQ(runsLogged(control), campaign.inputs);
    std::map<std::string, std::string> meta = readMeta(out + "/meta.json");
    EXPECT_EQ(meta["/parts/#"], "1");
    EXPECT_EQ(meta["/ending"], "\"normal\"");
    EXPECT_FALSE(exists(out + "/.meta.json.new"));
  }
}

// ---------------------------------------------------------------------------
// Syncs: what the harness makes durable and in which order, read from its
// system calls as `strace -f -ttt -y` shows them.

// One system call: its thread, when it began, its name, the path of the
// descriptor in its first argument, and the names it quotes (openat's
// file, renameat's two).
struct Call {
  std::string thread;
  double at = 0;
  std::string name;
  std::string path;
  std::vector<std::string> quoted;
  bool creates = false;  // an openat with O_CREAT
};

// The calls of a trace, in the order they began (a call that another
// thread's line cut in two counts where it began).
std::vector<Call> readTrace(const std::string& path) {
  std::vector<Call> calls;
  const std::regex line(R"(^(\d+) +([0-9.]+) +([a-z0-9_]+)\((.*)$)");
  const std::regex descriptor(R"(^-?\d+<([^>]*)>)");
  const std::regex quotedName("\"((?:[^\"\\\\]|\\\\.)*)\"");
  for (const std::string& text : lines(readFile(path))) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    Call call;
    call.thread = m[1];
    call.at = atof(m[2].str().c_str());
    call.name = m[3];
    std::string args = m[4];
    std::smatch d;
    if (std::regex_search(args, d, descriptor)) call.path = d[1];
    for (std::sregex_iterator q(args.begin(), args.end(), quotedName), end; q != end; ++q)
      call.quoted.push_back((*q)[1]);
    call.creates = call.name == "openat" && args.find("O_CREAT") != std::string::npos;
    calls.push_back(call);
  }
  return calls;
}

bool isSync(const Call& call) {
  return call.name == "fsync" || call.name == "fdatasync" || call.name == "syncfs" || call.name == "sync_file_range";
}

// The harness with `args` in `dir` under strace, its trace in `trace`.
Outcome runTraced(const std::string& dir, const std::vector<std::string>& args, const std::string& trace) {
  const char* asan = getenv("ASAN_OPTIONS");
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") +
                                       "detect_leaks=0",
                                   programPath("strace"), "-f", "-qq", "-ttt", "-y", "-s", "64", "-o", trace, "-e",
                                   "trace=fsync,fdatasync,syncfs,sync_file_range,openat,write,rename,renameat,renameat2",
                                   vemloxPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, "", dir);
}

// A quick run, one that the CPU limit stops (listed in timeouts), a quick
// one.
const std::vector<Script> withTimeout = {
    {"a.smt2", "out VEMLOX_STAT result sat\n"},
    {"s.smt2", "out VEMLOX_STAT result unknown\nspin\n"},
    {"b.smt2", "err VEMLOX_STAT result unknown\n"},
};

TEST(Syncs, ListsBeforeTheirRowsTheTableAfterItTheDirectoryAfterItsFilesAndRenames) {
  REQUIRE_STRACE();
  Campaign campaign(withTimeout);
  std::string out = campaign.dir / "out", trace = campaign.dir / "trace", checker = campaign.dir / "checker";
  writeFile(checker, "#!/bin/sh\necho 'ok: fine'\n");
  chmod(checker.c_str(), 0755);
  Outcome o = runTraced(campaign.dir.path, campaign.commandLine(out, campaign.control("control"), {"--check", checker}),
                        trace);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(lines(readFile(out + "/timeouts")), std::vector<std::string>{"s.smt2"});
  std::vector<Call> calls = readTrace(trace);
  auto on = [&](const Call& call, const std::string& name) { return call.path == out + "/" + name; };
  auto find = [&](size_t from, size_t to, auto&& wanted) {
    for (size_t i = from; i < to && i < calls.size(); i++)
      if (wanted(calls[i])) return i;
    return std::string::npos;
  };

  // The rows: every write to the table after its header.
  std::vector<size_t> rows;
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].name == "write" && on(calls[i], "stats")) rows.push_back(i);
  ASSERT_EQ(rows.size(), 4u) << "a header and three rows";
  for (size_t r = 1; r < rows.size(); r++) {
    SCOPED_TRACE("row " + std::to_string(r));
    const std::vector<std::string> lists =
        r == 2 ? std::vector<std::string>{"timeouts", "checks"} : std::vector<std::string>{"checks"};
    for (const std::string& list : lists) {
      size_t entry = find(rows[r - 1] + 1, rows[r], [&](const Call& c) { return c.name == "write" && on(c, list); });
      ASSERT_NE(entry, std::string::npos) << list << " has no entry before the row";
      EXPECT_NE(find(entry + 1, rows[r], [&](const Call& c) { return c.name == "fdatasync" && on(c, list); }),
                std::string::npos)
          << list << " is not synced between its entry and the row";
    }
    // The rows before a timeouts entry are on disk before it.
    if (r == 2) {
      EXPECT_LT(find(rows[1] + 1, rows[2], [&](const Call& c) { return isSync(c) && on(c, "stats"); }),
                find(rows[1] + 1, rows[2], [&](const Call& c) { return c.name == "write" && on(c, "timeouts"); }));
    }
  }

  // meta.json: the first one synced as it is in place (by the sync
  // thread, as the first run starts), the last one before its rename; the
  // directory after each rename.
  std::vector<size_t> renames;
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].name.compare(0, 6, "rename") == 0 && !calls[i].quoted.empty() && calls[i].quoted.back() == "meta.json")
      renames.push_back(i);
  ASSERT_EQ(renames.size(), 2u) << "meta.json written at the start and at the end";
  EXPECT_EQ(calls[renames[0]].quoted[0], ".meta.json.new");
  EXPECT_EQ(calls[renames[1]].quoted[0], ".meta.json.spare");
  EXPECT_NE(find(renames[0] + 1, rows[1], [&](const Call& c) { return isSync(c) && on(c, "meta.json"); }),
            std::string::npos)
      << "the first meta.json is not synced before the first row";
  EXPECT_NE(find(renames[0], renames[1], [&](const Call& c) { return c.name == "fdatasync" && on(c, ".meta.json.spare"); }),
            std::string::npos)
      << "the last meta.json is not synced before its rename";
  for (size_t k = 0; k < 2; k++)
    EXPECT_NE(find(renames[k] + 1, calls.size(), [&](const Call& c) { return c.name == "fsync" && c.path == out; }),
              std::string::npos)
        << "no directory sync after rename " << k;
  // The new directory's entry in its parent, and the files of the batch,
  // all made before the first directory sync.
  size_t dirSync = find(renames[0] + 1, calls.size(), [&](const Call& c) { return c.name == "fsync" && c.path == out; });
  EXPECT_NE(find(0, calls.size(), [&](const Call& c) { return c.name == "fsync" && c.path == campaign.dir.path; }),
            std::string::npos);
  for (const char* name : {"stats", "timeouts", "memouts", "checks", ".meta.json.spare"})
    EXPECT_LT(find(0, calls.size(),
                   [&](const Call& c) { return c.creates && c.path == out && !c.quoted.empty() && c.quoted[0] == name; }),
              dirSync)
        << name;
  // The table is synced after its last row, as the batch ends.
  EXPECT_NE(find(rows.back() + 1, calls.size(), [&](const Call& c) { return c.name == "fdatasync" && on(c, "stats"); }),
            std::string::npos);
  // Captures are not synced.
  for (const Call& c : calls) {
    if (!isSync(c)) continue;
    for (std::string suffix : {".stdout", ".stderr", ".check"}) {
      bool capture = c.path.size() > suffix.size() && c.path.compare(c.path.size() - suffix.size(), suffix.size(), suffix) == 0;
      EXPECT_FALSE(capture) << c.name << " " << c.path;
    }
  }
}

TEST(Syncs, TheTableIsSyncedAboutOnceASecondUnderAStreamOfQuickRuns) {
  REQUIRE_STRACE();
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) names.push_back("q" + std::to_string(i) + ".smt2");
  std::vector<Script> scripts;
  for (const std::string& name : names) scripts.push_back({name.c_str(), "sleep 15\n"});
  Campaign campaign(scripts);
  std::string out = campaign.dir / "out", trace = campaign.dir / "trace";
  Outcome o = runTraced(campaign.dir.path, campaign.commandLine(out, campaign.control("control")), trace);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(lines(readFile(out + "/stats")).size(), 201u);
  std::vector<double> rows, syncs;
  for (const Call& c : readTrace(trace)) {
    if (c.path != out + "/stats") continue;
    if (c.name == "write") rows.push_back(c.at);
    if (isSync(c)) syncs.push_back(c.at);
  }
  ASSERT_EQ(rows.size(), 201u);
  double span = rows.back() - rows.front();
  ASSERT_GT(span, 2.0) << "the stream of runs is too short to tell";
  // At most one a second, but for the last, when the batch ends.
  for (size_t k = 1; k + 1 < syncs.size(); k++) EXPECT_GE(syncs[k] - syncs[k - 1], 0.9) << "sync " << k;
  EXPECT_LE(syncs.size(), static_cast<size_t>(span) + 3);
  // And each row is synced within about a second (with room for a slow disk).
  size_t next = 0;
  for (size_t r = 0; r < rows.size(); r++) {
    while (next < syncs.size() && syncs[next] < rows[r]) next++;
    ASSERT_LT(next, syncs.size()) << "row " << r << " is never synced";
    EXPECT_LE(syncs[next] - rows[r], 1.5) << "row " << r;
  }
}

// The sync thread blocks every signal, so that each reaches the main
// thread, which alone handles them and keeps the mask it was started with;
// the tool reads both masks in /proc.
TEST(Syncs, TheSyncThreadBlocksEverySignalAndTheMainThreadKeepsItsMask) {
  Batch b;
  Outcome o = b.run({"--format", "File"}, {b.input("a.smt", "")},
                    {"/bin/sh", "-c", "for t in /proc/$PPID/task/*; do grep '^SigBlk' $t/status; done"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::vector<std::string> masks = lines(readFile(b.out + "/a.smt.stdout"));
  ASSERT_EQ(masks.size(), 2u) << "the main thread and the sync thread";
  // The main thread's is the mask the harness was started with: ours.
  std::string ours;
  for (const std::string& line : lines(readFile("/proc/self/status")))
    if (line.compare(0, 7, "SigBlk:") == 0) ours = line;
  ASSERT_EQ(std::count(masks.begin(), masks.end(), ours), 1) << masks[0] << " " << masks[1];
  if (masks[0] != ours) std::swap(masks[0], masks[1]);
  // All but SIGKILL and SIGSTOP, which cannot be blocked; glibc keeps two
  // of its own signals (32 and 33) out of a full set.
  EXPECT_TRUE(std::regex_match(masks[1], std::regex("SigBlk:\t[0-9a-f]{16}"))) << masks[1];
  unsigned long long blocked = strtoull(masks[1].c_str() + 8, nullptr, 16);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGCHLD, SIGPIPE, SIGUSR1})
    EXPECT_TRUE(blocked & (1ULL << (sig - 1))) << "signal " << sig << " reaches the sync thread";
}

// A kill -9 at any sync, on either thread, leaves a table of whole rows,
// which a resume completes.
TEST(Syncs, AHarnessKilledAtAnySyncLeavesAValidTableThatResumes) {
  REQUIRE_STRACE();
  REQUIRE_PYTHON();
  Campaign campaign(withTimeout);
  std::string reference = campaign.dir / "reference";
  ASSERT_EQ(campaign.run(campaign.commandLine(reference, campaign.control("reference-control"))).exitCode, 0);
  // Each sync of a batch, in the order the batch makes them (strace counts
  // the calls of each system call and thread apart).
  const struct {
    const char* what;
    const char* call;
    int when;
    const char* path;  // in the result directory; null for the directory's parent
    bool resumed;      // the kill falls in a resume of a batch killed at its timeouts entry
  } cases[] = {
      {"the new directory's entry", "fsync", 1, nullptr, false},
      {"meta.json as it is in place", "fsync", 1, "meta.json", false},
      {"the directory after its files and meta.json", "fsync", 1, "", false},
      {"the table's header", "fdatasync", 1, "stats", false},
      {"the table before the timeouts entry, or a row", "fdatasync", 2, "stats", false},
      {"the timeouts entry before its row", "fdatasync", 1, "timeouts", false},
      {"meta.json's ending in the spare", "fdatasync", 1, ".meta.json.spare", false},
      {"a resumed batch's meta.json before its rename", "fdatasync", 1, ".meta.json.new", true},
      {"a resumed batch's table, after its repair", "fdatasync", 1, "stats", true},
  };
  for (size_t n = 0; n < std::size(cases); n++) {
    const auto& c = cases[n];
    SCOPED_TRACE(std::string("killed at the sync of ") + c.what);
    std::string out = campaign.dir / ("case" + std::to_string(n));
    std::string control = campaign.control("control" + std::to_string(n));
    std::vector<std::string> args = campaign.commandLine(out, control);
    std::string path = !c.path ? campaign.dir.path : *c.path ? out + "/" + c.path : out;
    std::vector<std::string> killed = args;
    if (c.resumed) {
      Outcome first = runKilledAtCall(campaign.dir.path, args, "fdatasync", 1, out + "/timeouts");
      ASSERT_EQ(first.exitCode, 128 + SIGKILL) << first.err;
      killed.insert(killed.begin(), "--resume");
    }
    Outcome o = runKilledAtCall(campaign.dir.path, killed, c.call, c.when, path);
    ASSERT_EQ(o.exitCode, 128 + SIGKILL) << o.err;
    if (exists(out + "/stats")) {
      Outcome table = runProgram({"/usr/bin/env", "python3", "-c",
                                  "import csv, sys\n"
                                  "text = open(sys.argv[1], newline='').read()\n"
                                  "rows = list(csv.reader(text.splitlines()))\n"
                                  "print(text.endswith('\\n'), rows[0] == sys.argv[2].split(':'),"
                                  " all(len(r) == len(rows[0]) for r in rows))",
                                  out + "/stats", columns});
      EXPECT_EQ(table.out, "True True True\n") << readFile(out + "/stats");
    }
    o = campaign.run(args, true);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    expectSameResults(reference, out, campaign.inputs);
    EXPECT_FALSE(exists(out + "/.meta.json.spare"));
    expectNoProcessLeft(control);
  }
}

// ---------------------------------------------------------------------------
// Warnings about the command line, before the first run.

TEST(Warnings, NameWhatIsMostLikelyAMistakeAndTheBatchRunsAsBefore) {
  Batch b;
  std::string pathSh = shellOutput("command -v sh");
  // The name must resolve to a path, since the first case expects the warning to quote it.
  ASSERT_EQ(pathSh.compare(0, 1, "/"), 0) << pathSh;
  b.input("a.smt2", "");
  b.input("notes.txt", "");
  // Without the execute bit the file exists but cannot be run, which is a case of its own below.
  chmod((b.dir / "notes.txt").c_str(), 0644);
  const struct {
    const char* what;
    std::vector<std::string> inputs, tool;
    std::vector<std::string> said;  // in each warning, in order
    // The wait status of the runs: 32512 = 127 * 256, exit code 127, when the tool could not be
    // started. The warnings do not stop the batch, so there is a row for every input even then.
    const char* status;             // of every run
  } cases[] = {
      {"a tool found on PATH", {"a.smt2"}, {"sh", "-c", "true"}, {"PATH is not searched", "'" + pathSh + "'"}, "32512"},
      {"a tool on no PATH", {"a.smt2"}, {"no-such-tool-here"}, {"PATH is not searched"}, "32512"},
      {"a tool that is a directory", {"a.smt2"}, {b.dir.path}, {b.dir.path}, "32512"},
      {"a tool without execute permission", {"a.smt2"}, {b.dir / "notes.txt"}, {"notes.txt"}, "32512"},
      {"an input that does not exist", {"a.smt2", "gone.smt2"}, {fakeToolPath, "exit", "0"}, {"'gone.smt2'"}, "0"},
      {"an input like an option", {"--cpu=5", "a.smt2"}, {fakeToolPath, "exit", "0"}, {"'--cpu=5'"}, "0"},
      {"nothing amiss", {"a.smt2", "notes.txt"}, {fakeToolPath, "exit", "0"}, {}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {vemloxPath, "--out", b.out, "--format", "File:Status"};
    argv.insert(argv.end(), c.inputs.begin(), c.inputs.end());
    argv.push_back("--");
    argv.insert(argv.end(), c.tool.begin(), c.tool.end());
    ASSERT_EQ(runProgram({"/bin/rm", "-rf", b.out}).exitCode, 0);
    // Started in the directory of the inputs, because the cases name them without a folder.
    Outcome o = runProgram(argv, "", b.dir.path);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::vector<std::string> err = lines(o.err);
    ASSERT_EQ(err.size(), c.said.empty() ? 0u : 1u) << o.err;
    if (!c.said.empty()) {
      EXPECT_EQ(err[0].compare(0, 17, "vemlox: warning: "), 0) << o.err;
      size_t at = 0;
      for (const std::string& part : c.said) {
        // Each search starts where the previous fragment was found, so the fragments must appear
        // in the order given.
        at = err[0].find(part, at);
        EXPECT_NE(at, std::string::npos) << "says " << part << ": " << o.err;
      }
      if (c.tool[0] == "no-such-tool-here") {
        // There is no such program to suggest, so the warning must not contain a path.
        EXPECT_EQ(err[0].find('/'), std::string::npos) << o.err;
      }
    }
    std::vector<std::string> table = b.table();
    ASSERT_EQ(table.size(), c.inputs.size() + 1) << b.stats();
    for (size_t i = 0; i < c.inputs.size(); i++) EXPECT_EQ(table[i + 1], c.inputs[i] + "," + c.status);
  }
}

TEST(Warnings, NumbersThatReadAsSomethingElseAndLimitsThatStopEveryRun) {
  Batch b;
  std::string input = b.input("a.smt2", "");
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> said;  // one warning each, in this order; none when empty
  } cases[] = {
      {{"--wall", "0.5"}, {"--wall 0.5 is read as 0, which stops every run at once"}},
      {{"--cpu", "4294967297"}, {"--cpu 4294967297 is read as 1"}},
      {{"--mem", "4294967296", "--applyMem"}, {"--mem 4294967296 is read as 0, which with --applyMem stops every run at once"}},
      {{"--cpu", "1,5"}, {"--cpu 1,5 is read as 1"}},
      {{"--cpu", "2147483648"}, {"--cpu 2147483648 is read as -2147483648 (no limit)"}},
      {{"--cpu", "0"}, {"--cpu 0 stops every run at once"}},
      {{"--wall", "0"}, {"--wall 0 stops every run at once"}},
      {{"--mem", "0", "--applyMem"}, {"--mem 0 with --applyMem stops every run at once"}},
      {{"--cpu", "x", "--wall", "2.5"}, {"--cpu x is read as 0, which stops every run at once", "--wall 2.5 is read as 2"}},
      // The number as given last counts; -1 is the documented "no limit".
      {{"--cpu", "0.5", "--cpu", "5"}, {}},
      {{"--cpu", "-1", "--wall", "-1"}, {}},
      {{"--cpu", "-2", "--wall", "-2147483648"},
       {"--cpu -2 is read as no limit; -1 is the documented no limit",
        "--wall -2147483648 is read as no limit; -1 is the documented no limit"}},
      {{"--mem", "-3", "--applyMem"}, {"--mem -3 is read as no limit"}},
      {{"--mem", "0"}, {}},  // not applied
      {{"--mem", "0.5"}, {"--mem 0.5 is read as 0"}},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& word : c.options) what += " " + word;
    SCOPED_TRACE(what);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--format", "File"});
    ASSERT_EQ(runProgram({"/bin/rm", "-rf", b.out}).exitCode, 0);
    Outcome o = b.run(options, {input}, {fakeToolPath, "exit", "0"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::vector<std::string> want;
    for (const std::string& line : c.said) want.push_back("vemlox: warning: " + line);
    EXPECT_EQ(lines(o.err), want);
    EXPECT_EQ(b.stats(), "File\na.smt2\n");  // the batch runs as given
  }
}

TEST(Warnings, ABatchWithoutFormatIsToldHowToNameItsColumns) {
  Batch b;
  // The one warning expected comes from the missing --format, so the input exists and the tool is
  // given by its path.
  Outcome o = b.run({}, {b.input("a.smt2", "")}, {fakeToolPath, "exit", "0"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(lines(o.err).size(), 1u) << o.err;
  EXPECT_EQ(o.err.compare(0, 17, "vemlox: warning: "), 0) << o.err;
  EXPECT_NE(o.err.find("--format File:Status:Cpu"), std::string::npos) << o.err;
  EXPECT_EQ(b.stats(), "\n\n");  // as specified: an empty line per run
}

TEST(Warnings, AtMostTenThenTheCountOfTheRestAllBeforeTheFirstRun) {
  // The edges of the limit of ten: exactly ten, one more, and clearly more. The last case reaches
  // 13 with 12 missing inputs and a tool that cannot be found.
  const struct {
    size_t missing;
    bool badTool;
  } cases[] = {{10, false}, {11, false}, {15, false}, {12, true}};
  for (const auto& c : cases) {
    size_t total = c.missing + c.badTool;
    SCOPED_TRACE(std::to_string(total) + " warnings");
    Campaign campaign(std::vector<Script>{});
    std::vector<std::string> inputs;
    // Starting at 100 gives all names the same length; the table then needs no care about names
    // that are the beginning of others.
    for (size_t i = 0; i < c.missing; i++) inputs.push_back("missing-" + std::to_string(100 + i) + ".smt2");
    std::string control = campaign.control("control");
    // The bare name "fake_tool" is a tool that cannot be started as given and adds one warning.
    std::vector<std::string> tool = {c.badTool ? "fake_tool" : fakeToolPath, "script", control};
    auto args = [&](const std::string& out) {
      std::vector<std::string> all = {"--out", out, "--format", "File"};
      all.insert(all.end(), inputs.begin(), inputs.end());
      all.push_back("--");
      all.insert(all.end(), tool.begin(), tool.end());
      return all;
    };
    std::string out = campaign.dir / "out";
    Outcome o = campaign.run(args(out));
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::vector<std::string> err = lines(o.err);
    // Ten lines at most, and one more that counts the rest: 15 warnings give 11 lines, the last of
    // which says "5 more".
    ASSERT_EQ(err.size(), std::min<size_t>(total, 10) + (total > 10)) << o.err;
    for (const std::string& line : err) EXPECT_EQ(line.compare(0, 17, "vemlox: warning: "), 0) << line;
    // With a bad tool one of the ten lines is about the tool, so the lines no longer match the
    // inputs one to one.
    if (!c.badTool) {
      for (size_t i = 0; i < 10; i++) EXPECT_NE(err[i].find("'" + inputs[i] + "'"), std::string::npos) << err[i];
    }
    if (total > 10) {
      EXPECT_TRUE(std::regex_search(err.back(), std::regex("(^|[^0-9])" + std::to_string(total - 10) + " more\\b")))
          << err.back();
    }
    // A missing input still gets its run and its row, also one whose warning was folded into the
    // count.
    EXPECT_EQ(lines(readFile(out + "/stats")).size(), c.missing + 1);

    // All of them are out before the first run ends: a harness killed in
    // its first run has printed them.
    if (!c.badTool) {
      // Uses another result directory, so that no warning about replaced rows is added and both
      // outputs can be compared as they are.
      Outcome cut = campaign.runKilled(args(campaign.dir / "cut"), control, {inputs[0], 0}, false);
      EXPECT_EQ(cut.err, o.err);
    }
  }
}

// ---------------------------------------------------------------------------
// --version.

TEST(Version, PrintsTheVersionAndRunsNothing) {
  Batch b;
  std::string input = b.input("a.smt2", "");
  // Before "--" the option counts wherever it stands, also in the middle of an otherwise complete
  // batch command.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"},
      {"--version", "--out", b.out, input, "--", fakeToolPath, "exit", "0"},
      {"--out", b.out, input, "--version", "--", fakeToolPath, "exit", "0"},
  };
  for (const auto& args : cases) {
    Outcome o = runVemlox(args);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(std::regex_match(o.out, std::regex("vemlox [0-9]+\\.[0-9]+\\.[0-9]+[0-9A-Za-z.+~-]*\n"))) << o.out;
    EXPECT_EQ(o.err, "");
    // The result directory must not even have been made.
    EXPECT_FALSE(exists(b.out)) << "a batch ran";
  }
  // After "--" it is the tool's.
  Outcome o = b.run({"--format", "File"}, {input}, {fakeToolPath, "args", "--version"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(b.table(), (std::vector<std::string>{"File", "a.smt2"}));
  // The fake tool's "args" mode prints its arguments, so finding --version in the capture shows
  // that it was passed on and not taken by the harness.
  EXPECT_NE(readFile(b.out + "/a.smt2.stdout").find("--version\n"), std::string::npos);
}

TEST(Version, IsInTheUsageTextAfterItsFirstTenLines) {
  Outcome o = runVemlox({"--help"});
  EXPECT_EQ(o.exitCode, 0);
  std::vector<std::string> usage = lines(o.out);
  // Looks for the first line that mentions --version; when there is none, `at` ends up at
  // usage.size() and the ASSERT_LT fails.
  size_t at = 0;
  while (at < usage.size() && usage[at].find("--version") == std::string::npos) at++;
  ASSERT_LT(at, usage.size()) << o.out;
  // `at` counts from 0, so 10 is the eleventh line, the first one after the ten.
  EXPECT_GE(at, 10u) << o.out;
}

}  // namespace
