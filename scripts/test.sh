#!/usr/bin/env bash
# Builds and runs every test: the C++ unit tests (optimised and under
# AddressSanitizer + UndefinedBehaviorSanitizer) and the Python tests against
# the installed package. Installs what it needs on a fresh Debian machine; an
# externally managed Python (Debian's own) gets a virtual environment in
# build/venv.
#
# PYTHON  the interpreter (python3)
# JOBS    parallel jobs for builds and tests (the processors this run may use)
# CI      "true" makes a missing shared corpus fail the run
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
CORPUS=../shared/corpus

if [ ! -d "$CORPUS" ] && [ "${CI:-}" = true ]; then
  echo "test.sh: the shared corpus ($CORPUS) is absent; CI needs it for the corpus tests" >&2
  exit 1
fi

# Debian packages: GoogleTest, the compiler, CMake, and for the interpreter
# its venv module and its headers (the extension is built against them).
packages=()
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
command -v g++ >/dev/null 2>&1 || packages+=(g++)
command -v cmake >/dev/null 2>&1 || packages+=(cmake)
if command -v "$PYTHON" >/dev/null 2>&1; then
  if ! "$PYTHON" -c 'import ensurepip, venv' >/dev/null 2>&1; then packages+=(python3-venv); fi
  if ! "$PYTHON" -c 'import os, sysconfig
raise SystemExit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))'; then
    packages+=(python3-dev)
  fi
else
  packages+=(python3 python3-venv python3-dev)
fi
if [ ${#packages[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
fi

# An interpreter that refuses pip installs (PEP 668) gets a virtual
# environment; one that is already inside a virtual environment is used as is.
if "$PYTHON" -c 'import os, sys, sysconfig
in_venv = sys.prefix != sys.base_prefix
managed = os.path.exists(os.path.join(sysconfig.get_paths()["stdlib"], "EXTERNALLY-MANAGED"))
raise SystemExit(0 if managed and not in_venv else 1)'; then
  [ -x build/venv/bin/python ] || "$PYTHON" -m venv build/venv
  PYTHON=$PWD/build/venv/bin/python
fi
"$PYTHON" -m pip install -q pytest jsonschema scikit-build-core ninja cmake
# The interpreter's scripts (ninja, cmake) come first.
PATH="$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_paths()["scripts"])'):$PATH"

# Wall and processor seconds of each step, printed at the end.
timings=()
step_wall=$SECONDS
step_cpu=0
step_done() {
  local cpu file
  # `times` in this shell: it counts the processes this shell has waited for.
  file=$(mktemp)
  times >"$file"
  cpu=$(awk 'function s(t) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
             { total += s($1) + s($2) } END { printf "%d", total }' "$file")
  rm -f "$file"
  timings+=("$1 $((SECONDS - step_wall)) s ($((cpu - step_cpu)) s processor)")
  step_wall=$SECONDS
  step_cpu=$cpu
}

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# Runs a GoogleTest binary: the suites that read the shared corpus projects
# (named *Corpus) in one process, which builds those projects once on JOBS
# threads, and beside it the other tests in batches of about eight, dealt
# out to JOBS processes as each becomes free. A batch takes every so-many-th
# test of the list, so tests that stand together (often the slow ones of one
# concern) go to different batches, and no process holds the slow tests
# together whatever their order. Prints each part's output and fails when
# any part fails. Sets gtest_skipped to the number of skipped tests.
run_gtest() {
  local binary=$1 dir corpus status=0 corpus_suites='*Corpus.*'
  dir=$(mktemp -d)
  VANTREL_TEST_JOBS=$JOBS "$binary" --gtest_brief=1 --gtest_filter="$corpus_suites" \
    >"$dir/corpus.log" 2>&1 &
  corpus=$!
  "$binary" --gtest_list_tests --gtest_filter="-$corpus_suites" |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' >"$dir/tests"
  awk -v n="$(wc -l <"$dir/tests")" 'BEGIN { b = int((n + 7) / 8) }
    { i = (NR - 1) % b; if (i in f) f[i] = f[i] ":" $0; else f[i] = $0 }
    END { for (i = 0; i < b; i++) print f[i] }' "$dir/tests" >"$dir/batches"
  if ! xargs -r -a "$dir/batches" -d '\n' -n 1 -P "$JOBS" sh -c \
    'VANTREL_TEST_JOBS=1 "$0" --gtest_brief=1 --gtest_filter="$2" >"$(mktemp "$1/batch.XXXXXX")" 2>&1' \
    "$binary" "$dir"; then
    status=1
  fi
  if ! wait "$corpus"; then status=1; fi
  cat "$dir/corpus.log"
  cat "$dir"/batch.* 2>/dev/null || true
  gtest_skipped=$(cat "$dir"/*.log "$dir"/batch.* 2>/dev/null |
    sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?[.,].*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  rm -rf "$dir"
  return $status
}

# Runs the Python tests as JOBS groups side by side, dealt out one test at a
# time (a test whose id shows an address is named by its function, which
# runs all its cases); prints each group's output, sets status to 1 when any
# group fails and skipped_py to the number of tests skipped for a corpus file
# that is absent.
run_pytest() {
  local dir pids=() ids=() group i k
  dir=$(mktemp -d)
  mapfile -t ids < <("$PYTHON" -m pytest --collect-only -q -p no:cacheprovider tests |
    grep '^tests/' | awk '{ id[NR] = $0; f = $0; sub(/\[.*\]$/, "", f); fn[NR] = f }
      / at 0x[0-9a-f]+/ { whole[f] = 1 }
      END { for (i = 1; i <= NR; i++) {
              if (!(fn[i] in whole)) print id[i]; else if (!done[fn[i]]++) print fn[i] } }')
  for ((i = 0; i < JOBS && i < ${#ids[@]}; i++)); do
    group=()
    for ((k = i; k < ${#ids[@]}; k += JOBS)); do group+=("${ids[$k]}"); done
    "$PYTHON" -m pytest -q -rs -p no:cacheprovider "${group[@]}" >"$dir/$i.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do
    if ! wait "$pid"; then status=1; fi
  done
  cat "$dir"/*.log
  skipped_py=$(cat "$dir"/*.log | sed -n 's/^SKIPPED \[\([0-9]*\)\] .*\(corpus\| absent$\)/\1/p' |
    awk '{ n += $1 } END { print n + 0 }')
  rm -rf "$dir"
}

# The includes of src/ run down the pipeline, folder by folder.
echo "== Layout"
"$PYTHON" scripts/check_layout.py src
step_done "layout"

# Optimised tests, benchmarks and the extension in one build, so the wheel
# below installs the module built here instead of compiling the core again.
cmake_options=(-DCMAKE_BUILD_TYPE=Release -DVANTREL_PYTHON=ON -DVANTREL_TESTS=ON
  -DVANTREL_BENCH=ON -DPython_EXECUTABLE="$PYTHON")

echo "== C++ unit tests (optimised)"
cmake -S . -B build/tests "${generator[@]}" "${cmake_options[@]}" >/dev/null
cmake --build build/tests -j "$JOBS"
step_done "optimised build"
run_gtest build/tests/vantrel_tests
skipped_cpp=$gtest_skipped
step_done "optimised tests"

# Without debug information and at -O1 the sanitizer build compiles in far
# less time; the sanitizers check the same.
echo "== C++ unit tests (ASan + UBSan)"
cmake -S . -B build/sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -DNDEBUG" -DVANTREL_PYTHON=OFF -DVANTREL_TESTS=ON \
  -DVANTREL_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$JOBS"
step_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_gtest build/sanitize/vantrel_tests
step_done "sanitizer tests"

echo "== Python package and tests"
defines=()
for option in "${cmake_options[@]}"; do
  case $option in -D*) defines+=(--config-settings=cmake.define."${option#-D}") ;; esac
done
"$PYTHON" -m pip install -q --no-build-isolation --config-settings=build-dir=build/tests "${defines[@]}" .
step_done "wheel"
run_pytest
step_done "pytest"
printf 'test.sh: %s\n' "${timings[@]}"

if [ ! -d "$CORPUS" ]; then
  echo "test.sh: the shared corpus ($CORPUS) is absent: $skipped_cpp C++ tests and $skipped_py Python tests skipped, and no Python cases made per corpus file"
fi
exit $status
