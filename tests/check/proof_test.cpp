// vemlox-check on DRAT proofs of unsat answers: cadical's proofs in both
// forms verify; hand-made proofs and damaged ones give the verdict and the
// message they must; a forward checker written here, every lemma and no
// watches, checks the backward one on random formulas and mutated proofs;
// the certificate checker alone on certificates with one fault each.
#include "check/lrat.h"
#include "check/proof.h"
#include "check/source.h"
#include "skips.h"
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

const std::string kExamples = std::string(EXAMPLES_DIR) + "/dimacs/";
const std::string kUnsat = "s UNSATISFIABLE\n";

Outcome checkProof(TempDir& dir, const std::string& cnf, const std::string& proof,
                   std::vector<std::string> options = {}) {
  writeFile(dir / "in.cnf", cnf);
  writeFile(dir / "proof", proof);
  writeFile(dir / "capture", kUnsat);
  std::vector<std::string> argv = {CHECK_BIN};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string& a : {dir / "in.cnf", dir / "capture", dir / "proof"}) argv.push_back(a);
  return runProgram(argv);
}

// The binary form of a text proof.
std::string binaryOf(const std::string& text) {
  // A line becomes a step byte, 'a' or 'd', then its numbers as 7-bit groups, lowest first, with
  // the high bit set on all but the last. A literal v is coded as 2|v|, plus 1 if negative: -2
  // gives the byte 5, and 300 gives 600, the bytes 0xd8 0x04. Blank lines add nothing, and
  // std::stol throws on a word that is no number, so comment lines must not be passed.
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    bool first = true;
    while (words >> word) {
      if (first) {
        out += word == "d" ? 'd' : 'a';
        first = false;
        // Only the word d is used up by the step byte. The first word of a lemma is already a
        // literal, or the closing 0, and must go on to be encoded.
        if (word == "d") continue;
      }
      long v = std::stol(word);
      unsigned long u = v < 0 ? 2 * static_cast<unsigned long>(-v) + 1 : 2 * static_cast<unsigned long>(v);
      // The body runs once even for 0, so the 0 that ends a clause comes out as one zero byte. A
      // plain while loop would drop it and join two steps.
      do {
        unsigned char b = u & 0x7f;
        u >>= 7;
        if (u) b |= 0x80;
        out += static_cast<char>(b);
      } while (u);
    }
  }
  return out;
}

// All four sign patterns over two variables. The lemma 1 follows by propagation: with 1 false, (1
// 2) makes 2 true and (1 -2) is false. With 1 true, (-1 2) makes 2 true and (-1 -2) is false, so
// the unit alone ends the refutation.
const char kTwo[] = "p cnf 2 4\n1 2 0\n-1 2 0\n1 -2 0\n-1 -2 0\n";
// Four pigeons, three holes: unit propagation alone refutes nothing.
std::string php3() { return readFile(kExamples + "php-3.cnf"); }
// kTwo over variables 70000 and 300, and with its first clause twice.
const char kWide[] = "p cnf 70000 4\n70000 300 0\n-70000 300 0\n70000 -300 0\n-70000 -300 0\n";
// The same over variables 600000 and 300.
const char kWider[] = "p cnf 600000 4\n600000 300 0\n-600000 300 0\n600000 -300 0\n-600000 -300 0\n";
// With one copy of the doubled clause deleted, the other still lets 70000 follow; with both gone,
// nothing forces 300 when 70000 is false. So the cases on this formula show whether a deletion
// takes exactly one copy.
const char kWideTwice[] = "p cnf 70000 5\n70000 300 0\n70000 300 0\n-70000 300 0\n70000 -300 0\n-70000 -300 0\n";
// 1 follows from (1 2) (1 -2), and -1 from (-1 4) (-1 -4); 3 is fresh.
const char kRatFormula[] = "p cnf 4 4\n1 2 0\n1 -2 0\n-1 4 0\n-1 -4 0\n";

struct ProofCase {
  const char* name;
  std::string cnf, proof;
  int exitCode;
  std::vector<std::string> said;  // in the verdict, in this order
};

TEST(Proof, HandMadeProofsGetTheirVerdicts) {
  const std::vector<ProofCase> cases = {
      {"a unit, then the empty clause", kTwo, "1 0\n0\n", 0, {"ok: unsat, the text DRAT proof is verified"}},
      {"a unit whose propagation refutes: no empty clause needed", kTwo, "1 0\n", 0, {"ok: unsat"}},
      {"comments and blank lines", kTwo, "c a comment\n\n  1   0 \nc more\n0\n", 0, {"ok: unsat"}},
      {"the empty proof of a formula with the empty clause", "p cnf 1 2\n1 0\n0\n", "", 0, {"ok: unsat"}},
      {"the empty proof of a formula that propagation refutes", "p cnf 2 3\n1 0\n-1 2 0\n-2 0\n", "", 0,
       {"ok: unsat"}},
      {"extended resolution: a fresh variable's definition, then RAT on it", kRatFormula,
       "-3 1 0\n-3 -1 0\n3 0\n0\n", 0, {"ok: unsat"}},
      {"the binary form", kTwo, binaryOf("1 0\n0\n"), 0, {"ok: unsat, the binary DRAT proof is verified"}},
      {"deletions of clauses never added and of a unit are ignored", kTwo, "d 1 0\nd 5 6 0\n1 0\nd 1 0\n0\n", 0,
       {"ok: unsat"}},
      // Deleted, (a b) leaves the lemma a no RUP and no RAT; kept, a is RUP.
      // Its variables take two and three bytes in the binary form.
      {"a deletion matched as a set, over variables of several bytes", kWide, "d 300 70000 0\n70000 0\n0\n", 1,
       {"failed: unsat, the lemma at line 2 does not follow", ": 70000 0"}},
      {"the same, binary", kWide, binaryOf("d 300 70000 0\n70000 0\n0\n"), 1,
       {"failed: unsat, the lemma at byte 7 does not follow", ": 70000 0"}},
      {"a deletion with a literal twice, matched as a set", kWider, "d 300 600000 600000 0\n600000 0\n0\n", 1,
       {"failed: unsat, the lemma at line 2 does not follow", ": 600000 0"}},
      {"the same, binary", kWider, binaryOf("d 300 600000 600000 0\n600000 0\n0\n"), 1,
       {"failed: unsat, the lemma at byte 10 does not follow", ": 600000 0"}},
      {"a deletion takes one of two equal clauses", kWideTwice, binaryOf("d 300 70000 0\n70000 0\n0\n"), 0,
       {"ok: unsat"}},
      {"two deletions take both", kWideTwice, binaryOf("d 300 70000 0\nd 70000 300 0\n70000 0\n0\n"), 1,
       {"failed: unsat, the lemma at byte 14 does not follow", ": 70000 0"}},
      {"the empty proof of a formula that needs one", kTwo, "", 1, {"failed: unsat, no refutation"}},
      {"a used lemma that does not follow", php3(), "1 0\n4 0\n0\n", 1,
       {"failed: unsat, the lemma at line 2 does not follow", ": 4 0"}},
      {"the empty clause that does not follow", php3(), "1 0\n0\n", 1,
       {"failed: unsat, the lemma at line 2 does not follow", ": 0"}},
      {"a used lemma that does not follow, binary", php3(), binaryOf("1 0\n4 0\n0\n"), 1,
       {"failed: unsat, the lemma at byte 3 does not follow", ": 4 0"}},
      {"a proof cut inside a step", kTwo, "1 0\n-2", 1, {"failed: unsat, the proof is malformed at line 2"}},
      {"a malformed word after the first step", kTwo, "1 0\n1 x 0\n", 1,
       {"failed: unsat, the proof is malformed at line 2"}},
      {"a wrong step byte in the binary form", kTwo, binaryOf("1 0\n") + "x" + binaryOf("0\n"), 1,
       {"failed: unsat, the proof is malformed at byte 3"}},
      {"minisat's result file", kTwo, "UNSAT\n", 2, {"unchecked: unsat, not a DRAT proof"}},
      {"a model where a proof belongs", kTwo, "SAT\n1 2 0\n", 2, {"unchecked: unsat, not a DRAT proof"}},
  };
  for (const ProofCase& c : cases) {
    TempDir dir;
    Outcome o = checkProof(dir, c.cnf, c.proof);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.out << o.err;
    size_t at = 0;
    for (const std::string& s : c.said) {
      size_t found = o.out.find(s, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": '" << s << "' in\n" << o.out << o.err;
      // The next search starts behind this match, so the expected pieces must come in order and
      // cannot overlap. After a miss the position stays, and the remaining pieces are still looked
      // for.
      if (found != std::string::npos) at = found + s.size();
    }
    // The verdict must be a single line on standard output, since callers may read just that;
    // warnings are looked for in err instead.
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << c.name << "\n" << o.out;
  }
}

TEST(Proof, OptionsAndOperands) {
  TempDir dir;
  // One warning for all the ignored deletions of a proof.
  Outcome ignored = checkProof(dir, kTwo, "d 1 0\nd 5 6 0\nd 7 0\n1 0\n0\n");
  EXPECT_EQ(ignored.exitCode, 0);
  EXPECT_EQ(std::count(ignored.err.begin(), ignored.err.end(), '\n'), 1) << ignored.err;
  EXPECT_EQ(ignored.err.rfind("vemlox-check: warning: ", 0), 0u) << ignored.err;
  // --binary and --text override the first bytes; both at once are a usage error.
  EXPECT_EQ(checkProof(dir, kTwo, "1 0\n0\n", {"--binary"}).exitCode, 2);
  // The text option makes binary bytes unreadable as a proof, and this counts as unchecked (2),
  // not as a failed proof (1). Giving both options is a usage error, with exit code 3.
  EXPECT_EQ(checkProof(dir, kTwo, binaryOf("1 0\n0\n"), {"--text"}).exitCode, 2);
  EXPECT_EQ(checkProof(dir, kTwo, binaryOf("d 5 6 0\n1 0\n0\n"), {"--binary"}).exitCode, 0);
  EXPECT_EQ(checkProof(dir, kTwo, "1 0\n0\n", {"--binary", "--text"}).exitCode, 3);
  // Four operands are one too many, and the next line gives an empty name for the certificate;
  // both must end with the usage code 3 rather than with a verdict.
  EXPECT_EQ(runProgram({CHECK_BIN, "a", "b", "c", "d"}).exitCode, 3);
  EXPECT_EQ(runProgram({CHECK_BIN, "--lrat", "", "a", "b", "c"}).exitCode, 3);
  // --lrat keeps the certificate: the empty clause's step ends it.
  Outcome kept = checkProof(dir, kTwo, "1 0\n0\n", {"--lrat", dir / "kept.lrat"});
  EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;
  std::string lrat = readFile(dir / "kept.lrat");
  // The formula has clauses 1 to 4, so the first lemma gets id 5. The line after checks the hints
  // of the empty clause: 5 makes 1 true, 2 makes 2 true, and 4 is then false.
  EXPECT_NE(lrat.find("5 1 0 "), std::string::npos) << lrat;
  EXPECT_NE(lrat.find(" 0 5 2 4 0\n"), std::string::npos) << lrat;
  // A sat answer with a proof is checked by its model; the proof is not read.
  writeFile(dir / "sat", "s SATISFIABLE\nv 1 -2 0\n");
  writeFile(dir / "sat.cnf", "p cnf 2 1\n1 2 0\n");
  // The third operand names a file that does not exist, so exit code 0 shows that the proof is not
  // even opened for a sat answer.
  Outcome sat = runProgram({CHECK_BIN, "--answer", "sat", "--", dir / "sat.cnf", dir / "sat", dir / "missing"});
  EXPECT_EQ(sat.exitCode, 0) << sat.out << sat.err;
  // A proof that cannot be opened is an error; the answer needs no proof.
  writeFile(dir / "u", kUnsat);
  // Here in.cnf is still the kTwo formula left by the last checkProof call. A named proof that is
  // missing gives 3, while an unsat answer with no proof operand gives 2, unchecked.
  EXPECT_EQ(runProgram({CHECK_BIN, dir / "in.cnf", dir / "u", dir / "missing"}).exitCode, 3);
  EXPECT_EQ(runProgram({CHECK_BIN, dir / "in.cnf", dir / "u"}).exitCode, 2);
  // The proof as a pipe, the certificate in an unnamed file that leaves nothing.
  TempDir tmp;
  std::string script = "TMPDIR=\"$3\" exec \"$0\" --answer unsat -- \"$1\" \"$2\" /dev/fd/4 4< \"$4\"";
  Outcome piped = runProgram({"/bin/sh", "-c", script, CHECK_BIN, dir / "in.cnf", dir / "u", tmp.path, dir / "p2"});
  writeFile(dir / "p2", "1 0\n0\n");
  // The word after the script is $0, here the checker, and the operands follow from $1. Since cat
  // feeds the proof through a pipe, the checker cannot seek in it, and TMPDIR points to a
  // directory of its own so that leftover files can be counted below.
  piped = runProgram({"/bin/sh", "-c", "cat \"$4\" | TMPDIR=\"$3\" \"$0\" --answer unsat -- \"$1\" \"$2\" /dev/stdin",
                      CHECK_BIN, dir / "in.cnf", dir / "u", tmp.path, dir / "p2"});
  EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
  DIR* listing = opendir(tmp.path.c_str());
  int entries = 0;
  while (dirent* e = readdir(listing)) entries += e->d_name[0] != '.';
  closedir(listing);
  // Names that begin with a dot are not counted, which leaves out the entries . and .. that a
  // directory lists even when it is empty.
  EXPECT_EQ(entries, 0);
}

// ------------------------------------------------------ cadical's proofs ---

std::string solveWithProof(TempDir& dir, const std::string& input, const std::string& proof,
                           const std::vector<std::string>& flags = {}) {
  std::string command = "cadical -q";
  for (const std::string& f : flags) command += " " + f;
  // The solver's exit status is not looked at; callers judge by the captured text that is
  // returned. The capture also stays in dir, where the later checker runs take it as the answer,
  // so a second call in the same directory replaces it.
  Outcome o = runProgram({"/bin/sh", "-c", command + " \"$0\" \"$1\" > \"$2\"", input, proof, dir / "capture"});
  return readFile(dir / "capture");
}

TEST(Proof, CadicalsProofsVerifyAndTheirDamageFails) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  for (const char* name : {"php-4.cnf", "php-5.cnf", "php-6.cnf", "php-7.cnf", "tseitin-4.cnf", "tseitin-5.cnf"}) {
    std::string input = kExamples + name;
    for (bool binary : {true, false}) {
      std::string proof = dir / (binary ? "p.drat" : "p.txt");
      // Without a flag cadical writes the binary form, and --no-binary gives the text one. The two
      // proofs have different names, so p.drat is still there for the gzip step after the text
      // round.
      std::string capture = solveWithProof(dir, input, proof, binary ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{"--no-binary"});
      ASSERT_NE(capture.find("s UNSATISFIABLE"), std::string::npos) << name << capture;
      Outcome o = runProgram({CHECK_BIN, "--answer", "unsat", "--", input, dir / "capture", proof});
      EXPECT_EQ(o.exitCode, 0) << name << o.out << o.err;
      EXPECT_EQ(o.out.rfind(std::string("ok: unsat, the ") + (binary ? "binary" : "text"), 0), 0u) << o.out;
    }
    // Compressed, told by its first bytes.
    runProgram({"/bin/sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", dir / "p.drat"});
    Outcome gz = runProgram({CHECK_BIN, input, dir / "capture", dir / "p.drat.gz"});
    EXPECT_EQ(gz.exitCode, 0) << name << gz.out << gz.err;
  }
  // A proof for another formula.
  Outcome other = runProgram({CHECK_BIN, kExamples + "php-7.cnf", dir / "capture", dir / "p.drat"});
  solveWithProof(dir, kExamples + "php-5.cnf", dir / "p5.drat");
  // The capture is now that of php-5, but it says unsat, which is also the right answer for php-6.
  // Only the proof is wrong, so the verdict must be "failed" and not a complaint about the answer.
  other = runProgram({CHECK_BIN, kExamples + "php-6.cnf", dir / "capture", dir / "p5.drat"});
  EXPECT_EQ(other.exitCode, 1) << other.out << other.err;
  EXPECT_EQ(other.out.rfind("failed: unsat, ", 0), 0u) << other.out;
}

// minisat writes its result file to the path that stands where a proof
// would; cadical's proof of a sat answer is not read.
TEST(Proof, MinisatsResultFileIsNoProofAndSatAnswersIgnoreTheirs) {
  if (!haveProgram("minisat")) SKIP_OR_FAIL_IN_CI("no minisat (Debian package minisat)");
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  for (const char* name : {"php-5.cnf", "planted-50-400-1.cnf"}) {
    std::string input = kExamples + name;
    runProgram({"/bin/sh", "-c", "minisat \"$0\" \"$1\" > \"$2\"", input, dir / "result", dir / "capture"});
    // The pigeonhole formulas are unsat and the planted one has a model, so the name alone tells
    // which answer to expect and which half of the checks applies.
    bool unsat = std::string(name).rfind("php", 0) == 0;
    Outcome o = runProgram({CHECK_BIN, "--answer", unsat ? "unsat" : "sat", "--", input, dir / "capture",
                            dir / "result"});
    if (unsat) {
      EXPECT_EQ(o.exitCode, 2) << o.out << o.err;
      EXPECT_EQ(o.out.rfind("unchecked: unsat, not a DRAT proof", 0), 0u) << o.out;
    } else {
      EXPECT_EQ(o.exitCode, 2) << o.out << o.err;  // minisat prints no v lines
      EXPECT_EQ(o.out.rfind("unchecked: sat", 0), 0u) << o.out;
    }
  }
  std::string sat = kExamples + "planted-50-400-1.cnf";
  solveWithProof(dir, sat, dir / "sat.drat");
  Outcome o = runProgram({CHECK_BIN, "--answer", "sat", "--", sat, dir / "capture", dir / "sat.drat"});
  EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
  EXPECT_EQ(o.out.rfind("ok: sat, the model satisfies", 0), 0u) << o.out;
}

// Damage to lemmas that the certificate shows in use: each removed, or its
// literal flipped, the proof is never taken for a disagreement, and where
// it fails the message names a line and a clause.
TEST(Proof, DamageToALemmaInUseFails) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  std::string input = kExamples + "php-5.cnf";
  solveWithProof(dir, input, dir / "p.txt", {"--no-binary"});
  Outcome whole = runProgram({CHECK_BIN, "--lrat", dir / "c.lrat", input, dir / "capture", dir / "p.txt"});
  ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  const long formula = 6 + 5 * 15;  // the clauses of php-5
  std::vector<std::string> lines;
  {
    std::istringstream in(readFile(dir / "p.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::vector<long> used;  // the proof's lines of the lemmas in the certificate
  {
    std::istringstream in(readFile(dir / "c.lrat"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      long id = 0;
      std::string second;
      words >> id >> second;
      // Certificate lines with d as their second word are deletions, not lemmas. Ids beyond the
      // last line of the proof have no line that could be damaged, so they are left out too.
      if (second != "d" && id - formula <= static_cast<long>(lines.size())) used.push_back(id - formula);
    }
  }
  // This must stop the test, not just report: with fewer than 10 lemmas the step used.size() / 10
  // of the loop below would be 0 and the loop would never end.
  ASSERT_GT(used.size(), 20u);
  int failed = 0, tried = 0;
  for (size_t k = 0; k < used.size(); k += used.size() / 10) {
    // The used entries are line numbers from 1, and the vector counts from 0.
    size_t at = static_cast<size_t>(used[k] - 1);
    for (int flip = 0; flip < 2; flip++) {
      std::vector<std::string> damaged = lines;
      if (flip) {
        std::string& l = damaged[at];
        // Toggles the minus sign of the first literal, so "-3 4 0" becomes "3 4 0". That literal
        // is also the pivot if the lemma is checked as RAT.
        l = l[0] == '-' ? l.substr(1) : "-" + l;
      } else {
        damaged.erase(damaged.begin() + static_cast<long>(at));
      }
      std::string text;
      for (const std::string& l : damaged) text += l + "\n";
      writeFile(dir / "damaged", text);
      Outcome o = runProgram({CHECK_BIN, input, dir / "capture", dir / "damaged"});
      tried++;
      // A damaged proof may still hold, because the remaining lemmas can be enough or the changed
      // one may follow as well. So a single success is no error, and the count after the loop asks
      // only that more than half fail.
      EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 1) << o.out << o.err;
      if (o.exitCode == 1) {
        failed++;
        EXPECT_NE(o.out.find("failed: unsat, the lemma at line "), std::string::npos) << o.out;
        EXPECT_EQ(o.out.substr(o.out.size() - 3), " 0\n") << o.out;
      }
    }
  }
  EXPECT_GT(failed, tried / 2) << failed << " of " << tried;
}

// The step boundaries of a binary proof.
std::vector<size_t> binarySteps(const std::string& proof) {
  // Holds the offset just past the zero byte that ends a step. A zero byte cannot lie inside a
  // number: its earlier bytes have the high bit set and its last one is not zero. The step "1 0"
  // is three bytes, so its end is 3, and a cut there leaves whole steps.
  std::vector<size_t> ends;
  size_t i = 0;
  while (i < proof.size()) {
    i++;
    while (i < proof.size() && proof[i] != 0) i++;
    ends.push_back(++i);
  }
  return ends;
}

TEST(Proof, ACutAtEveryByteFailsOrEndsAtAStep) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  std::string input = kExamples + "php-4.cnf";
  solveWithProof(dir, input, dir / "full");
  std::string full = readFile(dir / "full");
  ASSERT_GT(full.size(), 20u);
  std::vector<size_t> ends = binarySteps(full);
  for (size_t cut = 0; cut < full.size(); cut++) {
    writeFile(dir / "cut", full.substr(0, cut));
    // The form is forced, so that a very short cut is judged as a binary proof and not by what its
    // first few bytes look like.
    Outcome o = runProgram({CHECK_BIN, "--binary", input, dir / "capture", dir / "cut"});
    // A cut at 0 leaves the empty proof, which is well formed but not in ends. At a step's end
    // both verdicts are possible, since the lemmas kept so far may already refute the formula by
    // propagation.
    bool atStep = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
    if (!atStep) {
      EXPECT_EQ(o.exitCode, 1) << cut << o.out << o.err;
      EXPECT_NE(o.out.find("the proof is malformed at byte"), std::string::npos) << cut << o.out;
      EXPECT_NE(o.out.find("ends inside a step"), std::string::npos) << cut << o.out;
    } else {
      EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 1) << cut << o.out << o.err;
    }
  }
}

// ------------------------------------------------------- differential ---

// A plain forward checker: every lemma in order, reverse unit propagation
// over every clause each round, else RAT on the first literal; deletions of
// unit clauses and of clauses unit under the top-level propagation are
// ignored, as are those of clauses never added. Whether the proof refutes.
using Clause = std::vector<int>;

// Returns true on a conflict and otherwise leaves value at the fixpoint; 1 is true, -1 false and 0
// open, by variable. With 1 false in kTwo, (1 2) sets 2 true and then (1 -2) has no open literal:
// a conflict. Each change fills an open variable, so the loop ends. A repeated literal would count
// as two open ones, so clauses must hold each literal once.
bool propagates(const std::vector<Clause>& clauses, std::vector<int>& value, int nv) {
  auto val = [&](int lit) { return lit > 0 ? value[lit] : -value[-lit]; };
  (void)nv;
  for (bool changed = true; changed;) {
    changed = false;
    for (const Clause& c : clauses) {
      int open = 0, last = 0;
      bool sat = false;
      for (int lit : c) {
        if (val(lit) == 1) sat = true;
        if (val(lit) == 0) open++, last = lit;
      }
      if (sat) continue;
      if (open == 0) return true;
      if (open == 1) {
        value[std::abs(last)] = last > 0 ? 1 : -1;
        changed = true;
      }
    }
  }
  return false;
}

bool implied(const std::vector<Clause>& active, const Clause& lemma, int nv) {
  std::vector<int> value(nv + 1, 0);
  for (int lit : lemma) {
    if (value[std::abs(lit)] == (lit > 0 ? -1 : 1)) return true;  // a tautology
    value[std::abs(lit)] = lit > 0 ? -1 : 1;
  }
  if (propagates(active, value, nv)) return true;
  // The empty clause has no pivot, so propagation is its only way to follow; this also guards the
  // access to the first literal below.
  if (lemma.empty()) return false;
  // RAT is tried on the first literal only, so the order of literals carries meaning. Code that
  // sorts a lemma must work on a copy, as forwardRefutes does when it matches deletions.
  int p = lemma[0];
  // Each clause with -p is resolved with the lemma, and the resolvent must be a tautology or
  // follow by propagation. For the lemma 3 after (-3 1) and (-3 -1) in kRatFormula, the first
  // leaves 1 false, refuted by (1 2) and (1 -2), the second 1 true, refuted by (-1 4) and (-1 -4).
  // If no clause holds -p, the lemma passes at once.
  for (const Clause& d : active) {
    if (std::find(d.begin(), d.end(), -p) == d.end()) continue;
    std::vector<int> v2(nv + 1, 0);
    bool taut = false;
    for (int lit : lemma) v2[std::abs(lit)] = lit > 0 ? -1 : 1;
    for (int lit : d) {
      if (lit == -p) continue;
      if (v2[std::abs(lit)] == (lit > 0 ? 1 : -1)) taut = true;
      v2[std::abs(lit)] = lit > 0 ? -1 : 1;
    }
    if (!taut && !propagates(active, v2, nv)) return false;
  }
  return true;
}

bool forwardRefutes(std::vector<Clause> active, const std::vector<std::pair<bool, Clause>>& steps, int nv) {
  {
    std::vector<int> value(nv + 1, 0);
    // A formula that propagation already refutes needs no steps, just as the hand-made cases
    // expect ok for an empty proof of it.
    if (propagates(active, value, nv)) return true;
  }
  for (const auto& step : steps) {
    Clause c = step.second;
    if (step.first) {
      std::vector<int> value(nv + 1, 0);
      propagates(active, value, nv);
      Clause sorted = c;
      std::sort(sorted.begin(), sorted.end());
      // Searches from the newest clause back and stops at the first match, so one deletion takes
      // at most one of several equal clauses. Both sides are compared sorted, since a deletion may
      // list the literals in another order.
      for (size_t k = active.size(); k-- > 0;) {
        Clause d = active[k];
        std::sort(d.begin(), d.end());
        if (d != sorted) continue;
        int truths = 0;
        for (int lit : d) truths += (lit > 0 ? value[lit] : -value[-lit]) == 1;
        // A clause with a literal true at top level is kept, because it may be the reason for that
        // value: with the unit 1 active, (-1 2) makes 2 true, and without it later lemmas would
        // lose 2. This matches the checker under test, which ignores such deletions; a mismatch
        // here would make the comparison meaningless.
        if (d.size() > 1 && truths == 0) active.erase(active.begin() + static_cast<long>(k));
        break;
      }
      continue;
    }
    // One lemma that does not follow ends the check, even if nothing later would use it. This
    // makes the forward checker stricter than a backward one, which looks only at lemmas in use.
    if (!implied(active, c, nv)) return false;
    if (c.empty()) return true;
    active.push_back(c);
    std::vector<int> value(nv + 1, 0);
    // Propagation is tried after each added lemma, so a proof counts as a refutation without an
    // explicit empty clause, and steps after that point are not looked at.
    if (propagates(active, value, nv)) return true;
  }
  return false;
}

std::vector<std::pair<bool, Clause>> parseSteps(const std::string& text) {
  std::vector<std::pair<bool, Clause>> steps;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    bool del = false;
    Clause c;
    bool any = false;
    while (words >> w) {
      if (w == "d") {
        del = true;
        continue;
      }
      // Reads only literals, 0 and d; std::stoi throws on a comment line.
      int v = std::stoi(w);
      any = true;
      if (v == 0) break;
      // Repeats are dropped but the first place of a literal is kept, so the pivot stays the same
      // and propagates sees each literal once.
      if (std::find(c.begin(), c.end(), v) == c.end()) c.push_back(v);
    }
    // Tells a blank line, which is no step, from a line with just 0, which is the empty clause.
    if (any) steps.push_back({del, c});
  }
  return steps;
}

// Turns steps back into text that parseSteps would read the same way, keeping the order of
// literals. Both checkers thus judge the same mutated steps, and binaryOf can make the binary form
// from this text.
std::string textOf(const std::vector<std::pair<bool, Clause>>& steps) {
  std::string out;
  for (const auto& s : steps) {
    if (s.first) out += "d ";
    for (int lit : s.second) out += std::to_string(lit) + " ";
    out += "0\n";
  }
  return out;
}

TEST(Proof, TheBackwardCheckerVerifiesWhatAForwardOneDoes) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  // The fixed seed gives the same formulas and mutations on each run, so a failure reported by
  // round and mutation can be repeated.
  std::mt19937 rng(29);
  int formulas = 0, mutated = 0, verified = 0;
  for (int round = 0; formulas < 25 && round < 200; round++) {
    int nv = 12 + static_cast<int>(rng() % 8);
    // Five clauses per variable, so 60 for 12 variables, lies above the ratio of about 4.3 where
    // random 3-SAT formulas turn from mostly sat to mostly unsat. Sat ones are skipped below, and
    // the limit of 200 rounds ends the loop if too few are unsat.
    int nc = nv * 5;
    std::vector<Clause> clauses;
    std::string cnf = "p cnf " + std::to_string(nv) + " " + std::to_string(nc) + "\n";
    for (int i = 0; i < nc; i++) {
      Clause c;
      while (c.size() < 3) {
        int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(nv));
        if (std::find(c.begin(), c.end(), v) != c.end() || std::find(c.begin(), c.end(), -v) != c.end()) continue;
        c.push_back(rng() % 2 ? v : -v);
      }
      for (int lit : c) cnf += std::to_string(lit) + " ";
      cnf += "0\n";
      clauses.push_back(c);
    }
    writeFile(dir / "f.cnf", cnf);
    std::string capture = solveWithProof(dir, dir / "f.cnf", dir / "p.txt", {"--no-binary"});
    if (capture.find("s UNSATISFIABLE") == std::string::npos) continue;
    formulas++;
    std::vector<std::pair<bool, Clause>> steps = parseSteps(readFile(dir / "p.txt"));
    // Mutation 0 is the proof as it came; 1 and 4 flip a random literal, 2 and 5 drop the first
    // literal, which also changes the pivot, and 3 removes a whole step. The step picked may also
    // be a deletion.
    for (int m = 0; m < 6; m++) {
      auto changed = steps;
      if (m > 0 && !changed.empty()) {
        size_t at = rng() % changed.size();
        switch (m % 3) {
          case 0: changed.erase(changed.begin() + static_cast<long>(at)); break;
          case 1:
            if (!changed[at].second.empty()) changed[at].second[rng() % changed[at].second.size()] *= -1;
            break;
          case 2:
            if (!changed[at].second.empty()) changed[at].second.erase(changed[at].second.begin());
            break;
        }
        mutated++;
      }
      bool forward = forwardRefutes(clauses, changed, nv);
      std::string text = textOf(changed);
      for (bool binary : {false, true}) {
        writeFile(dir / "m", binary ? binaryOf(text) : text);
        Outcome o = runProgram({CHECK_BIN, binary ? "--binary" : "--text", dir / "f.cnf", dir / "capture", dir / "m"});
        // Never a disagreement of the two checkers; never less than the forward one.
        EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 1) << o.out << o.err << text;
        // The demand goes one way only: where the forward checker refuses, the backward one may
        // still verify, as it can pass over a bad lemma that the refutation does not need.
        if (forward) {
          EXPECT_EQ(o.exitCode, 0) << "round " << round << " mutation " << m << "\n" << o.out << text;
        }
        verified += o.exitCode == 0;
      }
    }
  }
  EXPECT_EQ(formulas, 25);
  EXPECT_GT(mutated, 100);
  // The 25 unchanged proofs in two forms give at most 50, so this also asks that at least one
  // mutated proof verifies.
  EXPECT_GT(verified, 50);
}

// ------------------------------------------------- the LRAT checker alone ---

struct LratCase {
  const char* name;
  std::string certificate;
  bool ok;
  // A piece of the message expected in verdict.fault; empty for a sound certificate, where it is
  // not looked at.
  const char* fault;
};

TEST(Lrat, CertificatesWithOneFaultEachAreRejected) {
  // The formula of kTwo: 1 (1 2), 2 (-1 2), 3 (1 -2), 4 (-1 -2); and of
  // kRatFormula for the RAT steps.
  const std::vector<LratCase> two = {
      {"sound", "5 1 0 1 3 0\n6 0 5 2 4 0\n", true, ""},
      {"sound, with a deletion", "5 1 0 1 3 0\n5 d 1 3 0\n6 0 5 2 4 0\n", true, ""},
      {"a hint that is not unit", "5 0 1 0\n", false, "hint 1 is not unit"},
      {"a hint that is true", "5 1 0 1 3 0\n6 0 5 1 2 4 0\n", false, "hint 1 is true"},
      {"hints that end without a conflict", "5 1 0 1 0\n6 0 5 2 4 0\n", false, "without a false clause"},
      {"a deleted clause as a hint", "5 1 0 1 3 0\n5 d 2 0\n6 0 5 2 4 0\n", false, "hint 2 is no active clause"},
      {"a clause that was never added", "5 1 0 1 3 0\n6 0 7 2 4 0\n", false, "hint 7 is no active clause"},
      {"an id that does not grow", "5 1 0 1 3 0\n5 0 5 2 4 0\n", false, "does not come after"},
      {"a deletion of a clause not there", "5 1 0 1 3 0\n5 d 9 0\n6 0 5 2 4 0\n", false, "deletes 9"},
      {"no empty clause", "5 1 0 1 3 0\n", false, "ends without the empty clause"},
      {"a step without its end", "5 1 0 1 3\n", false, "without its two 0s"},
  };
  // A negative hint names a clause that holds the negated pivot and opens the hints for it: in "-5
  // 1 2", clause 5 is resolved with the lemma 3, and clauses 1 and 2 then give the conflict. Each
  // active clause with -3 needs such a group, which is why leaving out -6 is a fault.
  const std::vector<LratCase> rat = {
      {"RAT on a fresh variable's definition", "5 -3 1 0 0\n6 -3 -1 0 0\n7 3 0 -5 1 2 -6 3 4 0\n8 0 7 5 6 0\n", true,
       ""},
      {"a RAT step that leaves a clause out", "5 -3 1 0 0\n6 -3 -1 0 0\n7 3 0 -5 1 2 0\n8 0 7 5 6 0\n", false,
       "clause 6 holds -3 and has no RAT hints"},
      {"a RAT hint on a clause without the pivot's negation", "5 -3 1 0 0\n6 3 0 -1 0\n", false,
       "RAT hint -1 names no active clause with -3"},
  };
  for (const auto& table : {std::make_pair(std::string(kTwo), two), std::make_pair(std::string(kRatFormula), rat)}) {
    for (const LratCase& c : table.second) {
      TempDir dir;
      writeFile(dir / "f.cnf", table.first);
      Source input;
      ASSERT_EQ(openSource(input, dir / "f.cnf"), "");
      // Past the problem line.
      std::string all;
      ASSERT_EQ(readAll(input, all), "");
      closeSource(input, true);
      // The formula is handed to readFormula without its problem line, so the text after the first
      // newline goes to a file of its own and is opened as a new source.
      writeFile(dir / "body", all.substr(all.find('\n') + 1));
      Source body;
      ASSERT_EQ(openSource(body, dir / "body"), "");
      Formula formula;
      ASSERT_EQ(readFormula(body, 2, formula), "");
      closeSource(body, true);
      writeFile(dir / "c.lrat", c.certificate);
      int fd = open((dir / "c.lrat").c_str(), O_RDONLY);
      LratVerdict verdict;
      // The returned string stays empty even for a certificate that is rejected; the rejection is
      // told by verdict.ok and verdict.fault alone. A caller has to look at both.
      EXPECT_EQ(checkLrat(formula, fd, verdict), "") << c.name;
      close(fd);
      EXPECT_EQ(verdict.ok, c.ok) << c.name << ": " << verdict.fault;
      if (!c.ok) {
        EXPECT_NE(verdict.fault.find(c.fault), std::string::npos) << c.name << ": " << verdict.fault;
      }
    }
  }
}

}  // namespace
