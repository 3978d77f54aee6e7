# shellcheck shell=sh disable=SC2034  # sourced: its callers read xvfb_display and xvfb_pid
# A private Xvfb for scripts, sourced (POSIX sh):
#
#   . scripts/xvfb.sh
#   xvfb_start SCREEN FIFO [NUMBER]    e.g. xvfb_start 1280x1024x24 "$tmp/display"
#
# Starts Xvfb on a display number that nothing else uses (NUMBER alone when given, else the
# first free one from 100 on) and waits until it serves; then xvfb_display is ":N" and
# xvfb_pid its process id; status 1 when none could start. FIFO is a path the function may
# create and remove.
#
# A number is taken only when it has no socket file in /tmp/.X11-unix, no lock file and no
# server on its abstract name in this network namespace. Xvfb's own choice (-displayfd alone)
# asks only the abstract name: in a network namespace of its own, or beside a desktop that
# listens on its socket file only, it would take the desktop's number and replace (and, as it
# ends, remove) the desktop's socket file.

xvfb_display_in_use() {
  [ -e "/tmp/.X11-unix/X$1" ] || [ -L "/tmp/.X11-unix/X$1" ] ||
    [ -e "/tmp/.X$1-lock" ] || [ -L "/tmp/.X$1-lock" ] ||
    awk -v name="@/tmp/.X11-unix/X$1" '$NF == name { found = 1 } END { exit !found }' \
      /proc/net/unix
}

xvfb_start() {
  _xvfb_screen=$1 _xvfb_fifo=$2 _xvfb_n=${3:-100} _xvfb_last=${3:-999} _xvfb_failed=0
  xvfb_pid='' xvfb_display=''
  while [ "$_xvfb_n" -le "$_xvfb_last" ] && [ "$_xvfb_failed" -lt 20 ]; do
    if ! xvfb_display_in_use "$_xvfb_n"; then
      rm -f "$_xvfb_fifo"
      mkfifo "$_xvfb_fifo" || return 1
      # With its number given, -displayfd only says when it serves: it takes that one or none
      # (another server that took it meanwhile holds its abstract name, and then Xvfb ends
      # before it touches the socket file).
      Xvfb ":$_xvfb_n" -displayfd 3 -nolisten tcp -noreset -screen 0 "$_xvfb_screen" \
        3>"$_xvfb_fifo" >/dev/null 2>&1 &
      xvfb_pid=$!
      _xvfb_got=''
      read -r _xvfb_got <"$_xvfb_fifo" || true
      rm -f "$_xvfb_fifo"
      if [ "$_xvfb_got" = "$_xvfb_n" ]; then
        xvfb_display=":$_xvfb_n"
        return 0
      fi
      kill "$xvfb_pid" 2>/dev/null || true
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=''
      _xvfb_failed=$((_xvfb_failed + 1))
    fi
    _xvfb_n=$((_xvfb_n + 1))
  done
  return 1
}
