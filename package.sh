#!/bin/sh
# Sets up, builds and makes the Debian package wendlow_VERSION_amd64.deb in this
# folder, for `sudo apt install ./wendlow_VERSION_amd64.deb`.
set -eu
cd "$(dirname "$0")"
scripts/setup.sh
build="${BUILD_DIR:-build}"
rm -rf "$build/package"
mkdir -p "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$build/package/cpack.log" 2>&1 ||
  { cat "$build/package/cpack.log" >&2; exit 1; }
for deb in "$build"/package/*.deb; do
  cp "$deb" .
  basename "$deb"
done
