#!/bin/sh
# Sets up, builds and runs every test: unit, integration and end-to-end.
set -eu
cd "$(dirname "$0")"
scripts/setup.sh
ctest --test-dir "${BUILD_DIR:-build}" -j"$(nproc)" --output-on-failure "$@"
