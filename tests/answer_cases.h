// Solvers' outputs and the answer that each gives: the last line that
// answerOfLine (resultdir/answer.h) reads as an answer, "" when none does.
// One table for every reader of answers (the harness's scanner of the
// captured output, vemlox-check's reader of the capture), so that both read
// the same answer from the same output; lines of any length among them.
#pragma once

#define VEMLOX_ANSWER_B10 "          "
#define VEMLOX_ANSWER_B100                                                                                   \
  VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 \
      VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10 VEMLOX_ANSWER_B10
#define VEMLOX_ANSWER_T10 "\t\t\t\t\t\t\t\t\t\t"
#define VEMLOX_ANSWER_X100 \
  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
#define VEMLOX_ANSWER_X1000                                                                                  \
  VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 \
      VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100 VEMLOX_ANSWER_X100

struct AnswerCase {
  const char* output;
  const char* answer;  // "sat", "unsat", "unknown", or "" for none
};

const AnswerCase kAnswerCases[] = {
    // Each convention.
    {"s SATISFIABLE\nv 1 -2 0\n", "sat"},
    {"s UNSATISFIABLE\n", "unsat"},
    {"s UNKNOWN\n", "unknown"},
    {"sat\n(model)\n", "sat"},
    {"unsat\n", "unsat"},
    {"unknown\n", "unknown"},
    {"restarts : 1\nSATISFIABLE\n", "sat"},
    {"UNSATISFIABLE\n", "unsat"},
    {"INDETERMINATE\n", "unknown"},
    // Blanks, tabs and one final CR around the words.
    {"s\t UNSATISFIABLE \r\n", "unsat"},
    {"  s  SATISFIABLE\n", "sat"},
    {"\tsat \t\r\n", "sat"},
    {"sat\r\r\n", ""},
    {"sat\rx\n", ""},
    {"\fsat\n", ""},
    // The last answer counts; a last line may lack its line feed.
    {"sat\nunknown\nunsat\n", "unsat"},
    {"unknown\n  sat", "sat"},
    {"s SATISFIABLE\nv 1 0\ns UNKNOWN", "unknown"},
    {"unsat\nsat\r", "sat"},
    {"unsat\nsat\rSATISFIABLE\r", "unsat"},
    // No answer.
    {"", ""},
    {"\n\r\n\n", ""},
    {"(error \"x\")\nsatisfiable\nSat\nSAT\ns sat\nUNKNOWN\ns INDETERMINATE\nsSATISFIABLE\ns\n", ""},
    {"the answer is sat\ns SATISFIABLE now\nc s SATISFIABLE\nv 1 0 sat\n", ""},
    // Lines of any length: blanks around an answer, as many as they like,
    // and long lines that hold an answer's word among other bytes.
    {"s SATISFIABLE\nv 1 0\n" VEMLOX_ANSWER_B100 "s UNSATISFIABLE\n", "unsat"},
    {VEMLOX_ANSWER_B100 VEMLOX_ANSWER_B100 VEMLOX_ANSWER_B100 "sat" VEMLOX_ANSWER_T10 VEMLOX_ANSWER_T10 "\n", "sat"},
    {"sat\ns" VEMLOX_ANSWER_B100 VEMLOX_ANSWER_T10 VEMLOX_ANSWER_B100 "UNSATISFIABLE" VEMLOX_ANSWER_B100 "\r\n",
     "unsat"},
    {"unsat\n" VEMLOX_ANSWER_B100 "sat" VEMLOX_ANSWER_B100, "sat"},
    {"unsat\n" VEMLOX_ANSWER_X1000 " sat\n", "unsat"},
    {"unsat\nsat" VEMLOX_ANSWER_B100 "x\n", "unsat"},
    {"unsat\n" VEMLOX_ANSWER_B100 "s" VEMLOX_ANSWER_B100 "x SATISFIABLE\n", "unsat"},
    {VEMLOX_ANSWER_X1000 VEMLOX_ANSWER_X1000 VEMLOX_ANSWER_X1000 VEMLOX_ANSWER_X1000 "\nunsat\n", "unsat"},
    {"sat\n" VEMLOX_ANSWER_X1000 VEMLOX_ANSWER_X1000, "sat"},
};
