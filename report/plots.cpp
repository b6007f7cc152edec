#include "report/plots.h"

#include "report/escape.h"
#include "report/html.h"
#include "report/load.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/message.h"
#include "resultdir/names.h"
#include "resultdir/private_dir.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

std::vector<PlotFile> plotFiles(const std::vector<Config>& configs, const ReportSettings& settings) {
  std::vector<PlotFile> files = {{"cactus", "Solved inputs against " + settings.time}};
  for (size_t a = 0; a < configs.size(); a++)
    for (size_t b = a + 1; b < configs.size(); b++)
      files.push_back({"scatter-" + std::to_string(a) + "-" + std::to_string(b),
                       settings.time + ": " + configs[a].name + " against " + configs[b].name});
  return files;
}

std::string findGnuplot() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/gnuplot";
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      // Absolute, because gnuplot is started after a change of directory.
      char* real = realpath(candidate.c_str(), nullptr);
      if (real) {
        std::string found = real;
        free(real);
        return found;
      }
    }
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

double plotBorder(const std::vector<Config>& configs, const ReportSettings& settings) {
  if (settings.limit > 0) return std::max(settings.limit, kTimeFloor);
  double border = kTimeFloor;
  for (const Config& config : configs)
    for (const Run& run : config.runs)
      if (run.outcome == Outcome::Solved) border = std::max(border, run.time);
  return border;
}

// ---------------------------------------------------------------- data ---

static double drawn(double time) { return std::max(time, kTimeFloor); }

// The lowest drawn time, so that the axes start below every point.
static double lowestTime(const std::vector<Config>& configs, double border) {
  double low = border;
  for (const Config& config : configs)
    for (const Run& run : config.runs)
      if (run.outcome == Outcome::Solved) low = std::min(low, drawn(run.time));
  return low;
}

// A grid of `cells` along a log axis from low / 2 to border * 2, as the
// script sets the axes: what a picture resolves.
struct Grid {
  double from, scale;
  long cell(double time) const { return static_cast<long>(std::floor((std::log(time) - from) * scale)); }
};
static Grid gridOf(double low, double border, double cells) {
  double from = std::log(low / 2), to = std::log(border * 2);
  return {from, to > from ? cells / (to - from) : 1};
}
// The cactus curve moves by pixels (its grid is twice as fine as the PNG's
// 800 x 600); a scatter point is a disc of about 5 pixels, so one per 5 x 5
// pixels is all that a picture shows.
constexpr double kCactusCells = 1600, kCactusRows = 1200, kScatterCellsX = 160, kScatterCellsY = 120;

static std::string point(double x, double y) {
  char text[64];
  snprintf(text, sizeof text, "%.6g %.6g\n", x, y);
  return text;
}

// How a pair of runs is drawn in a scatter plot: both solved at their times,
// otherwise on the border, by the worse of the two: a wrong answer, then an
// error or no answer, then a limit (a timeout or a memory-out).
enum Kind { kBothSolved, kLimit, kError, kWrong, kKinds };

static Kind kindOf(const Run& x, const Run& y) {
  auto rank = [](const Run& run) {
    switch (run.outcome) {
      case Outcome::Solved: return kBothSolved;
      case Outcome::Timeout:
      case Outcome::Memout: return kLimit;
      case Outcome::Wrong: return kWrong;
      default: return kError;
    }
  };
  return std::max(rank(x), rank(y));
}

static const char* const kKindNames[kKinds] = {"both solved", "unsolved: timeout or memory-out",
                                               "unsolved: error or no answer", "wrong answer"};

// The points of a pair's scatter plot: those where both solved, and per
// kind the spots on the border, in the order first drawn, each with the
// count of the runs drawn there (by the text of the point, which is what
// gnuplot sees).
struct Scatter {
  std::string solved;
  std::vector<std::pair<std::string, size_t>> spots[kKinds];
  size_t counts[kKinds] = {0, 0, 0, 0};
  bool stacked[kKinds] = {false, false, false, false};  // a spot holds more than one run
  size_t drawnSolved = 0;                               // points drawn of those both solved
};

// `low` is the lowest drawn time; without `format` only the counts are made.
static Scatter scatterOf(const Comparison& comparison, const std::vector<Config>& configs, size_t a, size_t b,
                         double border, double low, bool format = true) {
  Scatter scatter;
  std::unordered_map<std::string, size_t> index[kKinds];
  // More points than the picture has pixels are drawn one per cell of its
  // grid: those that fall on a drawn one are left out.
  size_t both = 0;
  for (size_t k = 0; k < comparison.keys.size(); k++) {
    size_t ra = comparison.runOfKey[a][k], rb = comparison.runOfKey[b][k];
    both += ra != kMissing && rb != kMissing && configs[a].runs[ra].outcome == Outcome::Solved &&
            configs[b].runs[rb].outcome == Outcome::Solved;
  }
  const bool thin = both > kThinAbove;
  const Grid gx = gridOf(low, border, kScatterCellsX), gy = gridOf(low, border, kScatterCellsY);
  std::vector<bool> cells(thin ? static_cast<size_t>((kScatterCellsX + 2) * (kScatterCellsY + 2)) : 0);
  for (size_t k = 0; k < comparison.keys.size(); k++) {
    size_t ra = comparison.runOfKey[a][k], rb = comparison.runOfKey[b][k];
    if (ra == kMissing || rb == kMissing) continue;
    const Run& x = configs[a].runs[ra];
    const Run& y = configs[b].runs[rb];
    bool xs = x.outcome == Outcome::Solved, ys = y.outcome == Outcome::Solved;
    Kind kind = kindOf(x, y);
    scatter.counts[kind]++;
    if (kind == kBothSolved) {
      if (thin) {
        long cx = std::clamp(gx.cell(drawn(x.time)), 0L, static_cast<long>(kScatterCellsX));
        long cy = std::clamp(gy.cell(drawn(y.time)), 0L, static_cast<long>(kScatterCellsY));
        std::vector<bool>::reference seen = cells[static_cast<size_t>(cx * static_cast<long>(kScatterCellsY + 2) + cy)];
        if (seen) continue;
        seen = true;
      }
      scatter.drawnSolved++;
      if (format) scatter.solved += point(drawn(x.time), drawn(y.time));
      continue;
    }
    const double px = xs ? drawn(x.time) : border, py = ys ? drawn(y.time) : border;
    std::string at = point(px, py);
    at.pop_back();  // the line end
    // Thinned, the runs on the border gather by cell, drawn where the first
    // of them lies and labelled with their count.
    std::string spot = thin ? std::to_string(gx.cell(px)) + "," + std::to_string(gy.cell(py)) : at;
    auto [slot, fresh] = index[kind].emplace(spot, scatter.spots[kind].size());
    if (fresh) scatter.spots[kind].emplace_back(at, 0);
    if (++scatter.spots[kind][slot->second].second > 1) scatter.stacked[kind] = true;
  }
  return scatter;
}

static std::string thinCaption(size_t drawnCount, size_t all, const char* what, const char* cell) {
  return "Drawn: " + std::to_string(drawnCount) + " of " + std::to_string(all) + " " + what + ", one per " + cell +
         "; those left out fall on one that is drawn. The counts in the legend are of every run.";
}

// Per configuration its sorted solved times; per pair its points with
// their kind and count: those where both solved, then those on the border.
std::vector<std::pair<std::string, std::string>> plotData(const Comparison& comparison,
                                                          const std::vector<Config>& configs, double border,
                                                          std::vector<std::string>* captions) {
  std::vector<std::pair<std::string, std::string>> files;
  const double low = lowestTime(configs, border);
  const Grid gx = gridOf(low, border, kCactusCells);
  size_t most = 0, points = 0, drawnPoints = 0;
  for (const Summary& summary : comparison.summaries) most = std::max(most, summary.solved);
  for (size_t c = 0; c < configs.size(); c++) {
    std::vector<double> times;
    for (const Run& run : configs[c].runs)
      if (run.outcome == Outcome::Solved) times.push_back(drawn(run.time));
    std::sort(times.begin(), times.end());
    // The curve rises from zero at the fastest run. A long one keeps only
    // the points where it moves on the picture's grid: a step within one
    // cell cannot be seen.
    const bool thin = times.size() > kThinAbove;
    std::string text = times.empty() ? "" : point(times[0], 0);
    long lastX = -1, lastY = -1;
    for (size_t i = 0; i < times.size(); i++) {
      if (thin && i + 1 < times.size()) {
        long x = gx.cell(times[i]), y = static_cast<long>(static_cast<double>(i + 1) * kCactusRows / static_cast<double>(most + 1));
        long nextX = gx.cell(times[i + 1]);
        if (x == lastX && y == lastY && nextX == x) continue;
        lastX = x;
        lastY = y;
      }
      text += point(times[i], static_cast<double>(i + 1));
      drawnPoints++;
    }
    points += times.size();
    // Carried on to the border, so that the final count reads off at the limit.
    if (!times.empty()) text += point(std::max(border, times.back()), static_cast<double>(times.size()));
    files.emplace_back("cactus-" + std::to_string(c) + ".dat", text);
  }
  if (captions) {
    captions->clear();
    captions->push_back(drawnPoints < points ? thinCaption(drawnPoints, points, "steps", "half pixel of the curve") : "");
  }
  for (size_t a = 0; a < configs.size(); a++)
    for (size_t b = a + 1; b < configs.size(); b++) {
      Scatter scatter = scatterOf(comparison, configs, a, b, border, low);
      // One block, the kind in a column of its own: gnuplot drops an empty
      // block of several, and the blocks after it would move up.
      std::string text = "# x y kind count; kinds: 0 " + std::string(kKindNames[kBothSolved]);
      for (int kind = kLimit; kind < kKinds; kind++) text += ", " + std::to_string(kind) + " " + kKindNames[kind];
      text += "\n";
      for (size_t at = 0; at < scatter.solved.size();) {
        size_t end = scatter.solved.find('\n', at);
        if (end == std::string::npos) end = scatter.solved.size();
        text += scatter.solved.substr(at, end - at) + " 0 1\n";
        at = end + 1;
      }
      for (int kind = kLimit; kind < kKinds; kind++)
        for (const auto& [at, count] : scatter.spots[kind])
          text += at + " " + std::to_string(kind) + " " + std::to_string(count) + "\n";
      files.emplace_back("scatter-" + std::to_string(a) + "-" + std::to_string(b) + ".dat", text);
      if (captions)
        captions->push_back(scatter.drawnSolved < scatter.counts[kBothSolved]
                                ? thinCaption(scatter.drawnSolved, scatter.counts[kBothSolved], "points of inputs both solved",
                                              "5 x 5 pixels, the size of a point")
                                : "");
    }
  return files;
}

// -------------------------------------------------------------- script ---

static std::string number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Both terminals draw from the same commands; the sizes are fixed so that
// the page and the tests know them.
static std::string twice(const std::string& base, const std::string& commands) {
  std::string out;
  out += "reset\nset terminal svg size 800,600 noenhanced font 'sans,12' background '#ffffff'\n";
  out += "set output '" + base + ".svg'\n" + commands + "unset output\n";
  out += "reset\nset terminal pngcairo size 800,600 noenhanced font 'sans,10'\n";
  out += "set output '" + base + ".png'\n" + commands + "unset output\n";
  return out;
}

std::string plotScript(const Comparison& comparison, const std::vector<Config>& configs, double border,
                       const ReportSettings& settings) {
  std::vector<PlotFile> files = plotFiles(configs, settings);
  // The names of the data files, as plotData writes them.
  std::vector<std::pair<std::string, std::string>> data;
  for (size_t c = 0; c < configs.size(); c++) data.emplace_back("cactus-" + std::to_string(c) + ".dat", "");
  for (size_t a = 0; a < configs.size(); a++)
    for (size_t b = a + 1; b < configs.size(); b++)
      data.emplace_back("scatter-" + std::to_string(a) + "-" + std::to_string(b) + ".dat", "");
  const double low = lowestTime(configs, border);
  const std::string range = "[" + number(low / 2) + ":" + number(border * 2) + "]";
  const std::string unit = settings.time + " (s)";
  // The border is the limit, when there is one; else the slowest solved run.
  const std::string borderName = settings.limit > 0 ? "limit " + number(settings.limit) + " s" : "slowest solved run";

  std::string script = "# Written by vemlox-report; run as: gnuplot plots.gp\n";
  std::string cactus = "set title " + gnuplotString(files[0].title) + "\n" + "set xlabel " + gnuplotString(unit) +
                       "\nset ylabel 'solved inputs'\n"
                       "set logscale x\nset xrange " +
                       range +
                       "\n"
                       "set key top left opaque box\nset grid\n" +
                       "set arrow from " + number(border) + ", graph 0 to " + number(border) +
                       ", graph 1 nohead dashtype 2 lc rgb 'gray40'\n" + "set label " + gnuplotString(borderName) +
                       " at " + number(border) + ", graph 0.03 right offset -0.5,0 textcolor rgb 'gray30'\n";
  std::string curves;
  size_t most = 0;
  const std::string inputs = std::to_string(comparison.keys.size());
  for (size_t c = 0; c < configs.size(); c++) {
    size_t solved = comparison.summaries[c].solved;
    most = std::max(most, solved);
    if (solved == 0) continue;
    curves += std::string(curves.empty() ? "plot " : ", ") + "'" + data[c].first +
              "' using 1:2 with steps lw 2 title " +
              gnuplotString(configs[c].name + " " + std::to_string(solved) + "/" + inputs);
  }
  cactus += "set yrange [0:" + std::to_string(most + 1) + "]\n";
  if (most < 10) cactus += "set ytics 1\n";  // no half inputs on a short axis
  // Gnuplot refuses a plot without points; a line below the range draws none.
  cactus += (curves.empty() ? "plot -1 notitle" : curves) + "\n";
  script += twice(files[0].base, cactus);

  // Point type, size, colour, and where the count goes beside the point.
  const char* const style[kKinds] = {"pt 7 ps 0.6 lc rgb '#1f77b4'", "pt 6 ps 1.2 lc rgb '#ff7f0e'",
                                     "pt 4 ps 1.2 lc rgb '#7f7f7f'", "pt 2 ps 1.6 lw 2 lc rgb '#d62728'"};
  const char* const offset[kKinds] = {"", "offset 1.2,0.8", "offset 1.2,-0.8", "offset -1.2,0.8"};
  size_t f = 1;
  for (size_t a = 0; a < configs.size(); a++)
    for (size_t b = a + 1; b < configs.size(); b++, f++) {
      const std::string& file = data[configs.size() + f - 1].first;
      std::string scatter =
          "set title " + gnuplotString(files[f].title) + "\n" + "set xlabel " +
          gnuplotString(configs[a].name + " " + unit) + "\n" + "set ylabel " +
          gnuplotString(configs[b].name + " " + unit) + "\n" + "set logscale xy\nset xrange " + range +
          "\nset yrange " + range + "\n" + "set key below horizontal\nset grid\n" + "set arrow from " + number(border) +
          ", graph 0 to " + number(border) + ", graph 1 nohead dashtype 2 lc rgb 'gray40'\n" +
          "set arrow from graph 0, first " + number(border) + " to graph 1, first " + number(border) +
          " nohead dashtype 2 lc rgb 'gray40'\n" + "plot x with lines lc rgb 'gray50' title 'equal time', " +
          "2*x with lines dashtype 2 lc rgb 'gray70' title '2x', " +
          "x/2 with lines dashtype 2 lc rgb 'gray70' notitle, " +
          "10*x with lines dashtype 3 lc rgb 'gray70' title '10x', " +
          "x/10 with lines dashtype 3 lc rgb 'gray70' notitle";
      Scatter points = scatterOf(comparison, configs, a, b, border, low, false);
      for (int kind = 0; kind < kKinds; kind++) {
        if (points.counts[kind] == 0) continue;
        const std::string only = "using 1:($3 == " + std::to_string(kind) + " ? $2 : 1/0)";
        scatter += ", '" + file + "' " + only + " with points " + style[kind] + " title " +
                   gnuplotString(std::string(kKindNames[kind]) + " (" + std::to_string(points.counts[kind]) + ")");
        if (points.stacked[kind])
          scatter += ", '" + file + "' " + only + ":($4 > 1 ? sprintf('%d', $4) : '') with labels " + offset[kind] +
                     " notitle";
      }
      script += twice(files[f].base, scatter + "\n");
    }
  return script;
}

// ---------------------------------------------------------------- files ---

// Starts gnuplot inside the directory held open as `dirFd` on one script,
// given on its standard input, its messages to `logFd`. Returns its pid, or
// -1 with the error.
static pid_t startGnuplot(int dirFd, int logFd, const std::string& gnuplot, const std::string& script,
                          std::string& error) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = formatText("cannot start gnuplot: pipe: %s", strerror(errno));
    return -1;
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    error = formatText("cannot start gnuplot: fork: %s", strerror(errno));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return -1;
  }
  if (pid == 0) {
    // The handle, not the name: the script names its outputs relative to it.
    if (fchdir(dirFd) != 0) _exit(126);
    dup2(pipeEnds[0], 0);
    dup2(logFd, 1);
    dup2(logFd, 2);
    char* const argv[] = {const_cast<char*>("gnuplot"), nullptr};
    execv(gnuplot.c_str(), argv);
    dprintf(2, "cannot execute '%s': %s\n", gnuplot.c_str(), strerror(errno));
    _exit(127);
  }
  close(pipeEnds[0]);
  // A broken pipe (gnuplot gone) shows in its exit status.
  signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; done < script.size();) {
    ssize_t n = write(pipeEnds[1], script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(pipeEnds[1]);
  return pid;
}

// Draws the plots side by side, one gnuplot each, inside `dir`, and waits
// for them. Every file that gnuplot writes (`outputs`, and its log) is
// removed first, so that it makes each anew in the directory that only we
// can write into, never through a link that was there. Returns the error,
// empty when gnuplot drew everything.
static std::string runGnuplot(const ResultDir& dir, const std::string& gnuplot, const std::vector<std::string>& scripts,
                              const std::vector<std::string>& outputs) {
  const std::string log = pathIn(dir, "gnuplot.log");
  for (const std::string& name : outputs)
    if (unlinkat(dir.fd, name.c_str(), 0) != 0 && errno != ENOENT) return cannot("remove", pathIn(dir, name), errno);
  if (unlinkat(dir.fd, "gnuplot.log", 0) != 0 && errno != ENOENT) return cannot("remove", log, errno);
  int logFd = openIn(dir, "gnuplot.log", O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
  if (logFd < 0) return cannot("create", log, errno);
  // Blocking again for the children's writes.
  fcntl(logFd, F_SETFL, O_APPEND);
  const size_t most = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t next = 0, running = 0;
  std::string error;
  while (next < scripts.size() || running > 0) {
    while (error.empty() && next < scripts.size() && running < most) {
      if (startGnuplot(dir.fd, logFd, gnuplot, scripts[next++], error) < 0) break;
      running++;
    }
    if (running == 0) break;
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      close(logFd);
      return formatText("cannot wait for gnuplot: %s", strerror(errno));
    }
    running--;
    if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      error = "gnuplot failed (" +
              (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status))) +
              "); its messages are in '" + log + "'";
  }
  close(logFd);
  return error;
}

// The script cut into its plots: each starts with a reset of its own.
static std::vector<std::string> plotsOf(const std::string& script) {
  std::vector<std::string> parts;
  const std::string start = "reset\nset terminal svg";
  for (size_t at = script.find(start); at != std::string::npos;) {
    // Each plot is drawn twice, as SVG and as PNG; both go to one gnuplot.
    size_t svgEnd = script.find(start, at + 1);
    parts.push_back(script.substr(at, svgEnd == std::string::npos ? std::string::npos : svgEnd - at));
    at = svgEnd;
  }
  return parts;
}

// The names of the regular files of the directory held open that end in
// one of `suffixes`, from one listing of it: a look-up per run cost most of
// the page's time on large tables. An entry whose type the listing does not
// tell is looked up, without following a link. False where the directory
// cannot be listed.
static bool regularFiles(const ResultDir& handle, std::initializer_list<std::string_view> suffixes,
                         std::unordered_set<std::string>& names) {
  const int fd = dup(handle.fd);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (!listing) {
    if (fd >= 0) close(fd);
    return false;
  }
  rewinddir(listing);
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    bool wanted = false;
    for (std::string_view suffix : suffixes)
      wanted = wanted || (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix);
    if (!wanted) continue;
    struct stat info;
    if (entry->d_type == DT_REG ||
        (entry->d_type == DT_UNKNOWN && fstatat(handle.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode)))
      names.emplace(name);
  }
  closedir(listing);
  return true;
}

// Whether `file` is a regular file of the directory: in `listed` where the
// name lies in the directory itself and it was listed, else looked up.
static bool regularFile(const ResultDir& handle, const std::string& file, bool listedOk,
                        const std::unordered_set<std::string>& listed) {
  if (listedOk && file.find('/') == std::string::npos) return listed.count(file) > 0;
  struct stat info;
  return fstatat(handle.fd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Per run whether the checker's output, NAME.check, is a file of the
// directory: only tables with a Checked column can have one.
static std::vector<bool> checkFiles(const Config& config) {
  std::vector<bool> present;
  if (!config.hasChecked || !config.hasFile) return present;
  ResultDir handle;
  if (openResultDir(config.dir, handle).empty()) {
    present.resize(config.runs.size());
    std::unordered_set<std::string> listed;
    const bool listedOk = regularFiles(handle, {".check"}, listed);
    for (size_t r = 0; r < config.runs.size(); r++)
      present[r] = regularFile(handle, checkName(captureName(config, r)), listedOk, listed);
  }
  closeResultDir(handle);
  return present;
}

// Per run which of its proof files (NAME.proof 1, NAME.lrat 2) are regular
// files of the directory: a batch with --proof keeps those of failed
// checks, and with --keepProofs every one.
static std::vector<unsigned char> proofFiles(const Config& config) {
  std::vector<unsigned char> present;
  if (!config.hasFile) return present;
  ResultDir handle;
  if (openResultDir(config.dir, handle).empty()) {
    present.resize(config.runs.size());
    std::unordered_set<std::string> listed;
    const bool listedOk = regularFiles(handle, {".proof", ".lrat"}, listed);
    for (size_t r = 0; r < config.runs.size(); r++) {
      const std::string_view name = captureName(config, r);
      for (auto [file, bit] : {std::pair(proofName(name), 1), std::pair(lratName(name), 2)})
        if (regularFile(handle, file, listedOk, listed)) present[r] |= static_cast<unsigned char>(bit);
    }
  }
  closeResultDir(handle);
  return present;
}

// writePlots into the directory held open.
static std::string writeInto(const ResultDir& handle, const std::string& gnuplot, const Comparison& comparison,
                             const std::vector<Config>& configs, const ReportSettings& settings,
                             const std::vector<std::string>& warnings, const Significance& tests) {
  const std::string& dir = handle.path;
  double border = plotBorder(configs, settings);
  PageFiles page;
  std::vector<std::pair<std::string, std::string>> files = plotData(comparison, configs, border, &page.captions);
  files.emplace_back("plots.gp", plotScript(comparison, configs, border, settings));
  for (const auto& [name, text] : files)
    if (std::string error = replaceWhole(handle, name.c_str(), text); !error.empty()) return error;
  std::vector<std::string> outputs;
  for (const PlotFile& plot : plotFiles(configs, settings))
    for (const char* suffix : {".svg", ".png"}) outputs.push_back(plot.base + suffix);
  if (std::string error = runGnuplot(handle, gnuplot, plotsOf(files.back().second), outputs); !error.empty())
    return error;

  // The page embeds the PNG files, and links each run to its captures by a
  // path relative to it.
  for (const PlotFile& plot : plotFiles(configs, settings)) {
    std::string png;
    if (std::string error = readIn(handle, (plot.base + ".png").c_str(), png); !error.empty()) return error;
    page.pngs.push_back(std::move(png));
  }
  char* here = realpath(dir.c_str(), nullptr);
  for (const Config& config : configs) {
    char* there = realpath(config.dir.c_str(), nullptr);
    page.hasHref.push_back(here && there);
    page.dirHrefs.push_back(here && there ? percentEncoded(relativePath(here, there), true) : "");
    page.hasCheck.push_back(here && there ? checkFiles(config) : std::vector<bool>());
    page.proofs.push_back(here && there ? proofFiles(config) : std::vector<unsigned char>());
    free(there);
  }
  free(here);
  return replaceWhole(handle, "index.html", htmlPage(comparison, configs, settings, warnings, page, tests));
}

std::string writePlots(const std::string& dir, const std::string& gnuplot, const Comparison& comparison,
                       const std::vector<Config>& configs, const ReportSettings& settings,
                       const std::vector<std::string>& warnings, const Significance& tests) {
  ResultDir handle;
  std::string error = openPrivateDir(dir, "plot directory", handle);
  if (error.empty()) error = writeInto(handle, gnuplot, comparison, configs, settings, warnings, tests);
  closeResultDir(handle);
  return error;
}
