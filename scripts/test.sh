#!/usr/bin/env bash
# Builds and runs every test: the C++ unit tests (optimised and under
# AddressSanitizer + UndefinedBehaviorSanitizer) and the Python tests against
# the installed package. Installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}

if [ ! -f /usr/include/gtest/gtest.h ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev cmake g++ >/dev/null
fi
"$PYTHON" -m pip install -q pytest jsonschema scikit-build-core ninja cmake

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# Runs a GoogleTest binary as JOBS shards side by side (the corpus tests
# dominate, and one process uses one core); prints each shard's output and
# fails when any shard fails.
run_sharded() {
  local binary=$1 dir pids=() status=0 i
  dir=$(mktemp -d)
  for ((i = 0; i < JOBS; i++)); do
    GTEST_TOTAL_SHARDS=$JOBS GTEST_SHARD_INDEX=$i "$binary" --gtest_brief=1 >"$dir/$i.log" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < JOBS; i++)); do
    if ! wait "${pids[$i]}"; then status=1; fi
    cat "$dir/$i.log"
  done
  rm -rf "$dir"
  return $status
}

echo "== C++ unit tests (optimised)"
cmake -S . -B build/tests "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_PYTHON=OFF -DVANTREL_TESTS=ON -DVANTREL_BENCH=ON >/dev/null
cmake --build build/tests -j "$JOBS"
run_sharded build/tests/vantrel_tests

echo "== C++ unit tests (ASan + UBSan)"
cmake -S . -B build/sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_PYTHON=OFF -DVANTREL_TESTS=ON -DVANTREL_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_sharded build/sanitize/vantrel_tests

echo "== Python package and tests"
"$PYTHON" -m pip install -q --no-build-isolation .
"$PYTHON" -m pytest -q tests
