#!/bin/sh
# Installs the dependencies, builds everything and runs all tests.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh
ctest --test-dir build -j"$(nproc)" --output-on-failure
