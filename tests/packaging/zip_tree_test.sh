#!/usr/bin/env bash
# Usage: zip_tree_test.sh [--exe] TREE SOURCE_TREE [LINUX_TARNEL]
# Checks the Windows zip's files, laid out or unpacked in TREE: exactly its
# README, the licence, the documents with their pictures and the examples
# (and tarnel.exe with --exe); every text with CR LF ends and otherwise as in
# the source tree; no link and no file name that leads outside the zip; the
# README's sections; and, given a Linux tarnel, the README's first lines run.
set -euo pipefail
exe=
if [ "${1:-}" = --exe ]; then exe=1; shift; fi
tree=$(realpath "$1") source=$(realpath "$2") tarnel=${3:+$(realpath "$3")}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
docs=(options formats batch hardware)

# The files.
want=$( (printf '%s\n' README.txt LICENSE.txt
  [ -n "$exe" ] && echo tarnel.exe
  for d in "${docs[@]}"; do echo "docs/$d.txt"; done
  for f in "$source"/docs/*.png "$source"/examples/*; do echo "${f#"$source"/}"; done) | LC_ALL=C sort)
got=$(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the zip holds:" "$got" "instead of:" "$want"

# What each file of the zip comes from, and how the text is changed.
from_of() {
  case $1 in
  README.txt) echo packaging/windows/README.txt ;;
  LICENSE.txt) echo LICENSE ;;
  docs/*.txt) echo "docs/$(basename "$1" .txt).md" ;;
  *) echo "$1" ;;
  esac
}
links_to_txt() {
  perl -pe 's/\b(options|formats|batch|hardware)\.md\b/$1.txt/g; s{\(\.\./README\.md\)}{(../README.txt)}g'
}
while IFS= read -r f; do
  [ "$f" = tarnel.exe ] && continue
  from=$source/$(from_of "$f")
  case $f in
  *.png | *.bin)
    cmp -s "$tree/$f" "$from" || fail "$f differs from $(from_of "$f")"
    continue
    ;;
  esac
  lines=$(tr -cd '\n' <"$tree/$f" | wc -c)
  crlf=$(perl -0777 -ne 'print scalar(() = /\r\n/g)' "$tree/$f")
  if [ "$lines" -eq 0 ] || [ "$lines" != "$crlf" ] || [ -n "$(tail -c 2 "$tree/$f" | tr -d '\r\n')" ]; then
    fail "$f: $crlf of $lines lines end in CR LF, or the last has no line end"
  fi
  perl -0777 -pe 's/\r\n/\n/g' "$tree/$f" | cmp -s - <(links_to_txt <"$from") ||
    fail "$f is not $(from_of "$f") with CR LF ends and links to the zip's files"
done <<<"$got"

# Every link leads to a file of the zip.
for f in "$tree"/README.txt "$tree"/docs/*.txt "$tree"/examples/README.md; do
  dir=$(dirname "$f")
  while IFS= read -r target; do
    target=${target%%#*}
    # A link within the file, or out of the zip to the web.
    [ -z "$target" ] || [[ $target == http* ]] && continue
    [ -f "$dir/$target" ] || fail "${f#"$tree"/} links to $target, which the zip does not hold"
  done < <(grep -o '](\([^)]*\))' "$f" | sed 's/^](//; s/)$//')
done

# The README names files of the zip only, and no way of building tarnel.
readme=$(perl -pe 's/\r\n/\n/' "$tree/README.txt")
while IFS= read -r name; do
  [ -f "$tree/${name//\\//}" ] || fail "README.txt names $name, which the zip does not hold"
done < <(grep -oE '\b(docs|examples)\\[A-Za-z0-9._-]*[A-Za-z0-9]' <<<"$readme" | sort -u)
for word in scripts/ cmake apt sudo /dev/ .deb Linux; do
  grep -qF -- "$word" <<<"$readme" && fail "README.txt says $word: the zip is for Windows"
done

# Its sections: those a Windows user looks for, and those the documents name.
headings=$(awk 'prev != "" && /^(-+|=+)$/ { print prev } { prev = $0 }' <<<"$readme")
sections=("Trying it without a board" "Finding the port" "The GIVEIO driver"
  "What GIVEIO costs in security" "Windows 10 and 11 (64-bit): InpOut32" "Programming a chip"
  "A batch in five lines" "Exit status" "The other documents")
while IFS= read -r s; do sections+=("$s"); done < <(
  cat "$tree"/docs/*.txt | perl -0777 -pe 's/\s+/ /g' | grep -oE "README's sections?( \"[^\"]+\"(,| and)?)+" |
    grep -oE '"[^"]+"' | tr -d '"')
for s in "${sections[@]}"; do
  grep -qxF -- "$s" <<<"$headings" || fail "README.txt has no section \"$s\""
done

# The first lines of the README, on the simulated board, from a copy of the
# folder: each succeeds, the program and verify ends as the README says.
if [ -n "$tarnel" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp -r "$tree"/. "$work"
  mapfile -t tries < <(awk '/^Trying it without a board$/ { on = 1; next }
    on && /^(-+|=+)$/ && seen { exit } on && /^    tarnel / { print substr($0, 5); seen = 1 }' \
    <<<"$readme" | sed 's|\\|/|g')
  [ ${#tries[@]} -eq 3 ] || fail "README.txt shows ${#tries[@]} lines to try, not 3"
  for line in "${tries[@]}"; do
    read -r -a words <<<"${line#tarnel }"
    if ! out=$(cd "$work" && "$tarnel" "${words[@]}"); then
      fail "README.txt's '$line' failed:" "$out"
    fi
    if [[ $line == *" -v "* ]] && [[ $out != *$'\n'"flash and file are identical" ]]; then
      fail "README.txt's '$line' printed:" "$out"
    fi
  done
fi

[ $failed -eq 0 ] && echo "zip tree ok"
exit $failed
