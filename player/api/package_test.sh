#!/bin/sh
# Installs the build into a temporary prefix and checks it as a host would:
#   package_test.sh BUILD_DIR package_check.c [CC] [EXTRA_CFLAGS]
set -eu
build=$1 check=$2 cc=${3:-cc} extra=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libzelvio.so.*' -type f | head -n 1)")
test -f "$prefix/include/zelvio.h"

# Built against the installed files only.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086  # pkg-config's and the extra flags' words are separate
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $extra -o "$prefix/check" "$check" \
  $(pkg-config --cflags --libs zelvio) -ldl
LD_LIBRARY_PATH="$libdir" "$prefix/check"

# Only C names leave the library: no C++ (mangled) symbol, and nothing beyond the known list.
exported=$(nm -D --defined-only "$libdir/libzelvio.so" | awk '$2 ~ /^[TWDBVR]$/ {print $3}')
if printf '%s\n' "$exported" | grep -q '^_Z'; then
  echo "C++ symbols exported:"
  printf '%s\n' "$exported" | grep '^_Z'
  exit 1
fi
unexpected=$(printf '%s\n' "$exported" | grep -v -E '^(device_broadcast_|device_net_work_|device_record_file_|_x_player_|Dll)' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected exports: $unexpected"
  exit 1
fi
echo "installed package ok"
