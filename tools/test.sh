#!/usr/bin/env bash
# Installs what the tests need and runs every test. The passes and what each
# runs (pytest markers are declared in pyproject.toml):
#
#   plain     C++ unit tests with the kept fuzz inputs; the whole Python
#             suite against a fresh install of the package (the only pass
#             that runs the `resource_limits` tests, memory and stack limits,
#             and the `other_pythons` test, which builds the module for a
#             Python 3.12+ and imports it in isolated sub-interpreters);
#             the type check; the C++ formatting check.
#   fuzz      each fuzz target for a bounded time under ASan+UBSan (clang).
#   asan      AddressSanitizer + UndefinedBehaviorSanitizer build: the C++
#             unit tests, and the Python suite but for `resource_limits` and
#             `other_pythons` (the sanitizer reserves address space of its
#             own and needs deep stacks).
#   tsan      ThreadSanitizer build: the thread-pool unit tests and the
#             Python tests marked `threads` (threads, fork, shared
#             validators, exit with running batches).
#
# Each configuration has one build directory under build/, reused from run
# to run; ccache (installed here) shares compiled files between runs.
# Environment: QUICK=1 for a quick local run (the plain pass without the
# `other_pythons` test: no fuzzing, no sanitizer builds); FUZZ_SECONDS (per fuzz target, default 60; 0 skips
# fuzzing); JOBS (build jobs); PYTHON (the interpreter to test).
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
QUICK=${QUICK:-0}
ROOT=$(pwd)

# ---- step timing -----------------------------------------------------------
STEP=""
STEP_START=0
SUMMARY=""
RUN_START=$SECONDS
end_step() {
  if [ -n "$STEP" ]; then
    SUMMARY+=$(printf '%6ss  %s' "$((SECONDS - STEP_START))" "$STEP")$'\n'
    STEP=""
  fi
}
step() {
  end_step
  STEP=$1
  STEP_START=$SECONDS
  echo "== $1"
}
RUN_DIR=""
report() {
  local status=$?
  [ -z "$RUN_DIR" ] || rm -rf "$RUN_DIR"
  end_step
  echo "== Step times"
  printf '%s' "$SUMMARY"
  printf '%6ss  total (exit %s)\n' "$((SECONDS - RUN_START))" "$status"
}
trap report EXIT

# ---- tools -----------------------------------------------------------------
step "Tools: doctest, ccache, Graphviz and clang-format from Debian"
APT_PACKAGES=()
[ -f /usr/include/doctest/doctest.h ] || APT_PACKAGES+=(doctest-dev)
command -v ccache >/dev/null || APT_PACKAGES+=(ccache)
# Graphviz renders the schema diagram test's DOT output.
command -v dot >/dev/null || APT_PACKAGES+=(graphviz)
# clang-format 14 checks the C++ formatting (tools/format.sh).
command -v clang-format-14 >/dev/null || APT_PACKAGES+=(clang-format-14)
if [ ${#APT_PACKAGES[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${APT_PACKAGES[@]}" >/dev/null
fi
# Every CMake configuration below (the package build and the test that
# builds for another interpreter included) compiles through ccache; with
# paths taken relative to the checkout, configurations with the same flags
# share their objects.
export CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1

PY_EXE=$("$PYTHON" -c 'import sys; print(sys.executable)')

# Builds the C++ unit tests (and, given a Python, the extension) in one
# reused directory: build_config DIR [cmake options...]
build_config() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DGRAPHWARDEN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# ---- plain -----------------------------------------------------------------
step "plain: C++ unit tests"
build_config build/cpp -DCMAKE_BUILD_TYPE=Release -DGRAPHWARDEN_BUILD_TESTS=ON \
  -DGRAPHWARDEN_BUILD_MODULE=OFF
ctest --test-dir build/cpp --output-on-failure --no-tests=error

if [ "$QUICK" != 1 ] && [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  step "fuzz: each target for ${FUZZ_SECONDS:-60}s under ASan+UBSan"
  bash fuzz/run.sh
fi

step "plain: Python tests against a fresh install"
"$PYTHON" -m pip install -q ".[test]" \
  --config-settings=cmake.define.GRAPHWARDEN_WERROR=ON
# pytest exits with status 5 when it collected no test, which fails the run.
if [ "$QUICK" = 1 ]; then
  "$PYTHON" -m pytest -q -m "not other_pythons"
else
  "$PYTHON" -m pytest -q
fi

step "plain: type check of the example programs against the installed package"
"$PYTHON" -m mypy --strict --cache-dir build/mypy-cache examples/typed_usage.py examples/repair_loop.py

# A formatting failure fails the run once every pass has run.
step "plain: C++ formatting (tools/format.sh --check)"
FORMAT_STATUS=0
bash tools/format.sh --check || FORMAT_STATUS=1
finish() {
  if [ "$FORMAT_STATUS" != 0 ]; then
    echo "== the C++ sources are not formatted (see the formatting step)"
    exit 1
  fi
  exit 0
}

[ "$QUICK" = 1 ] && finish

# Runs the Python tests selected by marker expression $2 against the
# extension built in $1, from an empty directory so that nothing but
# PYTHONPATH decides which _graphwarden is imported (and it must be that
# build's). The sanitizer runtime is preloaded by the caller's environment.
RUN_DIR=$(mktemp -d)  # removed by report at exit
python_tests_against() {
  local build=$1 markers=$2
  (
    cd "$RUN_DIR"
    export PYTHONPATH="$build:$ROOT/python"
    "$PY_EXE" -c "
import sys, _graphwarden
sys.exit(0 if _graphwarden.__file__.startswith('$build/') else
         'imported ' + _graphwarden.__file__ + ' instead of $build')"
    "$PY_EXE" -m pytest -q -p no:cacheprovider --rootdir "$ROOT" -c "$ROOT/pyproject.toml" \
      -m "$markers" "$ROOT/tests/python"
  )
}

# ---- asan ------------------------------------------------------------------
# Python's allocator is replaced by malloc so that ASan sees every
# allocation. Leak detection is off: the interpreter keeps memory alive
# until exit.
step "asan: build (C++ unit tests and extension)"
ASAN_BUILD="$ROOT/build/asan"
build_config "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAPHWARDEN_SANITIZE=ON \
  -DGRAPHWARDEN_BUILD_TESTS=ON -DPython_EXECUTABLE="$PY_EXE"

step "asan: C++ unit tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$ASAN_BUILD/graphwarden_tests"

step "asan: Python tests (all but resource_limits and other_pythons)"
(
  export LD_PRELOAD=$(gcc -print-file-name=libasan.so) PYTHONMALLOC=malloc
  export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
  python_tests_against "$ASAN_BUILD" "not resource_limits and not other_pythons"
)

# ---- tsan ------------------------------------------------------------------
step "tsan: build (C++ unit tests and extension)"
TSAN_BUILD="$ROOT/build/tsan"
build_config "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAPHWARDEN_TSAN=ON \
  -DGRAPHWARDEN_BUILD_TESTS=ON -DPython_EXECUTABLE="$PY_EXE"

# A race report fails the run (exit code 66). die_after_fork=0: the fork
# tests start a fresh pool in the child, which ThreadSanitizer supports.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 die_after_fork=0 report_signal_unsafe=0"
step "tsan: thread-pool unit tests"
"$TSAN_BUILD/graphwarden_tests" -tc="thread pool*,run_in_slices*"

step "tsan: Python tests marked threads"
(
  export LD_PRELOAD=$(gcc -print-file-name=libtsan.so) PYTHONMALLOC=malloc
  python_tests_against "$TSAN_BUILD" "threads"
)

finish
