#include "results/records.h"
#include "reference_scanner.h"
#include "run/settings.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// This must follow the scanner. With a different value the boundary tests would still pass, but
// they would no longer touch the block ends.
constexpr size_t bufferSize = 256 * 1024;  // the scanner's block size

int memoryFile(const std::string& content) {
  int fd = memfd_create("capture", MFD_CLOEXEC);
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return -1;
  // Writing leaves the offset at the end of the file; without the rewind a scan would find
  // nothing.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

Records scanFast(const std::string& content) {
  int fd = memoryFile(content);
  Records records = fastRecords(fd);
  close(fd);
  return records;
}

Records scanReference(const std::string& content) {
  int fd = memoryFile(content);
  FILE* f = fdopen(fd, "r");
  Records records = referenceRecords(f);
  // fclose closes the descriptor along with the stream, so there is no close here as there is in
  // scanFast.
  fclose(f);
  return records;
}

// Through a pipe, written in pieces of random size, reads end anywhere.
Records scanPiped(const std::string& content, unsigned seed) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // The writer needs its own thread: a pipe holds only a limited amount, and writing a large
  // content before anyone reads would block for good.
  std::thread writer([&] {
    std::mt19937 random(seed);
    for (size_t at = 0; at < content.size();) {
      size_t n = std::min<size_t>(content.size() - at, 1 + random() % 5000);
      if (write(fds[1], content.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    // Closing the write end is what gives the scanner its end of file; otherwise it would wait
    // forever for more.
    close(fds[1]);
  });
  Records records = fastRecords(fds[0]);
  // The read end is closed only after the writer has finished, since a write to a pipe without a
  // reader raises SIGPIPE.
  writer.join();
  close(fds[0]);
  return records;
}

const std::string marker = "VEMLOX_STAT";

TEST(Records, FollowTheTokenRules) {
  // A NUL in a C string literal would end the text there, so it is added as a string of length
  // one. Names and values are compared as C strings, which is why a marker followed by NUL and
  // other bytes still counts as the marker.
  const std::string nul(1, '\0');
  const std::string long250 = std::string(250, 'x');
  // A token ends at white space or after 200 bytes, and the rest of a longer run is the next
  // token. So 189 bytes plus the 11 of the marker fill one piece that is not the marker, while 200
  // bytes before it put the marker into a piece of its own. A name of 250 bytes gives 200 as the
  // name and the other 50 as the value. A value of exactly 200 bytes lets the next marker follow
  // without any white space.
  const struct {
    const char* what;
    std::string content;
    Records expected;
  } cases[] = {
      {"plain record", "VEMLOX_STAT conflicts 17\n", {{"conflicts", "17"}}},
      {"any white space between", "\tVEMLOX_STAT\n\v conflicts\f\r17", {{"conflicts", "17"}}},
      {"no marker", "sat\nconflicts 17\n", {}},
      {"marker with a colon", "VEMLOX_STAT: a 1", {}},
      {"marker glued to text", "xVEMLOX_STAT a 1", {}},
      {"marker cut by the end", "VEMLOX_STAT", {}},
      {"marker and name cut by the end", "VEMLOX_STAT a", {}},
      {"marker as the name", "VEMLOX_STAT VEMLOX_STAT a VEMLOX_STAT b 2", {{"VEMLOX_STAT", "a"}, {"b", "2"}}},
      {"scan resumes after the value", "VEMLOX_STAT a VEMLOX_STAT b 2", {{"a", "VEMLOX_STAT"}}},
      {"same name twice", "VEMLOX_STAT a 1 VEMLOX_STAT a 2", {{"a", "1"}, {"a", "2"}}},
      {"marker then NUL and bytes", marker + nul + "junk a 1", {{"a", "1"}}},
      {"name starting with NUL", marker + " " + nul + "x 1", {{"", "1"}}},
      {"value cut at NUL", marker + " a 1" + nul + "2", {{"a", "1"}}},
      {"marker inside a 250 run", std::string(189, 'x') + marker + "y a 1", {}},
      {"marker fills the second piece", std::string(200, 'x') + marker + " a 1", {{"a", "1"}}},
      {"marker starts the second piece only", std::string(200, 'x') + marker + "y a 1", {}},
      {"long name read in pieces", marker + " " + long250 + " 1", {{std::string(200, 'x'), std::string(50, 'x')}}},
      {"value of exactly 200",
       marker + " a " + std::string(200, 'v') + marker + " b 2",
       {{"a", std::string(200, 'v')}, {"b", "2"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanFast(c.content), c.expected) << c.what;
    EXPECT_EQ(scanReference(c.content), c.expected) << c.what << " (reference)";
  }
}

// Inputs built from the pieces that matter to the token rules: the marker
// and its prefixes, every white-space byte, NUL, runs around the 200-byte
// cut, and ordinary words.
std::string randomCapture(std::mt19937& random, size_t size) {
  static const char* const pieces[] = {"VEMLOX_STAT", "VEMLOX_STA", "V",  "VV",  " ",  "\t",         "\n",
                                       "\v",          "\f",         "\r", "sat", "17", ":conflicts", "x"};
  // 200 is the cut and 400 the second one, each with a neighbour. 11 is the marker's length, and
  // 189 + 11 = 200 makes a run with the marker behind it fill a piece exactly.
  static const size_t runs[] = {199, 200, 201, 400, 401, 11, 189};
  std::string out;
  while (out.size() < size) {
    // Out of 100 picks about 70 are pieces, 10 a byte of any value, 5 a NUL and 15 a run. NUL has
    // its own branch because the C strings in the list cannot hold it.
    unsigned pick = random() % 100;
    if (pick < 70) {
      out += pieces[random() % (sizeof pieces / sizeof *pieces)];
    } else if (pick < 80) {
      out += std::string(1, static_cast<char>(random() % 256));
    } else if (pick < 85) {
      out += '\0';
    } else {
      size_t n = runs[random() % (sizeof runs / sizeof *runs)];
      // The run consists of an ordinary letter, of the marker's first letter, or of NUL bytes.
      out += std::string(n, "aV\0"[random() % 3]);
      if (random() % 2) out += "VEMLOX_STAT";
    }
  }
  // The last piece may carry the text past the wanted size; a caller that needs an exact length
  // has to cut it.
  return out;
}

TEST(Records, EqualTheFscanfLoopOnGeneratedInput) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 300; round++) {
    std::string content = randomCapture(random, 1 + random() % 3000);
    ASSERT_EQ(scanFast(content), scanReference(content)) << "round " << round;
  }
}

TEST(Records, EqualTheFscanfLoopAcrossBlockBoundaries) {
  std::mt19937 random(7);
  std::string record = "VEMLOX_STAT name value ";
  // The record's tokens start, end or are cut at every offset around the
  // first and second block ends, after white space or inside long runs.
  for (size_t boundary : {bufferSize, 2 * bufferSize}) {
    // The record starts "back" bytes before the block end. At 0 it starts exactly on the boundary,
    // at 23, its full length, it ends there, and the last two offsets leave a small gap.
    for (size_t back = 0; back <= record.size() + 2; back++) {
      for (char fill : {' ', 'x'}) {
        std::string content = randomCapture(random, boundary - back - 300);
        // The random part may be too long, so it is cut to leave exactly 300 bytes of filler
        // before the record. Spaces make the marker a token of its own; with 'x' it is glued to a
        // run that is cut every 200 bytes.
        content.resize(boundary - back - 300);
        content += std::string(boundary - back - content.size(), fill);
        content += record + randomCapture(random, 500);
        ASSERT_EQ(scanFast(content), scanReference(content)) << boundary << " " << back << " " << fill;
      }
    }
  }
}

TEST(Records, EqualTheFscanfLoopWhenReadsEndAnywhere) {
  std::mt19937 random(11);
  for (unsigned round = 0; round < 20; round++) {
    std::string content = randomCapture(random, 200000);
    ASSERT_EQ(scanPiped(content, round), scanReference(content)) << "round " << round;
  }
}

TEST(Records, MergeKeepsTheLastValueOfEachWantedName) {
  int fd = memoryFile("VEMLOX_STAT a 1\nVEMLOX_STAT Cpu 9\nVEMLOX_STAT other 5\nVEMLOX_STAT a 2\n");
  StatMap stats = {{"Cpu", "0.010"}, {"File", "f"}};
  mergeStatRecords(fd, StatNames{"a", "Cpu", "File"}, stats, false);
  mergeStatRecords(-1, StatNames{"a"}, stats, false);  // a capture that could not be opened
  close(fd);
  EXPECT_EQ(stats, (StatMap{{"Cpu", "9"}, {"File", "f"}, {"a", "2"}}));
}

// The answer a solver's output gives, found in the same pass as the
// records: the last line that is one of the conventions counts.
Answer answerOf(const std::string& content, Records* records = nullptr) {
  int fd = memoryFile(content);
  Answer answer = Answer::Sat;  // overwritten by the scan
  Records found;
  scanRecords(
      fd, [](const char* name, const char* value, void* context) {
        static_cast<Records*>(context)->emplace_back(name, value);
      },
      &found, &answer);
  close(fd);
  if (records) *records = found;
  return answer;
}

TEST(Records, FindTheSolversAnswerInTheSamePass) {
  // With the line feed after it, the padding ends 2 bytes before the block end, so "un" lies in
  // the first block and "sat" in the second. A scan that forgot the first part would report the
  // opposite answer.
  const std::string padding(bufferSize - 3, 'x');
  // The words count only in the spelling of their convention and only when they are the whole line
  // apart from blanks, so "Sat" and "s SATISFIABLE now" give no answer.
  const struct {
    const char* what;
    std::string output;
    Answer answer;
  } cases[] = {
      {"SMT-LIB", "sat\n(model)\n", Answer::Sat},
      {"SMT-LIB unsat", "unsat\n", Answer::Unsat},
      {"SAT competition", "c comment\ns SATISFIABLE\nv 1 -2 0\n", Answer::Sat},
      {"SAT competition, tabs and a CR", "s\t UNSATISFIABLE \r\n", Answer::Unsat},
      {"SAT competition unknown", "s UNKNOWN\n", Answer::Unknown},
      {"minisat", "restarts : 1\nSATISFIABLE\n", Answer::Sat},
      {"minisat unsat", "UNSATISFIABLE\n", Answer::Unsat},
      {"minisat indeterminate", "INDETERMINATE\n", Answer::Unknown},
      {"the last answer counts", "sat\nunknown\nunsat\n", Answer::Unsat},
      {"a last line without its line feed", "unknown\n  sat", Answer::Sat},
      {"no answer", "(error \"x\")\nsatisfiable\nSat\n", Answer::None},
      {"an answer word in a longer line", "the answer is sat\ns SATISFIABLE now\n", Answer::None},
      {"empty", "", Answer::None},
      {"a line across a block boundary", padding + "\nunsat\n", Answer::Unsat},
      {"blanks around an answer, as many as they like", std::string(300, ' ') + "sat" + std::string(300, '\t') + "\n",
       Answer::Sat},
      {"a long line that ends in an answer", std::string(300, 'y') + " sat\n", Answer::None},
  };
  for (const auto& c : cases) EXPECT_EQ(answerOf(c.output), c.answer) << c.what;
}

// The answer through a pipe written in pieces of random size, so that the
// scanner's reads end anywhere in the answer line.
Answer answerPiped(const std::string& content, unsigned seed) {
  int fds[2];
  if (pipe(fds) != 0) return Answer::None;
  std::thread writer([&] {
    std::mt19937 random(seed);
    for (size_t at = 0; at < content.size();) {
      size_t n = std::min<size_t>(content.size() - at, 1 + random() % 70000);
      if (write(fds[1], content.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    close(fds[1]);
  });
  Answer answer = Answer::Sat;
  scanRecords(fds[0], [](const char*, const char*, void*) {}, nullptr, &answer);
  writer.join();
  close(fds[0]);
  return answer;
}

// An answer line is found wherever a read block ends in it: in its leading
// blanks, its words, the blanks between "s" and the word, or its trailing
// blanks, however many there are, and also as the last line without a line
// feed. Each line is put at every offset around the first block's end.
TEST(Records, FindTheAnswerLineWhereverABlockEndsInIt) {
  const struct {
    const char* what;
    std::string line;  // "\n" ends it where the case has one
    Answer answer;
  } cases[] = {
      {"many trailing blanks", "sat" + std::string(70000, ' ') + "\n", Answer::Sat},
      {"many leading blanks and tabs", std::string(70000, '\t') + "unsat \r\n", Answer::Unsat},
      {"many blanks after s", "s" + std::string(70000, ' ') + "SATISFIABLE\n", Answer::Sat},
      {"no final line feed", "unsat", Answer::Unsat},
      {"no final line feed after blanks", "sat" + std::string(300, ' '), Answer::Sat},
      {"a long word line is no answer", std::string(70000, 'u') + "nsat\n", Answer::None},
      {"a word before many blanks is no answer", "the" + std::string(70000, ' ') + "sat\n", Answer::None},
      {"two words after s is no answer", "s SAT" + std::string(70000, ' ') + "ISFIABLE\n", Answer::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t before : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(200), size_t(300), size_t(69999),
                          size_t(70001), c.line.size() - 1, c.line.size()}) {
      if (before > c.line.size()) continue;
      // A first line that ends `before` bytes ahead of the block's end.
      std::string content = std::string(bufferSize - before - 1, 'x') + "\n" + c.line;
      EXPECT_EQ(answerOf(content), c.answer) << before << " bytes of the line in the first block";
    }
    EXPECT_EQ(answerOf(c.line), c.answer) << "alone";
    EXPECT_EQ(answerOf(std::string(bufferSize * 2 + 7, 'x') + "\nunknown\n" + c.line),
              c.answer == Answer::None ? Answer::Unknown : c.answer)
        << "after two blocks";
    for (unsigned seed = 0; seed < 4; seed++)
      EXPECT_EQ(answerPiped("c x\n" + c.line, seed), c.answer) << "through a pipe, seed " << seed;
  }
}

// The answer of an output as its definition gives it: the last line that
// answerOfLine takes, the last one counting without its line feed too.
Answer definedAnswer(const std::string& output) {
  Answer answer = Answer::None;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    Answer line = answerOfLine(output.data() + start, end - start);
    if (line != Answer::None) answer = line;
    start = end + 1;
  }
  return answer;
}

// Outputs made of answer words, "s", blanks, tabs, CRs, the bytes that end
// answer words and line feeds, short and across blocks, in a file and
// through a pipe: the scan finds what the definition gives.
TEST(Records, FindTheAnswerThatTheDefinitionGivesOnRandomOutputs) {
  const char* const pieces[] = {"sat",  "unsat", "unknown", "s",   "SATISFIABLE", "UNSATISFIABLE", "INDETERMINATE",
                                "UNKNOWN", " ",  "\t",      "\r",  "\n",          "\n",             "\n",
                                "x",    "t",     "n",       "E",   "N",           "T",             "s "};
  std::mt19937 random(11);
  for (unsigned round = 0; round < 3000; round++) {
    std::string output;
    size_t size = round % 100 == 0 ? 600000 : 1 + random() % 400;
    while (output.size() < size) {
      unsigned pick = random() % (std::size(pieces) + 2);
      if (pick == std::size(pieces)) {
        output.append(random() % 300, random() % 2 ? ' ' : '\t');
      } else if (pick == std::size(pieces) + 1) {
        output.append(random() % 100, 'y');
      } else {
        output += pieces[pick];
      }
    }
    Answer expected = definedAnswer(output);
    ASSERT_EQ(answerOf(output), expected) << "round " << round << ": " << output.substr(0, 2000);
    if (round % 50 == 0) {
      ASSERT_EQ(answerPiped(output, round), expected) << "round " << round << " through a pipe";
    }
  }
}

TEST(Records, AreTheSameWhenTheAnswerIsSought) {
  std::mt19937 random(5);
  for (unsigned round = 0; round < 5; round++) {
    // The first line feed ends whatever line the random text broke off in, so "sat" is the last
    // answer line whatever came before. 300000 bytes are more than one block of 262144, so the
    // scan also crosses a block end.
    std::string content = randomCapture(random, 300000) + "\nsat\n";
    Records records;
    EXPECT_EQ(answerOf(content, &records), Answer::Sat);
    EXPECT_EQ(records, scanReference(content)) << "round " << round;
  }
}

}  // namespace
