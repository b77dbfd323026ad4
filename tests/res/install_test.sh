#!/bin/sh
# What `cmake --install` puts where a desktop looks: the menu entry and the AppStream
# metadata pass the desktop's own validators, and every icon size is there.
# Usage: install_test.sh BUILD_DIR
set -eu
"$(dirname "$0")/../support/need.sh" desktop-file-validate appstreamcli
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/wendlow-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
status=0
desktop-file-validate "$share/applications/wendlow.desktop" || status=1
# --no-net: nothing of this test goes to the network.
appstreamcli validate --no-net --explain "$share/metainfo/example.corvane.Wendlow.metainfo.xml" || status=1
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$share/icons/hicolor/${size}x${size}/apps/wendlow.png" ] || { echo "missing: ${size}x${size} icon"; status=1; }
done
grep -q '^<svg ' "$share/icons/hicolor/scalable/apps/wendlow.svg" || { echo "missing: scalable icon"; status=1; }
# The launcher's action opens the composer.
grep -qx 'Exec=wendlow --compose' "$share/applications/wendlow.desktop" || { echo "no Compose action"; status=1; }
exit $status
