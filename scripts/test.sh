#!/bin/sh
# Installs the dependencies, builds everything in build/ (what scripts/build.sh built is
# kept) and runs all tests.
# With GALDRIMON_TEST_TSAN=1 it then also builds the framework and drawing tests under
# ThreadSanitizer in build-tsan/ and runs the framework's eight-thread test there
# (bench/tsan_framework_threads.sh, GALDRIMON_TSAN_SECONDS of work, default 30). Off by
# default: that second build of the libraries costs more than CI's budget leaves
# (docs/building.md, "Threads under ThreadSanitizer").
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh --all
ctest --test-dir build -j"$(nproc)" --output-on-failure
if [ "${GALDRIMON_TEST_TSAN:-0}" = 1 ]; then
  sh bench/tsan_framework_threads.sh --skelbor build/skelbor "${GALDRIMON_TSAN_SECONDS:-30}"
fi
