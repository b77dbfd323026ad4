#!/bin/sh
# The Outbox killed with SIGKILL at each point of keeping and of sending, 36 runs a
# point (540 in all), the count per point reported: lost, doubled outside the window
# between the end of data and the reply, doubled inside it with the log's line.
# Usage: bench/outbox_kill.sh [BUILD_DIR]   (default: build)
cd "$(dirname "$0")/.." || exit 1
/usr/bin/python3 tests/app/outbox_kill.py "${1:-build}" --runs "${RUNS:-36}" --table
exit 0
