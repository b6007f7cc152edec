#include "report/html.h"

#include "report/escape.h"
#include "report/format.h"
#include "report/plots.h"

std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs,
                     const ReportSettings& settings, const std::vector<std::string>& warnings) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>vemlox-report</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 2em; }\n"
      "table { border-collapse: collapse; }\n"
      "th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: right; }\n"
      "th:first-child, td:first-child { text-align: left; }\n"
      ".disagreement { color: #b00; font-weight: bold; }\n"
      "</style>\n</head>\n<body>\n<h1>vemlox-report</h1>\n";

  if (!comparison.wrong.empty()) {
    page += "<h2 class=\"disagreement\">Wrong answers</h2>\n<ul>\n";
    for (const WrongAnswer& w : comparison.wrong)
      page += "<li class=\"disagreement\">" + htmlText(w.key) + ": " + htmlText(describeWrong(w, configs)) + "</li>\n";
    page += "</ul>\n";
  }
  if (!comparison.disagreements.empty()) {
    page += "<h2 class=\"disagreement\">Disagreements</h2>\n<ul>\n";
    for (const Disagreement& d : comparison.disagreements)
      page += "<li class=\"disagreement\">" + htmlText(d.key) + ": " +
              htmlText(describeDisagreement(d, configs)) + "</li>\n";
    page += "</ul>\n";
  }

  page += "<h2>Summary</h2>\n<table>\n";
  std::vector<std::vector<std::string>> cells = summaryCells(comparison, settings);
  for (size_t r = 0; r < cells.size(); r++) {
    const char* tag = r == 0 ? "th" : "td";
    page += "<tr>";
    for (const std::string& cell : cells[r])
      page += std::string("<") + tag + ">" + htmlText(cell) + "</" + tag + ">";
    page += "</tr>\n";
  }
  page += "</table>\n<p>Directories:";
  for (const Config& config : configs)
    page += " " + htmlText(config.name) + " = <code>" + htmlText(config.dir) + "</code>;";
  page.back() = '.';
  page += settings.limit > 0 ? "" : " No CPU limit was given.";
  page += "</p>\n";

  if (!warnings.empty()) {
    page += "<details>\n<summary>" + std::to_string(warnings.size()) + " warning(s)</summary>\n<ul>\n";
    for (const std::string& warning : warnings) page += "<li>" + htmlText(warning) + "</li>\n";
    page += "</ul>\n</details>\n";
  }

  for (const PlotFile& plot : plotFiles(configs))
    page += "<h2>" + htmlText(plot.title) + "</h2>\n<p><a href=\"" + plot.base + ".svg\"><img src=\"" +
            plot.base + ".png\" width=\"800\" height=\"600\" alt=\"" + htmlText(plot.title) + "\"></a></p>\n";
  page += "</body>\n</html>\n";
  return page;
}
