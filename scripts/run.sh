#!/usr/bin/env bash
# Sets up, builds and starts the wizard.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target quorvin
exec ./build/bin/quorvin "$@"
