#!/usr/bin/env bash
# Sets up, builds and starts the wizard; with "maltessa" first, the CD menu on the sample CD.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = maltessa ]; then
  shift
  cmake --build build --parallel "$(nproc)" --target sample_cd
  exec ./build/sample_cd/maltessa "$@"
fi
cmake --build build --parallel "$(nproc)" --target quorvin
exec ./build/bin/quorvin "$@"
