#!/bin/sh
# A planned campaign of 3 configurations x 2 repeats from end to end, as a
# user runs it: plan, work killed with SIGKILL and resumed, status, merge
# --campaign, the report of the work directory and of the merged ones; and
# the merged directories against separate batches of vemlox over the same
# inputs with the same options, which they must equal but for the times.
#
#   plan_e2e_test.sh fake|solvers VEMLOX VEMLOX-SHARD VEMLOX-REPORT SOURCE FAKE-TOOL
#
# fake: the tests' fake tool, each run sleeping a little so that the kill
# lands in the middle; solvers: cadical and minisat over examples/dimacs.
# Exit status 77: a solver is missing (outside CI).
set -eu
mode=$1 vemlox=$2 shard=$3 report=$4 src=$5 fake=$6
fail() { echo "FAIL: $*" >&2; exit 1; }
t=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-plan.XXXXXX")
trap 'rm -rf "$t"' EXIT
cd "$t"

if [ "$mode" = fake ]; then
  mkdir -p in/f1 in/f2 ctl
  for i in 1 2 3 4; do
    printf 'sleep 40\nout s SATISFIABLE\n' >"in/f1/s$i.cnf"
    printf 'sleep 40\nout s UNSATISFIABLE\n' >"in/f2/u$i.cnf"
  done
  printf 'sleep 40\nspin\n' >in/f2/slow.cnf
  cat >c.toml <<EOF
inputs = ["in/**/*.cnf"]
repeats = 2
seed = 3
[limits]
cpu = 1
[[configuration]]
name = "x"
command = ["$fake", "script", "$t/ctl"]
[[configuration]]
name = "stop"
command = ["$fake", "script", "$t/ctl"]
env = { VEMLOX_PLAN_TEST = "y" }
[[configuration]]
name = "z+1"
command = ["$fake", "script", "$t/ctl"]
EOF
  # "stop" is a name of the work directory's own as well.
  slice=3 configurations="x stop z+1"
else
  for solver in cadical minisat; do
    if ! command -v $solver >/dev/null 2>&1; then
      [ "${CI:-}" = true ] && fail "$solver is missing"
      echo "skipped: $solver is missing"; exit 77
    fi
  done
  cat >c.toml <<EOF
inputs = ["$src/examples/dimacs/php-[3-6].cnf", "$src/examples/dimacs/planted-*-400-*.cnf"]
repeats = 2
seed = 11
[limits]
cpu = 20
[check]
checker = "$(dirname "$vemlox")/vemlox-check"
[[configuration]]
name = "cadical"
command = ["cadical"]
[[configuration]]
name = "cadical-noelim"
command = ["cadical", "--elim=false"]
[[configuration]]
name = "minisat"
command = ["$src/examples/minisat-wrapper"]
EOF
  slice=4 configurations="cadical cadical-noelim minisat"
fi

# An error leaves no work directory.
printf 'inputs = ["nothing/*.cnf"]\n[[configuration]]\nname = "a"\ncommand = ["sh"]\n' >bad.toml
if "$shard" plan bad.toml BAD 2>err; then fail "plan took a pattern that matches nothing"; fi
grep -q "^vemlox-shard: bad.toml:1:11: 'nothing/\*.cnf' matches no file" err || fail "plan's error: $(cat err)"
[ ! -e BAD ] || fail "plan left a work directory after an error"

"$shard" plan --slice $slice c.toml W
cp W/plan.json plan.before
# The same file and seed plan the same campaign.
"$shard" plan --slice $slice c.toml W2
cmp -s W/plan.json W2/plan.json || fail "two plans of one file differ"

# Killed outright in the middle, then resumed.
# The end of chunk I is its group's done.J.
doneOf() { python3 -c 'import json, sys
plan = json.load(open("W/plan.json")); g, j = plan["chunks"][int(sys.argv[1])]
print("W/groups/%s/done.%d" % (plan["groups"][g]["dir"], j))' "$1"; }
"$shard" work W --workers 2 --vemlox "$vemlox" 2>work.err &
pid=$!
n=0 third=$(doneOf 3)
while [ ! -e "$third" ] && [ $n -lt 600 ]; do sleep 0.02; n=$((n + 1)); done
kill -KILL $pid
wait $pid 2>/dev/null || true
[ ! -e "$(doneOf $(($(python3 -c "import json;print(len(json.load(open('W/plan.json'))['chunks']))") - 1)))" ] ||
  echo "note: the campaign ended before the kill" >&2
sleep 0.3
# The report of the work directory, partial, names every configuration.
"$report" --format json W >partial.json || [ $? -eq 1 ] || fail "report of the partial work"
"$shard" work W --workers 2 --resume --vemlox "$vemlox" 2>>work.err || fail "work --resume: $(cat work.err)"
cmp -s W/plan.json plan.before || fail "work changed the plan"
# The hand-out's marks are the groups' own: WORK itself gathers none per chunk.
python3 - <<'EOF' || fail "the hand-out's marks are not the groups'"
import json, os
plan = json.load(open("W/plan.json"))
top = [e.name for e in os.scandir("W") if e.name.startswith(("claim.", "done."))]
assert not top, top
for g, j in plan["chunks"]:
    names = set(os.listdir("W/groups/" + plan["groups"][g]["dir"]))
    assert {"claim.%d" % j, "done.%d" % j, "list.%d" % j, str(j)} <= names, (g, j)
EOF
"$shard" status W >status.txt || fail "status: $(cat status.txt)"
grep -q "finished" status.txt || fail "status: $(cat status.txt)"
"$shard" status --json W >status.json || fail "status --json: $(cat status.json)"

# A changed campaign file is refused.
cp W/campaign.toml keep.toml
echo "# changed" >>W/campaign.toml
if "$shard" work W --workers 1 --vemlox "$vemlox" 2>err; then fail "work ran a changed campaign file"; fi
grep -q "is not the campaign file that was planned" err || fail "work's message: $(cat err)"
cp keep.toml W/campaign.toml

"$shard" merge --campaign W --out OUT
# A planned WORK names its configurations itself.
if "$report" X=W >/dev/null 2>err; then fail "the report took NAME= for a planned WORK"; fi
grep -q "names its configurations itself" err || fail "the report's message: $(cat err)"

# The Slurm recipe's task takes a planned work directory alone: two tasks
# at once, the last to end merges.
"$shard" plan --slice $slice c.toml W3
for task in 0 1; do
  SLURM_ARRAY_TASK_ID=$task VEMLOX=$vemlox VEMLOX_SHARD=$shard \
    sh "$src/examples/slurm/shard-task.sbatch" --merge-into OUT3 W3 2>>task.err &
done
wait
[ -e W3/merged ] || fail "no task merged the planned campaign: $(cat task.err)"
[ "$(ls OUT3)" = "$(ls OUT)" ] || fail "the tasks' merge holds $(ls OUT3)"

if [ "$mode" = fake ]; then
  # A configuration's environment reaches its tool; WORK may be an empty
  # directory, not one that holds anything.
  cat >env.toml <<'EOF'
inputs = ["in/f1/s1.cnf"]
format = ["File", "seen"]
[[configuration]]
name = "e"
command = ["sh", "-c", "printf 'VEMLOX_STAT seen %s\\n' \"$PLANNED\"", "sh"]
env = { PLANNED = "yes" }
EOF
  mkdir E
  "$shard" plan env.toml E
  "$shard" work E --vemlox "$vemlox"
  [ "$(cat E/groups/e/0/stats)" = "$(printf 'File,seen\ns1.cnf,yes')" ] || fail "the tool saw: $(cat E/groups/e/0/stats)"
  if "$shard" plan env.toml E 2>err; then fail "plan took a WORK that holds a plan"; fi
  # A chunk whose vemlox fails is named by its directory in its group.
  "$shard" plan env.toml F
  if "$shard" work F --vemlox /bin/false 2>err; then fail "work took a failing vemlox"; fi
  grep -q "^vemlox-shard: chunk 0: vemlox exited with status 1; see 'F/groups/e/0'" err || fail "work's message: $(cat err)"
  # Slices by the times of an earlier campaign: the run that a limit
  # stopped after a second (in/f2/slow.cnf, the fifth) ends the first
  # slice, the short ones after it share the rest.
  "$shard" plan --slice 3 --order-from x=OUT/x.1 --order-from stop=OUT/stop.2 c.toml W4
  starts=$(python3 -c 'import json; print(json.load(open("W4/plan.json"))["starts"])')
  [ "$starts" = "[0, 5, 6]" ] || fail "slices by time start at $starts"
  if "$shard" plan --order-from q=OUT/x.1 c.toml W5 2>err; then fail "plan took --order-from of no configuration"; fi
  grep -q "'q' is no configuration" err || fail "plan's message: $(cat err)"
  [ ! -e W5 ] || fail "plan left a work directory after an error"
fi
sha=$(sha256sum c.toml | cut -d' ' -f1)

# Each configuration's separate batches over the same inputs, with the options of its plan.
python3 - "$vemlox" "$t" "$sha" $configurations <<'EOF'
import csv, json, os, subprocess, sys
vemlox, t, sha, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
os.chdir(t)
plan = json.load(open("W/plan.json"))
inputs = open("W/inputs").read().split("\n")[:-1]
times = {"Cpu", "Wall", "Mem"}
def table(path):
    rows = list(csv.reader(open(path, newline="")))
    keep = [i for i, name in enumerate(rows[0]) if name not in times]
    return [[row[i] for i in keep] for row in rows]
status = open("status.txt").read()
found = set()
for group in plan["groups"]:
    name = group["configuration"]
    found.add(name)
    out = "OUT/" + group["dir"]
    meta = json.load(open(out + "/meta.json"))
    c = meta["campaign"]
    assert c["configuration"] == name and c["repeat"] == group["repeat"] and c["sha256"] == sha, c
    assert c["seed"] == plan["seed"] and c["env"] == dict(group["env"]), c
    alone = "alone-" + group["dir"]
    env = dict(os.environ, **dict(group["env"]))
    subprocess.run([vemlox, "--out", alone] + group["options"] + inputs + ["--"] + group["command"],
                   env=env, check=False, stdout=subprocess.DEVNULL)
    a, b = table(out + "/stats"), table(alone + "/stats")
    assert a == b, (out, a, b)
    for lst in ("timeouts", "memouts"):
        assert open(out + "/" + lst).read() == open(alone + "/" + lst).read(), (out, lst)
    if os.path.exists(alone + "/checks"):
        assert open(out + "/checks").read() == open(alone + "/checks").read(), out
    assert f"  {name}: {2 * len(inputs)}/{2 * len(inputs)} runs" in status, status
    counts = json.load(open("status.json"))["configurations"][name]
    assert counts["total"] == counts["done"] == 2 * len(inputs), counts
assert found == set(names), found
dirs = sorted(os.listdir("OUT"))
assert dirs == sorted(g["dir"] for g in plan["groups"]), dirs
for source in ("partial.json", "whole.json", "merged.json"):
    if source != "partial.json":
        args = ["W"] if source == "whole.json" else ["OUT/" + d for d in dirs]
        p = subprocess.run([os.path.join(os.path.dirname(vemlox), "vemlox-report"), "--format", "json"] + args,
                           stdout=subprocess.PIPE)
        assert p.returncode in (0, 1), p.returncode
        open(source, "wb").write(p.stdout)
    report = json.load(open(source))
    got = [(c["name"], len(c["dirs"])) for c in report["configurations"]]
    # OUT/* comes in the names' byte order.
    assert sorted(got) == sorted((n, 2) for n in names), (source, got)
    if source != "merged.json":
        assert got == [(n, 2) for n in names], (source, got)
whole, merged = json.load(open("whole.json")), json.load(open("merged.json"))
for a, b in zip(whole["configurations"], sorted(merged["configurations"], key=lambda c: names.index(c["name"]))):
    for key in ("runs", "solved", "verdicts", "timeouts", "memouts", "wrong"):
        assert a[key] == b[key], (key, a[key], b[key])
EOF
echo "ok: $mode"
