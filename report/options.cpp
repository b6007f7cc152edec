#include "report/options.h"

#include "report/format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <set>
#include <sys/stat.h>

#ifndef VEMLOX_VERSION
#define VEMLOX_VERSION "unknown"
#endif

static const char kUsage[] =
    "Usage: vemlox-report [OPTION]... DIR|NAME=DIR...\n"
    "Compare result directories written by vemlox; each one is a configuration.\n"
    "\n"
    "  --prefix P        strip P from the header fields (vemlox --labPref)\n"
    "  --key COL         column that matches runs across directories (File)\n"
    "  --time COL        the time column, in seconds (Cpu)\n"
    "  --status COL      exit status column; 0 is a clean exit (Status)\n"
    "  --answer COL      the tool's verdict column, e.g. result (result when\n"
    "                    answers are checked and every table has it; else none)\n"
    "  --expected COL    the expected answer's column, checked against the\n"
    "                    verdicts (expected, where the tables have it)\n"
    "  --solved LIST     comma-separated verdicts that count as solved (sat,unsat)\n"
    "  --limit SECONDS   the CPU limit of the runs, for PAR-2 and the plots\n"
    "  --format F        text, markdown, csv or json (text)\n"
    "  --per-input       add a row per input: each configuration's verdict and time\n"
    "  --plots DIR       write cactus and scatter plots (SVG, PNG) and index.html\n"
    "  -h, --help        show this text\n"
    "      --version     show the version\n"
    "\n"
    "A run is solved when its status is 0, it is in neither the timeouts nor the\n"
    "memouts list and, with --answer, its verdict is one of the solved ones; a\n"
    "sat or unsat that contradicts the expected sat or unsat is wrong. Exit\n"
    "status: 0, or 1 when an answer is wrong or configurations give different\n"
    "solved verdicts for one input, or 2 on an error.\n";

std::string lastComponent(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, slash == std::string::npos ? end + 1 : end - slash);
}

void splitConfigArgument(const std::string& arg, std::string& name, std::string& dir) {
  struct stat info;
  size_t equals = arg.find('=');
  if (equals == std::string::npos || (stat(arg.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    dir = arg;
    name = lastComponent(arg);
    // "." or ".." say nothing about the configuration; its real name does.
    if (name == "." || name == "..") {
      char* real = realpath(arg.c_str(), nullptr);
      if (real) {
        name = lastComponent(real);
        free(real);
      }
    }
  } else {
    name = arg.substr(0, equals);
    dir = arg.substr(equals + 1);
  }
}

static bool parseLimit(const char* text, double& limit) {
  char* end = nullptr;
  errno = 0;
  limit = strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(limit) && limit > 0;
}

static std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

std::string parseOptions(int argc, char** argv, ReportSettings& settings, bool& done) {
  enum {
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
    kPerInput
  };
  static const option longOptions[] = {
      {"prefix", required_argument, nullptr, kPrefix}, {"key", required_argument, nullptr, kKey},
      {"time", required_argument, nullptr, kTime},     {"status", required_argument, nullptr, kStatus},
      {"answer", required_argument, nullptr, kAnswer}, {"solved", required_argument, nullptr, kSolved},
      {"limit", required_argument, nullptr, kLimit},   {"format", required_argument, nullptr, kFormat},
      {"plots", required_argument, nullptr, kPlots},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},     {"expected", required_argument, nullptr, kExpected},
      {"per-input", no_argument, nullptr, kPerInput},  {nullptr, 0, nullptr, 0}};
  const std::string hint = "; see 'vemlox-report --help'";
  done = false;
  bool solvedGiven = false;
  opterr = 0;  // the errors below are returned, to be printed under our prefix
  optind = 0;  // glibc: start afresh, also when called again (the tests do)
  int option;
  while ((option = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
    std::string value = optarg ? optarg : "";
    switch (option) {
      case 'h':
        fputs(kUsage, stdout);
        done = true;
        return "";
      case kVersion:
        printf("vemlox-report %s\n", VEMLOX_VERSION);
        done = true;
        return "";
      case kPrefix: settings.prefix = value; break;
      case kKey: settings.key = value; break;
      case kTime: settings.time = value; break;
      case kStatus: settings.status = value; break;
      case kAnswer: settings.answer = value; break;
      case kSolved:
        settings.solved = splitList(value);
        solvedGiven = true;
        if (settings.solved.empty()) return "--solved needs at least one verdict" + hint;
        break;
      case kLimit:
        if (!parseLimit(optarg, settings.limit))
          return "--limit '" + value + "' is not a positive number of seconds" + hint;
        break;
      case kFormat:
        if (value != "text" && value != "markdown" && value != "csv" && value != "json")
          return "--format '" + value + "' is not one of text, markdown, csv, json" + hint;
        settings.format = value;
        break;
      case kPlots: settings.plotsDir = value; break;
      case kExpected:
        // --expected= switches the check off.
        settings.expected = value;
        settings.expectedGiven = true;
        break;
      case kPerInput: settings.perInput = true; break;
      case ':': return std::string("option '") + argv[optind - 1] + "' needs a value" + hint;
      default: {
        std::string name = optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
        return "unknown option '" + name + "'" + hint;
      }
    }
  }
  if (settings.key.empty() || settings.time.empty() || settings.status.empty())
    return "--key, --time and --status need a column name" + hint;
  if (solvedGiven && settings.answer.empty()) return "--solved needs --answer to name the verdict column" + hint;
  std::string repeated = repeatedSummaryName(settings);
  if (!repeated.empty())
    return "--time and --solved would give the summary two columns named '" + repeated + "'" + hint;
  if (optind >= argc) return "no result directory given" + hint;
  std::set<std::string> names;
  for (int i = optind; i < argc; i++) {
    std::string name, dir;
    splitConfigArgument(argv[i], name, dir);
    if (name.empty() || dir.empty())
      return "'" + std::string(argv[i]) + "' names no configuration or no directory" + hint;
    if (!names.insert(name).second) return "two configurations are named '" + name + "'; name them apart with NAME=DIR";
    settings.names.push_back(name);
    settings.dirs.push_back(dir);
  }
  return "";
}
