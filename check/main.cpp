// vemlox-check [--answer A] [--lrat FILE] [--binary|--text] [--] INPUT
// CAPTURE [PROOF]: checks the answer that a solver gave on INPUT, as its
// standard output CAPTURE shows it (or as the caller read it, --answer),
// with the DRAT proof PROOF for an unsat answer on a DIMACS input, and says
// so in its exit status, for vemlox --check and for anyone else.
//
// Exit status:
//   0  the answer holds: the model satisfies the input, the proof refutes it
//   1  it does not: the model falsifies a clause or an assertion, leaves a
//      variable or symbol out, or is no model; or CAPTURE's last answer is
//      not the one of --answer; the proof is malformed, refutes nothing, or
//      a lemma that the refutation uses does not follow
//   2  it cannot be checked: unsat (no proof to check, or PROOF is no DRAT
//      proof), unknown, no answer,
//      sat without a model, a second solver that answers unknown or runs
//      out of time
//   3  an error of vemlox-check: unreadable files, bad syntax of the input,
//      a missing decompressor or solver, a second solver that rejects the
//      input with the model in place; a usage error; the proof's two
//      checkers that disagree
// 3 and not 1 or 2, as the other commands give, because 1 and 2 are
// verdicts here; vemlox --check reads the four as held, failed, unchecked
// and error, so none of them may move.
//
// Signals (check/child.cpp): the handler of SIGINT, SIGTERM and SIGHUP
// kills the process groups of the decompressor and the second solver and
// ends by the signal. The checks are long computations with no loop that
// could look at a flag, and kill, signal and raise are safe in a handler;
// vemlox waits on its run with a flag and ticks, vemlox-shard polls a
// signalfd.
// So 0 comes only from a check that held, or from --help or --version
// given alone: with operands beside them they are usage errors, so that an
// input named like an option never passes for a checked answer. Long
// options are taken by their full names alone. The verdict is one line on
// standard output; errors go through the message helper, one line on
// standard error.
#include "check/child.h"
#include "check/dimacs.h"
#include "check/smtlib.h"
#include "check/source.h"
#include "resultdir/message.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef VEMLOX_VERSION
#define VEMLOX_VERSION "unknown"
#endif

static const char kUsageHead[] =
    "Usage: vemlox-check [OPTION]... [--] INPUT CAPTURE [PROOF]\n"
    "Check the answer of a solver on INPUT, from CAPTURE, its standard output,\n"
    "and for unsat on DIMACS CNF, from PROOF, the DRAT proof that it wrote.\n"
    "\n"
    "DIMACS CNF (also compressed with gzip, xz or bzip2): the model of the v\n"
    "lines must assign every variable of the clauses and satisfy every clause.\n"
    "SMT-LIB: the model after the sat answer must satisfy the assertions, as\n"
    "a second solver finds with the model's definitions in place of the\n"
    "declarations: z3 on PATH, or the solver that VEMLOX_CHECK_SOLVER names.\n"
    "DRAT proofs (text or binary, told by their first bytes; also compressed):\n"
    "a backward checker finds the lemmas in use and writes an LRAT certificate,\n"
    "which a second checker checks; both must agree.\n"
    "\n";
static const char kUsageTail[] =
    "\n"
    "Exit status: 0 the answer holds, 1 it does not, 2 it cannot be checked\n"
    "(unsat without a DRAT proof, unknown, no model, the second solver unknown\n"
    "or at its limit),\n"
    "3 an error of vemlox-check or of its usage (one line on standard error).\n";

enum { optHelp = 'h', optVersion = 256, optTimeLimit, optAnswer, optLrat, optBinary, optText };

// The options, each described once: its getopt_long entry and its lines of
// the usage text (--text shares the line of --binary), in the usage's order;
// "{}" stands for the default, which usageText takes from where it is set.
struct CheckOption {
  option entry;
  const char* usage;
};

static const CheckOption kTable[] = {
    {{"answer", required_argument, nullptr, optAnswer},
     "  --answer ANSWER       the answer as the caller read it (sat, unsat or\n"
     "                        unknown): it stands for a CAPTURE without an answer\n"
     "                        line, and one whose last answer line says otherwise\n"
     "                        fails\n"},
    {{"time-limit", required_argument, nullptr, optTimeLimit},
     "  --time-limit SECONDS  the second solver's CPU and wall-clock limit ({})\n"},
    {{"lrat", required_argument, nullptr, optLrat},
     "  --lrat FILE           keep the proof's LRAT certificate in FILE\n"},
    {{"binary", no_argument, nullptr, optBinary}, "  --binary, --text      read PROOF as binary or as text DRAT\n"},
    {{"text", no_argument, nullptr, optText}, ""},
    {{"help", no_argument, nullptr, optHelp}, "  -h, --help            show this text (alone)\n"},
    {{"version", no_argument, nullptr, optVersion}, "      --version         show the version (alone)\n"},
};

// The getopt_long array of the table, ended by its null entry.
static const std::vector<option> kOptions = [] {
  std::vector<option> options;
  for (const CheckOption& option : kTable) options.push_back(option.entry);
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}();

static std::string usageText() {
  std::string text = kUsageHead;
  for (const CheckOption& option : kTable) {
    std::string usage = option.usage;
    if (size_t at = usage.find("{}"); at != std::string::npos)
      usage.replace(at, 2, option.entry.val == optTimeLimit ? std::to_string(SecondSolver().seconds) : "");
    text += usage;
  }
  return text + kUsageTail;
}

// Whether `word`, the argument that getopt_long took for the long option
// `name`, spells it out in full ("--name" or "--name=VALUE"), not as one of
// the abbreviations that getopt_long accepts.
static bool spelledOut(const char* word, const char* name) {
  size_t n = strlen(name);
  return strncmp(word, "--", 2) == 0 && strncmp(word + 2, name, n) == 0 && (word[2 + n] == '\0' || word[2 + n] == '=');
}

// The first byte of the input that is not blank or in a comment's line
// tells DIMACS ('p', 'c' lines) from SMT-LIB ('(', ';').
static bool looksLikeSmtlib(Source& input, std::string& error) {
  for (;;) {
    const char* data = input.buffer.data();
    for (size_t i = input.pos; i < input.end; i++) {
      char c = data[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      return c == '(' || c == ';';
    }
    if (input.eof) return false;
    error = refill(input, input.pos);
    if (!error.empty()) return false;
    if (input.end + 1 >= input.buffer.size()) return false;
  }
}

static std::string readCapture(const char* path, std::string& text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot("open", path, errno);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      return cannot("read", path, e);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return "";
}

static Verdict check(const char* inputPath, const char* capturePath, const SecondSolver& solver, Answer claimed,
                     const ProofRequest* proof) {
  Source input;
  std::string error = openSource(input, inputPath);
  if (error.empty() && !input.eof && input.pos == input.end) error = refill(input);
  if (!error.empty()) {
    closeSource(input, false);
    return {kError, error};
  }
  bool smtlib = looksLikeSmtlib(input, error);
  if (!error.empty()) {
    closeSource(input, false);
    return {kError, error};
  }
  Verdict verdict;
  if (smtlib) {
    std::string text, capture;
    error = readAll(input, text);
    if (error.empty()) error = closeSource(input, true);
    if (error.empty()) error = readCapture(capturePath, capture);
    if (!error.empty()) return {kError, error};
    return checkSmt(text, inputPath, capture, capturePath, solver, claimed);
  }
  // The capture is read as a stream too: it may be a pipe (/dev/fd/N).
  int fd = open(capturePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    closeSource(input, false);
    return {kError, cannot("open", capturePath, errno)};
  }
  verdict = checkDimacs(input, fd, capturePath, claimed, ClauseReading(), proof);
  close(fd);
  // A decompressor that failed makes any verdict on what it gave void.
  bool whole = verdict.status == kHolds;
  error = closeSource(input, whole);
  if (!error.empty()) return {kError, error};
  return verdict;
}

int main(int argc, char** argv) {
  setProgramName("vemlox-check");
  SecondSolver solver;
  Answer claimed = Answer::None;
  ProofRequest proof;
  bool formGiven = false;
  int opt, longIndex = -1, word = optind;
  opterr = 0;
  while ((opt = getopt_long(argc, argv, "+h", kOptions.data(), &longIndex)) != -1) {
    // A long option starts a word of its own, the one at `word`.
    if (longIndex >= 0 && !spelledOut(argv[word], kOptions[longIndex].name)) {
      printError(formatText("unknown option '%s'; --help lists the options", argv[word]));
      return kError;
    }
    longIndex = -1;
    word = optind;
    switch (opt) {
      case optHelp:
      case optVersion:
        if (argc != 2 || (strcmp(argv[1], "-h") != 0 && strncmp(argv[1], "--", 2) != 0)) {
          printError(formatText("%s stands alone; the options and operands beside it are not taken (--help tells more)",
                                opt == optHelp ? "--help" : "--version"));
          return kError;
        }
        if (opt == optHelp)
          fputs(usageText().c_str(), stdout);
        else
          puts("vemlox-check " VEMLOX_VERSION);
        return fflush(stdout) == 0 ? 0 : kError;
      case optAnswer: {
        std::string given = optarg;
        if (given == "sat")
          claimed = Answer::Sat;
        else if (given == "unsat")
          claimed = Answer::Unsat;
        else if (given == "unknown")
          claimed = Answer::Unknown;
        else {
          printError(formatText("--answer: '%s' is not sat, unsat or unknown", optarg));
          return kError;
        }
        break;
      }
      case optLrat:
        if (!*optarg) {
          printError("--lrat: the file's name is empty");
          return kError;
        }
        proof.lratPath = optarg;
        break;
      case optBinary:
      case optText:
        if (formGiven) {
          printError("--binary and --text: one of them, once");
          return kError;
        }
        formGiven = true;
        proof.form = opt == optBinary ? ProofForm::Binary : ProofForm::Text;
        break;
      case optTimeLimit: {
        char* end = nullptr;
        errno = 0;
        long seconds = strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || errno != 0 || seconds < 1 || seconds > 1000000) {
          printError(formatText("--time-limit: '%s' is not a whole number of seconds from 1", optarg));
          return kError;
        }
        solver.seconds = seconds;
        break;
      }
      default:
        // getopt_long sets optopt to the option's value when its value is
        // missing, to a short option's letter when that is unknown.
        if (optopt >= 256)
          printError(formatText("option '%s' needs a value", argv[optind - 1]));
        else if (optopt)
          printError(formatText("unknown option '-%c'; --help lists the options", optopt));
        else
          printError(formatText("unknown option '%s'; --help lists the options", argv[optind - 1]));
        return kError;
    }
  }
  if (argc - optind != 2 && argc - optind != 3) {
    printError("usage: vemlox-check [OPTION]... [--] INPUT CAPTURE [PROOF] (--help tells more)");
    return kError;
  }
  const char* named = getenv("VEMLOX_CHECK_SOLVER");
  if (named && *named) solver.path = named;
  guardChildren();

  if (argc - optind == 3) proof.path = argv[optind + 2];
  Verdict verdict = check(argv[optind], argv[optind + 1], solver, claimed, proof.path.empty() ? nullptr : &proof);
  if (verdict.status == kError) {
    printError(verdict.text);
    return kError;
  }
  static const char* const kWords[] = {"ok", "failed", "unchecked"};
  printf("%s: %s\n", kWords[verdict.status], plainText(verdict.text).c_str());
  if (fflush(stdout) != 0) {
    printError(formatText("cannot write standard output: %s", strerror(errno)));
    return kError;
  }
  return verdict.status;
}
