// meta.json: the JSON reader, what a directory's metadata says, and the
// limit that the report scores under when directories record theirs.
#include "report/meta.h"
#include "report/load.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a text with whether it must parse; parseJson reports failure through the error
// text it returns, which is empty on success. The two nesting rows bracket the reader's depth
// bound: 60 open arrays must pass and 100 must fail, so the bound can move only between those
// without touching this table.
TEST(ParseJson, ValuesAndFaults) {
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"object", "{\"a\": [1, -2.5e3, true, false, null, \"x\"]}", true},
      {"white space around", " \n{ }\r\n", true},
      {"empty", "", false},
      {"text after the value", "{} {}", false},
      {"unterminated string", "{\"a\": \"x}", false},
      {"control byte in a string", "\"a\nb\"", false},
      {"bad escape", "\"\\q\"", false},
      {"trailing comma", "[1,]", false},
      {"missing colon", "{\"a\" 1}", false},
      {"number without digits", "-", false},
      {"point without digits", "1.", false},
      {"bare word", "nope", false},
      {"deep nesting", std::string(100, '[') + std::string(100, ']'), false},
      {"nesting within bounds", std::string(60, '[') + std::string(60, ']'), true},
  };
  // A fresh value per row keeps one text's result out of the next, and the row's name in the
  // message tells which one failed.
  for (const auto& c : cases) {
    JsonValue value;
    std::string error = parseJson(c.text, value);
    EXPECT_EQ(error.empty(), c.ok) << c.name << ": " << error;
  }
  JsonValue value;
  ASSERT_EQ(parseJson("{\"s\": \"a\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\\ud800x\", \"n\": 60, \"b\": true}", value), "");
  EXPECT_EQ(value["s"].text, "a\"\\/\n\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx");
  EXPECT_DOUBLE_EQ(value["n"].number, 60);
  EXPECT_TRUE(value["b"].boolean);
  // Looking up a missing key gives a Null value that can itself be looked up in, so callers may
  // chain keys without checking each level.
  EXPECT_EQ(value["missing"]["deeper"].kind, JsonValue::Kind::Null);
}

// What vemlox writes (its fields, as run/meta.cpp lays them out).
std::string batchMeta(const std::string& cpu, const std::string& host = "node1",
                      const std::string& started = "2026-12-20T12:51:31Z") {
  // The cpu text goes in unquoted, in both cpuLimit and limits.cpu.seconds, so callers can pass a
  // number or null. The expected strings in the tests rest on the fixed values here: memoryBytes
  // 25769803776 is 24 * 2^30, which is printed as 24.0 GiB.
  return "{\n  \"vemlox\": \"0.1.0\",\n  \"argv\": [\"vemlox\"],\n  \"cwd\": \"/w\",\n  \"cpuLimit\": " + cpu +
         ",\n  \"limits\": {\"cpu\": {\"seconds\": " + cpu +
         ", \"enforcement\": [\"rlimit\", \"cgroup\"]}, \"wall\": {\"seconds\": null, \"enforcement\": []}, "
         "\"memory\": {\"megabytes\": 512, \"applied\": false, \"enforcement\": []}},\n"
         "  \"host\": {\"name\": \"" +
         host +
         "\", \"kernel\": \"6.1.0\", \"cpuModel\": \"AMD EPYC 7763\", "
         "\"logicalCores\": 16, \"physicalCores\": 8, \"memoryBytes\": 25769803776},\n"
         "  \"started\": \"" +
         started + "\",\n  \"parts\": [],\n  \"ending\": \"normal\"\n}\n";
}

TEST(ReadMeta, ABatchAndItsLines) {
  std::vector<std::string> warnings;
  Config config;
  config.meta = readMeta(batchMeta("60"), "d", warnings);
  EXPECT_TRUE(warnings.empty());
  const RunMeta& meta = config.meta;
  EXPECT_TRUE(meta.present);
  EXPECT_TRUE(meta.cpuKnown);
  EXPECT_DOUBLE_EQ(meta.cpuSeconds, 60);
  // A limit recorded as null is known and held as 0 seconds, which means none; the known flag is
  // what tells that apart from a limit that was not recorded.
  EXPECT_TRUE(meta.wallKnown);
  EXPECT_DOUBLE_EQ(meta.wallSeconds, 0);
  // The versions are set by hand because metaLines takes them from the Config and not from its
  // meta; they make up the last line expected below.
  config.versions = {"4.8.12", "4.13.0"};
  EXPECT_EQ(metaLines(config),
            (std::vector<std::string>{"vemlox 0.1.0, started 2026-12-20T12:51:31Z",
                                      "host node1: Linux 6.1.0, AMD EPYC 7763, 16 logical cores, 8 physical, 24.0 GiB",
                                      "limits: CPU 60 s, wall none, memory 512 MB (not applied)",
                                      "version: 4.8.12, 4.13.0"}));
  // A byte order mark before it is skipped.
  EXPECT_TRUE(readMeta("\xEF\xBB\xBF" + batchMeta("60"), "d", warnings).present);
  // The vector is not cleared between the calls, so this covers the reading with the byte order
  // mark too.
  EXPECT_TRUE(warnings.empty());
  // --cpu -1 is recorded as null: no limit.
  config.meta = readMeta(batchMeta("null"), "d", warnings);
  EXPECT_TRUE(config.meta.cpuKnown);
  EXPECT_DOUBLE_EQ(config.meta.cpuSeconds, 0);
  EXPECT_EQ(metaLines(config).at(2), "limits: CPU none, wall none, memory 512 MB (not applied)");
}

// A file that cannot be used leaves present false and adds exactly one warning. In the first row
// the text is 11 bytes long, so the end is met at byte offset 11, counted from 0.
TEST(ReadMeta, FaultsAreWarnings) {
  const struct {
    const char* name;
    std::string text;
    std::string warning;
  } cases[] = {
      {"no JSON", "{\"vemlox\": ", "'d/meta.json' is no JSON (unexpected end at byte 11)"},
      {"not ours", "{\"tool\": 1}", "'d/meta.json' was not written by vemlox"},
      {"an array", "[]", "was not written by vemlox"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    RunMeta meta = readMeta(c.text, "d", warnings);
    EXPECT_FALSE(meta.present) << c.name;
    // This has to stop the test on a mismatch, since the next check indexes warnings[0].
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
  }
}

// vemlox-shard merge keeps each shard's meta.json; the directory counts as
// made under the lowest of their limits, on the first one's host.
TEST(ReadMeta, MergedShards) {
  // Wraps the given metas as the shards list of a merged file. Each goes in as raw JSON, so the
  // string null stands for a shard that has no metadata.
  auto merged = [](const std::vector<std::string>& metas) {
    std::string text = "{\n  \"vemlox\": \"0.1.0\",\n  \"shards\": [";
    for (size_t i = 0; i < metas.size(); i++)
      text += std::string(i ? "," : "") + "\n    {\"dir\": \"s" + std::to_string(i) + "\", \"meta\": " + metas[i] + "}";
    return text + "\n  ]\n}\n";
  };
  std::vector<std::string> warnings;
  // The null shard still counts towards the three shards, but it neither warns nor affects the
  // limit. The earliest start is put last, so taking the first shard's start would fail.
  RunMeta meta =
      readMeta(merged({batchMeta("60"), "null", batchMeta("60", "node1", "2026-12-19T08:00:00Z")}), "m", warnings);
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
  EXPECT_TRUE(meta.present);
  EXPECT_EQ(meta.shards, 3u);
  EXPECT_DOUBLE_EQ(meta.cpuSeconds, 60);
  EXPECT_EQ(meta.started, "2026-12-19T08:00:00Z") << "the earliest start";

  // The vector is still empty from the first merge, so the exact comparison below sees only this
  // call's warnings: hosts first, then limits, with the values in shard order. otherHosts leaves
  // out the first host, hence 1 for node1 and node2.
  meta = readMeta(merged({batchMeta("60"), batchMeta("30", "node2")}), "m", warnings);
  EXPECT_DOUBLE_EQ(meta.cpuSeconds, 30);
  EXPECT_EQ(meta.hostName, "node1");
  EXPECT_EQ(meta.otherHosts, 1u);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "'m/meta.json': the shards ran on different hosts (node1, node2); times from them may not "
                "compare",
                "'m/meta.json': the shards had different CPU limits (60 s, 30 s); the directory counts as made "
                "under the lowest"}));

  // The two warnings above must go before the next check for none.
  warnings.clear();
  // With no shard metadata at all the result is not present, although the file itself is valid and
  // names vemlox; this passes without a warning.
  meta = readMeta(merged({"null", "null"}), "m", warnings);
  EXPECT_FALSE(meta.present) << "shards of an older vemlox";
  EXPECT_TRUE(warnings.empty());
}

// The limit to score under: the recorded one, or --limit where it is lower
// or where nothing is recorded.
TEST(ResolveLimit, GivenAndRecorded) {
  // kNoMeta is a marker for this table alone and never reaches a Config, while kNone is stored as
  // it is, since 0 seconds means no limit. A plain numeric minimum would therefore be wrong: with
  // kNone recorded and 5 given, the result must be 5, not 0.
  const double kNoMeta = -1, kNone = 0;
  const struct {
    const char* name;
    double given;                  // 0: no --limit
    std::vector<double> recorded;  // per directory: kNoMeta, kNone or seconds
    double limit;
    std::vector<std::string> warnings;  // substrings, in order
  } cases[] = {
      {"older directories: --limit", 10, {kNoMeta, kNoMeta}, 10, {}},
      {"older directories, no --limit", 0, {kNoMeta}, 0, {}},
      {"recorded", 0, {60, 60}, 60, {}},
      {"recorded and the same --limit", 60, {60}, 60, {}},
      {"a --limit above the recorded one is not taken",
       120,
       {60},
       60,
       {"--limit 120 is above the CPU limit the runs had, 60 s (meta.json): a run that it stopped cannot be scored as "
        "if it had more time; scored under 60 s"}},
      {"a --limit below re-scores",
       30,
       {60},
       30,
       {"--limit 30 is below the CPU limit the runs had, 60 s (meta.json): scored as if they had 30 s; a solved run "
        "above it counts as a timeout"}},
      {"different limits: the lowest",
       0,
       {60, 30, 60},
       30,
       {"made with different CPU limits (a 60 s, b 30 s, c 60 s); all are scored under the lowest, 30 s"}},
      {"no limit recorded", 0, {kNone}, 0, {}},
      {"no limit recorded, --limit re-scores", 5, {kNone}, 5, {"the runs had, none (meta.json)"}},
      {"one directory without meta.json",
       0,
       {60, kNoMeta},
       60,
       {"'dir-b' records no CPU limit (no meta.json); scored under the others' 60 s (--limit sets it)"}},
      {"one directory without meta.json and --limit", 60, {60, kNoMeta}, 60, {}},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    // settings.limit is both input and output: it goes in as the --limit value and resolveLimit
    // replaces it with the limit to score under. Given 120 against a recorded 60 it comes back as
    // 60, given 30 it stays 30, each with a warning.
    settings.limit = c.given;
    std::vector<Config> configs;
    for (size_t i = 0; i < c.recorded.size(); i++) {
      Config config;
      // Directories are named a, b, c by position, with dir-a and so on as their paths. The
      // expected warnings use both: the list of differing limits shows names, the one about a
      // missing meta.json shows the path.
      config.name = std::string(1, static_cast<char>('a' + i));
      config.dir = "dir-" + config.name;
      // For kNoMeta the metadata keeps its defaults, as for a directory without a meta.json.
      if (c.recorded[i] != kNoMeta) {
        config.meta.present = true;
        config.meta.cpuKnown = true;
        config.meta.cpuSeconds = c.recorded[i];
      }
      configs.push_back(config);
    }
    std::vector<std::string> warnings;
    resolveLimit(settings, configs, warnings);
    EXPECT_DOUBLE_EQ(settings.limit, c.limit) << c.name;
    // The counts must agree before the loop pairs the warnings by index; an unexpected extra
    // warning fails here as well.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name << ": " << ::testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); i++)
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << c.name << ": " << warnings[i];
  }
}

}  // namespace

// The inputs list, skipped as the harness writes it, changes nothing that
// is read: the limits and host of a meta.json whose list is plain, holds
// escapes or other bytes, and the same warning where the list is no JSON.
TEST(ReadMeta, InputsListsChangeNothing) {
  // These fields come after the inputs list in the text, so they are read correctly only if the
  // skip ends exactly at the list's closing bracket, whatever quotes or nested brackets it holds.
  const std::string rest =
      "  \"limits\": {\"cpu\": {\"seconds\": 60}, \"wall\": {\"seconds\": null}, \"memory\": {\"megabytes\": 512, "
      "\"applied\": true}},\n  \"host\": {\"name\": \"h\", \"logicalCores\": 4}\n}\n";
  const struct {
    const char* name;
    std::string inputs;
    bool json;
  } cases[] = {
      {"plain", "[\"a/x.smt2\", \"b/y,z.smt2\"]", true},
      {"empty", "[]", true},
      {"escapes", "[\"a\\\"b\", \"\\u00e9\"]", true},
      {"bytes beyond ASCII", "[\"\xc3\xa9.smt2\"]", true},
      {"not a list of strings", "[\"a\", 3, {\"b\": [1]}]", true},
      {"a control byte", "[\"a\", \"b\x01\"]", false},
      {"unclosed", "[\"a\", \"b\"\n", false},
      {"a comma too many", "[\"a\",]", false},
  };
  for (const auto& c : cases) {
    const std::string text = "{\n  \"vemlox\": \"0.1.0\",\n  \"inputs\": " + c.inputs + ",\n" + rest;
    std::vector<std::string> warnings;
    const RunMeta meta = readMeta(text, "d", warnings);
    JsonValue whole;
    // A full parse of the same text serves as the reference: it confirms the row's json flag and
    // supplies the error that readMeta must report.
    const std::string error = parseJson(text, whole);
    EXPECT_EQ(error.empty(), c.json) << c.name;
    if (c.json) {
      EXPECT_TRUE(warnings.empty()) << c.name;
      EXPECT_TRUE(meta.present && meta.cpuKnown && meta.memoryApplied) << c.name;
      EXPECT_EQ(meta.cpuSeconds, 60) << c.name;
      EXPECT_EQ(meta.hostName, "h") << c.name;
      EXPECT_EQ(meta.logicalCores, 4) << c.name;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      // The whole message is compared, so the fault and its byte position must match a parse of
      // the entire text, even when the fault lies inside the skipped list.
      EXPECT_EQ(warnings[0], "'d/meta.json' is no JSON (" + error + "); the runs' limit and machine are unknown")
          << c.name;
    }
  }
}
