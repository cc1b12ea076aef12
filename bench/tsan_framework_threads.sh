#!/bin/sh
# The framework used from many threads, under ThreadSanitizer (and UndefinedBehaviorSanitizer):
# builds skelbor and the framework and drawing tests in build-tsan/ with
# GALDRIMON_SANITIZE=thread,undefined, then runs the eight-thread framework test for the given
# number of seconds (default 30) and the views along the horizon. A report fails the run.
#   sh bench/tsan_framework_threads.sh [--jobs N] [SECONDS]
# --jobs sets the build's parallel jobs (default: the number of processors).
# Too slow for CI's budget (a second build of the libraries); run it by hand after changing
# what framework copies share.
set -e
cd "$(dirname "$0")/.."
jobs="$(nproc)"
if [ "$1" = "--jobs" ]; then
  jobs="$2"
  shift 2
fi
seconds="${1:-30}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
      -DGALDRIMON_SANITIZE=thread,undefined -DGALDRIMON_BENCH=OFF -DGALDRIMON_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target skelbor draw_tests framework_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
export GALDRIMON_THREADS_SECONDS="$seconds"
mkdir -p build-tsan/tests/tmp
export TMPDIR="$PWD/build-tsan/tests/tmp"
start=$(date +%s)
./build-tsan/tests/framework_tests --gtest_filter='FrameworkThreads.*:FrameworkCopy.*:FrameworkLifetime.*'
./build-tsan/tests/draw_tests --gtest_filter='MapPerspectiveMonaco.*:MapDrawer.ViewTowardsTheHorizon*:LabelStage.*AlongTheHorizon'
echo "no sanitizer report; $(($(date +%s) - start)) s"
