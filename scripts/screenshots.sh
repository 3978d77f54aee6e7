#!/usr/bin/env bash
# Screenshots of every page and dialog of the wizard in its four languages (en, cn, b5, pl),
# drawn by the X server of a private Xvfb display (as a user's desktop draws them), for a person
# to look at.
#
#   bash scripts/screenshots.sh [OUT_DIR]       (default: build/screenshots)
#
# Environment: BUILD_DIR (default build), SCREEN_DISPLAY (default: a free display the X server
# picks), SCALE (Qt's display scale, default 1; 2 shows the pictures at a high density).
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

display_file=$(mktemp)
if [ -n "${SCREEN_DISPLAY:-}" ]; then
  Xvfb "$SCREEN_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  echo "${SCREEN_DISPLAY#:}" >"$display_file"
else
  # The server takes the first free display and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
fi
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  number=$(head -n1 "$display_file" 2>/dev/null || true)
  [ -n "$number" ] && [ -e "/tmp/.X11-unix/X$number" ] && break
  sleep 0.1
done
SCREEN_DISPLAY=":$(head -n1 "$display_file")"

export DISPLAY=$SCREEN_DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$SCALE QUORVIN_SCREENSHOTS=$OUT
"$BUILD_DIR/wizard/shell/wizard_shell_test" --gtest_filter='MainWindow.Screenshots'
"$BUILD_DIR/wizard/pages/wizard_pages_test" --gtest_filter='EasyScreens.*:UpgradeSoftCtp.Screenshots*'

echo "screenshots: $(ls "$OUT"/*.png | wc -l) files in $OUT"
