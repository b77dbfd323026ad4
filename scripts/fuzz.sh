#!/bin/sh
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer, AddressSanitizer and
# UBSan (into build-fuzz/, or FUZZ_BUILD_DIR) and runs each one from its committed
# corpus tests/fuzz/corpus/NAME for a bounded time.
#   scripts/fuzz.sh [SECONDS [NAME...]]    30 seconds and every target by default
# A crash or a failed check ends the script with a non-zero status; the input that
# caused it is kept as FUZZ_BUILD_DIR/findings/NAME-crash-*, and replaying it is
#   FUZZ_BUILD_DIR/tests/fuzz/fuzz_NAME FILE
set -eu
cd "$(dirname "$0")/.."

DURATION="${1:-30}"
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
  NAMES="$*"
else
  NAMES=$(for f in tests/fuzz/*.cpp; do basename "$f" .cpp; done)
fi
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"

command -v clang++ >/dev/null || { echo "clang++ is missing: run scripts/setup.sh first" >&2; exit 1; }
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DWENDLOW_FUZZ=ON >/dev/null
targets=""
for n in $NAMES; do targets="$targets fuzz_$n"; done
cmake --build "$BUILD_DIR" -j4 --target $targets

mkdir -p "$BUILD_DIR/findings"
for n in $NAMES; do
  # New inputs go into a working corpus in the build dir; the committed one is only read.
  mkdir -p "$BUILD_DIR/corpus/$n"
  log="$BUILD_DIR/fuzz_$n.log"
  # Every piece size is tried on each body: long enough for a line over 998 characters.
  case "$n" in
    body_to_wire) limit="-max_len=1200" ;;
    *) limit="" ;;
  esac
  echo "fuzz_$n: $DURATION s"
  if ! "$BUILD_DIR/tests/fuzz/fuzz_$n" $limit -max_total_time="$DURATION" -print_final_stats=1 \
      -artifact_prefix="$BUILD_DIR/findings/$n-" "$BUILD_DIR/corpus/$n" "tests/fuzz/corpus/$n" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz_$n failed; the input is in $BUILD_DIR/findings/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$log" | sed 's/^/  /'
done
