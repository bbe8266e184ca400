#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR PREFIX VERSION
set -euo pipefail
build=$1 prefix=$2 version=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

bin=$prefix/bin/tarnel
man=$prefix/share/man/man1/tarnel.1.gz
completion=$prefix/share/bash-completion/completions/tarnel
copyright=$prefix/share/doc/tarnel/copyright
for f in "$bin" "$man" "$completion" "$copyright"; do
  [ -f "$f" ] || fail "not installed: $f"
done

# The version comes from the project version, in one place.
out=$("$bin" --version) || fail "--version exited $?"
[[ $out == "tarnel $version"* ]] || fail "--version printed: $out"

# The installed binary runs on its own (a simulated board needs nothing).
"$bin" -sim AT89C2051 -i >/dev/null || [ $? -eq 1 ] || fail "tarnel -sim crashed"

# The manual page carries the version, names every option of the usage text,
# and formats without warnings.
page=$(gzip -dc "$man") || fail "manual page is not gzip: $man"
grep -q "tarnel $version" <<<"$page" || fail "manual page without version"
for opt in $("$bin" --help | sed -n 's/^  \(-[-a-z]*\).*/\1/p'); do
  grep -q -- "^\.BI\? $(sed 's/-/\\\\-/g' <<<"$opt")\b" <<<"$page" || fail "manual page lacks $opt"
done
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z <<<"$page" 2>&1)
  [ -z "$warnings" ] || fail "groff: $warnings"
fi

# The completion offers options and -sim types.
words=$(bash -c 'shopt -s extglob; source "$1"
  COMP_WORDS=(tarnel -sim AT89C4); COMP_CWORD=2; _tarnel; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$words" = "AT89C4051 AT89C4051-5" ] || fail "completion of -sim AT89C4 gave: $words"
words=$(bash -c 'shopt -s extglob; source "$1"
  COMP_WORDS=(tarnel -d); COMP_CWORD=1; _tarnel; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$words" = "-dev" ] || fail "completion of -d gave: $words"
echo "install tree ok"
