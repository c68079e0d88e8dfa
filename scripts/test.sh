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

# A circle among the libraries' files (across folders too), a settings key
# spelt outside its group's record file, or a file the formatter would change,
# fails the run before any build.
python3 scripts/include_cycles.py
python3 scripts/settings_keys.py
python3 scripts/qt_test_checks.py  # a Qt Test check macro in the tests, whose failure never reaches GoogleTest, or a truth check on a wait that returns a number
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

# The sanitizer reports name their frames through llvm-symbolizer, and the
# leak suppressions that name a function match only through it: without it a
# sanitizer stage would pass or fail for the wrong reasons.
if ! command -v llvm-symbolizer >/dev/null; then
  echo "test: llvm-symbolizer is not on PATH (Debian package llvm): the sanitizer stages cannot name their frames" >&2
  exit 1
fi
# Undefined behaviour ends the program that meets it, in every sanitizer
# build (the fuzz build would otherwise report it and go on).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CTEST_OUTPUT_ON_FAILURE=1

# Each stage's wall time, printed as a table when the run ends (also when a
# build fails part way).
stage_names=()
stage_seconds=()
stage_name=""
stage_start=0
stage() {
  local now=$SECONDS
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((now - stage_start)))
  fi
  stage_name=$1
  stage_start=$now
  [ -z "$stage_name" ] || echo "== $stage_name"
}
print_stage_times() {
  stage ""
  echo "== wall time per stage ($jobs cores)"
  local i total=0
  for i in "${!stage_names[@]}"; do
    printf '%-34s %4dm%02ds\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
    total=$((total + stage_seconds[i]))
  done
  printf '%-34s %4dm%02ds\n' "total" $((total / 60)) $((total % 60))
}
trap print_stage_times EXIT

# The sanitizer trees keep line tables (-g1: what ASan, UBSan and TSan
# reports need) but no variable locations: 15-20% less compile time.
stage "test build (ASan, UBSan)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_TESTS=ON -DVD_SHARED_LIBS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/test -j "$jobs"

stage "ThreadSanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_TSAN=ON -DVD_TESTS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/tsan -j "$jobs"

stage "optimised build with benchmarks"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVD_TESTS=OFF -DVD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j "$jobs"

stage "fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_FUZZ=ON -DVD_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs"

# CTest runs each test program as one test of many cases, so it cannot show
# that one case skipped: every case that skips itself (GTEST_SKIP, in any test
# program, the ThreadSanitizer ones too) and every walk-through that cannot
# run here (exit 77) adds "name: reason" to this list, printed as the run ends.
export VD_TEST_SKIP_LOG="$PWD/build/test/skipped-tests.txt"
: >"$VD_TEST_SKIP_LOG"
print_skipped_tests() {
  local count
  count=$(grep -c '' "$VD_TEST_SKIP_LOG" 2>/dev/null) || count=0
  echo "== skipped tests: $count"
  [ "$count" -eq 0 ] || sort "$VD_TEST_SKIP_LOG" | sed 's/^/  /'
}
trap 'print_skipped_tests; print_stage_times' EXIT

status=0
stage "tests"
# The walk-throughs and the desktop tests spend most of their time waiting on
# windows, servers and child programs, and they start first: two more tests
# than cores keep the cores busy meanwhile (on two cores a third less time).
ctest --test-dir build/test -j "$((jobs + 2))" --no-tests=error --timeout 600 || status=1

stage "ThreadSanitizer tests"
if [ -n "$(find tests -name '*_mt_test.cpp' -print -quit)" ]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build/tsan -j "$jobs" --no-tests=error --timeout 600 || status=1
fi

stage "fuzzing"
# Each target in fuzz/ci-targets.txt runs for its seconds, which are meant
# for 8 cores: on fewer cores each target's time shrinks in proportion (never
# below fuzz_floor seconds), and as many targets run at once as there are
# cores, so the stage's wall time stays bounded on a small machine.
fuzz_floor=10
fuzz_seconds() {
  local seconds=$(( $1 * jobs / 8 ))
  [ "$seconds" -le "$1" ] || seconds=$1
  [ "$seconds" -ge "$fuzz_floor" ] || seconds=$(( $1 < fuzz_floor ? $1 : fuzz_floor ))
  echo "$seconds"
}
run_fuzz() {
  local target=$1 seconds=$2
  local corpus="build/fuzz/corpus-$target" seeds="fuzz/seeds/$target"
  mkdir -p "$corpus"
  [ -d "$seeds" ] || seeds=""
  local lsan=""  # a target's own suppressions of leaks inside system libraries
  [ -f "fuzz/$target.lsan.supp" ] && lsan="suppressions=$PWD/fuzz/$target.lsan.supp:print_suppressions=0"
  if LSAN_OPTIONS="$lsan" "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=0 -rss_limit_mb=4096 \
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
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    run_fuzz "$target" "$(fuzz_seconds "$seconds")" &
    pids+=($!)
  done < fuzz/ci-targets.txt
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
fi
exit $status
