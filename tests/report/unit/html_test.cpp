// The page's pieces that are not the browser's business: paths relative to
// the page, URL encoding, embedded images, and data that no name can break
// out of.
#include "report/html.h"
#include "report/load.h"
#include "report/score.h"

#include <gtest/gtest.h>

namespace {

TEST(PageParts, RelativePaths) {
  const struct {
    const char *from, *to, *expected;
  } cases[] = {
      {"/w/out/plots", "/w/runs/z3", "../../runs/z3/"},
      {"/w/plots", "/w/plots/z3", "z3/"},
      {"/w/plots", "/w/plots", ""},
      {"/w/plots", "/w", "../"},
      {"/", "/w/z3", "w/z3/"},
      {"/w/a", "/x/b", "../../x/b/"},
      {"/w/ab", "/w/a", "../a/"},  // components, not prefixes
  };
  for (const auto& c : cases) EXPECT_EQ(relativePath(c.from, c.to), c.expected) << c.from << " -> " << c.to;
}

TEST(PageParts, PercentEncoding) {
  const struct {
    std::string bytes;
    bool keepSlash;
    std::string expected;
  } cases[] = {
      {"a-b_c.d!~*'()", false, "a-b_c.d!~*'()"},
      {"a b#?%&\"<>", false, "a%20b%23%3F%25%26%22%3C%3E"},
      {"../x y/", true, "../x%20y/"},
      {"a/b", false, "a%2Fb"},
      {"\xc3\xa9", false, "%C3%A9"},
      {std::string("\xff\x00", 2), false, "%FF%00"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncoded(c.bytes, c.keepSlash), c.expected) << c.bytes;
}

TEST(PageParts, Base64) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
  EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

// A key or a name may hold anything; in the page it is text, and in the
// script's data it cannot end the script element.
TEST(PageParts, NamesStayText) {
  ReportSettings settings;
  settings.answer = "result";
  settings.limit = 10;
  std::vector<Config> configs(2);
  const std::string hostile = "</script><script>alert(1)</script>";
  for (size_t c = 0; c < 2; c++) {
    configs[c].name = c == 0 ? hostile : "<b>y</b>";
    configs[c].dir = "d" + std::to_string(c);
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats("File,Status,Cpu,result\n\"" + hostile + ".smt2\",0,1,sat\n", "", configs[c].dir, settings,
                         configs[c], warnings),
              "");
  }
  std::vector<std::string> warnings;
  Comparison comparison = compare(configs, settings, warnings);
  PageFiles files;
  files.dirHrefs = {"../d0/", "../d1/"};
  files.hasHref = {true, true};
  std::string page = htmlPage(comparison, configs, settings, warnings, files);
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>y"), std::string::npos);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The script's data: the key with '<' as \u003c.
  EXPECT_NE(page.find("[\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>.smt2\""), std::string::npos);
  // Exactly two script elements: the data and the code.
  size_t scripts = 0;
  for (size_t at = 0; (at = page.find("<script", at)) != std::string::npos; at++) scripts++;
  EXPECT_EQ(scripts, 2u);
}

// Each run links to its captures by the name the harness gave them: a
// label that an earlier row had gets the next number (p.smt2.2), and a
// run whose checker wrote NAME.check links that too.
TEST(PageParts, CapturesByTheirRealNames) {
  ReportSettings settings;
  settings.key = "Path";
  settings.limit = 10;
  std::vector<Config> configs(2);
  const char* tables[] = {"File,Path,Status,Cpu,Checked\np.smt2,f1/p.smt2,0,1,ok\np.smt2,f2/p.smt2,0,1,ok\n",
                          "Path,Status,Cpu\nf2/p.smt2,0,1\nf1/p.smt2,0,1\n"};
  for (size_t c = 0; c < 2; c++) {
    configs[c].name = "c" + std::to_string(c);
    configs[c].dir = configs[c].name;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats(tables[c], "", configs[c].dir, settings, configs[c], warnings), "");
  }
  std::vector<std::string> warnings;
  Comparison comparison = compare(configs, settings, warnings);
  PageFiles files;
  files.dirHrefs = {"../c0/", "../c1/"};
  files.hasHref = {true, true};
  files.hasCheck = {{false, true}, {}};
  std::string page = htmlPage(comparison, configs, settings, warnings, files);
  // Per row: key, expected, best, only, flags, label; per configuration
  // outcome, verdict, time, captures. c1 has no File column: no links.
  EXPECT_NE(page.find("[\"f1/p.smt2\",\"\",0,-1,0,\"p.smt2\",0,\"solved\",1.000,1,0,\"solved\",1.000,0]"),
            std::string::npos)
      << page;
  EXPECT_NE(
      page.find("[\"f2/p.smt2\",\"\",0,-1,0,\"p.smt2\",0,\"solved\",1.000,[\"p.smt2.2\",2],0,\"solved\",1.000,0]"),
      std::string::npos)
      << page;
}

}  // namespace
