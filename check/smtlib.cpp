#include "check/smtlib.h"

#include "resultdir/answer.h"
#include "resultdir/clock.h"
#include "check/child.h"
#include "check/model.h"
#include "check/sexpr.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// ------------------------------------------------------------ the input ---

namespace {

// A whole number of an SMT-LIB command such as (push 2); 1 when absent.
long levelsOf(const Sexprs& s, int command) {
  std::vector<int> kids = s.children(command);
  if (kids.size() < 2) return 1;
  std::string text(s.textOf(kids[1]));
  char* end = nullptr;
  long n = strtol(text.c_str(), &end, 10);
  return *end == '\0' && n >= 0 ? n : 1;
}

// The commands in force at the `wanted`-th check-sat (from 1), and it.
struct Active {
  std::vector<int> commands;
  int checkSat = -1;
  size_t checkSats = 0;  // how many the input has up to there, or in all
};

Active activeAt(const Sexprs& s, size_t wanted) {
  Active active;
  std::vector<size_t> marks;  // active.commands.size() at each push
  for (int command : s.top) {
    std::string_view head = s.head(command);
    if (head == "check-sat" || head == "check-sat-assuming") {
      if (++active.checkSats == wanted) {
        active.checkSat = command;
        return active;
      }
    } else if (head == "push") {
      for (long k = levelsOf(s, command); k > 0; k--) marks.push_back(active.commands.size());
    } else if (head == "pop") {
      for (long k = levelsOf(s, command); k > 0 && !marks.empty(); k--) {
        active.commands.resize(marks.back());
        marks.pop_back();
      }
    } else if (head == "reset") {
      active.commands.clear();
      marks.clear();
    } else if (head == "reset-assertions") {
      if (!marks.empty()) active.commands.resize(marks.front());
      marks.clear();
      std::vector<int> kept;
      for (int c : active.commands)
        if (s.head(c) != "assert") kept.push_back(c);
      active.commands = kept;
    } else if (head == "exit") {
      break;
    } else if (head.substr(0, 4) == "get-" || head == "echo") {
      // Output of no use to the check.
    } else if (head == "set-info") {
      // Only the version of the language counts here. The expected status
      // would make a solver quarrel with its own answer, and cvc5 reading
      // from a pipe fails on a |symbol| over several lines (as :source
      // often is).
      std::vector<int> kids = s.children(command);
      if (kids.size() >= 2 && s.textOf(kids[1]) == ":smt-lib-version") active.commands.push_back(command);
    } else {
      active.commands.push_back(command);
    }
  }
  return active;
}

// The symbol that a (declare-fun f ...) or (declare-const c ...) declares.
std::string_view declared(const Sexprs& s, int command) {
  std::string_view head = s.head(command);
  if (head != "declare-fun" && head != "declare-const") return "";
  int name = s.nodes[s.nodes[command].first].next;
  if (name < 0 || s.nodes[name].list) return "";
  return symbolName(s.textOf(name));
}

}  // namespace

// ----------------------------------------------------------- the script ---

namespace {

// The capture's last answer line: the answer, how many answers there are,
// and where the line ends.
struct LastAnswer {
  Answer answer = Answer::None;
  size_t count = 0, end = 0;
};

// The variable of the assertion that a sort has no other elements than
// the model's; no name of the model's may be it.
const char kBound[] = "vemlox.x";

LastAnswer lastAnswerOf(const std::string& capture) {
  LastAnswer last;
  for (size_t at = 0; at < capture.size();) {
    size_t end = capture.find('\n', at);
    if (end == std::string::npos) end = capture.size();
    Answer a = answerOfLine(capture.data() + at, end - at);
    if (a != Answer::None) {
      last.answer = a;
      last.count++;
      last.end = end;
    }
    at = end + 1;
  }
  return last;
}

}  // namespace

SmtScript makeSmtScript(const std::string& input, const std::string& inputName, const std::string& capture,
                        const std::string& captureName) {
  SmtScript script;
  auto verdict = [&](Status status, const std::string& text) {
    script.verdict = {status, text};
    return script;
  };

  // The model follows the last answer.
  LastAnswer last = lastAnswerOf(capture);
  switch (last.answer) {
    case Answer::None: return verdict(kUnchecked, "no answer in " + captureName);
    case Answer::Unknown: return verdict(kUnchecked, "unknown, no answer to check");
    case Answer::Unsat: return verdict(kUnchecked, "unsat, which no model shows (a proof would)");
    case Answer::Sat: break;
  }

  Sexprs in;
  std::string error = readSexprs(input, false, in);
  if (!error.empty()) return verdict(kError, "'" + inputName + "', " + error);
  Active active = activeAt(in, last.count);
  if (active.checkSat < 0)
    return verdict(kUnchecked, formatText("sat, but %s holds %zu answers, and '%s' has %zu check-sat commands",
                                          captureName.c_str(), last.count, inputName.c_str(), active.checkSats));

  SmtModel model;
  error = readModel(std::string_view(capture).substr(last.end), model);
  if (!error.empty()) return verdict(kFails, "sat, the model after the answer does not parse: " + error);
  if (!model.found) return verdict(kUnchecked, "sat, but " + captureName + " holds no model after it");

  // Every symbol of the input, its own definitions and its declarations.
  std::set<std::string_view> inputSymbols;
  for (int top : in.top) forEachAtom(in, top, [&](std::string_view a) { inputSymbols.insert(symbolName(a)); });
  std::map<std::string_view, int> inputDefinitions;  // name -> the command whose symbols it uses
  std::set<std::string_view> declaredNames, declaredSorts;
  bool quantified = false;
  for (int c : active.commands) {
    std::string_view head = in.head(c);
    if (head == "define-fun" || head == "define-fun-rec" || head == "define-const") {
      int name = in.nodes[in.nodes[c].first].next;
      if (name >= 0 && !in.nodes[name].list) inputDefinitions[symbolName(in.textOf(name))] = c;
    } else if (head == "define-funs-rec" || head == "declare-datatype" || head == "declare-datatypes") {
      forEachAtom(in, c, [&](std::string_view a) { inputDefinitions[symbolName(a)] = c; });
    } else if (head == "declare-sort") {
      int name = in.nodes[in.nodes[c].first].next;
      if (name >= 0 && !in.nodes[name].list) declaredSorts.insert(symbolName(in.textOf(name)));
    }
    std::string_view name = declared(in, c);
    if (!name.empty()) declaredNames.insert(name);
  }

  // What the assertions use, also through the input's own definitions.
  std::set<std::string_view> used;
  std::vector<int> roots;
  for (int c : active.commands)
    if (in.head(c) == "assert") roots.push_back(c);
  roots.push_back(active.checkSat);
  std::set<int> seen;
  while (!roots.empty()) {
    int root = roots.back();
    roots.pop_back();
    if (!seen.insert(root).second) continue;
    forEachAtom(in, root, [&](std::string_view a) {
      std::string_view name = symbolName(a);
      if (name == "forall" || name == "exists") quantified = true;
      if (used.insert(name).second) {
        auto d = inputDefinitions.find(name);
        if (d != inputDefinitions.end()) roots.push_back(d->second);
      }
    });
  }

  // Which of the model's definitions go in. A declared symbol's does, in
  // place of its declaration; a helper of the model's own (z3's k!0) does
  // before its first user, when its name is fresh. A definition of one of
  // the input's own define-funs is left out (z3 prints them; the input's
  // stands). Any other would change what the input says: one of the
  // input's other symbols, or a symbol of SMT-LIB or its theories, that a
  // solver may let a definition shadow.
  std::vector<bool> dropped(model.definitions.size(), false);
  for (size_t k = 0; k < model.definitions.size(); k++) {
    const ModelDefinition& d = model.definitions[k];
    std::string_view name = d.name;
    bool single = model.s.head(d.entry) != "define-funs-rec";
    if (declaredNames.count(name)) continue;
    if (single && inputDefinitions.count(name) && in.head(inputDefinitions[name]) != "declare-datatype" &&
        in.head(inputDefinitions[name]) != "declare-datatypes" && in.head(inputDefinitions[name]) != "define-funs-rec") {
      dropped[k] = true;
      continue;
    }
    if (inputSymbols.count(name))
      return verdict(kFails, formatText("sat, the model defines '%s', which the input uses but does not declare",
                                        d.name.c_str()));
    if (isReservedOrTheorySymbol(name) || name == kBound)
      return verdict(kFails, formatText("sat, the model defines '%s', a symbol of SMT-LIB or of one of its theories",
                                        d.name.c_str()));
  }
  for (const auto& [sort, elements] : model.elements)
    for (const std::string& element : elements) {
      std::string_view name = symbolName(element);
      if (inputSymbols.count(name) || model.byName.count(std::string(name)) || isReservedOrTheorySymbol(name) ||
          name == kBound)
        return verdict(kFails, formatText("sat, the model's element '%s' of sort '%s' is no fresh name",
                                          element.c_str(), sort.c_str()));
    }

  // A model's entry, after the entries of the model that it uses; no
  // recursion, so that any chain of definitions is put in order.
  std::string& out = script.text;
  std::set<int> emitted;  // entries
  std::map<int, std::vector<size_t>> ofEntry;  // entry -> its definitions
  for (size_t k = 0; k < model.definitions.size(); k++) ofEntry[model.definitions[k].entry].push_back(k);
  auto entryDependencies = [&](int entry) {
    std::vector<int> out;
    std::set<int> met;
    for (size_t k : ofEntry[entry]) {
      const ModelDefinition& d = model.definitions[k];
      for (int body : d.bodies)
        forEachAtom(model.s, body, [&](std::string_view a) {
          std::string name(symbolName(a));
          auto found = model.byName.find(name);
          if (found == model.byName.end() || dropped[found->second]) return;
          if (std::find(d.bound.begin(), d.bound.end(), name) != d.bound.end()) return;
          int other = model.definitions[found->second].entry;
          if (other != entry && met.insert(other).second) out.push_back(other);
        });
    }
    return out;
  };
  auto define = [&](int root) {
    struct Step {
      int entry;
      std::vector<int> dependencies;
      size_t next = 0;
    };
    if (!emitted.insert(root).second) return;
    std::vector<Step> stack;
    stack.push_back({root, entryDependencies(root)});
    while (!stack.empty()) {
      Step& step = stack.back();
      if (step.next < step.dependencies.size()) {
        int dependency = step.dependencies[step.next++];
        // A cycle (a definition that uses itself through others) puts in
        // the one met first; the second solver finds the use undefined.
        if (emitted.insert(dependency).second) stack.push_back({dependency, entryDependencies(dependency)});
        continue;
      }
      printSexpr(model.s, step.entry, out);
      out += '\n';
      script.definitions += ofEntry[step.entry].size();
      stack.pop_back();
    }
  };

  for (int c : active.commands) {
    std::string_view name = declared(in, c);
    if (!name.empty()) {
      auto d = model.byName.find(std::string(name));
      if (d != model.byName.end()) {
        define(model.definitions[d->second].entry);
        continue;
      }
      if (used.count(name))
        return verdict(kFails, formatText("sat, the model leaves '%s' undefined, and an assertion uses it",
                                          std::string(name).c_str()));
      // Used by nothing: its value does not matter.
    }
    out += in.textOf(c);
    out += '\n';
    if (in.head(c) == "declare-sort") {
      // The model's elements of the sort, told apart, and with quantifiers
      // over the sort in the input, the only ones.
      std::vector<int> kids = in.children(c);
      if (kids.size() < 2 || in.nodes[kids[1]].list) continue;
      auto e = model.elements.find(std::string(symbolName(in.textOf(kids[1]))));
      if (e == model.elements.end()) continue;
      std::string sort(in.textOf(kids[1]));
      for (const std::string& element : e->second) out += "(declare-fun " + element + " () " + sort + ")\n";
      if (e->second.size() >= 2) {
        out += "(assert (distinct";
        for (const std::string& element : e->second) out += " " + element;
        out += "))\n";
      }
      if (quantified) {
        out += "(assert (forall ((" + std::string(kBound) + " " + sort + ")) (or";
        for (const std::string& element : e->second) out += " (= " + std::string(kBound) + " " + element + ")";
        out += " false)))\n";
      }
    }
  }
  out += in.textOf(active.checkSat);
  out += "\n(exit)\n";
  script.ready = true;
  return script;
}

// ------------------------------------------------------ the second solver ---

namespace {

// How the solver takes a script on its standard input.
std::vector<std::string> solverCommand(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.compare(0, 2, "z3") == 0) return {path, "-smt2", "-in"};
  if (base.compare(0, 4, "cvc5") == 0) return {path, "--lang=smt2", "-"};
  return {path, "/dev/stdin"};
}

}  // namespace

Verdict runSecondSolver(const SecondSolver& solver, const SmtScript& script) {
  int toSolver[2], fromSolver[2];
  if (pipe2(toSolver, O_CLOEXEC) != 0 || pipe2(fromSolver, O_CLOEXEC) != 0)
    return {kError, formatText("cannot make a pipe: %s", strerror(errno))};
  pid_t pid = -1;
  std::vector<std::string> argv = solverCommand(solver.path);
  // The solver works in a directory that no longer exists: a script that
  // names a file of its own (an output channel, a dump) makes none there.
  std::string error;
  int workDir = removedDirectory(error);
  if (workDir >= 0) {
    error = startChild(argv, toSolver[0], fromSolver[1], fromSolver[1], solver.seconds, pid, workDir);
    close(workDir);
  }
  close(toSolver[0]);
  close(fromSolver[1]);
  if (workDir < 0) {
    close(toSolver[1]);
    close(fromSolver[0]);
    return {kError, error};
  }
  if (!error.empty()) {
    close(toSolver[1]);
    close(fromSolver[0]);
    return {kError, error + " (the second solver: Debian package z3, or VEMLOX_CHECK_SOLVER)"};
  }
  fcntl(toSolver[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);  // a solver that stops reading early

  // The script goes in while the answer comes out; only the lines that
  // matter are kept, whatever the solver prints.
  size_t written = 0;
  int in = toSolver[1];
  Answer answer = Answer::None;
  std::string firstError, line;
  bool lineTooLong = false;
  double deadline = monotonicSeconds() + static_cast<double>(solver.seconds);
  bool timedOut = false;
  auto takeLine = [&]() {
    if (!lineTooLong) {
      Answer a = answerOfLine(line.data(), line.size());
      if (a != Answer::None) answer = a;
      if (firstError.empty() && line.compare(0, 6, "(error") == 0) firstError = line;
    }
    line.clear();
    lineTooLong = false;
  };
  for (;;) {
    if (in >= 0 && written == script.text.size()) {
      close(in);
      in = -1;
    }
    pollfd fds[2] = {{fromSolver[0], POLLIN, 0}, {in, POLLOUT, 0}};
    double left = deadline - monotonicSeconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    int ready = poll(fds, in >= 0 ? 2 : 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in, script.text.data() + written, script.text.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) written = script.text.size();  // it stopped reading
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[1 << 14];
      ssize_t n = read(fromSolver[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; i++) {
        if (buffer[i] == '\n') {
          takeLine();
        } else if (line.size() < 512) {
          line += buffer[i];
        } else {
          lineTooLong = true;
        }
      }
    }
  }
  if (!line.empty()) takeLine();
  if (in >= 0) close(in);
  close(fromSolver[0]);
  // A solver that closed its output may still be running: it has until the
  // deadline to end.
  int status = -1;
  while (!timedOut) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == EINTR) continue;
    if (info.si_pid == pid) {
      status = waitChild(pid);
      break;
    }
    if (monotonicSeconds() >= deadline) {
      timedOut = true;
      break;
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  if (timedOut) killChild(pid);
  std::string who = "the second solver (" + solver.path + ")";
  bool atLimit = timedOut || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGXCPU));
  if (atLimit)
    return {kUnchecked, formatText("sat, %s reached its limit of %ld s", who.c_str(), solver.seconds)};
  if (!firstError.empty())
    return {kError, who + " rejected the input with the model in place: " + firstError};
  std::string defs = formatText("with the model's %zu definitions in place", script.definitions);
  // A verdict vouches for the model of a sat answer, and says so first.
  switch (answer) {
    case Answer::Sat: return {kHolds, "sat, " + who + " finds the input sat " + defs};
    case Answer::Unsat: return {kFails, "sat, " + who + " finds the input unsat " + defs + ": the model falsifies it"};
    case Answer::Unknown: return {kUnchecked, "sat, " + who + " answers unknown " + defs};
    case Answer::None: break;
  }
  return {kError, who + " gave no answer (" + describeStatus(status) + ")"};
}


Verdict checkSmt(const std::string& input, const std::string& inputName, const std::string& capture,
                 const std::string& captureName, const SecondSolver& solver, Answer claimed) {
  if (claimed != Answer::None) {
    // The harness's answer is the capture's, or there is nothing to vouch for.
    Answer found = lastAnswerOf(capture).answer;
    std::string name = answerName(claimed);
    if (found == Answer::None)
      return {kFails, name + ", the harness read " + name + " but " + captureName + " holds no answer line"};
    if (found != claimed)
      return {kFails, name + ", the harness read " + name + " but the last answer line of " + captureName + " says " +
                          answerName(found)};
  }
  SmtScript script = makeSmtScript(input, inputName, capture, captureName);
  if (!script.ready) return script.verdict;
  return runSecondSolver(solver, script);
}
