#!/bin/sh
# The Debian package that CPack builds: its control fields and its files,
# its copyright file and changelog, the unpacked package's documents' links
# and its harness over its own examples, and, as root in CI
# (or with VEMLOX_TEST_DPKG=1), the package installed with dpkg -i, run from
# /usr/bin and removed again: a developer's machine is not changed unasked.
# Usage: deb_test.sh CPACK BUILD_DIR COMMAND...
set -eu
. "$(dirname "$0")/common.sh"
cpack=$1 build=$2
shift 2
need dpkg-deb dpkg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_logged "$work/cpack.log" "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg"
set -- "$@" ""   # so that "$@" stays set after the loops below
deb=
for file in "$work"/pkg/*.deb; do
  [ -f "$file" ] || fail "cpack wrote no .deb into $work/pkg"
  [ -z "$deb" ] || fail "cpack wrote more than one .deb: $deb, $file"
  deb=$file
done

# Control fields: "name expected" per line; a leading ~ means "contains".
while read -r field expected; do
  value=$(dpkg-deb -f "$deb" "$field")
  case $expected in
    "~"*) case $value in *"${expected#\~}"*) continue ;; esac ;;
    *) [ "$value" = "$expected" ] && continue ;;
  esac
  fail "the package's $field is '$value', not '$expected'"
done <<'FIELDS'
Package vemlox
Maintainer vemlox developers <vemlox@users.noreply.invalid>
Section devel
Depends ~libc6
Depends ~libstdc++6
FIELDS

# A link is listed as "PATH -> TARGET".
dpkg-deb -c "$deb" | sed 's/ -> .*//' | awk '{ print $NF }' > "$work/contents"
for command; do
  [ -n "$command" ] || continue
  for path in "usr/bin/$command" "usr/share/man/man1/$command.1" "usr/share/bash-completion/completions/$command"; do
    grep -q -x -e "\./$path" -e "\./$path.gz" "$work/contents" || fail "the package holds no /$path"
  done
done
for path in usr/share/vemlox/demo-tool usr/share/vemlox/inputs/spin.smt2 \
            usr/share/vemlox/parallel/vemlox-parallel.sh usr/share/vemlox/slurm/submit.sh \
            usr/share/vemlox/smtlib/README.md usr/share/doc/vemlox/README.md \
            usr/share/doc/vemlox/docs/report.md usr/share/doc/vemlox/docs/scale-out.md \
            usr/share/doc/vemlox/copyright usr/share/doc/vemlox/changelog.gz; do
  grep -q -x "\./$path" "$work/contents" || fail "the package holds no /$path"
done
grep -v -q '^\./usr/' "$work/contents" &&
  fail "the package installs outside /usr: $(grep -v '^\./usr/' "$work/contents" | tr '\n' ' ')"

# The package's files work where they land, without installing it.
dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/vemlox
format=$(head -n 1 "$doc/copyright")
[ "$format" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "/usr/share/doc/vemlox/copyright is not in the machine-readable format: '$format'"
grep -q '^License: Expat$' "$doc/copyright" || fail "/usr/share/doc/vemlox/copyright names no Expat (MIT) license"
version=$(dpkg-deb -f "$deb" Version)
entry=$(gzip -d -c "$doc/changelog.gz" | head -n 1)
case $entry in
  "vemlox ($version) "*) ;;
  *) fail "the changelog's latest entry is '$entry', not one of version $version" ;;
esac
check_doc_links "$doc"
demo_batch "$work/root/usr/bin" "$work/root/usr/share/vemlox" "$work"
echo "ok: $(basename "$deb"): fields, files, and the unpacked harness's demo table"

default=0
[ "${CI:-}" = true ] && default=1
if [ "$(id -u)" -ne 0 ] || [ "${VEMLOX_TEST_DPKG:-$default}" != 1 ]; then
  echo "ok: the package was checked without dpkg -i (that needs root, and CI=true or VEMLOX_TEST_DPKG=1)"
  exit 0
fi

# Test runs of several build directories on one machine take turns.
if command -v flock >/dev/null 2>&1; then
  exec 9> /tmp/vemlox-deb-test.lock
  flock -w 300 9 || fail "another dpkg test holds /tmp/vemlox-deb-test.lock"
fi
if dpkg-query -W -f '${Status}' vemlox 2>/dev/null | grep -q 'install ok installed'; then
  echo "ok: a vemlox package is installed already; the test leaves it alone and skips dpkg -i"
  exit 0
fi
trap 'dpkg -r vemlox > /dev/null 2>&1 || true; rm -rf "$work"' EXIT
run_logged "$work/dpkg-install.log" dpkg -i "$deb"
demo_batch /usr/bin /usr/share/vemlox "$work"
# A dpkg path-exclude (slim container images) may leave the pages out.
if ls /usr/share/man/man1/vemlox.1* > /dev/null 2>&1 && command -v man >/dev/null 2>&1; then
  found=$(man -w vemlox 2>/dev/null) || fail "man -w finds no vemlox page after dpkg -i"
  case $found in
    /usr/share/man/man1/vemlox.1|/usr/share/man/man1/vemlox.1.gz) ;;
    *) fail "man -w vemlox gives '$found'" ;;
  esac
fi
run_logged "$work/dpkg-remove.log" dpkg -r vemlox
[ ! -e /usr/bin/vemlox ] || fail "dpkg -r vemlox left /usr/bin/vemlox"
echo "ok: dpkg -i, /usr/bin/vemlox over /usr/share/vemlox, dpkg -r"
