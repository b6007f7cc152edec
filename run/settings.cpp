#include "run/settings.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

RunSettings settings;

namespace {

// The options, each described once for the parser and the usage text. Names
// are matched exactly, in this order; an option's value is the next
// argument, whatever it looks like.
struct Option {
  const char* name;
  void (*apply)(const char* value);  // value is null for a flag
  bool takesValue;
  const char* usage;  // its lines of the usage text
};

const Option options[] = {
    {"--help", nullptr, false, "\t--help    : display usage and exit\n"},
    {"--cpu",
     [](const char* v) {
       settings.cpuLimit = parseNumber(v);
       settings.cpuText = v;
     },
     true,
     "\t--cpu       [cpu limit in seconds. default is 60.]\n"},
    {"--mem",
     [](const char* v) {
       settings.memLimit = parseNumber(v);
       settings.memText = v;
     },
     true,
     "\t--mem       [memory limit in MB. default is 512.]\n"},
    {"--out", [](const char* v) { settings.outDir = v; }, true,
     "\t--out       [output directory. default is /tmp/vemlox.out.]\n"},
    {"--format", [](const char* v) { appendLabels(v, settings.labels); }, true,
     "\t--format    [output format of colon separated labels for which stats are to be printed]\n"
     "\t            [use File for filename and Cpu for cpu time.]\n"},
    {"--labPref", [](const char* v) { settings.labPref = v; }, true,
     "\t--labPref   [prefix of every label when printing]\n"},
    {"--verbose", [](const char*) { settings.verbose = true; }, false, "\t--verbose : more output. default is off.\n"},
    {"--wall",
     [](const char* v) {
       settings.wallLimit = parseNumber(v);
       settings.wallGiven = true;
       settings.wallText = v;
     },
     true, "\t--wall      [wall-clock limit of each run in seconds. default is none.]\n"},
    {"--applyMem", [](const char*) { settings.applyMem = true; }, false,
     "\t--applyMem : apply the memory limit to each run's processes. default is off.\n"},
    {"--resume", [](const char*) { settings.resume = true; }, false,
     "\t--resume   : continue the batch in the output directory. default is off.\n"},
    {"--check", [](const char* v) { settings.checker = v; }, true,
     "\t--check     [checker of each sat or unsat answer, run as CHECKER INPUT CAPTURE. default is none.]\n"},
    {"--proof", [](const char*) { settings.proof = true; }, false,
     "\t--proof    : give the tool the path of its proof file after the input. default is off.\n"},
    {"--proofMax",
     [](const char* v) {
       settings.proofMax = parseNumber(v);
       settings.proofMaxGiven = true;
       settings.proofMaxText = v;
     },
     true, "\t--proofMax  [size in MB at which a proof stops its run. default is none.]\n"},
    {"--keepProofs", [](const char*) { settings.keepProofs = true; }, false,
     "\t--keepProofs : keep every proof after its check. default is off.\n"},
    {"--checkCpu",
     [](const char* v) {
       settings.checkCpu = parseNumber(v);
       settings.checkCpuGiven = true;
       settings.checkCpuText = v;
     },
     true, "\t--checkCpu  [cpu limit of each check in seconds. default is eight times --cpu.]\n"},
    {"--version",
     [](const char*) {
       printf("vemlox %s\n", VEMLOX_VERSION);
       exit(0);
     },
     false, "\t--version : print the version and exit.\n"},
};

}  // namespace

void printUsage(const char* programName) {
  printf("Usage : %s <options> <tool arg list> <-- tool command>\n", programName);
  fputs("Options:\n", stdout);
  for (const Option& option : options) fputs(option.usage, stdout);
  fflush(stdout);
  exit(0);
}

bool unlimited(uint64_t seconds) { return static_cast<int64_t>(seconds) < 0; }

namespace {

// Eight times `seconds`, as SAT competitions give their checkers; unlimited
// stays unlimited, and so does a product past the 63 bits.
uint64_t eightTimes(uint64_t seconds) {
  if (unlimited(seconds) || seconds > (UINT64_MAX >> 5)) return UINT64_MAX;
  return seconds * 8;
}

}  // namespace

uint64_t checkCpuLimit() { return settings.checkCpuGiven ? settings.checkCpu : eightTimes(settings.cpuLimit); }

uint64_t checkWallLimit() {
  if (unlimited(settings.wallLimit)) return settings.wallLimit;
  uint64_t cpu = checkCpuLimit();
  if (!settings.checkCpuGiven || unlimited(cpu) || unlimited(settings.cpuLimit) || settings.cpuLimit == 0)
    return eightTimes(settings.wallLimit);
  // --wall times --checkCpu over --cpu, rounded up.
  unsigned __int128 scaled = static_cast<unsigned __int128>(settings.wallLimit) * cpu;
  scaled = (scaled + settings.cpuLimit - 1) / settings.cpuLimit;
  return scaled >= (static_cast<unsigned __int128>(1) << 63) ? UINT64_MAX : static_cast<uint64_t>(scaled);
}

bool proofTooLarge(uint64_t bytes) {
  if (!settings.proofMaxGiven || unlimited(settings.proofMax)) return false;
  return bytes >= (settings.proofMax << 20);
}

uint64_t parseNumber(const char* text) {
  // strtol clamps to the 64-bit range; atoi then keeps the low 32 bits.
  long value = strtol(text, nullptr, 10);
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<uint64_t>(static_cast<int64_t>(low));
}

std::string numberReadAs(const char* text) {
  const char* digits = text + (*text == '+' || *text == '-');
  bool whole = *digits != '\0' && strspn(digits, "0123456789") == strlen(digits);
  errno = 0;
  long value = strtol(text, nullptr, 10);
  bool wraps = errno == ERANGE || value != static_cast<int32_t>(value);
  if (whole && !wraps) return "";
  return std::to_string(static_cast<int64_t>(parseNumber(text)));
}

std::vector<std::string> numberWarnings() {
  std::vector<std::string> warnings;
  const struct {
    const char* name;
    const char* text;
    uint64_t value;
    bool stopsAtZero;
    const char* zeroWhat;   // after "stops every ... at once"
    const char* condition;  // after "--mem 0": what makes 0 stop
  } numbers[] = {{"--cpu", settings.cpuText, settings.cpuLimit, true, "run", ""},
                 {"--mem", settings.memText, settings.memLimit, settings.applyMem, "run", " with --applyMem"},
                 {"--wall", settings.wallText, settings.wallLimit, true, "run", ""},
                 {"--proofMax", settings.proofMaxText, settings.proofMax, settings.proof, "run", " with --proof"},
                 {"--checkCpu", settings.checkCpuText, settings.checkCpu, true, "check", ""}};
  for (const auto& number : numbers) {
    if (!number.text) continue;
    std::string readAs = numberReadAs(number.text);
    std::string line;
    // --mem has no unlimited value: a negative number is a huge limit.
    if (!readAs.empty())
      line = std::string(number.name) + " " + number.text + " is read as " + readAs +
             (readAs[0] == '-' && strcmp(number.name, "--mem") != 0 ? " (no limit)" : "");
    // A whole negative number other than -1 is no limit as well, unlike
    // what it may have been meant as (-2 is no typo of 2 for the reader).
    else if (static_cast<int64_t>(number.value) < -1)
      line = std::string(number.name) + " " + number.text + " is read as no limit" +
             (strcmp(number.name, "--mem") != 0 ? "; -1 is the documented no limit" : "");
    if (number.value == 0 && number.stopsAtZero) {
      line = (line.empty() ? std::string(number.name) + " 0" + number.condition
                           : line + ", which" + number.condition) +
             " stops every " + number.zeroWhat + " at once";
    }
    if (!line.empty()) warnings.push_back(line);
  }
  return warnings;
}

void appendLabels(const std::string& value, std::vector<std::string>& labels) {
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
    labels.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (settings.verbose) printf("on label : %s\n", labels.back().c_str());
    if (colon == std::string::npos) return;
    start = colon + 1;
  }
}

std::string fileLabel(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void parseCommandLine(int argc, char** argv) {
  const char* program = argv[0];
  int i = 1;
  for (; i < argc; i++) {
    const char* arg = argv[i];
    if (!strcmp(arg, "--")) {
      settings.toolCommand.assign(argv + i + 1, argv + argc);
      break;
    }
    const Option* option = nullptr;
    for (const Option& candidate : options)
      if (!strcmp(arg, candidate.name)) option = &candidate;
    if (!option) {
      settings.smtFiles.push_back(arg);
    } else if (!option->apply) {
      printUsage(program);
    } else if (!option->takesValue) {
      option->apply(nullptr);
    } else {
      if (i + 1 >= argc) printUsage(program);
      option->apply(argv[++i]);
    }
  }
  if (settings.toolCommand.empty()) printUsage(program);
  if (!settings.verbose) return;
  printf("cpu limit = %" PRIu64 " sec\n", settings.cpuLimit);
  printf("mem limit = %" PRIu64 " MB\n", settings.memLimit);
  // Lines of the newer options only when they are given, so that the
  // verbose output of a command line without them stays as it was.
  if (settings.wallGiven) printf("wall limit = %" PRIu64 " sec\n", settings.wallLimit);
  if (settings.applyMem) fputs("mem limit applied to each run\n", stdout);
  if (settings.proof) fputs("proof path given to the tool\n", stdout);
  if (settings.proof && settings.proofMaxGiven) printf("proof limit = %" PRIu64 " MB\n", settings.proofMax);
  if (settings.checkCpuGiven) printf("check cpu limit = %" PRIu64 " sec\n", settings.checkCpu);
  for (const std::string& file : settings.smtFiles) printf("smt file = %s\n", file.c_str());
  fputs("tool cmd =", stdout);
  for (const std::string& word : settings.toolCommand) printf(" %s", word.c_str());
  putchar('\n');
}
