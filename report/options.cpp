/*
 * Turns the command line into ReportSettings, or into an error text that main prints before it
 * exits with 2. The table kOptions feeds both getopt_long and the usage text, and its ids lead to
 * the cases in parseOptions. Options are read first, then the rules that span several of them are
 * checked, and last the remaining arguments become configurations. A configuration comes from
 * NAME=DIR, from a directory's own name, or from a campaign that names its own; settings.names and
 * settings.dirs grow in step, so equal positions belong together.
 */
#include "report/options.h"

#include "report/campaign.h"

#include "report/format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <map>
#include <sys/stat.h>
#include <vector>

#ifndef VEMLOX_VERSION
// Used when the build does not define a version; --version then prints "unknown".
#define VEMLOX_VERSION "unknown"
#endif

// The usage text around the options' lines.
static const char kUsageHead[] =
    "Usage: vemlox-report [OPTION]... DIR|NAME=DIR...\n"
    "Compare result directories written by vemlox; each one is a configuration.\n"
    "\n";
static const char kUsageTail[] =
    "\n"
    "A run is solved when its status is 0 (or its exit 10 with the Answer sat,\n"
    "20 with unsat), it is in neither the timeouts nor the memouts list and,\n"
    "with --answer, its verdict is one of the solved ones; a sat or unsat that\n"
    "contradicts the expected sat or unsat is wrong unless its model checked ok,\n"
    "and so is a run whose check (Checked) failed. Exit\n"
    "status: 0, or 1 when an answer is wrong or configurations give different\n"
    "solved verdicts for one input, or 2 on an error. A NAME given to several\n"
    "directories (A=run1 A=run2) makes them repeats of one configuration.\n";

// The options, each described once: its getopt_long entry and its lines of
// the usage text, in the order the usage lists them.
enum {
  // The ids start above any single character, so they cannot collide with 'h' or with the ':' and
  // '?' that getopt_long returns for errors.
  kPrefix = 256,
  kKey,
  kTime,
  kStatus,
  kAnswer,
  kSolved,
  kLimit,
  kFormat,
  kPlots,
  kVersion,
  kExpected,
  kPerInput,
  kBaseline,
  kResamples,
  kFamilyDepth,
  kCommon,
  kCertified,
  kColumns,
  kExpectedFrom,
  kNoise
};

// The lines of an option's usage text; "{}" stands for its default, which
// usageText takes from ReportSettings, where it is set.
struct ReportOption {
  const char* name;
  int hasArg;
  // getopt_long returns this value, parseOptions switches on it and defaultText looks the default
  // up by it. --help uses 'h' so that it shares the case of -h.
  int id;
  const char* usage;
};

// A new option needs an id above, a row here and a case in parseOptions; without the case it would
// be reported as unknown. A row whose text holds {} also needs a case in defaultText, or the
// braces turn into nothing.
static const ReportOption kOptions[] = {
    {"prefix", required_argument, kPrefix, "  --prefix P        strip P from the header fields (vemlox --labPref)\n"},
    {"key", required_argument, kKey,
     "  --key COL         column that matches runs across directories (Path where\n"
     "                    every table has it, else File)\n"},
    {"time", required_argument, kTime, "  --time COL        the time column, in seconds ({})\n"},
    {"status", required_argument, kStatus,
     "  --status COL      exit status column; 0 is a clean exit (Status, else Exit)\n"},
    {"answer", required_argument, kAnswer,
     "  --answer COL      the tool's verdict column, e.g. result (result when\n"
     "                    answers are checked and every table has it, else Answer\n"
     "                    where every table has that; else none)\n"},
    {"expected", required_argument, kExpected,
     "  --expected COL    the expected answer's column, checked against the\n"
     "                    verdicts (expected, where the tables have it)\n"},
    {"expected-from", required_argument, kExpectedFrom,
     "  --expected-from FILE  expected answers as lines INPUT ANSWER, for the\n"
     "                    tables without an expected column\n"},
    {"solved", required_argument, kSolved,
     "  --solved LIST     comma-separated verdicts that count as solved ({})\n"},
    {"limit", required_argument, kLimit, "  --limit SECONDS   the CPU limit of the runs, for PAR-2 and the plots\n"},
    {"format", required_argument, kFormat, "  --format F        text, markdown, csv, json or latex ({})\n"},
    {"per-input", no_argument, kPerInput,
     "  --per-input       add a row per input: each configuration's verdict and time\n"},
    {"columns", required_argument, kColumns, "  --columns L1:L2   the columns shown per input (the time column)\n"},
    {"baseline", required_argument, kBaseline,
     "  --baseline NAME   the configuration the others are compared with (the first)\n"},
    {"noise", required_argument, kNoise,
     "  --noise P         differences within P percent are noise (the A/A comparison\n"
     "                    of the repeats, where there are any; else none)\n"},
    {"resamples", required_argument, kResamples,
     "  --resamples B     accepted for old scripts; the interval needs no resampling\n"},
    {"family-depth", required_argument, kFamilyDepth,
     "  --family-depth N  folders nearest the input that name its family ({})\n"},
    {"common", no_argument, kCommon, "  --common          compare only the inputs that every configuration ran\n"},
    {"certified", no_argument, kCertified,
     "  --certified       count as solved only answers whose check held (Checked ok)\n"},
    {"plots", required_argument, kPlots,
     "  --plots DIR       write cactus and scatter plots (SVG, PNG) and index.html\n"},
    {"help", no_argument, 'h', "  -h, --help        show this text\n"},
    {"version", no_argument, kVersion, "      --version     show the version\n"},
};

// The default of an option whose usage shows it.
static std::string defaultText(int id) {
  const ReportSettings defaults;
  switch (id) {
    case kTime:
      return defaults.time;
    case kFormat:
      return defaults.format;
    case kFamilyDepth:
      return std::to_string(defaults.familyDepth);
    case kSolved: {
      std::string list;
      // Joined with commas, the form that --solved itself takes.
      for (const std::string& verdict : defaults.solved) list += (list.empty() ? "" : ",") + verdict;
      return list;
    }
    default:
      return "";
  }
}

static std::string usageText() {
  std::string text = kUsageHead;
  for (const ReportOption& option : kOptions) {
    std::string usage = option.usage;
    // Only the first {} of a text is replaced, so a row can show one default.
    if (size_t at = usage.find("{}"); at != std::string::npos) usage.replace(at, 2, defaultText(option.id));
    text += usage;
  }
  return text + kUsageTail;
}

// Trailing slashes are ignored: "runs/a//" gives "a" and "a/" gives "a". A path of slashes alone
// gives "/", and an empty one stays empty.
std::string lastComponent(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, slash == std::string::npos ? end + 1 : end - slash);
}

// Returns whether the name was given explicitly. "A=run1" gives name A, directory run1 and true,
// but when a directory is really called "A=run1" the whole text is the directory and the result is
// false.
bool splitConfigArgument(const std::string& arg, std::string& name, std::string& dir) {
  struct stat info;
  size_t equals = arg.find('=');
  if (equals == std::string::npos || (stat(arg.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    dir = arg;
    name = lastComponent(arg);
    // "." or ".." say nothing about the configuration; its real name does.
    if (name == "." || name == "..") {
      // With a null buffer realpath allocates the result, which must be freed here. If it fails,
      // the name stays "." or "..".
      char* real = realpath(arg.c_str(), nullptr);
      if (real) {
        name = lastComponent(real);
        free(real);
      }
    }
    return false;
  }
  // The split is at the first equals sign, so the directory may contain more of them. Either side
  // can come out empty, which parseOptions rejects.
  name = arg.substr(0, equals);
  dir = arg.substr(equals + 1);
  return true;
}

// Serves --limit and --noise alike. The end test refuses "60s", errno refuses 1e999, and isfinite
// refuses "inf" and "nan", which strtod accepts. The target is written even on failure, so a
// caller has to stop when this returns false.
static bool parseLimit(const char* text, double& limit) {
  char* end = nullptr;
  errno = 0;
  limit = strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(limit) && limit > 0;
}

// A whole number from `low` up, as the text says it: no sign, no trailing text.
static bool readCount(const char* text, long low, long& value) {
  char* end = nullptr;
  errno = 0;
  // strtol would skip leading blanks and take a sign, so the first character must be a digit. This
  // also refuses an empty text, so at least one digit is read below.
  if (*text < '0' || *text > '9') return false;
  value = strtol(text, &end, 10);
  return *end == '\0' && errno == 0 && value >= low;
}

// Empty items are dropped: "sat,,unsat," gives sat and unsat, and an empty text gives an empty
// list, which the callers report as an error.
static std::vector<std::string> splitList(const std::string& text, char separator = ',') {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(separator, start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Returns an empty string on success and otherwise the message, with settings then possibly half
// filled. Arguments are handled from left to right: a repeated option overrides its earlier value,
// and --help or --version returns at once with done set, before the later arguments are looked at.
std::string parseOptions(int argc, char** argv, ReportSettings& settings, bool& done) {
  std::vector<option> longOptions;
  for (const ReportOption& entry : kOptions) longOptions.push_back({entry.name, entry.hasArg, nullptr, entry.id});
  // getopt_long finds the end of the table by this entry of zeros.
  longOptions.push_back({nullptr, 0, nullptr, 0});
  const std::string hint = "; see 'vemlox-report --help'";
  done = false;
  // settings.solved has a default, so its content cannot show whether --solved was given.
  bool solvedGiven = false;
  opterr = 0;  // the errors below are returned, to be printed under our prefix
  optind = 0;  // glibc: start afresh, also when called again (the tests do)
  int option;
  // The leading colon in ":h" makes getopt_long return ':' for a missing value, apart from '?' for
  // an unknown option. GNU getopt_long normally also moves the directories behind the options, so
  // the two may be mixed and the loop over the directories can start at optind.
  while ((option = getopt_long(argc, argv, ":h", longOptions.data(), nullptr)) != -1) {
    std::string value = optarg ? optarg : "";
    switch (option) {
      case 'h':
        fputs(usageText().c_str(), stdout);
        done = true;
        return "";
      case kVersion:
        printf("vemlox-report %s\n", VEMLOX_VERSION);
        done = true;
        return "";
      case kPrefix: settings.prefix = value; break;
      case kKey:
        settings.key = value;
        // The flag records that the column was asked for, which the value alone cannot show when
        // it equals the default.
        settings.keyGiven = true;
        break;
      case kTime: settings.time = value; break;
      case kStatus:
        settings.status = value;
        settings.statusGiven = true;
        break;
      case kAnswer: settings.answer = value; break;
      case kSolved:
        // The list replaces the default verdicts and does not add to them.
        settings.solved = splitList(value);
        solvedGiven = true;
        if (settings.solved.empty()) return "--solved needs at least one verdict" + hint;
        break;
      case kLimit:
        if (!parseLimit(optarg, settings.limit))
          return "--limit '" + value + "' is not a positive number of seconds" + hint;
        break;
      case kFormat:
        if (value != "text" && value != "markdown" && value != "csv" && value != "json" && value != "latex")
          return "--format '" + value + "' is not one of text, markdown, csv, json, latex" + hint;
        settings.format = value;
        break;
      case kPlots: settings.plotsDir = value; break;
      case kExpected:
        // --expected= switches the check off.
        settings.expected = value;
        settings.expectedGiven = true;
        break;
      case kExpectedFrom:
        if (value.empty()) return "--expected-from needs a file" + hint;
        settings.expectedFrom = value;
        break;
      case kPerInput: settings.perInput = true; break;
      case kBaseline:
        if (value.empty()) return "--baseline needs a configuration's name" + hint;
        settings.baseline = value;
        break;
      case kResamples:
        if (!readCount(optarg, 0, settings.resamples))
          return "--resamples '" + value + "' is not a whole number, 0 or more" + hint;
        break;
      case kNoise:
        if (!parseLimit(optarg, settings.noise))
          return "--noise '" + value + "' is not a positive percentage" + hint;
        break;
      case kFamilyDepth:
        if (!readCount(optarg, 1, settings.familyDepth))
          return "--family-depth '" + value + "' is not a whole number, 1 or more" + hint;
        break;
      case kCommon: settings.common = true; break;
      case kCertified: settings.certified = true; break;
      case kColumns:
        // The separator is a colon here, so a column name may contain a comma.
        settings.columns = splitList(value, ':');
        if (settings.columns.empty()) return "--columns needs at least one column name" + hint;
        break;
      // optind has already moved past the option, so the entry before it is the option as the user
      // typed it.
      case ':': return std::string("option '") + argv[optind - 1] + "' needs a value" + hint;
      default: {
        // For an unknown short option optopt holds its letter, which matters in a group such as
        // -xh, where optind has not yet moved on. An unknown long option leaves optopt 0, and its
        // text comes from argv.
        std::string name = optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        return "unknown option '" + name + "'" + hint;
      }
    }
  }
  // Checked after the loop, so an empty name that a later repeat of the option replaces does no
  // harm.
  if (settings.key.empty() || settings.time.empty() || settings.status.empty())
    return "--key, --time and --status need a column name" + hint;
  if (solvedGiven && settings.answer.empty()) return "--solved needs --answer to name the verdict column" + hint;
  // This catches a clash before any table is read. main asks again after loading, when the tables
  // may have brought further columns.
  std::string repeated = repeatedSummaryName(settings);
  if (!repeated.empty())
    return "--time and --solved would give the summary two columns named '" + repeated + "'" + hint;
  if (optind >= argc) return "no result directory given" + hint;
  // A name given explicitly to several directories makes them repeats; a
  // name derived from a directory must stay unique.
  std::map<std::string, bool> names;  // name -> given explicitly
  // Each argument yields one configuration entry, or several when it is a planned campaign.
  for (int i = optind; i < argc; i++) {
    std::string name, dir;
    bool explicitName = splitConfigArgument(argv[i], name, dir);
    if (name.empty() || dir.empty())
      return "'" + std::string(argv[i]) + "' names no configuration or no directory" + hint;
    // A planned campaign (report/campaign.h) brings its configurations.
    std::vector<std::pair<std::string, std::string>> planned;
    if (std::string error; plannedConfigurations(dir, planned, error)) {
      // A true result covers a campaign that could not be read as well, so the error is looked at
      // before the list is used.
      if (!error.empty()) return error;
      if (explicitName)
        return "'" + dir + "' is a planned campaign, which names its configurations itself: give it without " +
               name + "=" + hint;
      settings.campaign = true;
      for (auto& [configuration, groupDir] : planned) {
        // Names from a plan count as explicit, so one that occurs again, in this campaign or
        // another, makes repeats. The clash reported below is with an earlier name that was merely
        // derived from a directory.
        auto [seen, fresh] = names.emplace(configuration, true);
        if (!fresh && !seen->second)
          return "two configurations are named '" + configuration + "'; name them apart with NAME=DIR" + hint;
        settings.names.push_back(configuration);
        settings.dirs.push_back(groupDir);
      }
      // The campaign's own directory is not a configuration; its groups were added in its place.
      continue;
    }
    // Asked only when the name came from the directory, so NAME=DIR keeps the name it was given.
    // With repeats set, the name counts as explicit, and further directories of that name pass the
    // check below.
    if (bool repeats = false; !explicitName && mergedConfiguration(dir, name, repeats)) {
      explicitName = repeats;
      settings.campaign = true;
    }
    auto [seen, fresh] = names.emplace(name, explicitName);
    // Both uses of a name must be explicit. A=run1 A=run2 passes; x/run y/run does not, as both
    // names are derived; A=run1 followed by a directory called A fails too, because the second use
    // is derived.
    if (!fresh && !(seen->second && explicitName))
      return "two configurations are named '" + name + "'; name them apart with NAME=DIR (NAME=DIR given " +
             "more than once makes repeats)";
    settings.names.push_back(name);
    settings.dirs.push_back(dir);
  }
  // The names are complete only now, with those that campaigns brought, so the baseline cannot be
  // checked when its option is read.
  if (!settings.baseline.empty() && !names.count(settings.baseline))
    return "--baseline '" + settings.baseline + "' is none of the configurations" + hint;
  return "";
}
