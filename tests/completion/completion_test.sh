#!/usr/bin/env bash
# Usage: completion_test.sh COMPLETION_FILE
# Sets COMP_WORDS and COMP_CWORD as bash does, calls the completion function
# in a bare bash (no bash-completion package, extglob off, as in a shell that
# only sourced the file) and with extglob on (as bash-completion leaves it),
# and compares what COMPREPLY offers, sorted and joined by '|'.
set -euo pipefail
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir images "old dumps"
touch "my firmware.hex" other.bin notes.txt images/deep.ihx images/flat.bin images/tool.s19

failed=0
offers() {
  local extglob=$1
  shift
  bash --norc --noprofile -c 'shopt '"$extglob"' extglob; source "$1"; shift
    COMP_WORDS=(tarnel "$@"); COMP_CWORD=$#; _tarnel
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" |
    LC_ALL=C sort | paste -sd'|'
}

# Each case: the words after `tarnel`, the last one being completed; then what
# must be offered.
cases=(
  '-p|my'                  'my firmware.hex'
  '-p|my\ f'               'my firmware.hex'
  '-p|"my f'               'my firmware.hex'
  "-p|'my"                 'my firmware.hex'
  '-p|'                    'images/|my firmware.hex|notes.txt|old dumps/|other.bin'
  '-p|im'                  'images/'
  '-p|old'                 'old dumps/'
  '-p|images/'             'images/deep.ihx|images/flat.bin|images/tool.s19'
  '-ph|'                   'images/|my firmware.hex|old dumps/'
  '-vh|images/'            'images/deep.ihx|images/tool.s19'
  '-ph|images/'            'images/deep.ihx|images/tool.s19'
  '-rh|images/'            'images/deep.ihx'
  '-rh|'                   'images/|my firmware.hex|old dumps/'
  '-e|-r'                  '-r|-remove|-rh'
  '-ph|o'                  'old dumps/|other.bin'
  '-dev|/dev/nul'          '/dev/null'
  '-sim|AT89C4'            'AT89C4051|AT89C4051-5'
  '-sim|at89c4'            'at89c4051|at89c4051-5'
  '-sim|at'                'at89c1051|at89c1051-5|at89c2051|at89c2051-5|at89c4051|at89c4051-5|at89c51|at89c51-5|at89c52|at89c52-5'
  '-sim|At89C5'            'AT89C51|AT89C51-5|AT89C52|AT89C52-5'
  '-sim|E'                 'empty'
  '-sim|'                  'AT89C1051|AT89C1051-5|AT89C2051|AT89C2051-5|AT89C4051|AT89C4051-5|AT89C51|AT89C51-5|AT89C52|AT89C52-5|absent|empty'
  '-sim|x'                 ''
  '-c|at89c2051-'          'at89c2051-5'
  '-i|-sim|AT89C52|-sims'  '-simstate'
  '-d'                     '-dev'
  '-c|AT89C1'              'AT89C1051|AT89C1051-5'
  '-c|e'                   ''
  '-serial|'               ''
  '-lo'                    '-log|-loop'
)
# Every option that takes a file offers files alike.
for opt in -r -v -simstate -simtrace -log; do
  cases+=("$opt|my" 'my firmware.hex' "$opt|" 'images/|my firmware.hex|notes.txt|old dumps/|other.bin')
done

for extglob in -u -s; do
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS='|' read -r -a words <<<"${cases[i]}"
    [[ ${cases[i]} == *'|' ]] && words+=('')
    got=$(offers "$extglob" "${words[@]}")
    if [ "$got" != "${cases[i + 1]}" ]; then
      echo "FAIL (shopt $extglob extglob) tarnel ${words[*]}<TAB>: offered '$got', want '${cases[i + 1]}'"
      failed=1
    fi
  done
done

# Where bash has no compopt, readline's file name quoting comes from the
# registration instead; the file options offer the same.
registered() {
  bash --norc --noprofile -c "$1; "'source "$1"; complete -p tarnel
    COMP_WORDS=(tarnel -p my); COMP_CWORD=2; _tarnel; printf "|%s" "${COMPREPLY[@]}"' _ "$completion"
}
for how in 'true|complete -F _tarnel tarnel' 'enable -n compopt|complete -o filenames -F _tarnel tarnel'; do
  got=$(registered "${how%%|*}")
  want="${how#*|}
|my firmware.hex"
  [ "$got" = "$want" ] || { echo "FAIL (${how%%|*}): registered and offered '$got', want '$want'"; failed=1; }
done

# /dev/parport* first, if the machine has any.
if compgen -G '/dev/parport*' >/dev/null; then
  got=$(offers -u -dev '')
  [ "$got" = "$(compgen -G '/dev/parport*' | LC_ALL=C sort | paste -sd'|')" ] ||
    { echo "FAIL: -dev offered '$got'"; failed=1; }
fi
[ $failed -eq 0 ] && echo "completion ok"
exit $failed
