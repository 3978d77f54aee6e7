#!/usr/bin/env bash
# Screenshots of every page and dialog of the wizard in its four languages (en, cn, b5, pl),
# drawn by the X server of a private Xvfb display (as a user's desktop draws them), for a person
# to look at.
#
#   bash scripts/screenshots.sh [OUT_DIR]       (default: build/screenshots)
#
# Environment: BUILD_DIR (default build), SCREEN_DISPLAY (default: the first free display from
# :100 on; one that another X server has is refused), SCALE (Qt's display scale, default 1; 2
# shows the pictures at a high density).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
SCALE=${SCALE:-1}

if [ ! -f "$BUILD_DIR/build.ninja" ] && [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" --target wizard_shell_test wizard_pages_test
mkdir -p "$OUT"

# A display of its own, never one that another X server (a desktop) has.
. scripts/xvfb.sh
fifo_dir=$(mktemp -d)
xvfb_pid=''
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
if ! xvfb_start 1280x1024x24 "$fifo_dir/display" ${SCREEN_DISPLAY:+"${SCREEN_DISPLAY#:}"}; then
  echo "screenshots: no X server could start on ${SCREEN_DISPLAY:-a free display}" \
    "(a display that another server has is never taken)" >&2
  exit 1
fi
SCREEN_DISPLAY=$xvfb_display

export DISPLAY=$SCREEN_DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$SCALE QUORVIN_SCREENSHOTS=$OUT
"$BUILD_DIR/wizard/shell/wizard_shell_test" --gtest_filter='MainWindow.Screenshots'
"$BUILD_DIR/wizard/pages/wizard_pages_test" --gtest_filter='EasyScreens.*:UpgradeSoftCtp.Screenshots*'

echo "screenshots: $(ls "$OUT"/*.png | wc -l) files in $OUT"
