#!/bin/sh
# Installs the dependencies, builds everything in build/ (what scripts/build.sh built is
# kept) and runs all tests.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh --all
ctest --test-dir build -j"$(nproc)" --output-on-failure
