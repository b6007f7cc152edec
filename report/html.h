// index.html of the plot directory: the campaign's page. One self-contained
// file, its style and script inline and its plots embedded, that loads
// nothing from anywhere: the wrong answers and the disagreements, the
// summary, each configuration's metadata, the warnings, the table of the
// inputs (sorted and filtered in the browser, the view kept in the URL's
// fragment, each run linked to its captures), and the plots.
#pragma once

#include "report/report.h"
#include "report/score.h"
#include "report/significance.h"

#include <string>
#include <vector>

struct PageFiles {
  std::vector<std::string> pngs;  // the PNG of each plot, in plotFiles order; empty: not drawn
  // Per configuration the URL of its directory relative to the page, ending
  // in '/' (or empty for the page's own directory), percent-encoded; a
  // configuration without one gets no links to its captures.
  std::vector<std::string> dirHrefs;
  std::vector<bool> hasHref;
  std::vector<std::string> captions;  // per plot, under it: what was left out of the drawing
  // Per configuration, per run: whether NAME.check, the checker's output,
  // is in its directory; empty: none is.
  std::vector<std::vector<bool>> hasCheck;
  // Per configuration and run, the kept proof files beside its captures:
  // 1 NAME.proof, 2 NAME.lrat; empty: none looked for.
  std::vector<std::vector<unsigned char>> proofs;
};

std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
                     const std::vector<std::string>& warnings, const PageFiles& files, const Significance& tests);
std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
                     const std::vector<std::string>& warnings, const PageFiles& files);

// Bytes as a URL path would hold them: every byte but the unreserved ones
// of encodeURIComponent (A-Z a-z 0-9 - _ . ! ~ * ' ( )) as %XX, and '/'
// kept where `keepSlash` says.
std::string percentEncoded(const std::string& bytes, bool keepSlash);

// The path of the directory `to` relative to the directory `from`, both
// absolute and free of "." and ".." (as realpath gives them), ending in '/'
// unless it is empty (the same directory).
std::string relativePath(const std::string& from, const std::string& to);

// Base64 (RFC 4648), for images embedded as data: URLs.
std::string base64(const std::string& bytes);
