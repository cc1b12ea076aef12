#!/bin/sh
# Configures and builds the project in build/ (RelWithDebInfo with line tables only, Ninja
# when it is installed).
#   sh scripts/build.sh          the libraries and skelbor: what applications and maps need
#   sh scripts/build.sh --all    also the tests, the fuzz targets' corpus replays and the
#                                benchmarks
# Both build in the one folder build/, so --all after a plain build compiles only what that
# left out.
set -e
cd "$(dirname "$0")/.."
case "$1" in
  "") tests=OFF ;;
  --all) tests=ON ;;
  *) echo "usage: sh scripts/build.sh [--all]" >&2; exit 15 ;;
esac
# A folder keeps the generator it was made with; a new one gets Ninja when it is there.
generator=""
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
  generator="-G Ninja"
fi
# Optimised as in RelWithDebInfo, with line tables for debug information (-g1: backtraces
# and sanitizer reports name functions, files and lines). The debug level changes no code,
# but full debug information made compiling and linking take about a third longer.
cmake -S . -B build $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
      -DGALDRIMON_BUILD_TESTS=$tests -DGALDRIMON_BENCH=$tests
cmake --build build -j"$(nproc)"
