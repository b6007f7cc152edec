// What vemlox-report counts as right and wrong, driven from outside over
// hand-written result directories: checks, checked models against unsat
// answers and labels, verdict columns that differ between tables, paths
// of campaigns over a part of the inputs, and answers that contradict what
// their check vouched for; and once over the harness's own batches with
// the real checker. The JSON output is read back by python3.
#include "support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;

// A result directory of hand-written files, by name.
std::string makeDir(const TempDir& tmp, const std::string& name, const std::map<std::string, std::string>& files) {
  const std::string dir = tmp / name;
  mkdir(dir.c_str(), 0700);
  for (const auto& [file, text] : files) writeFile(dir + "/" + file, text);
  return dir;
}

Outcome report(std::vector<std::string> args) {
  args.insert(args.begin(), kReport);
  return runProgram(args);
}

// Runs the python3 program with the text as the file sys.argv[1].
std::string python(const TempDir& tmp, const std::string& program, const std::string& text) {
  writeFile(tmp / "python-input", text);
  Outcome r = runProgram({"/usr/bin/python3", "-c", program, tmp / "python-input"});
  EXPECT_EQ(r.exitCode, 0) << r.err << text;
  return r.out;
}

// Per configuration and the virtual best: name solved verdicts wrong
// timeouts memouts errors; then the keys of the wrong answers with their
// configurations, and the mislabelled keys.
const char kCounts[] = R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
for c in d['configurations'] + [d['virtual_best']]:
    print(c['name'], c['solved'], c.get('verdicts'), c.get('wrong'), c['timeouts'], c.get('memouts'), c['errors'])
print('wrong', [(w['key'], sorted(w['answers']), w.get('refuted_by', [])) for w in d.get('wrong', [])])
print('mislabelled', [(m['key'], sorted(m['models'])) for m in d.get('mislabelled', [])])
print('disagreements', [x['key'] for x in d['disagreements']])
print('contradictions', [(c['key'], c['description']) for c in d.get('contradictions', [])])
print('both', [(c['config'], c['both_solved']) for c in d.get('comparisons', [])])
)PY";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A run stopped by a limit is a timeout or a memory-out whatever its check
// says; a failed check of a finished run is wrong, read from the checks
// list where the directory has one, whether or not the table has Checked.
TEST(Soundness, ChecksListAndLimitsOutrankAFailedCheck) {
  TempDir tmp;
  const std::string listed = makeDir(tmp, "listed",
                                     {{"stats", "File,Status,Answer,Cpu\na.cnf,0,sat,1.0\nb.cnf,0,sat,1.0\n"
                                                "c.cnf,9,sat,10.0\nd.cnf,9,sat,2.0\n"},
                                      {"checks", "a.cnf,failed\nb.cnf,ok\nc.cnf,failed\nd.cnf,failed\n"},
                                      {"timeouts", "c.cnf\n"},
                                      {"memouts", "d.cnf\n"}});
  // A Checked column that says otherwise than the list: the list holds.
  const std::string both = makeDir(tmp, "both",
                                   {{"stats", "File,Status,Answer,Checked,Cpu\na.cnf,0,sat,ok,1.0\nb.cnf,0,sat,ok,1.0\n"
                                              "c.cnf,9,sat,ok,10.0\nd.cnf,9,sat,ok,2.0\n"},
                                    {"checks", "a.cnf,failed\nb.cnf,ok\nc.cnf,failed\nd.cnf,failed\n"},
                                    {"timeouts", "c.cnf\n"},
                                    {"memouts", "d.cnf\n"}});
  // No list: the column, as before.
  const std::string column = makeDir(tmp, "column",
                                     {{"stats", "File,Status,Answer,Checked,Cpu\na.cnf,0,sat,failed,1.0\n"
                                                "b.cnf,0,sat,ok,1.0\nc.cnf,9,sat,failed,10.0\nd.cnf,9,sat,failed,2.0\n"},
                                      {"timeouts", "c.cnf\n"},
                                      {"memouts", "d.cnf\n"}});
  for (const std::string& dir : {listed, both, column}) {
    Outcome r = report({"--limit", "10", "--format", "json", dir});
    EXPECT_EQ(r.exitCode, 1) << dir << r.err;
    std::vector<std::string> out = lines(python(tmp, kCounts, r.out));
    ASSERT_GE(out.size(), 2u) << r.out;
    const std::string name = dir.substr(dir.rfind('/') + 1);
    EXPECT_EQ(out[0], name + " 1 {'sat': 1, 'unsat': 0} 1 1 1 0") << r.out;
    EXPECT_EQ(out[2], "wrong [('a.cnf', ['" + name + "'], [])]");
  }
}

// A checked model shows its input satisfiable: every unsat answer on it, in
// any configuration and in any repeat, is wrong, names the model that
// refutes it, and counts nowhere: not solved, not in the comparisons, not
// for the virtual best though it is the fastest. A checked proof of unsat
// beside the model is a checker's contradiction.
TEST(Soundness, ACheckedModelRefutesEveryUnsatAnswer) {
  TempDir tmp;
  const std::string header = "File,Status,Answer,Checked,Cpu\n";
  const std::string a = makeDir(tmp, "a", {{"stats", header + "x.cnf,0,sat,ok,2.0\ny.cnf,0,unsat,unchecked,1.0\n"},
                                           {"timeouts", ""}});
  const std::string b = makeDir(tmp, "b", {{"stats", header + "x.cnf,0,unsat,unchecked,0.1\ny.cnf,0,unsat,unchecked,2.0\n"},
                                           {"timeouts", ""}});
  // Two repeats of c: the first's model refutes the second's unsat.
  const std::string c1 = makeDir(tmp, "c1", {{"stats", header + "x.cnf,0,sat,ok,3.0\ny.cnf,0,unsat,unchecked,1.0\n"},
                                             {"timeouts", ""}});
  const std::string c2 = makeDir(tmp, "c2", {{"stats", header + "x.cnf,0,unsat,unchecked,0.2\ny.cnf,0,unsat,unchecked,1.0\n"},
                                             {"timeouts", ""}});
  Outcome r = report({"--limit", "10", "--format", "json", "A=" + a, "B=" + b, "C=" + c1, "C=" + c2});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> out = lines(python(tmp, kCounts, r.out));
  ASSERT_EQ(out.size(), 9u) << r.out;
  EXPECT_EQ(out[0], "A 2 {'sat': 1, 'unsat': 1} 0 0 None 0");
  EXPECT_EQ(out[1], "B 1 {'sat': 0, 'unsat': 1} 1 0 None 0");
  EXPECT_EQ(out[2], "C 1 {'sat': 0, 'unsat': 1} 1 0 None 0");
  EXPECT_EQ(out[3], "virtual best 2 {'sat': 1, 'unsat': 1} 0 0 None 0") << "A's x, not B's faster unsat";
  EXPECT_EQ(out[4], "wrong [('x.cnf', ['B', 'C'], ['A', 'C'])]");
  EXPECT_EQ(out[6], "disagreements []");
  EXPECT_EQ(out[8], "both [('B', 1), ('C', 1)]") << "x is no input that both solved";
  // The virtual best's time is A's 2 s on x.
  EXPECT_NE(r.out.find("\"name\": \"virtual best\", \"runs\": 2, \"solved\": 2"), std::string::npos) << r.out;
  Outcome text = report({"--limit", "10", "A=" + a, "B=" + b, "C=" + c1, "C=" + c2});
  EXPECT_NE(text.err.find("vemlox-report: WRONG on 'x.cnf': B says unsat, C says unsat, refuted by a checked model "
                          "(A, C)\n"),
            std::string::npos)
      << text.err;
  EXPECT_EQ(lines(text.out).at(0).rfind("WRONG on x.cnf: B says unsat", 0), 0u) << text.out;

  const std::string proof = makeDir(tmp, "proof", {{"stats", header + "x.cnf,0,unsat,ok,1.0\ny.cnf,0,unsat,ok,1.0\n"},
                                                   {"timeouts", ""}});
  r = report({"--limit", "10", "--format", "json", "A=" + a, "P=" + proof});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  out = lines(python(tmp, kCounts, r.out));
  ASSERT_EQ(out.size(), 8u) << r.out;
  EXPECT_EQ(out[0], "A 1 {'sat': 0, 'unsat': 1} 0 0 None 1") << "neither answer on x counts";
  EXPECT_EQ(out[1], "P 1 {'sat': 0, 'unsat': 1} 0 0 None 1");
  EXPECT_EQ(out[3], "wrong []");
  EXPECT_EQ(out[6],
            "contradictions [('x.cnf', 'a checked model (A) and a checked proof of unsat (P); a checker is wrong, and "
            "neither answer counts')]");
  text = report({"--limit", "10", "A=" + a, "P=" + proof});
  EXPECT_EQ(lines(text.out).at(0).rfind("CONTRADICTION on x.cnf: a checked model (A)", 0), 0u) << text.out;
  EXPECT_NE(text.err.find("vemlox-report: CONTRADICTION on 'x.cnf'"), std::string::npos) << text.err;
}

// A checked model outranks the label: answers that agree with it are right
// in every configuration, checked or not; the label is mislabelled, and
// nothing is wrong.
TEST(Soundness, ACheckedModelOutranksTheLabel) {
  TempDir tmp;
  const std::string header = "File,Status,Answer,Checked,Cpu\n";
  const std::string a = makeDir(tmp, "a", {{"stats", header + "x.cnf,0,sat,ok,2.0\ny.cnf,0,sat,ok,1.0\n"},
                                           {"timeouts", ""}});
  const std::string b = makeDir(tmp, "b", {{"stats", "File,Status,Answer,Cpu\nx.cnf,0,sat,1.0\ny.cnf,0,sat,1.0\n"},
                                           {"timeouts", ""}});
  writeFile(tmp / "answers", "x.cnf unsat\ny.cnf sat\n");
  Outcome r = report({"--limit", "10", "--format", "json", "--expected-from", tmp / "answers", "A=" + a, "B=" + b});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out = lines(python(tmp, kCounts, r.out));
  ASSERT_EQ(out.size(), 8u) << r.out;
  EXPECT_EQ(out[0], "A 2 {'sat': 2, 'unsat': 0} 0 0 None 0");
  EXPECT_EQ(out[1], "B 2 {'sat': 2, 'unsat': 0} 0 0 None 0");
  EXPECT_EQ(out[3], "wrong []");
  EXPECT_EQ(out[4], "mislabelled [('x.cnf', ['A'])]");
  EXPECT_EQ(r.err.find("WRONG"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vemlox-report: warning: MISLABELLED 'x.cnf': expected unsat, contradicted by a checked model "
                       "(A says sat)\n"),
            std::string::npos)
      << r.err;
}

// A verdict column that contradicts the answer its check vouched for (a
// wrapper's record against its tool's output) makes the run an error with
// a line of its own: never solved, and no reason to call the label wrong.
TEST(Soundness, AnAnswerThatContradictsItsCheckIsAnError) {
  TempDir tmp;
  const std::string header = "File,Status,result,Answer,Checked,expected,Cpu\n";
  // x: the checker's output says which answer it checked; y: it says
  // nothing of it, and the harness's Answer stands for it.
  const std::string w = makeDir(tmp, "w", {{"stats", header + "x.cnf,0,unsat,unknown,ok,sat,1.0\n"
                                                              "y.cnf,0,unsat,sat,ok,sat,1.0\n"
                                                              "z.cnf,0,sat,sat,ok,sat,1.0\n"},
                                           {"timeouts", ""},
                                           {"x.cnf.check", "ok: sat, the model satisfies every clause\n"},
                                           {"y.cnf.check", "model satisfies every clause\n"},
                                           {"z.cnf.check", "ok: sat, the model satisfies every clause\n"}});
  // The model that x's checker checked holds all the same: it refutes
  // another configuration's unsat.
  const std::string v = makeDir(tmp, "v", {{"stats", "File,Status,result,Cpu\nx.cnf,0,unsat,1.0\n"}, {"timeouts", ""}});
  Outcome r = report({"--limit", "10", "--format", "json", "W=" + w, "V=" + v});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> out = lines(python(tmp, kCounts, r.out));
  ASSERT_EQ(out.size(), 8u) << r.out;
  EXPECT_EQ(out[0], "W 1 {'sat': 1, 'unsat': 0} 0 0 None 2");
  EXPECT_EQ(out[1], "V 0 {'sat': 0, 'unsat': 0} 1 0 None 0");
  EXPECT_EQ(out[3], "wrong [('x.cnf', ['V'], ['W'])]");
  EXPECT_EQ(out[4], "mislabelled []");
  for (const char* key : {"x.cnf", "y.cnf"})
    EXPECT_NE(r.err.find("vemlox-report: warning: '" + w + "': File '" + key +
                         "': result says unsat, but its check vouched for sat; counted as an error\n"),
              std::string::npos)
        << r.err;
}

// Where one table has a wrapper's result and another only the harness's
// Answer, each configuration is read by its own column, and says which;
// --answer holds for every one.
TEST(Soundness, EachConfigurationReadsItsOwnVerdictColumn) {
  TempDir tmp;
  const std::string wrapped =
      makeDir(tmp, "wrapped", {{"stats", "File,Status,result,Answer,Cpu\nx.smt2,0,unsat,unknown,1.0\n"},
                               {"timeouts", ""}});
  const std::string plain = makeDir(tmp, "plain", {{"stats", "File,Status,Answer,Cpu\nx.smt2,0,unsat,1.0\n"},
                                                   {"timeouts", ""}});
  writeFile(tmp / "answers", "x.smt2 unsat\n");
  const std::string columns = R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
print([(c['name'], c.get('answer_column'), c['solved']) for c in d['configurations']])
)PY";
  Outcome r = report({"--limit", "10", "--format", "json", "--expected-from", tmp / "answers", wrapped, plain});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(python(tmp, columns, r.out), "[('wrapped', 'result', 1), ('plain', 'Answer', 1)]\n");
  Outcome text = report({"--limit", "10", "--expected-from", tmp / "answers", wrapped, plain});
  EXPECT_NE(text.out.find("\nwrapped: answers from the column result\nplain: answers from the column Answer\n"),
            std::string::npos)
      << text.out;
  r = report({"--limit", "10", "--format", "json", "--answer", "Answer", wrapped, plain});
  EXPECT_EQ(python(tmp, columns, r.out), "[('wrapped', None, 0), ('plain', None, 1)]\n");
}

// A campaign over one folder meets the campaign over all of them: the
// folders removed are those that every configuration's paths share. Keys
// of --expected-from may be as the report shows them or as the harness was
// given them.
TEST(Soundness, APartialCampaignMeetsTheWholeOne) {
  TempDir tmp;
  const std::string header = "File,Path,Status,result,Cpu\n";
  const std::string whole = makeDir(tmp, "whole", {{"stats", header + "p.smt2,bench/lia/p.smt2,0,sat,1.0\n"
                                                                      "q.smt2,bench/lia/q.smt2,0,sat,1.0\n"
                                                                      "r.smt2,bench/bv/r.smt2,0,sat,1.0\n"},
                                                   {"timeouts", ""}});
  const std::string part = makeDir(tmp, "part", {{"stats", header + "p.smt2,bench/lia/p.smt2,0,sat,2.0\n"
                                                                    "q.smt2,bench/lia/q.smt2,0,unsat,2.0\n"},
                                                 {"timeouts", ""}});
  writeFile(tmp / "answers", "lia/p.smt2 sat\nbench/lia/q.smt2 sat\n");
  Outcome r = report({"--limit", "10", "--format", "json", "--expected-from", tmp / "answers", whole, part});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string read = R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
print([(c['name'], c['path_prefix'], c['missing']) for c in d['configurations']])
print([(w['key'], w['expected'], w['answers']) for w in d['wrong']])
print(d['comparisons'][0]['both_solved'])
)PY";
  EXPECT_EQ(python(tmp, read, r.out),
            "[('whole', 'bench/', 0), ('part', 'bench/', 1)]\n[('lia/q.smt2', 'sat', {'part': 'unsat'})]\n1\n");
  EXPECT_EQ(r.err.find("no input of the tables is listed"), std::string::npos) << r.err;
}

// A wrapper that exits 0 once the CPU limit killed its tool leaves a run
// without an answer near the limit: said once per configuration.
TEST(Soundness, CleanEndsWithoutAnAnswerNearTheLimitAreSaid) {
  TempDir tmp;
  const std::string w = makeDir(tmp, "w", {{"stats", "File,Status,result,Cpu\na,0,,9.7\nb,0,unknown,9.95\n"
                                                     "c,0,,5.0\nd,0,sat,9.9\n"},
                                           {"timeouts", ""}});
  const std::string v = makeDir(tmp, "v", {{"stats", "File,Status,result,Cpu\na,0,,1.0\nb,0,sat,1.0\n"
                                                     "c,0,sat,1.0\nd,0,sat,1.0\n"},
                                           {"timeouts", ""}});
  Outcome r = report({"--limit", "10", "--answer", "result", w, v});
  EXPECT_NE(r.err.find("vemlox-report: warning: w: 2 runs ended without an answer within 10 % of the CPU limit: a "
                       "wrapper may hide the limit's kill\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("warning: v:"), std::string::npos) << r.err;
}

#if defined(VEMLOX_BIN) && defined(CHECK_BIN)
// The verdicts end to end: batches of the harness with --check and the real
// vemlox-check, whose tables lack Checked, read by the report. A checked
// model refutes another configuration's unsat and outranks the label; a
// failed check is wrong without the column (the checks list says it); an
// answer column that contradicts what the check vouched for is an error,
// though the model its check held still refutes the label.
TEST(Soundness, TheHarnessesVerdictsReachTheReport) {
  TempDir tmp;
  writeFile(tmp / "a.cnf", "p cnf 1 1\n1 0\n");
  writeFile(tmp / "answers", "a.cnf unsat\n");
  const std::map<std::string, std::string> tools = {
      {"model", "echo 's SATISFIABLE'; echo 'v 1 0'"},
      {"liar", "echo 's UNSATISFIABLE'"},
      {"broken", "echo 's SATISFIABLE'; echo 'v -1 0'"},
      {"recorder", "echo 's SATISFIABLE'; echo 'v 1 0'; echo 'VEMLOX_STAT result unsat'"}};
  std::vector<std::string> dirs;
  for (const auto& [name, body] : tools) {
    const std::string tool = tmp / (name + ".sh");
    writeFile(tool, "#!/bin/sh\n" + body + "\n");
    chmod(tool.c_str(), 0755);
    const std::string format = name == "recorder" ? "File:Status:Cpu:Answer:result" : "File:Status:Cpu:Answer";
    Outcome run = runProgram({VEMLOX_BIN, "--cpu", "10", "--out", tmp / name, "--format", format, "--check", CHECK_BIN,
                              tmp / "a.cnf", "--", tool});
    ASSERT_EQ(run.exitCode, 0) << name << run.err;
    dirs.push_back(name + "=" + (tmp / name));
  }
  std::vector<std::string> args = {"--limit", "10", "--expected-from", tmp / "answers", "--format", "json"};
  args.insert(args.end(), dirs.begin(), dirs.end());
  Outcome r = report(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const char read[] = R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
for c in d['configurations']:
    print(c['name'], c['solved'], c.get('wrong'), c['errors'])
print(sorted((w['key'], sorted(w['answers']), 'model' in w.get('refuted_by', [])) for w in d['wrong']))
print([(m['key'], sorted(m['models'])) for m in d['mislabelled']])
)PY";
  // std::map orders the configurations by name.
  EXPECT_EQ(python(tmp, read, r.out),
            "broken 0 1 0\nliar 0 1 0\nmodel 1 0 0\nrecorder 0 0 1\n"
            "[('a.cnf', ['broken', 'liar'], True)]\n[('a.cnf', ['model', 'recorder'])]\n")
      << r.out;
}
#endif

}  // namespace
