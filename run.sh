#!/bin/sh
# Sets up, builds and starts Wendlow; arguments go to the program.
set -eu
cd "$(dirname "$0")"
scripts/setup.sh
exec "${BUILD_DIR:-build}/app/wendlow" "$@"
