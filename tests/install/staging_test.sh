#!/bin/sh
# `cmake --install` into a staging prefix: the usual layout, every relative
# link of the installed README and guides resolves, and the staged harness
# runs the staged demo tool over the staged inputs (and the staged GNU
# parallel recipe, when parallel is there) with the expected table.
# Usage: staging_test.sh CMAKE BUILD_DIR COMMAND...
set -eu
. "$(dirname "$0")/common.sh"
cmake=$1 build=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
run_logged "$work/install.log" "$cmake" --install "$build" --prefix "$stage"

# What must be there, and with which mode: x for programs, f for files,
# m for manual pages (gzipped when the build found gzip).
{
  for command; do
    echo "x bin/$command"
    echo "m share/man/man1/$command.1"
    echo "f share/bash-completion/completions/$command"
  done
  cat <<'LIST'
x libexec/vemlox/vemlox-launcher
x share/vemlox/demo-tool
x share/vemlox/z3-wrapper
x share/vemlox/cvc5-wrapper
f share/vemlox/inputs/small-sat.smt2
f share/vemlox/campaign/ab.toml
f share/vemlox/inputs/spin.smt2
x share/vemlox/parallel/vemlox-parallel.sh
x share/vemlox/slurm/submit.sh
x share/vemlox/slurm/shard-task.sbatch
x share/vemlox/slurm/merge.sbatch
f share/vemlox/smtlib/README.md
f share/vemlox/smtlib/QF_BV__WRONGSTATUS__simple3.smt2
f share/doc/vemlox/README.md
f share/doc/vemlox/copyright
m share/doc/vemlox/changelog
f share/doc/vemlox/docs/report.md
f share/doc/vemlox/docs/scale-out.md
f share/doc/vemlox/docs/img/cactus.png
f share/doc/vemlox/examples/demo-tool
LIST
} > "$work/layout"
while read -r mode path; do
  [ "$mode" = m ] && [ -f "$stage/$path.gz" ] && path=$path.gz
  [ -f "$stage/$path" ] || fail "cmake --install put no $path under the prefix"
  [ "$mode" != x ] || [ -x "$stage/$path" ] || fail "$path is installed without execute permission"
done < "$work/layout"

check_doc_links "$stage/share/doc/vemlox"

demo_batch "$stage/bin" "$stage/share/vemlox" "$work"
echo "ok: the staged vemlox wrote the demo table"

# The installed page is found where man looks under the prefix.
if command -v man >/dev/null 2>&1; then
  found=$(MANPATH="$stage/share/man" man -w vemlox 2>/dev/null) || fail "man -w finds no vemlox page under $stage/share/man"
  case $found in
    "$stage/share/man/man1/vemlox.1"|"$stage/share/man/man1/vemlox.1.gz") ;;
    *) fail "man -w vemlox gives '$found'" ;;
  esac
fi

# bash-completion finds the completion of each command under the prefix
# (through XDG_DATA_DIRS) when the command is first completed; without the
# package, the installed file still registers its command when sourced.
loader=/usr/share/bash-completion/bash_completion
if command -v bash >/dev/null 2>&1; then
  for command; do
    if [ -r "$loader" ]; then
      check='. "$1" >/dev/null 2>&1; XDG_DATA_DIRS=$2 __load_completion "$3" && complete -p "$3"'
      arg=$loader
    else
      check='. "$1/bash-completion/completions/$3" && complete -p "$3"'
      arg=$stage/share
    fi
    bash -c "$check" sh "$arg" "$stage/share" "$command" > /dev/null 2>&1 ||
      fail "share/bash-completion/completions/$command gives bash no completion for $command"
  done
fi

# The recipe as installed: it finds vemlox-shard and vemlox through the
# environment, and merges the shards in list order.
if command -v parallel >/dev/null 2>&1 && [ -x "$stage/bin/vemlox-shard" ]; then
  data=$stage/share/vemlox
  printf '%s\n' "$data/inputs/small-sat.smt2" "$data/inputs/bits.smt2" "$data/inputs/small-unsat.smt2" > "$work/list"
  run_logged "$work/parallel.log" env VEMLOX="$stage/bin/vemlox" VEMLOX_SHARD="$stage/bin/vemlox-shard" \
    "$data/parallel/vemlox-parallel.sh" -j 2 -k 2 -o "$work/par" "$work/list" \
    --cpu 5 --format File:result -- "$data/demo-tool"
  printf 'File,result\nsmall-sat.smt2,sat\nbits.smt2,sat\nsmall-unsat.smt2,unsat\n' > "$work/expected"
  cmp -s "$work/expected" "$work/par/stats" ||
    { diff "$work/expected" "$work/par/stats" >&2 || true; fail "the installed recipe merged another table"; }
  echo "ok: the staged GNU parallel recipe"
fi
