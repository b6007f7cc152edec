// vemlox's options, each described once, as plain data: the harness's
// parser, defaults, usage text, verbose echo, warnings and the settings a
// resumed batch must repeat are generated from this table (run/settings.cpp),
// and vemlox-shard reads it to know which options it may pass on to every
// chunk. To add an option, add its line here and its field to RunSettings.
//
// The table holds no code and includes nothing of the harness, so that every
// command may read it.
#pragma once

#include <cstdint>
#include <cstring>

enum class HarnessOptionId {
  none,
  help,
  cpu,
  mem,
  out,
  format,
  labPref,
  verbose,
  wall,
  applyMem,
  resume,
  check,
  proof,
  proofMax,
  keepProofs,
  checkCpu,
  version,
};

enum class OptionKind {
  action,  // ends the process at once (--help, --version)
  flag,    // no value
  text,    // the next argument, whatever it looks like
  number,  // the next argument, read as atoi reads it (see parseNumber)
};

struct HarnessOption {
  HarnessOptionId id = HarnessOptionId::none;
  const char* name = nullptr;  // matched exactly
  OptionKind kind = OptionKind::flag;

  // The usage text: "\t", the name padded to `width`, then for a flag or
  // an action ": HELP DEFAULT", for a value "[HELP DEFAULT]"; each '\n' of
  // the help starts a further "[...]" line under the first. DEFAULT is
  // " default is SAID." where the option has one.
  int width = 12;
  const char* help = "";
  const char* defaultValue = nullptr;  // the value without the option; null: none
  const char* defaultSaid = nullptr;   // the default as the usage says it, where not defaultValue

  // The verbose echo after the parse, in table order: "ECHO VALUE UNIT" for a
  // number, ECHO for a flag. An option with a default is echoed always,
  // any other only when given (and, with `needs`, when that flag is given).
  const char* echo = nullptr;
  const char* unit = nullptr;
  HarnessOptionId needs = HarnessOptionId::none;  // the flag without which the value has no effect

  // The warnings about numbers: a negative number means no limit (else a
  // huge one); 0 stops every `zeroStops` ("run" or "check") at once.
  bool negativeIsNoLimit = true;
  const char* zeroStops = nullptr;

  // A resumed batch must repeat the option: its key in meta.json, its place
  // there among the settings a resume compares (after the inputs, 0, and the
  // tool command, 1), and what a meta.json of an older vemlox without the
  // key reads as (null: every meta.json has it; "": matches any value).
  const char* resumeKey = nullptr;
  int resumeRank = 0;
  const char* olderValue = nullptr;

  // Why vemlox-shard work cannot give the option to every chunk; null: it
  // passes it on as it is.
  const char* workRefuses = nullptr;
};

// In the order of the usage text; the parser matches names in this order.
inline constexpr HarnessOption harnessOptions[] = {
    {.id = HarnessOptionId::help,
     .name = "--help",
     .kind = OptionKind::action,
     .width = 10,
     .help = "display usage and exit",
     .workRefuses = "every chunk would end without a table"},
    {.id = HarnessOptionId::cpu,
     .name = "--cpu",
     .kind = OptionKind::number,
     .help = "cpu limit in seconds.",
     .defaultValue = "60",
     .echo = "cpu limit =",
     .unit = "sec",
     .zeroStops = "run",
     .resumeKey = "cpuLimit",
     .resumeRank = 2},
    {.id = HarnessOptionId::mem,
     .name = "--mem",
     .kind = OptionKind::number,
     .help = "memory limit in MB.",
     .defaultValue = "512",
     .echo = "mem limit =",
     .unit = "MB",
     .needs = HarnessOptionId::applyMem,
     .negativeIsNoLimit = false,
     .zeroStops = "run",
     .resumeKey = "memLimit",
     .resumeRank = 3},
    {.id = HarnessOptionId::out,
     .name = "--out",
     .kind = OptionKind::text,
     .help = "output directory.",
     .defaultValue = "/tmp/vemlox.out",
     .workRefuses = "work gives each chunk its own, WORK/I"},
    {.id = HarnessOptionId::format,
     .name = "--format",
     .kind = OptionKind::text,
     .help = "output format of colon separated labels for which stats are to be printed\n"
             "use File for filename and Cpu for cpu time.",
     .resumeKey = "format",
     .resumeRank = 6},
    {.id = HarnessOptionId::labPref,
     .name = "--labPref",
     .kind = OptionKind::text,
     .help = "prefix of every label when printing",
     .resumeKey = "labPref",
     .resumeRank = 7},
    {.id = HarnessOptionId::verbose,
     .name = "--verbose",
     .kind = OptionKind::flag,
     .width = 10,
     .help = "more output.",
     .defaultSaid = "off"},
    {.id = HarnessOptionId::wall,
     .name = "--wall",
     .kind = OptionKind::number,
     .help = "wall-clock limit of each run in seconds.",
     .defaultSaid = "none",
     .echo = "wall limit =",
     .unit = "sec",
     .zeroStops = "run",
     .resumeKey = "wallLimit",
     .resumeRank = 4},
    {.id = HarnessOptionId::applyMem,
     .name = "--applyMem",
     .kind = OptionKind::flag,
     .width = 11,
     .help = "apply the memory limit to each run's processes.",
     .defaultSaid = "off",
     .echo = "mem limit applied to each run",
     .resumeKey = "applyMem",
     .resumeRank = 5},
    {.id = HarnessOptionId::resume,
     .name = "--resume",
     .kind = OptionKind::flag,
     .width = 11,
     .help = "continue the batch in the output directory.",
     .defaultSaid = "off",
     .workRefuses = "give it to work, before WORK, which resumes each chunk that had begun"},
    {.id = HarnessOptionId::check,
     .name = "--check",
     .kind = OptionKind::text,
     .help = "checker of each sat or unsat answer, run as CHECKER INPUT CAPTURE.",
     .defaultSaid = "none",
     .resumeKey = "check",
     .resumeRank = 8,
     .olderValue = "null"},
    {.id = HarnessOptionId::proof,
     .name = "--proof",
     .kind = OptionKind::flag,
     .width = 11,
     .help = "give the tool the path of its proof file after the input.",
     .defaultSaid = "off",
     .echo = "proof path given to the tool",
     .resumeKey = "proof",
     .resumeRank = 9,
     .olderValue = "false"},
    {.id = HarnessOptionId::proofMax,
     .name = "--proofMax",
     .kind = OptionKind::number,
     .help = "size in MB at which a proof stops its run.",
     .defaultSaid = "none",
     .echo = "proof limit =",
     .unit = "MB",
     .needs = HarnessOptionId::proof,
     .zeroStops = "run",
     .resumeKey = "proofMax",
     .resumeRank = 10,
     .olderValue = "null"},
    {.id = HarnessOptionId::keepProofs,
     .name = "--keepProofs",
     .kind = OptionKind::flag,
     .width = 13,
     .help = "keep every proof after its check.",
     .defaultSaid = "off"},
    // Its default is no value of its own: eight times --cpu (checkCpuLimit).
    {.id = HarnessOptionId::checkCpu,
     .name = "--checkCpu",
     .kind = OptionKind::number,
     .help = "cpu limit of each check in seconds.",
     .defaultSaid = "eight times --cpu",
     .echo = "check cpu limit =",
     .unit = "sec",
     .zeroStops = "check",
     .resumeKey = "checkCpu",
     .resumeRank = 11,
     .olderValue = ""},
    {.id = HarnessOptionId::version,
     .name = "--version",
     .kind = OptionKind::action,
     .width = 10,
     .help = "print the version and exit.",
     .workRefuses = "every chunk would end without a table"},
};

// The entry of `name` (exactly as written), or null for a word that is no option.
inline const HarnessOption* findHarnessOption(const char* name) {
  for (const HarnessOption& option : harnessOptions)
    if (std::strcmp(option.name, name) == 0) return &option;
  return nullptr;
}

// The entry of `id`; every id but none has one.
constexpr const HarnessOption& harnessOption(HarnessOptionId id) {
  for (const HarnessOption& option : harnessOptions)
    if (option.id == id) return option;
  return harnessOptions[0];
}
