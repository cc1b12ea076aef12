#!/bin/sh
# The framework used from many threads, under ThreadSanitizer (and UndefinedBehaviorSanitizer):
# builds the framework and drawing tests in build-tsan/ with GALDRIMON_SANITIZE=thread,undefined,
# then runs the eight-thread framework test for the given number of seconds (default 30) and
# the views along the horizon. A report fails the run.
#   sh bench/tsan_framework_threads.sh [--jobs N] [--skelbor PROGRAM] [SECONDS]
# --jobs sets the build's parallel jobs (default: the number of processors). --skelbor has the
# tests compile their maps with an existing skelbor (the normal build's build/skelbor) instead
# of building one in build-tsan/, which saves building the import and compiler libraries.
# scripts/test.sh runs it when GALDRIMON_TEST_TSAN=1 (docs/building.md has its cost).
set -e
cd "$(dirname "$0")/.."
jobs="$(nproc)"
skelbor=""
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --skelbor) skelbor="$(realpath "$2")"; shift 2 ;;
    *) break ;;
  esac
done
seconds="${1:-30}"
targets="draw_tests framework_tests"
[ -n "$skelbor" ] || targets="skelbor $targets"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
      -DGALDRIMON_SANITIZE=thread,undefined -DGALDRIMON_BENCH=OFF -DGALDRIMON_BUILD_TESTS=ON \
      "-DGALDRIMON_TEST_SKELBOR=$skelbor" >/dev/null
build_start=$(date +%s)
# shellcheck disable=SC2086
cmake --build build-tsan -j"$jobs" --target $targets
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/bench/tsan_suppressions.txt"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
export GALDRIMON_THREADS_SECONDS="$seconds"
mkdir -p build-tsan/tests/tmp
export TMPDIR="$PWD/build-tsan/tests/tmp"
start=$(date +%s)
./build-tsan/tests/framework_tests --gtest_filter='FrameworkThreads.*:FrameworkCopy.*:FrameworkLifetime.*'
./build-tsan/tests/draw_tests --gtest_filter='MapPerspectiveMonaco.*:MapDrawer.ViewTowardsTheHorizon*:LabelStage.*AlongTheHorizon'
echo "no sanitizer report; build $((start - build_start)) s, tests $(($(date +%s) - start)) s"
