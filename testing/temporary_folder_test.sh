#!/usr/bin/env bash
# Test and fuzz runs leave nothing in the temporary folder, also when the environment names no
# runtime folder (XDG_RUNTIME_DIR, unset for root on a console or in CI): Qt would then make
# runtime-<user> there, and the programs their private temporary folder zv-<uid>.
#   temporary_folder_test.sh CORPUS PROGRAM...   (each PROGRAM a test binary or, when its name
#                                                 ends in _replay, a fuzz replay of CORPUS)
set -euo pipefail
corpus=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 1777 "$scratch"  # as /tmp: some tests write there as another user
status=0
for program in "$@"; do
  args=()
  case "$program" in *_replay) args=("$corpus") ;; esac
  if ! env -u XDG_RUNTIME_DIR TMPDIR="$scratch" QT_QPA_PLATFORM=offscreen "$program" "${args[@]}" \
    >"$scratch.log" 2>&1; then
    echo "$program failed:"
    cat "$scratch.log"
    status=1
  fi
  rm -f "$scratch.log"
  left=$(ls -A "$scratch")
  if [ -n "$left" ]; then
    echo "$(basename "$program") left in the temporary folder: $left"
    status=1
    rm -rf "${scratch:?}"/* "${scratch:?}"/.[!.]* 2>/dev/null || true
  fi
done
exit "$status"
