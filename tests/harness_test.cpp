// The harness driven as a user drives it: command line in, result directory,
// standard output and standard error out.
#include "batch.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text is compared byte for byte, so a changed option, default or tab in the program's help
// has to be repeated here. The path in the first line means that the help is expected to show the
// path of the tested program, not a fixed name.
const std::string usage = "Usage : " + std::string(vemloxPath) +
                          " <options> <tool arg list> <-- tool command>\n"
                          "Options:\n"
                          "\t--help    : display usage and exit\n"
                          "\t--cpu       [cpu limit in seconds. default is 60.]\n"
                          "\t--mem       [memory limit in MB. default is 512.]\n"
                          "\t--out       [output directory. default is /tmp/vemlox.out.]\n"
                          "\t--format    [output format of colon separated labels for which stats are to be printed]\n"
                          "\t            [use File for filename and Cpu for cpu time.]\n"
                          "\t--labPref   [prefix of every label when printing]\n"
                          "\t--verbose : more output. default is off.\n"
                          "\t--wall      [wall-clock limit of each run in seconds. default is none.]\n"
                          "\t--applyMem : apply the memory limit to each run's processes. default is off.\n"
                          "\t--resume   : continue the batch in the output directory. default is off.\n"
                          "\t--check     [checker of each sat or unsat answer, run as CHECKER INPUT CAPTURE. default is "
                          "none.]\n"
                          "\t--proof    : give the tool the path of its proof file after the input. default is off.\n"
                          "\t--proofMax  [size in MB at which a proof stops its run. default is none.]\n"
                          "\t--keepProofs : keep every proof after its check. default is off.\n"
                          "\t--checkCpu  [cpu limit of each check in seconds. default is eight times --cpu.]\n"
                          "\t--version : print the version and exit.\n";

// The four command lines are no arguments at all, a plain request for help, an input with nothing
// after the separator, and an option without its value. Each is expected to give the same text on
// standard output with status 0, so a caller cannot tell a mistake from --help by the exit status.
TEST(Harness, PrintsTheUsageTextAndExitsZeroOnCommandLineErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"a.smt", "--"}, {"--cpu"}}) {
    Outcome o = runVemlox(args);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, usage);
    EXPECT_EQ(o.err, "");
  }
}

// The raw status word, and the same split into Exit and Signal; Path is the
// input as given.
TEST(Harness, RecordsTheRawStatusWordAndItsParts) {
  // A wait status keeps the exit code in its second byte and the signal in its low bits: exit 3
  // gives 3 * 256 = 768 and exit 20 gives 5120, while signal 9 stays 9. Exit and Signal exclude
  // each other, and the one that does not apply is an empty field, not 0.
  const struct {
    std::vector<std::string> mode;
    const char* status;
    const char* exit;
    const char* signal;
  } cases[] = {{{"exit", "0"}, "0", "0", ""},
               {{"exit", "1"}, "256", "1", ""},
               {{"exit", "3"}, "768", "3", ""},
               {{"exit", "20"}, "5120", "20", ""},
               {{"signal", "9"}, "9", "", "9"},
               {{"signal", "15"}, "15", "", "15"}};
  for (const auto& c : cases) {
    Batch b;
    std::vector<std::string> tool = {fakeToolPath};
    tool.insert(tool.end(), c.mode.begin(), c.mode.end());
    Outcome o = b.run({"--format", "Status:Cpu:Exit:Signal:Path"}, {b.input("a.smt", "")}, tool);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Row 0 of the table is the header, so the single input's row is row 1; at() throws if the
    // harness wrote no row, where [] would read past the end.
    std::vector<std::string> row = fields(b.table().at(1));
    EXPECT_EQ(row[0], c.status) << c.mode[0] << " " << c.mode[1];
    // The CPU time differs from run to run, so only its form is fixed: digits, a point and exactly
    // three decimals.
    EXPECT_TRUE(std::regex_match(row[1], std::regex("[0-9]+\\.[0-9]{3}"))) << row[1];
    EXPECT_EQ(row[2], c.exit) << c.mode[0] << " " << c.mode[1];
    EXPECT_EQ(row[3], c.signal) << c.mode[0] << " " << c.mode[1];
    EXPECT_EQ(row[4], b.dir / "a.smt");
  }
}

// Answer: the last answer line of standard output, else the SAT solvers'
// exit statuses 10 and 20; never a record of that name.
TEST(Harness, TellsTheAnswerFromTheOutputOrTheExitStatus) {
  // The cases pin the order of precedence: "unknown" with exit status 10 stays unknown, because an
  // answer line beats the status. In the last case the record is not an answer line, so status 10
  // decides and the answer is sat although the record says unsat.
  const struct {
    const char* output;
    const char* exit;
    const char* answer;
  } cases[] = {
      {"c cadical\ns UNSATISFIABLE\n", "20", "unsat"},
      {"", "10", "sat"},
      {"", "20", "unsat"},
      {"unknown\n", "10", "unknown"},
      {"SATISFIABLE\n", "0", "sat"},
      {"", "0", ""},
      {"sat\nVEMLOX_STAT Answer mine\n", "0", "sat"},
      {"VEMLOX_STAT Answer unsat\n", "10", "sat"},
  };
  for (const auto& c : cases) {
    Batch b;
    // The output is printf's format inside single quotes, so a new case must not contain a percent
    // sign or a single quote. The input path that the harness appends becomes the shell's $0,
    // which the script ignores.
    std::string script = std::string("printf '") + c.output + "'; exit " + c.exit;
    Outcome o = b.run({"--format", "File:Answer"}, {b.input("a.smt", "")}, {"/bin/sh", "-c", script});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(b.table().at(1), std::string("a.smt,") + c.answer) << script;
  }
}

// The answer line is found wherever the reads of the capture end in it, and
// so is an answer from the exit status checked: the harness reads the
// answer once, for Answer and for the checker.
TEST(Harness, FindsTheAnswerLineAfterManyBlanksAndWithoutALineEnd) {
  Batch b;
  // The block has 262142 characters and the line end after it makes 262143, so the first letter of
  // the answer is the last byte of the first 256 KiB and the rest of the word falls into the next.
  // The 70000 blanks are more than 64 KiB, so a look at a short tail of the capture would find
  // blanks alone.
  const std::string block(256 * 1024 - 2, 'x');  // the answer line then starts just before a read block's end
  std::vector<std::string> inputs = {b.input("blanks.smt", "sat" + std::string(70000, ' ') + "\n"),
                                     b.input("cut.smt", block + "\n" + "sat" + std::string(70000, ' ') + "\n"),
                                     b.input("end.smt", block + "\nunsat"), b.input("only.smt", "unsat")};
  Outcome o = b.run({"--format", "File:Answer"}, inputs);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(b.stats(), "File,Answer\nblanks.smt,sat\ncut.smt,sat\nend.smt,unsat\nonly.smt,unsat\n");
}

// The statistics that say how a run ended and what its answer was are the
// harness's alone; the figures and names may come from records.
TEST(Harness, TakesNoVerdictStatisticFromARecord) {
  Batch b;
  // Read against the expected row: File, Status and Cpu take the recorded f, 5 and 1.5, even
  // though File comes from standard error and the real status is 768. The five names in the loop
  // ignore "mine": Exit shows the real 3 and the others stay empty. An unknown label such as
  // result is simply taken from its record.
  std::string script =
      "for name in Checked Answer Limit Exit Signal; do echo \"VEMLOX_STAT $name mine\"; done; "
      "echo 'VEMLOX_STAT Status 5'; echo 'VEMLOX_STAT File f' >&2; echo 'VEMLOX_STAT Cpu 1.5'; "
      "echo 'VEMLOX_STAT result sat'; exit 3";
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "with --check" : "without --check");
    std::vector<std::string> options = {"--format", "File:Status:Cpu:Checked:Answer:Limit:Exit:Signal:result"};
    // The run gives no answer, so the checker has nothing to check and Checked stays empty; the
    // expected row is therefore the same with and without the option.
    if (check) options.insert(options.end(), {"--check", "/bin/true"});
    Outcome o = b.run(options, {b.input("a.smt", "")}, {"/bin/sh", "-c", script});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(b.table().at(1), "f,5,1.5,,,,3,,sat");
  }
}

TEST(Harness, ListsTheRunsThatTheCpuLimitStopped) {
  Batch b;
  std::string input = b.input("a.smt", "");
  // A shell that waits for the tool reports its kill as exit status 137.
  std::string shellWrapped = std::string(fakeToolPath) + " spin \"$0\"; exit $?";
  // Being listed depends on the CPU time used, user and system together, and not on how the run
  // died: the tool killed early by signal 9 is not listed, while the shell that exits normally
  // with 137 (128 + 9) is. With limit 0 even a run that ends at once has reached the limit. The
  // shell's closing exit keeps it from replacing itself with the tool, so there really is a parent
  // that waits.
  const struct {
    const char* what;
    const char* cpu;
    std::vector<std::string> tool;
    bool listed;
  } cases[] = {
      {"user time", "1", {fakeToolPath, "spin"}, true},
      {"mostly system time", "1", {fakeToolPath, "spin-sys"}, true},
      {"killed child of a shell", "1", {"/bin/sh", "-c", shellWrapped}, true},
      {"quick run", "1", {fakeToolPath, "exit", "0"}, false},
      {"killed early", "1", {fakeToolPath, "signal", "9"}, false},
      {"limit 0", "0", {fakeToolPath, "exit", "0"}, true},
  };
  for (const auto& c : cases) {
    // All cases share one result directory, so an unlisted case after a listed one also shows that
    // each batch starts the list anew.
    Outcome o = b.run({"--cpu", c.cpu, "--format", "File:Status:Cpu:Sys"}, {input}, c.tool);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(b.timeouts(), c.listed ? std::vector<std::string>{"a.smt"} : std::vector<std::string>{})
        << c.what << ": " << b.table().at(1);
  }
}

TEST(Harness, SetsWallAndMemoryAndSystemTime) {
  Batch b;
  Outcome o = b.run({"--cpu", "1", "--format", "Cpu:Sys:Wall:Mem"}, {b.input("a.smt", "")}, {fakeToolPath, "spin-sys"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::vector<std::string> row = fields(b.table().at(1));
  double cpu = std::stod(row[0]), sys = std::stod(row[1]), wall = std::stod(row[2]);
  EXPECT_GT(sys, cpu);  // reading /dev/zero is kernel work
  // This holds only while the tool keeps at most one CPU busy; with more, CPU time may exceed
  // wall-clock time. The added hundredth absorbs rounding and the difference between the clocks.
  EXPECT_GE(wall + 0.01, cpu + sys);
  EXPECT_TRUE(std::regex_match(row[3], std::regex("[0-9]+\\.[0-9]"))) << row[3];
  EXPECT_GT(std::stod(row[3]), 0.0);
}

TEST(Harness, VerboseModeReportsEveryStepExactly) {
  Batch b;
  std::string input = b.input("a.smt", "out text\nVEMLOX_STAT x 1\n", "no newline at end");
  // The limit -1 is shown as 18446744073709551615, which is -1 wrapped to an unsigned 64-bit
  // number. The missing input is deliberate: the harness does not refuse it but still starts the
  // tool, whose two captures are then expected to be empty.
  Outcome o = b.run({"--verbose", "--cpu", "-1", "--format", "File:x", "--mem", "7"}, {input, b.dir / "missing"},
                    {fakeToolPath, "cat"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string out = o.out;
  std::vector<std::string> pid;
  std::regex waiting("waiting for child ([0-9]+)");
  // The process ids cannot be known beforehand, so they are taken from the output itself, in the
  // order of the runs, and put into the expected text. The count is asserted first because pid[0]
  // and pid[1] are indexed unchecked below.
  for (std::sregex_iterator it(out.begin(), out.end(), waiting), end; it != end; ++it) {
    pid.push_back((*it)[1]);
  }
  ASSERT_EQ(pid.size(), 2u) << out;
  std::string hashes(56, '#');
  // A banner starts and ends with a line of 56 signs. The harness adds no line end after a
  // capture, which is why the closing signs follow "no newline at end" directly in the expected
  // text.
  auto banner = [&](const char* name) {
    return hashes + "\n" + "########################## " + name + " ######################\n" + hashes + "\n";
  };
  // The cpu usage lines depend on the run; check them by pattern.
  std::string expected =
      "on label : File\n"
      "on label : x\n"
      "cpu limit = 18446744073709551615 sec\n"
      "mem limit = 7 MB\n"
      "smt file = " +
      input +
      "\n"
      "smt file = " +
      b.dir / "missing" +
      "\n"
      "tool cmd = " +
      fakeToolPath +
      " cat\n"
      "=== processing " +
      input +
      "\n"
      "waiting for child " +
      pid[0] +
      "\n"
      "child " +
      pid[0] + " exited with status 0\n" + banner("STDOUT") + "out text\nVEMLOX_STAT x 1\n" + banner("STDERR") +
      "no newline at end" + hashes +
      "\n"
      "cpu usage = #\n"
      "setting stat[x] = 1\n"
      "=== processing " +
      b.dir / "missing" +
      "\n"
      "waiting for child " +
      pid[1] +
      "\n"
      "child " +
      pid[1] + " exited with status 0\n" + banner("STDOUT") + banner("STDERR") + hashes +
      "\n"
      "cpu usage = #\n";
  std::string masked = std::regex_replace(out, std::regex("cpu usage = [0-9]+\\.[0-9]{3} sec"), "cpu usage = #");
  EXPECT_EQ(masked, expected);
}

TEST(Harness, VerboseEchoWorksOnAnAppendedStandardOutput) {
  // A standard output opened for appending takes the echo all the same.
  Batch b;
  // On Linux, sendfile refuses an output opened for appending, so an echo built on it needs
  // another way to write. The 300000 characters are more than one 256 KiB block, so the copy has
  // to go on past a first block.
  std::string input = b.input("a.smt", std::string(300000, 'y'));
  std::string log = b.dir / "log";
  // The shell is there only to open the log with >>. The paths are not quoted, so the test's
  // directory must have no blanks or shell signs in its name.
  std::string command =
      std::string(vemloxPath) + " --verbose --out " + b.out + " " + input + " -- " + fakeToolPath + " cat >> " + log;
  Outcome o = runProgram({"/bin/sh", "-c", command});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // The closing signs must follow the last character at once, which shows that the echo is
  // complete and in order with the text the harness prints itself.
  EXPECT_NE(readFile(log).find(std::string(300000, 'y') + std::string(56, '#')), std::string::npos);
}

TEST(Harness, PassesTheToolItsWordsAndTheInputAndNoDescriptors) {
  Batch b;
  std::string input = b.input("x.smt", "");
  // After the separator, --cpu and 5 belong to the tool and are not read as options, and the empty
  // word must survive as an argument: it is the blank line before the input in the expected
  // capture.
  Outcome o = b.run({}, {input}, {fakeToolPath, "args", "--cpu", "5", ""});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(b.out + "/x.smt.stdout"), std::string(fakeToolPath) + "\nargs\n--cpu\n5\n\n" + input + "\n");
  EXPECT_EQ(readFile(b.out + "/x.smt.stderr"), "");  // no descriptor above 2 was open
}

TEST(Harness, NeverSearchesThePathAndReportsAFailedExec) {
  Batch b;
  // The name has no slash, and a search of PATH would find a shell and give status 0. The expected
  // 32512 is 127 * 256, the shell's usual status for a command that cannot be run. The message
  // goes to the run's own standard error capture, not to that of the harness.
  Outcome o = b.run({"--format", "File:Status"}, {b.input("a.smt", "")}, {"sh", "-c", "true"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(b.table().at(1), "a.smt,32512");
  EXPECT_EQ(readFile(b.out + "/a.smt.stderr"), "vemlox: cannot execute 'sh': No such file or directory\n");
}

TEST(Harness, DoesNotRunTheToolWhenACaptureCannotBeCreated) {
  for (const char* blocked : {"a.smt.stdout", "a.smt.stderr"}) {
    Batch b;
    mkdir(b.out.c_str(), 0700);
    mkdir((b.out + "/" + blocked).c_str(), 0700);  // a directory stands where the capture goes
    writeFile(b.out + "/old", "");                 // so that the directory is reused
    Outcome o = b.run({"--format", "File:Status"}, {b.input("a.smt", "hello")}, {fakeToolPath, "cat"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "vemlox: cannot create capture file '" + b.out + "/" + blocked + "': Is a directory\n");
    EXPECT_EQ(b.table().at(1), "a.smt,32512");
    // Standard output's capture is created before that of standard error, so here it exists and
    // must be empty: "hello" in it would mean that the tool ran. In the other case a directory
    // stands at that path and there is nothing to read.
    if (std::string(blocked) == "a.smt.stderr") {
      EXPECT_EQ(readFile(b.out + "/a.smt.stdout"), "");
    }
  }
}

// Captures are named after the label; a label that an earlier run of the
// batch had gets the next free number, never another input's label, so no
// capture is lost.
TEST(Harness, NamesCapturesAfterTheLabelAndKeepsEveryOne) {
  Batch b;
  for (const char* dir : {"x", "y", "z"}) mkdir((b.dir / dir).c_str(), 0700);
  std::string first = b.input("x/a.smt", "first"), second = b.input("y/a.smt", "second"),
              third = b.input("z/a.smt", "third"), numbered = b.input("x/a.smt.2", "numbered");
  // The second a.smt would become a.smt.2, but the fourth input has that label, so it takes 3 and
  // the last one takes 4. This needs the labels of the whole batch before the first run, not just
  // those already used. The path ending in a slash has an empty label, hence the capture named
  // ".stdout".
  Outcome o = b.run({"--format", "File"}, {first, second, b.dir / "x/", numbered, third}, {fakeToolPath, "cat"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(b.out + "/a.smt.stdout"), "first");
  EXPECT_EQ(readFile(b.out + "/a.smt.3.stdout"), "second") << "a.smt.2 is another input's label";
  EXPECT_EQ(readFile(b.out + "/a.smt.2.stdout"), "numbered");
  EXPECT_EQ(readFile(b.out + "/a.smt.4.stdout"), "third");
  EXPECT_TRUE(exists(b.out + "/.stdout"));
  // The table keeps the plain labels, so the rows of equal names can be told apart only by their
  // order, which is that of the inputs.
  EXPECT_EQ(b.table(), (std::vector<std::string>{"File", "a.smt", "a.smt", "", "a.smt.2", "a.smt"}));
}

TEST(ResultDirectory, IsPreparedFromWhatStandsAtItsPath) {
  Batch b;
  // A file of that name is replaced by the directory.
  writeFile(b.out, "a file");
  Outcome o = b.run({"--format", "File"}, {}, {fakeToolPath, "exit", "0"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  struct stat st;
  ASSERT_EQ(stat(b.out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(b.table(), std::vector<std::string>{"File"});  // the header even without input files
  EXPECT_EQ(readFile(b.out + "/timeouts"), "");
  // A directory in use is reused: the table and the list start anew, old
  // captures stay.
  writeFile(b.out + "/old.stdout", "kept");
  writeFile(b.out + "/timeouts", "stale\n");
  // The format differs from the first batch's, so a table left over from it would show the header
  // File instead of Status.
  o = b.run({"--format", "Status"}, {}, {fakeToolPath, "exit", "0"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(b.out + "/old.stdout"), "kept");
  EXPECT_EQ(readFile(b.out + "/timeouts"), "");
  EXPECT_EQ(b.table(), std::vector<std::string>{"Status"});
}

TEST(ResultDirectory, FailsWithoutRunningAToolWhenItCannotBePrepared) {
  Batch b;
  std::string input = b.input("a.smt", "");
  std::string marker = b.dir / "ran";
  // The tool's only effect is to create the marker, so its absence proves that no run was started
  // before the failure.
  std::vector<std::string> tool = {"/bin/sh", "-c", "touch " + marker};
  // The parent of the result directory does not exist.
  Outcome o = runVemlox({"--out", b.dir / "no/such", input, "--", tool[0], tool[1], tool[2]});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "vemlox: cannot create result directory '" + b.dir / "no/such" + "': No such file or directory\n");
  EXPECT_FALSE(exists(marker));
  if (getuid() == 0) {
    // Only root can hand a directory to another user.
    mkdir(b.out.c_str(), 0700);
    // With an entry in it the directory cannot be cleared away by rmdir, so the harness has to
    // deal with the foreign owner.
    writeFile(b.out + "/x", "");
    ASSERT_EQ(chown(b.out.c_str(), 65534, 65534), 0);
    o = b.run({}, {input}, tool);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "vemlox: result directory '" + b.out + "' belongs to another user (uid 65534)\n");
    EXPECT_FALSE(exists(marker));
  }
}

TEST(ResultDirectory, ALinkInItsPlaceIsRemovedNotFollowed) {
  Batch b;
  // The link leads to a real directory, so following it would work without an error and put the
  // results there; only the two checks at the end would notice.
  mkdir((b.dir / "elsewhere").c_str(), 0700);
  symlink((b.dir / "elsewhere").c_str(), b.out.c_str());
  Outcome o = b.run({}, {}, {fakeToolPath, "exit", "0"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link that still stood there and report a
  // directory all the same.
  ASSERT_EQ(lstat(b.out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(b.dir / "elsewhere/stats"));
}

}  // namespace
