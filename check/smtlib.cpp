#include "check/smtlib.h"

#include "resultdir/answer.h"
#include "check/child.h"
#include "check/sexpr.h"
#include "resultdir/message.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// ------------------------------------------------------------ the model ---

namespace {

struct Model {
  Sexprs s;
  std::map<std::string_view, int> definitions;                  // name -> (define-fun ...)
  std::map<std::string, std::vector<std::string>> elements;     // sort -> its elements, renamed
  bool found = false;
};

// Abstract values of a solver's model (cvc5's @U_0) are reserved symbols
// that no solver takes in its input; they become symbols of our own.
std::string renamed(std::string_view atom) {
  if (!atom.empty() && atom[0] == '@') return "vemlox" + std::string(atom);
  return std::string(atom);
}

// The node's text with every abstract value renamed.
void appendRenamed(const Sexprs& s, int node, std::string& out) {
  std::string_view text = s.textOf(node);
  if (text.find('@') == std::string_view::npos) {
    out += text;
    return;
  }
  size_t at = s.nodes[node].begin;
  // Atoms in the order of the text.
  std::vector<int> atoms;
  std::vector<int> stack{node};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (!s.nodes[n].list) {
      atoms.push_back(n);
      continue;
    }
    std::vector<int> kids = s.children(n);
    for (size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
  }
  for (int a : atoms) {
    out += s.text.substr(at, s.nodes[a].begin - at);
    out += renamed(s.textOf(a));
    at = s.nodes[a].end;
  }
  out += s.text.substr(at, s.nodes[node].end - at);
}

// An element of an uninterpreted sort, (as @U_0 U), wherever it appears.
void collectElements(Model& model, int node) {
  const Sexprs& s = model.s;
  std::vector<int> stack{node};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (!s.nodes[n].list) continue;
    std::vector<int> kids = s.children(n);
    if (kids.size() == 3 && s.head(n) == "as" && !s.nodes[kids[1]].list) {
      std::string_view value = s.textOf(kids[1]);
      if (!value.empty() && value[0] == '@') {
        std::vector<std::string>& list = model.elements[std::string(s.textOf(kids[2]))];
        std::string name = renamed(value);
        bool known = false;
        for (const std::string& e : list) known |= e == name;
        if (!known) list.push_back(name);
      }
    }
    for (int k : kids) stack.push_back(k);
  }
}

void takeEntry(Model& model, int entry) {
  const Sexprs& s = model.s;
  std::string_view head = s.head(entry);
  std::vector<int> kids = s.children(entry);
  if ((head == "define-fun" || head == "define-fun-rec") && kids.size() == 5 && !s.nodes[kids[1]].list) {
    model.definitions[symbolName(s.textOf(kids[1]))] = entry;
    collectElements(model, entry);
  } else if (head == "declare-fun" && kids.size() == 4 && !s.nodes[kids[1]].list) {
    // z3's elements of an uninterpreted sort: (declare-fun U!val!0 () U).
    std::vector<std::string>& list = model.elements[std::string(s.textOf(kids[3]))];
    list.push_back(std::string(s.textOf(kids[1])));
  }
  // The rest (z3's cardinality constraint among them) is made anew from the
  // elements where it is needed.
}

// The model printed after the output's last answer: (model ...), a list of
// definitions as z3 -model and cvc5 --dump-models print it, or bare
// definitions; other lines (statistics, records) are passed over.
std::string readModel(std::string_view text, Model& model) {
  std::string error = readSexprs(text, true, model.s);
  if (!error.empty()) return error;
  const Sexprs& s = model.s;
  for (int top : s.top) {
    std::string_view head = s.head(top);
    if (head == "define-fun" || head == "define-fun-rec") {
      model.found = true;
      takeEntry(model, top);
    } else if (head == "model" || (s.nodes[top].list && (s.nodes[top].first < 0 || s.nodes[s.nodes[top].first].list))) {
      if (model.found) continue;  // one model only
      model.found = true;
      for (int entry : s.children(top))
        if (s.nodes[entry].list) takeEntry(model, entry);
    }
  }
  // cvc5 names every element of a sort in a comment, "; rep: (as @U_0 U)",
  // also those that no definition uses.
  for (size_t at = text.find("; rep: "); at != std::string_view::npos; at = text.find("; rep: ", at + 1)) {
    size_t end = text.find('\n', at);
    Sexprs rep;
    std::string_view line = text.substr(at + 7, end == std::string_view::npos ? std::string_view::npos : end - at - 7);
    if (!readSexprs(line, false, rep).empty() || rep.top.size() != 1) continue;
    std::vector<int> kids = rep.children(rep.top[0]);
    if (kids.size() == 3 && rep.head(rep.top[0]) == "as") {
      std::vector<std::string>& list = model.elements[std::string(rep.textOf(kids[2]))];
      std::string name = renamed(rep.textOf(kids[1]));
      bool known = false;
      for (const std::string& e : list) known |= e == name;
      if (!known) list.push_back(name);
    }
  }
  return "";
}

// ------------------------------------------------------------ the input ---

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

SmtScript makeSmtScript(const std::string& input, const std::string& inputName, const std::string& capture,
                        const std::string& captureName) {
  SmtScript script;
  auto verdict = [&](Status status, const std::string& text) {
    script.verdict = {status, text};
    return script;
  };

  // The answers, line by line; the model follows the last one.
  size_t answers = 0, after = 0;
  Answer answer = Answer::None;
  for (size_t at = 0; at < capture.size();) {
    size_t end = capture.find('\n', at);
    if (end == std::string::npos) end = capture.size();
    Answer a = answerOfLine(capture.data() + at, end - at);
    if (a != Answer::None) {
      answer = a;
      answers++;
      after = end;
    }
    at = end + 1;
  }
  switch (answer) {
    case Answer::None: return verdict(kUnchecked, "no answer in " + captureName);
    case Answer::Unknown: return verdict(kUnchecked, "the answer is unknown");
    case Answer::Unsat: return verdict(kUnchecked, "the answer is unsat, which no model shows (a proof would)");
    case Answer::Sat: break;
  }

  Sexprs in;
  std::string error = readSexprs(input, false, in);
  if (!error.empty()) return verdict(kError, "'" + inputName + "', " + error);
  Active active = activeAt(in, answers);
  if (active.checkSat < 0)
    return verdict(kUnchecked, formatText("%s holds %zu answers, but '%s' has %zu check-sat commands", captureName.c_str(),
                                          answers, inputName.c_str(), active.checkSats));

  Model model;
  error = readModel(std::string_view(capture).substr(after), model);
  if (!error.empty()) return verdict(kFails, "the model after the sat answer does not parse: " + error);
  if (!model.found) return verdict(kUnchecked, "the answer is sat, but " + captureName + " holds no model after it");

  // What the assertions use, also through the input's own definitions.
  std::set<std::string_view> used;
  std::map<std::string_view, int> inputDefinitions;
  std::set<std::string_view> declaredNames;
  bool quantified = false;
  for (int c : active.commands) {
    std::string_view head = in.head(c);
    if (head == "define-fun" || head == "define-fun-rec") {
      int name = in.nodes[in.nodes[c].first].next;
      if (name >= 0) inputDefinitions[symbolName(in.textOf(name))] = c;
    } else if (head == "define-funs-rec" || head == "declare-datatype" || head == "declare-datatypes") {
      // Their names are the input's own; a model may print none of them.
      forEachAtom(in, c, [&](std::string_view a) { inputDefinitions[symbolName(a)] = c; });
    }
    std::string_view name = declared(in, c);
    if (!name.empty()) declaredNames.insert(name);
  }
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

  // A model's definitions of names that the input defines itself are not
  // the model's to give.
  for (auto d = model.definitions.begin(); d != model.definitions.end();)
    d = inputDefinitions.count(d->first) && !declaredNames.count(d->first) ? model.definitions.erase(d) : std::next(d);

  std::string& out = script.text;
  std::set<std::string_view> emitted;
  // A model's definition, after those of the model that it uses.
  std::function<void(std::string_view)> define = [&](std::string_view name) {
    auto d = model.definitions.find(name);
    if (d == model.definitions.end() || !emitted.insert(name).second) return;
    int node = d->second;
    std::vector<int> kids = model.s.children(node);
    forEachAtom(model.s, kids[4], [&](std::string_view a) {
      std::string_view n = symbolName(a);
      if (n != name && model.definitions.count(n) && !(inputDefinitions.count(n) && !declaredNames.count(n)))
        define(n);
    });
    appendRenamed(model.s, node, out);
    out += '\n';
    script.definitions++;
  };

  for (int c : active.commands) {
    std::string_view name = declared(in, c);
    if (!name.empty()) {
      if (model.definitions.count(name)) {
        define(name);
        continue;
      }
      if (used.count(name))
        return verdict(kFails, formatText("the model leaves '%s' undefined, and an assertion uses it",
                                          std::string(name).c_str()));
      // Used by nothing: its value does not matter.
    }
    out += in.textOf(c);
    out += '\n';
    if (in.head(c) == "declare-sort") {
      // The model's elements of the sort, told apart, and with quantifiers
      // over the sort in the input, the only ones.
      std::vector<int> kids = in.children(c);
      auto e = kids.size() >= 2 ? model.elements.find(std::string(in.textOf(kids[1]))) : model.elements.end();
      if (e == model.elements.end()) continue;
      const std::string& sort = e->first;
      for (const std::string& element : e->second) out += "(declare-fun " + element + " () " + sort + ")\n";
      if (e->second.size() >= 2) {
        out += "(assert (distinct";
        for (const std::string& element : e->second) out += " " + element;
        out += "))\n";
      }
      if (quantified) {
        out += "(assert (forall ((vemlox.x " + sort + ")) (or";
        for (const std::string& element : e->second) out += " (= vemlox.x " + element + ")";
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

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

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
  std::string error = startChild(argv, toSolver[0], fromSolver[1], fromSolver[1], solver.seconds, pid);
  close(toSolver[0]);
  close(fromSolver[1]);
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
  double deadline = now() + static_cast<double>(solver.seconds);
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
    double left = deadline - now();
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
    if (now() >= deadline) {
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
    return {kUnchecked, formatText("%s reached its limit of %ld s", who.c_str(), solver.seconds)};
  if (!firstError.empty())
    return {kError, who + " rejected the input with the model in place: " + firstError};
  std::string defs = formatText("with the model's %zu definitions in place", script.definitions);
  switch (answer) {
    case Answer::Sat: return {kHolds, who + " finds the input sat " + defs};
    case Answer::Unsat: return {kFails, who + " finds the input unsat " + defs + ": the model falsifies it"};
    case Answer::Unknown: return {kUnchecked, who + " answers unknown " + defs};
    case Answer::None: break;
  }
  return {kError, who + " gave no answer (" + describeStatus(status) + ")"};
}

Verdict checkSmt(const std::string& input, const std::string& inputName, const std::string& capture,
                 const std::string& captureName, const SecondSolver& solver, Answer claimed) {
  (void)claimed;
  SmtScript script = makeSmtScript(input, inputName, capture, captureName);
  if (!script.ready) return script.verdict;
  return runSecondSolver(solver, script);
}
