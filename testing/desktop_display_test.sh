#!/usr/bin/env bash
# Whatever starts an X server of its own (the README's benchmark line, the scripts' and the test
# fixture's private servers) leaves a desktop's display alone. Each starter runs beside two
# stand-in desktops, :0 (as a desktop has it) and :100 (the first number the scripts and
# fixtures try), and in a network namespace of its own, where the stand-ins' abstract names are
# out of sight and only their files say that the displays are taken. Afterwards each stand-in's
# socket file, lock file and keyboard map file are still the ones it had, it still answers
# through its socket file, and nothing the starter started is left running.
#
# The run has a /tmp, a /var/lib/xkb, a network and process numbers of its own: it touches no
# display of the machine. Needs root for those (exit 77, a skip, otherwise).
#
#   desktop_display_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  build=$(realpath "$1") source=$(realpath "$2")
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v xdpyinfo >/dev/null
  then
    echo "skipped: needs root, unshare and xdpyinfo"
    exit 77
  fi
  case "$build/" in /tmp/*)
    echo "skipped: the build is in /tmp, which this test replaces by a folder of its own"
    exit 77
    ;;
  esac
  exec unshare --mount --net --pid --fork --mount-proc --propagation private \
    bash "$0" --inside "$build" "$source"
fi
build=$2 source=$3
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs tmpfs /var/lib/xkb  # where X servers compile their keyboard maps, by display number
# As a system has it (two servers that make it at once may find it without its sticky bit and
# go without their socket files).
mkdir -m 1777 /tmp/.X11-unix
ip link set lo up
export TMPDIR=/tmp
unset DISPLAY

declare -A standin_pid standin_inode standin_lock
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A stand-in desktop: an X server as a display manager starts it, with its lock file, its socket
# file and its abstract name. Once they serve, each gets a keyboard map file as a server has it
# while it compiles one: a server of the same number elsewhere would write over it and remove it.
start_standins() {
  for n in 0 100; do
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 320x240x24 >/dev/null 2>&1 &
    standin_pid[$n]=$!
  done
  for n in 0 100; do
    local tries=0
    until xdpyinfo -display ":$n" >/dev/null 2>&1 && [ -s "/tmp/.X$n-lock" ] &&
      [ -S "/tmp/.X11-unix/X$n" ]; do
      tries=$((tries + 1))
      if [ "$tries" -gt 200 ]; then
        echo "the stand-in desktop :$n did not start"
        exit 1
      fi
      sleep 0.05
    done
    standin_inode[$n]=$(stat -c %i "/tmp/.X11-unix/X$n")
    standin_lock[$n]=$(cat "/tmp/.X$n-lock")
    echo "keyboard map of :$n" >"/var/lib/xkb/server-$n.xkm"
  done
}

stop_standins() {
  for n in 0 100; do kill "${standin_pid[$n]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f /var/lib/xkb/server-*.xkm
}

check_standins() {
  local what=$1
  for n in 0 100; do
    [ "$(stat -c %i "/tmp/.X11-unix/X$n" 2>/dev/null)" = "${standin_inode[$n]}" ] ||
      fail "$what: the socket file of the desktop :$n was replaced or removed"
    [ "$(cat "/tmp/.X$n-lock" 2>/dev/null)" = "${standin_lock[$n]}" ] ||
      fail "$what: the lock file of the desktop :$n was changed or removed"
    [ "$(cat "/var/lib/xkb/server-$n.xkm" 2>/dev/null)" = "keyboard map of :$n" ] ||
      fail "$what: the keyboard map file of the desktop :$n was written over or removed"
    # From a network namespace of its own a client reaches the desktop through its file alone.
    unshare -n xdpyinfo -display ":$n" >/dev/null 2>&1 ||
      fail "$what: the desktop :$n no longer answers through its socket file"
  done
  # Servers but the stand-ins (and the children a stand-in forks to compile a keyboard map).
  local left='' pid
  for pid in $(pgrep -x Xvfb); do
    case " ${standin_pid[0]} ${standin_pid[100]} " in
      *" $pid "* | *" $(ps -o ppid= -p "$pid" | tr -d ' ') "*) ;;
      *) left="$left $pid" ;;
    esac
  done
  left=${left# }
  [ -z "$left" ] ||
    fail "$what: an X server was left running: $(ps -o pid=,ppid=,stat=,args= -p "${left// /,}")"
}

# The README's benchmark line as written, with the benchmark in it replaced by a client of the
# display it is given, which leaves a mark when the display served it.
readme_line() {
  awk 'BEGIN { RS = "" } /^    / && /Xvfb/ && /discovery_bench/' "$source/README.md" |
    sed -e 's/^    //' \
      -e "s#build/wizard/pages/discovery_bench[^']*#xdpyinfo >/dev/null \&\& touch served#"
}

starter_readme_benchmark_line() {
  local line
  line=$(readme_line)
  if [ -z "$line" ] || ! grep -q 'touch served' <<<"$line"; then
    fail "the README's benchmark line under Xvfb was not found"
    return
  fi
  bash -c "$line" >/dev/null 2>&1 || fail "the README's benchmark line ended with an error"
  [ -e served ] || fail "the README's benchmark line: its display did not serve the benchmark"
}

starter_scripts_private_display() {
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare -n sh -c '. "$1/scripts/xvfb.sh"; xvfb_start 640x480x24 "$PWD/fifo" || exit 1
    xdpyinfo -display "$xvfb_display" >/dev/null && touch served
    kill "$xvfb_pid"; wait "$xvfb_pid"' sh "$source" >/dev/null 2>&1 ||
    fail "scripts/xvfb.sh: no private display started"
  [ -e served ] || fail "scripts/xvfb.sh: its display did not serve"
}

starter_scripts_taken_display() {
  # A display asked for by number (SCREEN_DISPLAY=:0) that a desktop has is refused.
  # shellcheck disable=SC2016
  if unshare -n sh -c '. "$1/scripts/xvfb.sh"; xvfb_start 640x480x24 "$PWD/fifo" 0' sh \
    "$source" >/dev/null 2>&1; then
    fail "scripts/xvfb.sh: took the desktop's display :0 when asked for it"
  fi
}

starter_test_fixture() {
  unshare -n "$build/testing/testing_test" --gtest_filter='Xvfb.*' >fixture.log 2>&1 ||
    fail "the test fixture's own tests: $(cat fixture.log)"
}

for starter in starter_readme_benchmark_line starter_scripts_private_display \
  starter_scripts_taken_display starter_test_fixture; do
  scratch=$(mktemp -d)
  ln -s "$build" "$scratch/build"
  start_standins
  cd "$scratch"
  "$starter"
  cd /
  check_standins "${starter#starter_}"
  stop_standins
  rm -rf "$scratch"
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "every desktop display untouched"
