#!/usr/bin/env python3
"""The messages that README.md, docs/*.md and docs/man/*.1 quote as the
programs' output, held against what the built programs print.

Each entry of MESSAGES names a document (or several that quote alike), the
text as the documents quote it
(white space normalised, since the documents wrap), a shell command that makes
a program print it, run in an empty directory of its own, and the text that
its output (standard output and standard error together, and any file the
command prints) must hold, with the concrete names where the document has
placeholders. The test fails when a quote is gone from its document, when a
command's output lacks its text, and when a document quotes a line that
starts with a program's prefix (`vemlox: `, `vemlox-report: `, ...) that is
neither an entry here nor one of the generic forms of ALLOWED, so that a new
quote comes with its entry.

Usage: doc_messages_test.py SOURCE_DIR VEMLOX VEMLOX_REPORT VEMLOX_SHARD VEMLOX_CHECK
"""
import os
import re
import subprocess
import sys
import tempfile

PREFIX = r"vemlox(?:-report|-shard|-check)?: "

# Shell functions every command may use: `inputs NAME...` makes empty input
# files (and their folders); `tool NAME TEXT...` a tool script that runs the
# shell commands TEXT.
PRELUDE = r"""
inputs() { for f; do mkdir -p "$(dirname "$f")"; : > "$f"; done; }
tool() { name=$1; shift; printf '#!/bin/sh\n%s\n' "$@" > "$name"; chmod +x "$name"; }
"""

# A sat-answering tool and a batch with --check, for the checker's warnings.
SAT_BATCH = 'inputs a.smt2; tool sat "echo sat"; '
CHECKED = SAT_BATCH + '"$V" --cpu 5 --out out --format File:Checked a.smt2 --check ./chk -- ./sat; '

# A CNF of two clauses over three variables, for vemlox-check.
CNF = 'printf "p cnf 3 2\\n1 2 0\\n-1 3 0\\n" > in.cnf; '

# Two workers of one name on one WORK: the second is refused.
NAMED_TWICE = ('inputs a; printf "a\\n" > list; mkdir w; tool slow "exec sleep 8"; '
               '"$S" split --workers 1 --out-prefix w/list. --positions w/positions list; '
               '"$S" work --chunks 1 --worker 3 --vemlox ./slow w -- /bin/true & '
               'for i in $(seq 200); do [ -e w/claim.0 ] && break; sleep 0.05; done; '
               '"$S" work --chunks 1 --worker 3 --vemlox ./slow w -- /bin/true; kill %1; wait')

# One chunk of one worker whose tool replaces the worker's part of the log
# with a directory, and one whose tool removes the work directory (the
# chunk fails, and no stop can be made there).
ONE_CHUNK = ('inputs a; printf "a\\n" > list; mkdir w; '
             '"$S" split --workers 1 --out-prefix w/list. --positions w/positions list; ')
PART_GONE = (ONE_CHUNK + 'tool t "rm -f $PWD/w/joblog.0; mkdir $PWD/w/joblog.0"; '
             '"$S" work --chunks 1 --workers 1 --vemlox "$V" w -- ./t')
WORK_GONE = ONE_CHUNK + 'tool t "rm -rf $PWD/w"; "$S" work --chunks 1 --workers 1 --vemlox "$V" w -- ./t'

# (document or documents, text as quoted, command, text expected in the
# output). A manual page writes the placeholders in lower case ('dir' for
# 'DIR'); see man_form.
MESSAGES = [
    # ---- vemlox: warnings before the first run
    (("docs/harness.md", "docs/man/vemlox.1"),
     "the tool 'z3' is not an executable file; PATH is not searched (there it is '/usr/bin/z3')",
     'inputs a; mkdir bin; tool bin/z3 "exit 0"; PATH=$PWD/bin:$PATH "$V" --out out a -- z3',
     "vemlox: warning: the tool 'z3' is not an executable file; PATH is not searched (there it is '"),
    (("docs/harness.md", "docs/man/vemlox.1"), "input 'bench/a.smt2' does not exist",
     '"$V" --out out bench/a.smt2 -- /bin/true',
     "vemlox: warning: input 'bench/a.smt2' does not exist"),
    (("docs/harness.md", "docs/man/vemlox.1"),
     "input '--cpu=5' looks like an option; options take their value from the next argument",
     '"$V" --out out --cpu=5 -- /bin/true',
     "vemlox: warning: input '--cpu=5' looks like an option; options take their value from the next argument"),
    # Sampled as an ordinary user (nobody, when this runs as root) gets it.
    (("docs/limits.md", "docs/man/vemlox.1"),
     "vemlox: warning: no cgroup (--verbose says why): --applyMem samples the run's tree from /proc ten times a "
     "second: a short memory peak can pass unseen, and a process that the kernel reaps hides the CPU time it used "
     "after the last look",
     'chmod 777 .; inputs a; cp "$V" v; '
     'if [ "$(id -u)" = 0 ]; then set -- setpriv --reuid=nobody --regid=nogroup --clear-groups --; fi; '
     '"$@" ./v --out o --applyMem --format File a -- /bin/true',
     "vemlox: warning: no cgroup (--verbose says why): --applyMem samples the run's tree from /proc ten times a "
     "second: a short memory peak can pass unseen, and a process that the kernel reaps hides the CPU time it used "
     "after the last look\n"),
    (("docs/harness.md", "docs/man/vemlox.1"), "--wall 0.5 is read as 0",
     'inputs a; "$V" --out out --wall 0.5 a -- /bin/true',
     "vemlox: warning: --wall 0.5 is read as 0"),
    ("docs/harness.md", "--cpu 4294967297 is read as 1",
     'inputs a; "$V" --out out --cpu 4294967297 a -- /bin/true',
     "vemlox: warning: --cpu 4294967297 is read as 1\n"),
    ("docs/harness.md", "--cpu 1,5 is read as 1",
     'inputs a; "$V" --out out --cpu 1,5 a -- /bin/true',
     "vemlox: warning: --cpu 1,5 is read as 1\n"),
    ("docs/harness.md", "--cpu 0 stops every run at once",
     'inputs a; "$V" --out out --cpu 0 a -- /bin/true',
     "vemlox: warning: --cpu 0 stops every run at once"),
    (("docs/harness.md", "docs/man/vemlox.1"), "--wall 0.5 is read as 0, which stops every run at once",
     'inputs a; "$V" --out out --wall 0.5 a -- /bin/true',
     "vemlox: warning: --wall 0.5 is read as 0, which stops every run at once"),
    (("docs/harness.md", "docs/man/vemlox.1"), "3 more warnings like these",
     '"$V" --out out m1 m2 m3 m4 m5 m6 m7 m8 m9 m10 m11 m12 m13 -- /bin/true',
     "vemlox: warning: 3 more warnings like these"),
    (("README.md", "docs/man/vemlox.1"), "--format File:Status:Cpu",
     'inputs a; "$V" --out out a -- /bin/true',
     "--format File:Status:Cpu"),
    # ---- the result directory
    (("docs/harness.md", "docs/man/vemlox.1"), "result directory 'DIR' is a FIFO; not removing it",
     'inputs a; mkfifo out; "$V" --out out a -- /bin/true',
     "vemlox: result directory 'out' is a FIFO; not removing it"),
    (("docs/harness.md", "docs/man/vemlox.1"),
     "result directory 'DIR' is writable by every user (mode 0777); 'chmod 700 DIR' fixes it",
     'inputs a; mkdir out; : > out/x; chmod 777 out; "$V" --out out a -- /bin/true',
     "vemlox: result directory 'out' is writable by every user (mode 0777); 'chmod 700 out' fixes it"),
    (("docs/harness.md", "docs/man/vemlox.1"), "result directory 'DIR' is in use by another vemlox",
     'inputs a b; tool slow "sleep 5"; "$V" --out out a -- ./slow & for i in $(seq 400); do [ -e out/a.stdout ] && break; sleep 0.05; done; '
     '"$V" --out out b -- /bin/true; kill %1; wait',
     "vemlox: result directory 'out' is in use by another vemlox"),
    (("docs/harness.md", "docs/man/vemlox.1"), "'DIR/stats' is a symbolic link; vemlox never writes through one",
     'inputs a; "$V" --out out a -- /bin/true; rm out/stats; ln -s ../x out/stats; '
     '"$V" --out out a -- /bin/true',
     "vemlox: 'out/stats' is a symbolic link; vemlox never writes through one"),
    (("docs/harness.md", "docs/man/vemlox.1"),
     "vemlox: warning: replacing the table of 'DIR' with its 12 rows of an earlier batch; "
     "--resume would continue that batch instead",
     'inputs a; set -- a a a a a a a a a a a a; "$V" --out out --format File "$@" -- /bin/true; '
     '"$V" --out out --format File "$@" -- /bin/true',
     "vemlox: warning: replacing the table of 'out' with its 12 rows of an earlier batch; "
     "--resume would continue that batch instead"),
    ("docs/man/vemlox.1", "vemlox: warning: --cpu -2 is read as no limit; -1 is the documented no limit",
     'inputs a; "$V" --cpu -2 --out out --format File a -- /bin/true',
     "vemlox: warning: --cpu -2 is read as no limit; -1 is the documented no limit"),
    # ---- resuming
    ("docs/harness.md",
     "vemlox: cannot resume 'results/z3': this command line differs from its earlier batch's in --cpu",
     'inputs a; mkdir results; "$V" --cpu 5 --out results/z3 a -- /bin/true; '
     '"$V" --cpu 6 --out results/z3 --resume a -- /bin/true',
     "vemlox: cannot resume 'results/z3': this command line differs from its earlier batch's in --cpu\n"),
    ("docs/man/vemlox.1",
     "vemlox: cannot resume 'z3.out': this command line differs from its earlier batch's in --cpu",
     'inputs a; "$V" --cpu 5 --out z3.out a -- /bin/true; "$V" --cpu 6 --out z3.out --resume a -- /bin/true',
     "vemlox: cannot resume 'z3.out': this command line differs from its earlier batch's in --cpu\n"),
    (("docs/harness.md", "docs/man/vemlox.1"), "cannot resume 'DIR': it holds no metadata of an earlier batch (meta.json)",
     'inputs a; mkdir -m 700 out; echo x > out/stats; "$V" --out out --resume a -- /bin/true',
     "vemlox: cannot resume 'out': it holds no metadata of an earlier batch (meta.json)"),
    ("docs/harness.md",
     "cannot resume 'DIR': 'DIR/meta.json' is damaged (no JSON: unexpected end at byte 812); "
     "mend it, or start the batch anew without --resume",
     'inputs a; "$V" --out out a -- /bin/true; printf \'{"vemlox": \' > out/meta.json; '
     '"$V" --out out --resume a -- /bin/true',
     "vemlox: cannot resume 'out': 'out/meta.json' is damaged (no JSON: unexpected end at byte 11); "
     "mend it, or start the batch anew without --resume"),
    ("docs/harness.md", "cannot resume 'DIR': its checks list holds 3 records for the 5 rows of its table",
     SAT_BATCH + 'tool chk "exit 0"; set -- a.smt2 a.smt2 a.smt2 a.smt2 a.smt2 a.smt2; '
     '"$V" --out out --check ./chk "$@" -- ./sat; head -n 3 out/checks > c; '
     'head -n 6 out/stats > s; cat c > out/checks; cat s > out/stats; "$V" --out out --check ./chk --resume "$@" -- ./sat',
     "vemlox: cannot resume 'out': its checks list holds 3 records for the 5 rows of its table"),
    (("docs/harness.md", "docs/man/vemlox.1"),
     "vemlox: warning: nothing left to run in 'DIR': all 250 inputs have their rows",
     'inputs a b; "$V" --out out a b -- /bin/true; "$V" --out out --resume a b -- /bin/true',
     "vemlox: warning: nothing left to run in 'out': all 2 inputs have their rows"),
    # ---- runs that cannot start
    (("docs/harness.md", "docs/man/vemlox.1"), "vemlox: cannot execute 'TOOL': REASON",
     'inputs a; "$V" --out out a -- ./missing-tool; cat out/a.stderr',
     "vemlox: cannot execute './missing-tool': No such file or directory"),
    (("docs/harness.md", "docs/man/vemlox.1"), "vemlox: cannot create capture file 'PATH': REASON",
     'inputs a; "$V" --out out a -- /bin/true; rm out/a.stdout; mkdir out/a.stdout; "$V" --out out a -- /bin/true',
     "vemlox: cannot create capture file 'out/a.stdout': "),
    # ---- checking answers
    (("docs/answers.md", "docs/man/vemlox.1"), "vemlox: warning: LABEL: the sat answer failed its check",
     'tool chk "exit 1"; ' + CHECKED,
     "vemlox: warning: a.smt2: the sat answer failed its check"),
    (("docs/answers.md", "docs/man/vemlox.1"), "vemlox: warning: LABEL: the checker changed the capture it was given; its verdict is error",
     'tool chk "echo changed > /proc/self/fd/3"; ' + CHECKED,
     "vemlox: warning: a.smt2: the checker changed the capture it was given; its verdict is error"),
    (("docs/answers.md", "docs/man/vemlox.1"),
     "vemlox: warning: LABEL: the checker vouched for unsat, but the run answered sat; its verdict is error",
     'tool chk "echo \'ok: unsat, trust me\'"; ' + CHECKED,
     "vemlox: warning: a.smt2: the checker vouched for unsat, but the run answered sat; its verdict is error"),
    (("docs/answers.md", "docs/check.md", "docs/man/vemlox.1"), "unchecked: the run was stopped by the cpu limit",
     'inputs a.smt2; tool spin "echo sat" "while :; do :; done"; tool chk "exit 0"; '
     '"$V" --cpu 1 --out out a.smt2 --check ./chk -- ./spin; cat out/a.smt2.check',
     "unchecked: the run was stopped by the cpu limit"),
    (("docs/answers.md", "docs/check.md", "docs/man/vemlox.1"), "unchecked: the run was ended by signal 11 (SIGSEGV)",
     'inputs a.smt2; tool segv "echo sat" "kill -SEGV \\$\\$"; tool chk "exit 0"; '
     '"$V" --out out a.smt2 --check ./chk -- ./segv; cat out/a.smt2.check',
     "unchecked: the run was ended by signal 11 (SIGSEGV)"),
    ("docs/answers.md", "checking the answer with CHECKER",
     'tool chk "exit 0"; ' + CHECKED.replace('"$V" ', '"$V" --verbose '),
     "\nchecking the answer with ./chk\n"),
    ("docs/answers.md", "checker PID exited with status N: VERDICT",
     'tool chk "exit 1"; ' + CHECKED.replace('"$V" ', '"$V" --verbose '),
     " exited with status 256: failed\n"),
    # ---- vemlox-check's verdict lines
    ("docs/check.md", "ok: sat, the model satisfies every clause (1705 clauses, 400 variables)",
     CNF + 'printf "s SATISFIABLE\\nv 1 -2 3 0\\n" > out; "$C" in.cnf out',
     "ok: sat, the model satisfies every clause (2 clauses, 3 variables)\n"),
    ("docs/man/vemlox-check.1", "ok: sat, the model satisfies every clause (91 clauses, 20 variables)",
     CNF + 'printf "s SATISFIABLE\\nv 1 -2 3 0\\n" > out; "$C" in.cnf out',
     "ok: sat, the model satisfies every clause (2 clauses, 3 variables)\n"),
    ("docs/check.md", "failed: sat, clause 17 (line 19) is false under the model: -3 8 12 0",
     CNF + 'printf "s SATISFIABLE\\nv 1 -2 -3 0\\n" > out; "$C" in.cnf out',
     "failed: sat, clause 2 (line 3) is false under the model: -1 3 0\n"),
    ("docs/check.md", "unchecked: unsat, which no model shows (a proof would)",
     CNF + 'printf "s UNSATISFIABLE\\n" > out; "$C" in.cnf out',
     "unchecked: unsat, which no model shows (a proof would)\n"),
    ("docs/check.md", "unchecked: no answer in out",
     CNF + ': > out; "$C" in.cnf out',
     "unchecked: no answer in out\n"),
    ("docs/check.md", "failed: sat by --answer, but the last answer line of out says unsat",
     CNF + 'printf "s UNSATISFIABLE\\n" > out; "$C" --answer sat in.cnf out',
     "failed: sat by --answer, but the last answer line of out says unsat\n"),
    # ---- the check's own limit, and a proof's ignored deletions
    ("docs/answers.md",
     "vemlox: warning: the check of bench/p.cnf was stopped by its cpu limit of 480 seconds; its verdict is error",
     'inputs bench/p.cnf; tool sat "echo sat"; tool chk "while :; do :; done"; '
     '"$V" --cpu 1 --checkCpu 1 --out out bench/p.cnf --check ./chk -- ./sat',
     "vemlox: warning: the check of bench/p.cnf was stopped by its cpu limit of 1 seconds; its verdict is error"),
    ("docs/man/vemlox.1",
     "vemlox: warning: the check of input was stopped by its cpu limit of N seconds; its verdict is error",
     'inputs bench/p.cnf; tool sat "echo sat"; tool chk "while :; do :; done"; '
     '"$V" --cpu 1 --checkCpu 1 --out out bench/p.cnf --check ./chk -- ./sat',
     "vemlox: warning: the check of bench/p.cnf was stopped by its cpu limit of 1 seconds; its verdict is error"),
    ("docs/check.md",
     "vemlox-check: warning: 'PROOF': 5 deletions of unit or reason clauses and 0 of clauses never added are ignored",
     'printf "p cnf 3 5\\n1 0\\n2 3 0\\n2 -3 0\\n-2 3 0\\n-2 -3 0\\n" > in.cnf; '
     'printf "s UNSATISFIABLE\\n" > out; printf "d 1 0\\nd 1 2 0\\n2 0\\n0\\n" > proof; "$C" in.cnf out proof',
     "vemlox-check: warning: 'proof': 1 deletions of unit or reason clauses and 1 of clauses never added are ignored"),
    # ---- vemlox-report
    ("docs/report.md",
     "vemlox-report: warning: 'runs/new' has no run for 247 inputs (Path 'lia/a.smt2', 'lia/b.smt2', "
     "'lia/c.smt2' and 244 more) that other configurations have; each counts as unsolved "
     "(--common compares only the inputs that every configuration ran)",
     'mkdir runs; inputs lia/a.smt2 lia/b.smt2 lia/c.smt2 lia/d.smt2 lia/e.smt2 bv/a.smt2; '
     '"$V" --out runs/old --format File:Path:Status:Cpu lia/*.smt2 bv/a.smt2 -- /bin/true; '
     '"$V" --out runs/new --format File:Path:Status:Cpu bv/a.smt2 -- /bin/true; '
     '"$R" --limit 5 runs/old runs/new',
     "vemlox-report: warning: 'runs/new' has no run for 5 inputs (Path 'lia/a.smt2', 'lia/b.smt2', "
     "'lia/c.smt2' and 2 more) that other configurations have; each counts as unsolved "
     "(--common compares only the inputs that every configuration ran)"),
    ("docs/report.md",
     "vemlox-report: warning: --common: compared on the inputs that every configuration ran; "
     "left out: old had 247 inputs (Path 'bv/a.smt2', ...); new had 12 inputs (...)",
     'inputs bv/a.smt2 bv/b.smt2 lia/a.smt2; '
     '"$V" --out old --format File:Path:Status:Cpu bv/a.smt2 bv/b.smt2 -- /bin/true; '
     '"$V" --out new --format File:Path:Status:Cpu bv/b.smt2 lia/a.smt2 -- /bin/true; '
     '"$R" --limit 5 --common old new',
     "vemlox-report: warning: --common: compared on the inputs that every configuration ran; "
     "left out: old had 1 input (Path 'bv/a.smt2'); new had 1 input (Path 'lia/a.smt2')"),
    ("docs/report.md", "vemlox-report: WRONG on 'KEY': ...",
     'inputs a.smt2; tool sat "echo sat"; echo "a.smt2 unsat" > answers; '
     '"$V" --out z3 --format File:Status:Cpu:Answer a.smt2 -- ./sat; '
     '"$R" --limit 5 --expected-from answers z3',
     "vemlox-report: WRONG on 'a.smt2': "),
    ("docs/report.md", "WRONG on KEY: z3 says sat, expected unsat",
     'inputs a.smt2; tool sat "echo sat"; echo "a.smt2 unsat" > answers; '
     '"$V" --out z3 --format File:Status:Cpu:Answer a.smt2 -- ./sat; '
     '"$R" --limit 5 --expected-from answers z3 2>/dev/null',
     "WRONG on a.smt2: z3 says sat, expected unsat\n"),
    ("docs/man/vemlox-report.1", "WRONG on key: name says verdict, expected answer",
     'inputs a.smt2; tool sat "echo sat"; echo "a.smt2 unsat" > answers; '
     '"$V" --out z3 --format File:Status:Cpu:Answer a.smt2 -- ./sat; '
     '"$R" --limit 5 --expected-from answers z3 2>/dev/null',
     "WRONG on a.smt2: z3 says sat, expected unsat\n"),
    ("docs/report.md", "vemlox-report: DISAGREEMENT on 'KEY': ...",
     'inputs a.smt2; tool sat "echo sat"; tool unsat "echo unsat"; '
     '"$V" --out one --format File:Status:Cpu:Answer a.smt2 -- ./sat; '
     '"$V" --out two --format File:Status:Cpu:Answer a.smt2 -- ./unsat; "$R" --limit 5 one two',
     "vemlox-report: DISAGREEMENT on 'a.smt2': "),
    # ---- vemlox-shard
    ("docs/scale-out.md",
     "vemlox-shard: shard 'other' has a stats header other than shard 'demo.par.shards/0' "
     "(2 fields against 6); merge only shards of one run",
     'inputs a; "$V" --out first --format File:Status:Cpu:Sys:Wall:Mem a -- /bin/true; '
     '"$V" --out other --format File:Status a -- /bin/true; "$S" merge --out all first other',
     "vemlox-shard: shard 'other' has a stats header other than shard 'first' (2 fields against 6); "
     "merge only shards of one run"),
    ("docs/scale-out.md",
     "vemlox-shard: shard 'c7' has 1 rows for the 2 inputs of chunk 7; is it cut short, or out of order?",
     'inputs a b c; "$V" --out c0 --format File a -- /bin/true; "$V" --out c1 --format File b -- /bin/true; '
     'printf "0\\n1 2\\n" > positions; "$S" merge --out all --positions positions c0 c1',
     "vemlox-shard: shard 'c1' has 1 rows for the 2 inputs of chunk 1; is it cut short, or out of order?"),
    ("docs/scale-out.md",
     "vemlox-shard: work: '--out' among the vemlox options: work gives each chunk its own, WORK/I",
     'inputs a; mkdir w; printf "a\\n" > list; "$S" split --workers 1 --out-prefix w/list. --positions w/positions list; '
     '"$S" work --chunks 1 --workers 1 w --out x -- /bin/true',
     "vemlox-shard: work: '--out' among the vemlox options: work gives each chunk its own, WORK/I"),
    ("docs/scale-out.md",
     "vemlox-shard: result directory 'OUT.shards/3' is in use by another vemlox",
     'mkdir s; inputs a b; tool slow "sleep 5"; "$V" --out s/0 --format File a -- /bin/true; '
     '"$V" --out s/1 --format File b -- ./slow & for i in $(seq 400); do [ -e s/1/b.stdout ] && break; sleep 0.05; done; "$S" merge --out all s/0 s/1; kill %1; wait',
     "vemlox-shard: result directory 's/1' is in use by another vemlox"),
    (("docs/scale-out.md", "docs/man/vemlox-shard.1"),
     "worker 3 is at work already: a live process holds the lock on",
     NAMED_TWICE, "vemlox-shard: work: worker 3 is at work already: a live process holds the lock on 'w/alive.3'"),
    ("docs/scale-out.md",
     "vemlox-shard: work: worker 3 is at work already: a live process holds the lock on 'WORK/alive.3'; "
     "give each worker a name of its own",
     NAMED_TWICE,
     "vemlox-shard: work: worker 3 is at work already: a live process holds the lock on 'w/alive.3'; "
     "give each worker a name of its own"),
    ("docs/scale-out.md",
     "cannot read 'WORK/joblog.0': Is a directory; its lines are left out of 'WORK/joblog'",
     PART_GONE, "vemlox-shard: warning: cannot read 'w/joblog.0': Is a directory; its lines are left out of 'w/joblog'"),
    ("docs/man/vemlox-shard.1",
     "vemlox-shard: warning: cannot read 'w/joblog.0': Is a directory; its lines are left out of 'w/joblog'",
     PART_GONE, "vemlox-shard: warning: cannot read 'w/joblog.0': Is a directory; its lines are left out of 'w/joblog'"),
    ("docs/scale-out.md",
     "cannot create 'WORK/stop': No such file or directory; the other workers go on taking chunks",
     WORK_GONE,
     "vemlox-shard: warning: cannot create 'w/stop': No such file or directory; the other workers go on taking chunks"),
    ("docs/man/vemlox-shard.1",
     "vemlox-shard: warning: cannot create 'w/stop': No such file or directory; the other workers go on taking chunks",
     WORK_GONE,
     "vemlox-shard: warning: cannot create 'w/stop': No such file or directory; the other workers go on taking chunks"),
    ("docs/man/vemlox-shard.1", "vemlox-shard: ab.toml:7:8: two configurations are named 'a'",
     'inputs a.cnf; printf \'inputs = ["a.cnf"]\\n[[configuration]]\\nname = "a"\\ncommand = ["sh"]\\n'
     '[[configuration]]\\ncommand = ["sh"]\\nname = "a"\\n\' > ab.toml; "$S" plan ab.toml ab.work',
     "vemlox-shard: ab.toml:7:8: two configurations are named 'a'"),
    ("docs/campaign.md",
     "vemlox-shard: ab.toml:9:7: 'cpu' is a float; it must be a whole number from 1 to 2147483647, or -1 for none",
     'inputs a.cnf; printf \'inputs = ["a.cnf"]\\n[[configuration]]\\nname = "a"\\ncommand = ["sh"]\\n\\n\\n\\n'
     '[limits]\\ncpu = 1.5\\n\' > ab.toml; "$S" plan ab.toml ab.work',
     "vemlox-shard: ab.toml:9:7: 'cpu' is a float; it must be a whole number from 1 to 2147483647, or -1 for none"),
    ("docs/campaign.md",
     "vemlox-shard: plan: 2600 inputs in slices of 1 are 2600 chunks per group, more than the 2499 that a group's "
     "folder holds (10000 entries once it runs); give --slice 2 or more",
     'seq 2600 | sed "s/$/.cnf/" | xargs touch; printf \'inputs = ["*.cnf"]\\n[[configuration]]\\nname = "a"\\n'
     'command = ["sh"]\\n\' > ab.toml; "$S" plan --slice 1 ab.toml ab.work',
     "vemlox-shard: plan: 2600 inputs in slices of 1 are 2600 chunks per group, more than the 2499 that a group's "
     "folder holds (10000 entries once it runs); give --slice 2 or more"),
    ("docs/man/vemlox-shard.1", "vemlox-shard: will not merge into 'out': the directory is not empty",
     'inputs a; "$V" --out s0 a -- /bin/true; mkdir out; : > out/x; "$S" merge --out out s0',
     "vemlox-shard: will not merge into 'out': the directory is not empty"),
    ("docs/man/vemlox-shard.1", "vemlox-shard: 50 of 52 chunks ran to the end; chunks 7, 40 unfinished; see 'w/joblog'",
     'inputs a b; printf "a\\nb\\n" > list; mkdir w; '
     '"$S" split --workers 1 --chunks 2 --out-prefix w/list. --positions w/positions list; '
     '"$S" work --chunks 2 --workers 1 --vemlox ./no-vemlox w -- /bin/true',
     "vemlox-shard: 0 of 2 chunks ran to the end; chunks 0, 1 unfinished; see 'w/joblog'"),
    ("docs/man/vemlox-shard.1", "chunk 7: vemlox exited with status 1; see 'w/7'",
     'inputs a b; printf "a\\nb\\n" > list; mkdir w; '
     '"$S" split --workers 1 --chunks 2 --out-prefix w/list. --positions w/positions list; '
     '"$S" work --chunks 2 --workers 1 --vemlox ./no-vemlox w -- /bin/true',
     "vemlox-shard: chunk 0: vemlox exited with status 127; see 'w/0'"),
]

# Quoted texts with a program's prefix that stand for a whole kind of
# message and have no one command of their own.
ALLOWED = {
    "vemlox:", "vemlox: warning:", "vemlox: warning: ...", "vemlox-report:", "vemlox-report: warning:",
    "vemlox-shard:", "vemlox-check:", "vemlox-check: ...",
    # An example of the form of every write error; a full disk is not made here.
    "vemlox: cannot write '/tmp/vemlox.out/stats': No space left on device",
    # Needs a full disk too; tests/safety_test.cpp holds it against the harness.
    "vemlox: warning: cannot write 'DIR/meta.json': No space left on device; it still says the batch is running, "
    "which --resume takes as cut short",
    # A cgroup that the kernel refuses to open or to leave; not made here.
    "vemlox: warning: cannot open cgroup 'dir': reason; the harness moves into it instead",
    "vemlox: warning: cannot write 'parent/cgroup.procs': reason; cgroup 'dir' stays until a later vemlox "
    "removes it",
    "vemlox: warning: a run could not join its cgroup (reason): that cgroup's figures and limits miss it",
    # A file of WORK that cannot be removed; root removes it regardless.
    "vemlox-shard: warning: cannot remove 'work/merging': reason; no later worker merges",
    "vemlox-shard: warning: cannot remove 'work/joblog.0': reason; --resume would log its chunks twice",
}


def norm(text):
    return " ".join(text.split())


def man_form(quote):
    """The quote as a manual page writes it: its placeholders in lower case
    (DIR, LABEL, TOOL, REASON, and 'PATH' in quotes, not the variable PATH)."""
    quote = re.sub(r"\b(DIR|LABEL|TOOL|REASON)\b", lambda match: match.group(1).lower(), quote)
    return quote.replace("'PATH'", "'path'")


def entries():
    """(document, the quote as that document writes it, command, expected)
    for every document of every entry."""
    for docs, quote, command, expected in MESSAGES:
        for doc in (docs,) if isinstance(docs, str) else docs:
            yield doc, norm(man_form(quote) if doc.startswith("docs/man/") else quote), command, expected


# ---- documents: their text, and the prefixed quotes in them

def markdown(path):
    """The text of a Markdown file, and its quotes with a program's prefix:
    code spans, and lines of fenced or indented code blocks."""
    quotes, rest, fence = [], [], False
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.lstrip().startswith("```"):
            fence = not fence
            rest.append("")
            continue
        if fence or (line.startswith("    ") and not line.lstrip().startswith(("-", "|", "*"))):
            match = re.match(r"\s*(" + PREFIX + ".*)$", line)
            if match:
                quotes.append(norm(match.group(1)))
            if fence:
                rest.append(line)
                continue
        rest.append(line)
    body = "\n".join(rest)
    for match in re.finditer(r"`([^`]+)`", re.sub(r"```", "", body)):
        text = norm(match.group(1))
        if re.match(PREFIX, text + " "):
            quotes.append(text)
    return norm(body), quotes


ESCAPES = [(r"\(aq", "'"), (r"\(lq", "\u201c"), (r"\(rq", "\u201d"), (r"\(dq", '"'), (r"\-", "-"),
           (r"\&", ""), (r"\c", ""), (r"\e", "\\"), (r"\ ", " "), (r"\~", " ")]


def roff_arguments(text):
    args, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
        elif text[i] == '"':
            j, arg = i + 1, ""
            while j < len(text):
                if text[j] == '"':
                    if text[j + 1:j + 2] == '"':
                        arg, j = arg + '"', j + 2
                        continue
                    break
                arg, j = arg + text[j], j + 1
            args.append(arg)
            i = j + 1
        else:
            j = text.find(" ", i)
            j = len(text) if j < 0 else j
            args.append(text[i:j])
            i = j
    return args


def manual(path):
    """The text of a manual page (font macros joined, escapes resolved), and
    its quotes with a program's prefix: from the prefix to a closing quote or
    the end of the line."""
    lines, quotes = [], []
    for line in open(path, encoding="utf-8").read().split("\n"):
        font = re.match(r"\.(B|I|BI|IB|RB|BR|IR|RI)\s+(.*)", line)
        if font:
            text = (" " if font.group(1) in ("B", "I") else "").join(roff_arguments(font.group(2)))
        elif line.startswith((".", "'")):
            continue
        else:
            text = line
        text = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", text)
        for escape, plain in ESCAPES:
            text = text.replace(escape, plain)
        lines.append(text)
        for match in re.finditer(PREFIX, text):
            quote = text[match.start():].split("\u201d")[0]
            quotes.append(re.sub(r"(?<!\.\.)[.;,]$", "", norm(quote)))
    return norm("\n".join(lines)), quotes


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    source = sys.argv[1]
    env = dict(os.environ, LC_ALL="C", V=sys.argv[2], R=sys.argv[3], S=sys.argv[4], C=sys.argv[5])
    env.pop("VEMLOX_CHECK_SOLVER", None)
    documents = {"README.md": markdown(os.path.join(source, "README.md"))}
    for name in sorted(os.listdir(os.path.join(source, "docs"))):
        if name.endswith(".md"):
            documents["docs/" + name] = markdown(os.path.join(source, "docs", name))
    for name in sorted(os.listdir(os.path.join(source, "docs", "man"))):
        if name.endswith(".1"):
            documents["docs/man/" + name] = manual(os.path.join(source, "docs", "man", name))

    failures = []
    for doc, quote, _, _ in entries():
        if quote not in documents[doc][0]:
            failures.append(f"{doc} no longer quotes: {quote}")
    for docs, quote, command, expected in MESSAGES:
        with tempfile.TemporaryDirectory() as work:
            try:
                run = subprocess.run(["sh", "-c", PRELUDE + command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                output = run.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                output = "(timed out)"
        if expected not in output:
            failures.append(f"{docs} quote: {quote}\n  the command: {command}\n  does not print: {expected!r}\n"
                            f"  it printed:\n    " + output.rstrip().replace("\n", "\n    "))

    known = {(doc, quote) for doc, quote, _, _ in entries()}
    for doc, (_, quotes) in documents.items():
        for quote in quotes:
            # A quote with the prefix of a message quoted without it holds too.
            bare = re.sub("^" + PREFIX + "(warning: )?", "", quote)
            if (doc, quote) not in known and (doc, bare) not in known and quote not in ALLOWED:
                failures.append(f"{doc} quotes a message that this test does not hold: {quote}")

    for failure in failures:
        print("FAIL: " + failure)
    print(f"{len(MESSAGES)} quoted messages, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
