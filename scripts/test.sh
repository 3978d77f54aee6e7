#!/usr/bin/env bash
# Sets up and builds, checks the lock rules with a Clang build, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBENCHMARKS=ON -DTHREAD_CHECKS=ON
cmake --build build --parallel "$(nproc)"
# The lock rules (platform/os/thread_annotations.h): a Clang build in which a breach of a
# GUARDED_BY or REQUIRES is an error. It builds only; the tests
# below run the same code, and their summary closes the output.
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBENCHMARKS=ON \
  -DTHREAD_SAFETY_ANALYSIS=ON
cmake --build build-clang --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
