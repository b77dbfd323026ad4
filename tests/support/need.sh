#!/bin/sh
# Fails at once, naming the Debian package, when an outside program is missing;
# otherwise runs the command, if one is given.
# Usage: need.sh PROGRAM ... [-- COMMAND [ARG ...]]
set -eu
table="$(dirname "$0")/packages.txt"
status=0
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if ! command -v "$1" >/dev/null 2>&1; then
    package=$(awk -v p="$1" '$1 == p { print $2; exit }' "$table")
    echo "$1 is not installed: install the Debian package ${package:-that has it} (scripts/setup.sh does)" >&2
    status=1
  fi
  shift
done
[ "$status" -eq 0 ] || exit "$status"
[ $# -gt 0 ] || exit 0
shift
exec "$@"
