#!/usr/bin/env bash
# Usage: setup_test.sh SETUP_SCRIPT
# Runs the setup script with stand-ins first on PATH: apt-get and dpkg record
# each call with the uid and DEBIAN_FRONTEND they see, dpkg-query reports every
# package missing (or, for one case, installed), id -u says root or a user,
# and sudo resets the environment and makes its command root, as the real
# one does. Nothing is installed.
set -euo pipefail
setup=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bin=$tmp/bin
calls=$tmp/calls
mkdir "$bin"

stand_in() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
record='echo "uid=$(id -u) frontend=${DEBIAN_FRONTEND:-unset} $(basename "$0") $*" >>'"$calls"
stand_in id '[ "$1" = -u ] && echo "$FAKE_UID"'
stand_in sudo 'echo "$*" >>'"$tmp/sudo"'; exec env -i PATH="$PATH" FAKE_UID=0 "$@"'
stand_in apt-get "$record"
stand_in dpkg '[ "$1" = --print-foreign-architectures ] && exit 0; '"$record"
stand_in dpkg-query '[ -e '"$tmp/installed"' ] && printf "install ok installed" && exit 0
echo "dpkg-query: no packages found matching ${*: -1}" >&2; exit 1'

fail() {
  echo "FAIL ($case): $*"
  [ -e "$calls" ] && sed 's/^/  /' "$calls"
  exit 1
}

# The process table the script looks at for other apt and dpkg runs: none
# but what a case puts there, whatever runs on this machine.
procs=$tmp/proc
mkdir "$procs"

# Runs the script as uid $1 with the remaining arguments, in an environment
# of its own: CI exports DEBIAN_FRONTEND, which must not hide a script that
# loses it.
start_setup() {
  local uid=$1
  shift
  rm -f "$calls" "$tmp/sudo"
  env -i PATH="$bin:$PATH" HOME="$tmp" FAKE_UID="$uid" TARNEL_SETUP_PROC="$procs" \
    bash "$setup" "$@" >"$tmp/out" 2>&1
}
run_setup() {
  start_setup "$@" || fail "exited $?: $(cat "$tmp/out")"
  touch "$calls"
}

# The packages of the calls that match $1, one a line.
installed_by() {
  grep -- "$1" "$calls" | sed 's/.* install -y -qq //; s/--no-install-recommends //' | tr ' ' '\n'
}

# Every call ran as root, with apt's questions off, through sudo only for a user.
check_how() {
  local uid=$1
  grep -qv '^uid=0 ' "$calls" && fail "a call did not run as root"
  grep ' apt-get .*install ' "$calls" |
    grep -qv 'frontend=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y ' &&
    fail "apt-get install without DEBIAN_FRONTEND=noninteractive and -y"
  # Another apt or dpkg run makes apt wait, not fail.
  grep ' apt-get ' "$calls" | grep -qv ' apt-get -o DPkg::Lock::Timeout=600 ' &&
    fail "apt-get without a lock timeout"
  if [ "$uid" -eq 0 ]; then
    [ ! -e "$tmp/sudo" ] || fail "sudo used as root: $(cat "$tmp/sudo")"
  else
    [ "$(wc -l <"$tmp/sudo")" -eq "$(wc -l <"$calls")" ] || fail "not every call went through sudo"
  fi
}

want_packages() {
  local list=$1 p
  shift
  for p in "$@"; do
    grep -qx -- "$p" <<<"$list" || fail "$p is not installed"
  done
}

for uid in 0 1000; do
  case="everything missing, uid $uid"
  run_setup "$uid"
  check_how "$uid"
  order=$(sed 's/^[^ ]* [^ ]* //; s/ -o DPkg::Lock::Timeout=600//; s/\(install -y -qq\) .*/\1/' "$calls")
  [ "$order" = "dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq
apt-get install -y -qq" ] || fail "calls in this order: $order"
  grep -q 'waiting' "$tmp/out" && fail "waits with no other run: $(cat "$tmp/out")"
  main=$(installed_by ' -qq [^-]')
  # Building, the package step (CPack and lintian), the tests' outside tools.
  want_packages "$main" build-essential cmake g++ libgtest-dev libgmock-dev \
    file dpkg-dev lintian sdcc srecord python3-intelhex sigrok-cli valgrind clang-14
  lean=$(installed_by '--no-install-recommends')
  want_packages "$lean" python3-matplotlib g++-mingw-w64-i686 wine wine32:i386 wine64

  case="--build, uid $uid"
  run_setup "$uid" --build
  check_how "$uid"
  [ "$(grep -c . "$calls")" -eq 2 ] || fail "more than an update and one install"
  got=$(installed_by ' install ' | sort | tr '\n' ' ')
  [ "$got" = "build-essential cmake g++ libgmock-dev libgtest-dev " ] || fail "installs $got"

  case="everything installed, uid $uid"
  touch "$tmp/installed"
  run_setup "$uid"
  rm "$tmp/installed"
  [ ! -s "$calls" ] || fail "apt or dpkg called on a prepared machine"
  [ ! -e "$tmp/sudo" ] || fail "sudo called on a prepared machine"

  case="unattended-upgrades' shutdown helper, uid $uid"
  mkdir "$procs/4320"
  echo unattended-upgr >"$procs/4320/comm"
  printf '/usr/bin/python3\0/usr/share/unattended-upgrades/unattended-upgrade-shutdown\0--wait-for-signal\0' \
    >"$procs/4320/cmdline"
  run_setup "$uid" --build
  ! grep -q 'waiting' "$tmp/out" || fail "waits for the shutdown helper: $(cat "$tmp/out")"
  [ "$(grep -c . "$calls")" -eq 2 ] || fail "not an update and one install beside the helper"
  rm -r "$procs/4320"

  case="another dpkg run, uid $uid"
  mkdir "$procs/4321"
  echo dpkg >"$procs/4321/comm"
  start_setup "$uid" --build &
  pid=$!
  # Until it says what it waits for; it must not touch apt before the run ends.
  while ! grep -q 'waiting' "$tmp/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "ended without waiting: $(cat "$tmp/out")"
    sleep 0.1
  done
  [ "$(cat "$tmp/out")" = "setup: waiting for dpkg (process 4321) to finish, up to 10 minutes" ] ||
    fail "says: $(cat "$tmp/out")"
  [ ! -s "$calls" ] || fail "apt or dpkg called while another run held them"
  rm -r "$procs/4321"
  wait "$pid" || fail "exited $?: $(cat "$tmp/out")"
  [ "$(grep -c . "$calls")" -eq 2 ] || fail "not an update and one install once the run ended"
done
echo "setup ok"
