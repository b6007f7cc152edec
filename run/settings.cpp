#include "run/settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

RunSettings settings;

void printUsage(const char* programName) {
  printf("Usage : %s <options> <tool arg list> <-- tool command>\n", programName);
  fputs("Options:\n"
        "\t--help    : display usage and exit\n"
        "\t--cpu       [cpu limit in seconds. default is 60.]\n"
        "\t--mem       [memory limit in MB. default is 512.]\n"
        "\t--out       [output directory. default is /tmp/vemlox.out.]\n"
        "\t--format    [output format of colon separated labels for which stats are to be printed]\n"
        "\t            [use File for filename and Cpu for cpu time.]\n"
        "\t--labPref   [prefix of every label when printing]\n"
        "\t--verbose : more output. default is off.\n",
        stdout);
  fflush(stdout);
  exit(0);
}

uint64_t parseNumber(const char* text) {
  // strtol clamps to the 64-bit range; atoi then keeps the low 32 bits.
  long value = strtol(text, nullptr, 10);
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<uint64_t>(static_cast<int64_t>(low));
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
  // The value of an option is the next argument, whatever it looks like.
  auto value = [&]() -> const char* {
    if (i + 1 >= argc) printUsage(program);
    return argv[++i];
  };
  for (; i < argc; i++) {
    const char* arg = argv[i];
    if (!strcmp(arg, "--help")) printUsage(program);
    else if (!strcmp(arg, "--cpu")) settings.cpuLimit = parseNumber(value());
    else if (!strcmp(arg, "--mem")) settings.memLimit = parseNumber(value());
    else if (!strcmp(arg, "--out")) settings.outDir = value();
    else if (!strcmp(arg, "--format")) appendLabels(value(), settings.labels);
    else if (!strcmp(arg, "--labPref")) settings.labPref = value();
    else if (!strcmp(arg, "--verbose")) settings.verbose = true;
    else if (!strcmp(arg, "--")) {
      settings.toolCommand.assign(argv + i + 1, argv + argc);
      break;
    } else settings.smtFiles.push_back(arg);
  }
  if (settings.toolCommand.empty()) printUsage(program);
  if (!settings.verbose) return;
  printf("cpu limit = %" PRIu64 " sec\n", settings.cpuLimit);
  printf("mem limit = %" PRIu64 " MB\n", settings.memLimit);
  for (const std::string& file : settings.smtFiles) printf("smt file = %s\n", file.c_str());
  fputs("tool cmd =", stdout);
  for (const std::string& word : settings.toolCommand) printf(" %s", word.c_str());
  putchar('\n');
}
