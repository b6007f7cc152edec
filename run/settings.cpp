#include "run/settings.h"

#include "resultdir/json.h"
#include "resultdir/names.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the parse keeps each option's value in RunSettings: the one switch
// over the options, beside the table that describes them.
struct Slots {
  uint64_t* number = nullptr;
  const char** text = nullptr;  // a number's text as given
  bool* given = nullptr;        // a number without a default: whether given
  bool* flag = nullptr;
  std::string* value = nullptr;  // a text option's value
};

Slots slotsOf(RunSettings& s, HarnessOptionId id) {
  switch (id) {
    case HarnessOptionId::cpu: return {&s.cpuLimit, &s.cpuText};
    case HarnessOptionId::mem: return {&s.memLimit, &s.memText};
    case HarnessOptionId::wall: return {&s.wallLimit, &s.wallText, &s.wallGiven};
    case HarnessOptionId::proofMax: return {&s.proofMax, &s.proofMaxText, &s.proofMaxGiven};
    case HarnessOptionId::checkCpu: return {&s.checkCpu, &s.checkCpuText, &s.checkCpuGiven};
    case HarnessOptionId::verbose: return {.flag = &s.verbose};
    case HarnessOptionId::applyMem: return {.flag = &s.applyMem};
    case HarnessOptionId::resume: return {.flag = &s.resume};
    case HarnessOptionId::proof: return {.flag = &s.proof};
    case HarnessOptionId::keepProofs: return {.flag = &s.keepProofs};
    case HarnessOptionId::out: return {.value = &s.outDir};
    case HarnessOptionId::labPref: return {.value = &s.labPref};
    case HarnessOptionId::check: return {.value = &s.checker};
    case HarnessOptionId::format:  // appended to the labels instead
    case HarnessOptionId::help:
    case HarnessOptionId::version:
    case HarnessOptionId::none: break;
  }
  return {};
}

Slots slotsOf(const RunSettings& s, HarnessOptionId id) { return slotsOf(const_cast<RunSettings&>(s), id); }

// Whether an option of the table was given (a flag: set; a number: given,
// or, with a default, always).
bool isSet(const RunSettings& s, const HarnessOption& option) {
  Slots slots = slotsOf(s, option.id);
  if (slots.flag) return *slots.flag;
  if (slots.given) return *slots.given;
  return slots.number && option.defaultValue;
}

void applyOption(RunSettings& s, const HarnessOption& option, const char* value) {
  Slots slots = slotsOf(s, option.id);
  if (option.id == HarnessOptionId::format) {
    appendLabels(value, s.labels, s.verbose);
  } else if (slots.number) {
    *slots.number = parseNumber(value);
    *slots.text = value;
    if (slots.given) *slots.given = true;
  } else if (slots.flag) {
    *slots.flag = true;
  } else if (slots.value) {
    *slots.value = value;
  }
}

}  // namespace

uint64_t defaultNumber(HarnessOptionId id) {
  const char* text = harnessOption(id).defaultValue;
  return text ? parseNumber(text) : 0;
}

std::string usageText(const char* programName) {
  std::string text = std::string("Usage : ") + programName + " <options> <tool arg list> <-- tool command>\n";
  text += "Options:\n";
  for (const HarnessOption& option : harnessOptions) {
    std::string name = option.name;
    name.resize(std::max(name.size(), static_cast<size_t>(option.width)), ' ');
    const char* said = option.defaultSaid ? option.defaultSaid : option.defaultValue;
    std::string clause = said ? std::string(" default is ") + said + "." : "";
    bool value = option.kind == OptionKind::text || option.kind == OptionKind::number;
    if (!value) {
      text += "\t" + name + ": " + option.help + clause + "\n";
      continue;
    }
    // One "[...]" line for each line of the help, the later ones under the first.
    std::string help = option.help;
    for (size_t start = 0;;) {
      size_t newline = help.find('\n', start);
      bool last = newline == std::string::npos;
      text += "\t" + (start == 0 ? name : std::string(name.size(), ' ')) + "[" +
              help.substr(start, last ? std::string::npos : newline - start) + (last ? clause : "") + "]\n";
      if (last) break;
      start = newline + 1;
    }
  }
  return text;
}

void printUsage(const char* programName) {
  fputs(usageText(programName).c_str(), stdout);
  fflush(stdout);
  exit(0);
}

// 2^64-1 turns back into -1 here and counts as no limit, while 0 is a real limit.
bool unlimited(uint64_t seconds) { return static_cast<int64_t>(seconds) < 0; }

namespace {

// Eight times `seconds`, as SAT competitions give their checkers; unlimited
// stays unlimited, and so does a product past the 63 bits.
uint64_t eightTimes(uint64_t seconds) {
  if (unlimited(seconds) || seconds > (UINT64_MAX >> 5)) return UINT64_MAX;
  return seconds * 8;
}

}  // namespace

uint64_t checkCpuLimit(const RunSettings& settings) {
  return settings.checkCpuGiven ? settings.checkCpu : eightTimes(settings.cpuLimit);
}

uint64_t checkWallLimit(const RunSettings& settings) {
  if (unlimited(settings.wallLimit)) return settings.wallLimit;
  uint64_t cpu = checkCpuLimit(settings);
  if (!settings.checkCpuGiven || unlimited(cpu) || unlimited(settings.cpuLimit) || settings.cpuLimit == 0)
    return eightTimes(settings.wallLimit);
  // --wall times --checkCpu over --cpu, rounded up.
  unsigned __int128 scaled = static_cast<unsigned __int128>(settings.wallLimit) * cpu;
  scaled = (scaled + settings.cpuLimit - 1) / settings.cpuLimit;
  return scaled >= (static_cast<unsigned __int128>(1) << 63) ? UINT64_MAX : static_cast<uint64_t>(scaled);
}

bool proofTooLarge(const RunSettings& settings, uint64_t bytes) {
  if (!settings.proofMaxGiven || unlimited(settings.proofMax)) return false;
  return bytes >= (settings.proofMax << 20);
}

uint64_t parseNumber(const char* text) {
  // strtol clamps to the 64-bit range; atoi then keeps the low 32 bits.
  long value = strtol(text, nullptr, 10);
  // Drops the high 32 bits: 4294967297 gives 1, and 2147483648 gives -2147483648, which then reads
  // as no limit. A number past the 64-bit range is clamped to 2^63-1 first, whose low bits are all
  // ones, so it gives -1.
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<uint64_t>(static_cast<int64_t>(low));
}

std::string numberReadAs(const char* text) {
  // Skips one sign at most. An empty text or a lone sign leaves no digits, is not whole, and is
  // reported as read as 0.
  const char* digits = text + (*text == '+' || *text == '-');
  bool whole = *digits != '\0' && strspn(digits, "0123456789") == strlen(digits);
  // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would count
  // as a wrap.
  errno = 0;
  long value = strtol(text, nullptr, 10);
  bool wraps = errno == ERANGE || value != static_cast<int32_t>(value);
  if (whole && !wraps) return "";
  return std::to_string(static_cast<int64_t>(parseNumber(text)));
}

std::vector<std::string> numberWarnings(const RunSettings& settings) {
  std::vector<std::string> warnings;
  for (const HarnessOption& option : harnessOptions) {
    if (option.kind != OptionKind::number) continue;
    Slots slots = slotsOf(settings, option.id);
    const char* text = *slots.text;
    if (!text) continue;
    uint64_t value = *slots.number;
    std::string name = option.name;
    // A limit that matters only with a flag: 0 stops every run only with it.
    bool stopsAtZero =
        option.zeroStops && (option.needs == HarnessOptionId::none || isSet(settings, harnessOption(option.needs)));
    std::string condition =
        option.needs == HarnessOptionId::none ? "" : std::string(" with ") + harnessOption(option.needs).name;
    std::string readAs = numberReadAs(text);
    std::string line;
    // A number without an unlimited value (--mem): a negative one is a huge limit.
    if (!readAs.empty())
      line = name + " " + text + " is read as " + readAs +
             (readAs[0] == '-' && option.negativeIsNoLimit ? " (no limit)" : "");
    // A whole negative number other than -1 is no limit as well, unlike
    // what it may have been meant as (-2 is no typo of 2 for the reader).
    else if (static_cast<int64_t>(value) < -1)
      line = name + " " + text + " is read as no limit" +
             (option.negativeIsNoLimit ? "; -1 is the documented no limit" : "");
    if (value == 0 && stopsAtZero) {
      line = (line.empty() ? name + " 0" + condition : line + ", which" + condition) + " stops every " +
             option.zeroStops + " at once";
    }
    if (!line.empty()) warnings.push_back(line);
  }
  return warnings;
}

void appendLabels(const std::string& value, std::vector<std::string>& labels, bool echo) {
  size_t start = 0;
  for (;;) {
    size_t colon = value.find(':', start);
    labels.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (echo) printf("on label : %s\n", labels.back().c_str());
    if (colon == std::string::npos) return;
    start = colon + 1;
  }
}

std::string fileLabel(const std::string& path) { return inputLabel(path); }

RunSettings parseCommandLine(int argc, char** argv) {
  RunSettings settings;
  const char* program = argv[0];
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (!strcmp(arg, "--")) {
      settings.toolCommand.assign(argv + i + 1, argv + argc);
      break;
    }
    const HarnessOption* option = findHarnessOption(arg);
    if (!option) {
      settings.smtFiles.push_back(arg);
    } else if (option->id == HarnessOptionId::help) {
      printUsage(program);
    } else if (option->id == HarnessOptionId::version) {
      printf("vemlox %s\n", VEMLOX_VERSION);
      exit(0);
    } else if (option->kind == OptionKind::flag) {
      applyOption(settings, *option, nullptr);
    } else {
      if (i + 1 >= argc) printUsage(program);
      applyOption(settings, *option, argv[++i]);
    }
  }
  if (settings.toolCommand.empty()) printUsage(program);
  if (!settings.verbose) return settings;
  // The options' lines in table order; those without a default only when
  // given, so that the verbose output of a command line without the newer
  // options stays as it was.
  for (const HarnessOption& option : harnessOptions) {
    if (!option.echo || !isSet(settings, option)) continue;
    if (!option.defaultValue && option.needs != HarnessOptionId::none && !isSet(settings, harnessOption(option.needs)))
      continue;
    Slots slots = slotsOf(settings, option.id);
    if (slots.number)
      printf("%s %" PRIu64 " %s\n", option.echo, *slots.number, option.unit);
    else
      printf("%s\n", option.echo);
  }
  for (const std::string& file : settings.smtFiles) printf("smt file = %s\n", file.c_str());
  fputs("tool cmd =", stdout);
  for (const std::string& word : settings.toolCommand) printf(" %s", word.c_str());
  putchar('\n');
  return settings;
}

namespace {

std::string jsonList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); i++) out += (i ? ", " : "") + jsonString(words[i]);
  return out + "]";
}

// A limit as meta.json holds it: null for no limit.
std::string jsonLimit(uint64_t value) { return unlimited(value) ? "null" : std::to_string(value); }

// An option's value as meta.json holds it.
std::string jsonValue(const RunSettings& s, const HarnessOption& option) {
  Slots slots = slotsOf(s, option.id);
  switch (option.id) {
    case HarnessOptionId::format: return jsonList(s.labels);
    // The checker's CPU limit in effect (eight times --cpu by default).
    case HarnessOptionId::checkCpu: return jsonLimit(checkCpuLimit(s));
    default: break;
  }
  if (slots.flag) return *slots.flag ? "true" : "false";
  if (slots.number) {
    if (slots.given && !*slots.given) return "null";
    return option.negativeIsNoLimit ? jsonLimit(*slots.number) : std::to_string(*slots.number);
  }
  // A text without a default is null when not given.
  if (slots.value->empty() && option.defaultSaid) return "null";
  return jsonString(*slots.value);
}

}  // namespace

std::vector<ResumeSetting> resumeSettings(const RunSettings& s) {
  std::vector<ResumeSetting> result = {{"inputs", "the inputs or their order", nullptr, jsonList(s.smtFiles)},
                                       {"tool", "the tool command", nullptr, jsonList(s.toolCommand)}};
  for (const HarnessOption& option : harnessOptions)
    if (option.resumeKey) {
      size_t rank = static_cast<size_t>(option.resumeRank);
      if (result.size() <= rank) result.resize(rank + 1);
      result[rank] = {option.resumeKey, option.name, option.olderValue, jsonValue(s, option)};
    }
  return result;
}
