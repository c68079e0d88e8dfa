#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the test build with AddressSanitizer and UndefinedBehaviorSanitizer, all tests;
#   2. the ThreadSanitizer build of the threading tests (*_mt_test.cpp);
#   3. the optimised build of the program and the benchmarks (built, not run);
#   4. the libFuzzer targets, each run for a bounded time (fuzz/ci-targets.txt).
# Installs the Debian packages it needs first (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

# A circle among the dictation library's files fails the run before any build.
python3 scripts/include_cycles.py dictation

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== test build (ASan, UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build/test -j "$jobs"

echo "== ThreadSanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_TSAN=ON -DVD_TESTS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build build/tsan -j "$jobs"

echo "== optimised build with benchmarks"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_TESTS=OFF -DVD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j "$jobs"

echo "== fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_FUZZ=ON -DVD_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs"

status=0
echo "== tests"
ctest --test-dir build/test -j "$jobs" --no-tests=error --timeout 600 || status=1

echo "== ThreadSanitizer tests"
if [ -n "$(find tests -name '*_mt_test.cpp' -print -quit)" ]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build/tsan -j "$jobs" --no-tests=error --timeout 600 || status=1
fi

echo "== fuzzing"
# Each target in fuzz/ci-targets.txt runs for its seconds; several run at once.
run_fuzz() {
  local target=$1 seconds=$2
  local corpus="build/fuzz/corpus-$target" seeds="fuzz/seeds/$target"
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=""
  if "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=0 -rss_limit_mb=4096 \
       -artifact_prefix="build/fuzz/$target-" "$corpus" $seeds >"build/fuzz/$target.log" 2>&1; then
    echo "-- $target: ${seconds}s, no finding"
  else
    echo "-- $target found a problem:"; tail -60 "build/fuzz/$target.log"; return 1
  fi
}
if [ -f fuzz/ci-targets.txt ]; then
  pids=()
  while read -r target seconds; do
    case "$target" in ''|'#'*) continue ;; esac
    while [ "$(jobs -rp | wc -l)" -ge "$(( jobs > 4 ? jobs / 2 : 2 ))" ]; do sleep 1; done
    run_fuzz "$target" "$seconds" &
    pids+=($!)
  done < fuzz/ci-targets.txt
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
fi
exit $status
