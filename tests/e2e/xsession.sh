#!/bin/sh
# Runs a command in a desktop of its own: a private session bus and an X server
# (Xvfb) on a free display, both gone when the command ends. Tray hosts are started
# by the tests themselves, since they stop and restart them.
# Usage: xsession.sh COMMAND [ARGS...]   (WENDLOW_SCREEN=WxH: another screen size)
set -eu
if [ -z "${WENDLOW_XSESSION_BUS:-}" ]; then
  "$(dirname "$0")/../support/need.sh" dbus-run-session Xvfb
  WENDLOW_XSESSION_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/wendlow-x-XXXXXX")
mkfifo "$dir/display"
# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${WENDLOW_SCREEN:-800x600}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT INT TERM
read -r number <"$dir/display" || true
if [ -z "${number:-}" ]; then
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$number"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
set +e
"$@"
status=$?
exit $status
