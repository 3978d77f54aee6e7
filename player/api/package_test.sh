#!/bin/sh
# Installs the build into a temporary prefix and checks it as hosts would:
#   package_test.sh BUILD_DIR SOURCE_DIR [CC] [EXTRA_CFLAGS]
# SOURCE_DIR holds package_check.c (the plain functions) and package_host.c (the control in a
# window of the host's own, playing the camera simulator's camera on a private X server).
set -eu
build=$1 sources=$2 cc=${3:-cc} extra=${4:-}
prefix=$(mktemp -d)
sim_pid='' xvfb_pid=''
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libzelvio.so.*' -type f | head -n 1)")
for header in zelvio.h zelvio_com.h zelvio_com_abi.h; do test -f "$prefix/include/$header"; done

# Built against the installed files only.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086  # pkg-config's and the extra flags' words are separate
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $extra -o "$prefix/check" "$sources/package_check.c" \
  $(pkg-config --cflags --libs zelvio) -ldl
LD_LIBRARY_PATH="$libdir" "$prefix/check"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $extra -o "$prefix/host" "$sources/package_host.c" \
  $(pkg-config --cflags --libs zelvio x11)

# Only C names leave the library: no C++ (mangled) symbol, and nothing beyond the known list.
exported=$(nm -D --defined-only "$libdir/libzelvio.so" | awk '$2 ~ /^[TWDBVR]$/ {print $3}')
if printf '%s\n' "$exported" | grep -q '^_Z'; then
  echo "C++ symbols exported:"
  printf '%s\n' "$exported" | grep '^_Z'
  exit 1
fi
unexpected=$(printf '%s\n' "$exported" |
  grep -v -E '^(device_broadcast_|device_net_work_|device_record_file_|_x_player_|Dll|IID_)' |
  grep -v -x -E '(SysAllocString|SysAllocStringLen|SysFreeString|SysStringLen|VariantInit|VariantClear|CLSIDFromProgID|CoGetClassObject|CoCreateInstance|CoFreeUnusedLibraries)' ||
  true)
if [ -n "$unexpected" ]; then
  echo "unexpected exports: $unexpected"
  exit 1
fi

# The control hosted: a private X server, the camera simulator on loopback, and the host with
# its registry and settings in the prefix.
command -v Xvfb >/dev/null || {
  echo "Xvfb is missing (scripts/setup.sh installs it)"
  exit 1
}
# A display of its own, never one that another X server (a desktop) has.
# shellcheck source-path=SCRIPTDIR source=../../scripts/xvfb.sh
. "$sources/../../scripts/xvfb.sh"
xvfb_start 640x480x24 "$prefix/display" || {
  echo "no X server could start on a free display"
  exit 1
}
"$build/bin/camera_sim" --ports 0 >"$prefix/sim.log" 2>&1 &
sim_pid=$!
tries=0
until grep -qs '^ready' "$prefix/sim.log"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "the camera simulator did not start:"
    cat "$prefix/sim.log"
    exit 1
  fi
  sleep 0.1
done
dh=$(sed -n 's/^DH search on UDP \(127\.0\.0\.1:[0-9]*\)$/\1/p' "$prefix/sim.log")
mkdir -p "$prefix/home" "$prefix/config"
if ! env DISPLAY="$xvfb_display" HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/config" \
  ZELVIO_REGISTRY="$prefix/config/registry.ini" ZELVIO_BROADCAST="$dh" ZELVIO_LOOPBACK_GUARD=1 \
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LD_LIBRARY_PATH="$libdir" "$prefix/host"; then
  echo "camera simulator's log:"
  cat "$prefix/sim.log"
  exit 1
fi
echo "installed package ok"
