#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, every library instrumented, ASan + UBSan unless
# FUZZ_SANITIZE says otherwise) and runs each for SECONDS (default 60) on a copy of its seed
# corpus, several at once. Prints one line per target: executions, executions per second,
# coverage (edges) and features, and any crash with the input that caused it. The run's folder
# in the temporary folder goes at the end unless a target crashed or failed.
#
#   bash scripts/fuzz.sh [SECONDS] [NAME_PATTERN]
#
# Environment: FUZZ_JOBS (targets run at once, default half the cores), FUZZ_BUILD (build
# folder, default build-fuzz), FUZZ_SANITIZE (passed to cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
pattern=${2:-}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
src=$PWD

mapfile -t sources < <(git ls-files '*_fuzz.cpp' 2>/dev/null || find . -name '*_fuzz.cpp' -not -path './build*')
targets=()
for f in "${sources[@]}"; do
  t=$(basename "$f" .cpp)
  if [ -z "$pattern" ] || [[ $t == *$pattern* ]]; then targets+=("$t"); fi
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no target matches '$pattern'"; exit 1; }

extra=()
[ -n "${FUZZ_SANITIZE+set}" ] && extra+=("-DFUZZ_SANITIZE=${FUZZ_SANITIZE}")
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFUZZ=ON -DBENCHMARKS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# The run's corpora and logs: removed at the end, kept (and named) only when a target crashed or
# failed, for its input and log.
out=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-XXXXXX")
keep_out=0
trap '[ "$keep_out" = 1 ] || rm -rf "$out"' EXIT
trap 'exit 130' INT TERM
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ZV_SOURCE_DIR=$src ZV_BINARY_DIR=$PWD/$build

run_one() {
  local t=$1
  local bin
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -n1)
  local seed
  seed=$(dirname "$(git ls-files "*/${t}.cpp" | head -n1)")/${t}_corpus
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts"
  [ -d "$seed" ] && cp -r "$seed"/. "$out/$t/corpus/"
  local status=0
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=4096 \
    -artifact_prefix="$out/$t/artifacts/" "$out/$t/corpus" >"$out/$t/log" 2>&1 || status=$?
  local execs rate cov ft crash
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t/log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$out/$t/log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$out/$t/log" | tail -n1 | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' "$out/$t/log" | tail -n1 | grep -o '[0-9]*' || true)
  crash=$(ls "$out/$t/artifacts" 2>/dev/null | head -n1)
  printf '%-40s execs %10s  exec/s %7s  cov %6s  ft %7s  %s\n' "$t" "${execs:--}" "${rate:--}" \
    "${cov:--}" "${ft:--}" "${crash:+CRASH $out/$t/artifacts/$crash (log $out/$t/log)}$( [ -z "$crash" ] && [ $status -ne 0 ] && echo "exit $status (log $out/$t/log)")"
}
export -f run_one
export build out seconds

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at once"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' | sort | tee "$out/summary" || true
if grep -q 'CRASH\|exit ' "$out/summary"; then
  keep_out=1
  echo "fuzz: the logs and inputs of this run are kept in $out"
  exit 1
fi
