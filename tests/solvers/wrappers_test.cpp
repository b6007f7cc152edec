// wrappers_test EXAMPLES
//
// The z3 and cvc5 wrappers against fake solvers of a line or two, so that
// what they make of answers, statistics, kills, aborts and odd inputs is
// checked on every machine, with or without the solvers.
#include "run_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Case {
  const char* name;
  const char* solver;   // which wrapper: z3 or cvc5
  const char* fake;     // the fake solver's shell script body
  const char* file;     // input file name, relative to the working directory
  const char* content;  // its content; nullptr: the file does not exist
  const char* options;  // words given to the wrapper before the input
  int exitCode;
  // Records wanted, "name=value" separated by blanks; "name=-" for absent.
  const char* records;
  const char* stdoutStart;  // the wrapper's stdout begins with this
  const char* stderrIs;     // the wrapper's stderr is exactly this (nullptr: any)
};

const char* const kSat = "(set-info :status sat)\n(check-sat)\n";

const Case kCases[] = {
    // The version, asked of the solver with --version; none from a solver
    // that gives no "version" line.
    {"z3 version", "z3", "case $1 in --version) echo 'Z3 version 4.99.1 - 64 bit';; *) echo sat;; esac", "in.smt2",
     kSat, "", 0, "result=sat version=4.99.1", "sat\n", ""},
    {"cvc5 version", "cvc5",
     "case $1 in --version) printf 'This is cvc5 version 1.9.0\\nmore\\n';; *) echo unsat;; esac", "in.smt2", kSat, "",
     0, "result=unsat version=1.9.0", "unsat\n", ""},
    {"no version line", "z3", "echo sat", "in.smt2", kSat, "", 0, "result=sat version=-", "sat\n", ""},
    {"z3 answer and statistics", "z3",
     "printf 'sat\\n(:conflicts   5\\n :decisions   7\\n :max-memory  3.50\\n :total-time  0.01)\\n'", "in.smt2", kSat,
     "", 0,
     "result=sat expected=sat conflicts=5 decisions=7 time=0.01 memory=3.50 z3.conflicts=5 "
     "z3.total-time=0.01",
     "sat\n(:conflicts   5\n :decisions   7\n", ""},
    {"z3 counts of its SAT solver", "z3",
     "printf 'unsat\\n(:sat-conflicts 9\\n :sat-decisions 11\\n :total-time 0.02)\\n'", "in.smt2", kSat, "", 0,
     "result=unsat conflicts=9 decisions=11 time=0.02 memory=- z3.sat-conflicts=9", "unsat\n", ""},
    {"z3 leaves out counters at 0", "z3", "printf 'sat\\n(:total-time 0.00)\\n'", "in.smt2", kSat, "", 0,
     "result=sat conflicts=0 decisions=0 time=0.00", "sat\n", ""},
    {"z3 killed before answering", "z3", "kill -9 $$", "in.smt2", kSat, "", 137,
     "result=unknown expected=sat conflicts=- decisions=- time=-", "VEMLOX_STAT result unknown\n", ""},
    {"z3 killed after answering", "z3", "echo unsat; kill -9 $$", "in.smt2", kSat, "", 137, "result=unsat time=-",
     "unsat\n", ""},
    {"z3's own timeout", "z3", "echo timeout", "in.smt2", kSat, "", 0, "result=unknown", "timeout\n", ""},
    {"last status wins, name like an awk assignment", "z3", "echo sat", "a=b.smt2",
     "(set-info :status unsat)\n(check-sat)\n(set-info :status  sat )\n(check-sat)\n", "", 0, "result=sat expected=sat",
     "sat\n", ""},
    {"input missing", "z3", "echo '(error \"failed to open file\")' >&2; exit 108", "gone.smt2", nullptr, "", 108,
     "result=unknown expected=unknown", "VEMLOX_STAT result unknown\n", "(error \"failed to open file\")\n"},
    {"z3 options pass through", "z3", "echo \"$@\"", "in.smt2", kSat, "-T:5 smt.random_seed=3", 0, "result=unknown",
     "-st -T:5 smt.random_seed=3 in.smt2\n", ""},
    {"cvc5 answer and statistics", "cvc5",
     "echo unsat; printf 'cvc5::TERM = { ADD: 1 }\\nglobal::totalTime = 1234ms\\nsat::conflicts = "
     "12\\nsat::decisions = 30\\n' >&2",
     "in.smt2", kSat, "", 0,
     "result=unsat expected=sat conflicts=12 decisions=30 time=1.234 cvc5.global.totalTime=1234 "
     "cvc5.sat.conflicts=12 cvc5.cvc5.TERM=-",
     "unsat\n", "cvc5::TERM = { ADD: 1 }\nglobal::totalTime = 1234ms\nsat::conflicts = 12\nsat::decisions = 30\n"},
    {"cvc5 contradicts :status and aborts", "cvc5",
     "echo 'Fatal failure within void notifyCheckSatResult()' >&2\n"
     "echo 'Expected result sat but got unsat' >&2\nkill -ABRT $$",
     "in.smt2", kSat, "", 134, "result=unsat expected=sat conflicts=- time=-", "VEMLOX_STAT result unsat\n",
     "Fatal failure within void notifyCheckSatResult()\nExpected result sat but got unsat\n"},
    {"cvc5 leaves out counters at 0", "cvc5", "echo sat; echo 'global::totalTime = 5ms' >&2", "in.smt2", kSat, "", 0,
     "result=sat conflicts=0 decisions=0 time=0.005", "sat\n", "global::totalTime = 5ms\n"},
    {"cvc5 killed", "cvc5", "kill -9 $$", "in.smt2", kSat, "", 137, "result=unknown expected=sat time=-",
     "VEMLOX_STAT result unknown\n", ""},
    {"cvc5 options pass through", "cvc5", "echo \"$@\"", "in.smt2", kSat, "--seed=3", 0, "result=unknown",
     "--stats --stats-internal --seed=3 in.smt2\n", ""},
};

std::map<std::string, std::string> records(const std::string& out) {
  std::map<std::string, std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string marker, name, value;
    if (words >> marker >> name >> value && marker == "VEMLOX_STAT") found[name] = value;
  }
  return found;
}

void writeScript(const std::string& path, const std::string& body) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
  std::fclose(f);
  chmod(path.c_str(), 0755);
}

bool isEmptyDir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  int entries = 0;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries++;
  closedir(d);
  return entries == 0;
}

// Starts `argv` in a process group of its own, in `cwd`, output to
// /dev/null, and kills the whole group with SIGKILL after `delay`
// microseconds, as the harness kills a run's tree at a limit. Returns false
// when the program had ended before the kill.
bool runAndKill(const std::vector<std::string>& argv, const std::string& cwd, useconds_t delay) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(125);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(126);
  }
  setpgid(pid, pid);
  usleep(delay);
  bool running = waitpid(pid, nullptr, WNOHANG) == 0;
  kill(-pid, SIGKILL);
  if (running) waitpid(pid, nullptr, 0);
  // The rest of the group comes back to this process (a subreaper), and is
  // gone before the next look.
  for (int i = 0; i < 400 && kill(-pid, 0) == 0; i++) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    usleep(2000);
  }
  return running;
}

// A wrapper killed with SIGKILL at any moment leaves no file: killed at
// moments from its start to deep into the solver's run, with TMPDIR an
// empty directory, over a fake solver that prints and waits and over the
// real one on an input it works on for seconds.
void checkKilledAtAnyMoment(const std::string& examples, Checks& checks) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const useconds_t delays[] = {0, 500, 1000, 2000, 4000, 8000, 15000, 30000, 60000, 150000, 400000};
  const struct {
    const char* solver;
    const char* variable;
    const char* hardInput;  // of examples/smtlib, seconds for this solver
  } wrappers[] = {{"z3", "Z3", "QF_LIA__pigeons__pigeon-hole-12.smt2"},
                  {"cvc5", "CVC5", "QF_BV__brummayerbiere__nlzbs128.smt2"}};
  for (const auto& w : wrappers) {
    for (bool real : {false, true}) {
      TempDir scratch;
      mkdir((scratch / "tmp").c_str(), 0700);
      std::string solver = real ? findTool(w.solver, w.variable) : scratch / "fake";
      if (solver.empty()) {
        if (inCI()) checks.fail(std::string(w.solver) + " is not installed (in CI)");
        continue;
      }
      writeScript(scratch / "fake",
                  "case $1 in --version) echo 'version 1.0';; *) echo sat; echo '(:total-time 0.01)'; "
                  "echo 'global::totalTime = 5ms' >&2; sleep 5;; esac");
      std::string input = real ? examples + "/smtlib/" + w.hardInput : scratch / "in.smt2";
      if (!real) writeScript(input, "(set-info :status sat)");
      setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
      setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
      setenv(w.variable, solver.c_str(), 1);
      size_t killedRunning = 0;
      for (useconds_t delay : delays) {
        killedRunning += runAndKill({examples + "/" + w.solver + "-wrapper", input}, scratch.path, delay);
        std::string at = std::string(w.solver) + "-wrapper over " + (real ? "the real solver" : "a fake one") +
                         ", killed after " + std::to_string(delay) + " us: ";
        checks.expect(isEmptyDir(scratch / "tmp"), at + "files left in TMPDIR");
      }
      checks.expect(killedRunning >= std::size(delays) - 1,
                    std::string(w.solver) + ": the wrapper had ended before it was killed");
      unsetenv(w.variable);
      unsetenv("TMPDIR");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wrappers_test EXAMPLES\n");
    return kFail;
  }
  std::string examples = argv[1];
  const char* tmp = std::getenv("TMPDIR");
  std::string ownTmp = tmp ? tmp : "";
  Checks checks;
  for (const Case& c : kCases) {
    TempDir scratch;
    std::string at = std::string(c.name) + ": ";
    if (chdir(scratch.path.c_str()) != 0) {
      checks.fail(at + "cannot enter " + scratch.path);
      continue;
    }
    mkdir("tmp", 0700);
    setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);  // the wrappers keep the solver's version there
    writeScript(scratch / "fake", c.fake);
    setenv(std::strcmp(c.solver, "z3") == 0 ? "Z3" : "CVC5", (scratch / "fake").c_str(), 1);
    if (c.content) {
      std::FILE* f = std::fopen(c.file, "w");
      std::fputs(c.content, f);
      std::fclose(f);
    }
    std::vector<std::string> args = {examples + "/" + c.solver + "-wrapper"};
    std::istringstream options(c.options);
    for (std::string word; options >> word;) args.push_back(word);
    args.push_back(c.file);

    Outcome run = runProgram(args);
    int code = run.exitCode;
    const std::string &out = run.out, &err = run.err;
    checks.expect(code == c.exitCode, at + "exit " + std::to_string(code) + ", want " + std::to_string(c.exitCode));
    std::map<std::string, std::string> got = records(out);
    std::istringstream wanted(c.records);
    for (std::string pair; wanted >> pair;) {
      std::string name = pair.substr(0, pair.find('=')), value = pair.substr(pair.find('=') + 1);
      auto found = got.find(name);
      if (value == "-") {
        if (found != got.end()) checks.fail(at + "record " + name + " " + found->second + " should be absent");
      } else if (found == got.end()) {
        checks.fail(at + "no record " + name + ", want '" + value + "'");
      } else {
        checks.expect(found->second == value,
                      at + "record " + name + " is '" + found->second + "', want '" + value + "'");
      }
    }
    checks.expect(out.rfind(c.stdoutStart, 0) == 0,
                  at + "stdout does not begin with the solver's output; it is:\n" + out);
    if (c.stderrIs) checks.expect(err == c.stderrIs, at + "stderr is not the solver's; it is:\n" + err);
    checks.expect(isEmptyDir(scratch / "tmp"), at + "the wrapper left files in TMPDIR");

    unsetenv("Z3");
    unsetenv("CVC5");
    if (tmp)
      setenv("TMPDIR", ownTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    if (chdir("/") != 0) checks.fail(at + "cannot leave " + scratch.path);
  }
  // No solver at all, on PATH or in the variable.
  {
    TempDir scratch;
    setenv("Z3", (scratch / "none").c_str(), 1);
    Outcome run = runProgram({examples + "/z3-wrapper", scratch / "none.smt2"});
    checks.expect(run.exitCode == 127, "z3 missing: exit " + std::to_string(run.exitCode) + ", want 127");
    checks.expect(run.err.find("z3-wrapper: cannot find z3") != std::string::npos,
                  "z3 missing: no message that says so");
    checks.expect(records(run.out)["result"] == "unknown", "z3 missing: no result record");
    unsetenv("Z3");
  }
  checkKilledAtAnyMoment(examples, checks);
  if (tmp) setenv("TMPDIR", ownTmp.c_str(), 1);
  int verdict = checks.result();
  if (verdict == kPass) std::printf("%zu wrapper cases checked\n", std::size(kCases) + 1);
  return verdict;
}
