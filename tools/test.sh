#!/usr/bin/env bash
# Installs what the tests need and runs every test: the C++ unit tests with
# the kept fuzz inputs, a bounded fuzzing run, the Python suite against a
# fresh install of the package, the type check, and the Python suite again
# against a sanitizer build of the extension.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# doctest (header-only) for the C++ unit tests, from Debian.
if [ ! -f /usr/include/doctest/doctest.h ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq doctest-dev >/dev/null
  else
    sudo apt-get update -qq && sudo apt-get install -y -qq doctest-dev >/dev/null
  fi
fi

echo "== C++ unit tests"
cmake -S . -B build/cpp -DCMAKE_BUILD_TYPE=Release -DGRAPHWARDEN_BUILD_TESTS=ON \
  -DGRAPHWARDEN_BUILD_MODULE=OFF -DGRAPHWARDEN_WERROR=ON >/dev/null
cmake --build build/cpp -j "$JOBS"
ctest --test-dir build/cpp --output-on-failure --no-tests=error

echo "== Fuzzing: each target for a bounded time under ASan+UBSan"
# FUZZ_SECONDS=0 skips this step (for quick local runs).
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  bash fuzz/run.sh
fi

echo "== Python tests"
"$PYTHON" -m pip install -q ".[test]" \
  --config-settings=cmake.define.GRAPHWARDEN_WERROR=ON
# pytest exits with status 5 when it collected no test, which fails the run.
"$PYTHON" -m pytest -q

echo "== Type check: the example program that uses the whole API, against the installed package"
"$PYTHON" -m mypy --strict --cache-dir build/mypy-cache examples/typed_usage.py examples/repair_loop.py

echo "== Python tests against an AddressSanitizer + UndefinedBehaviorSanitizer build"
# The extension is built with both sanitizers into its own directory and the
# whole suite runs against it, the sanitizer runtime preloaded into the
# interpreter and Python's allocator replaced by malloc so that ASan sees
# every allocation. Leak detection is off: the interpreter itself keeps
# memory alive until exit.
ROOT=$(pwd)
ASAN_BUILD="$ROOT/build/asan"
PY_EXE=$("$PYTHON" -c 'import sys; print(sys.executable)')
cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAPHWARDEN_SANITIZE=ON \
  -DGRAPHWARDEN_WERROR=ON -DPython_EXECUTABLE="$PY_EXE" >/dev/null
cmake --build "$ASAN_BUILD" -j "$JOBS" --target _graphwarden
ASAN_RUNTIME=$(gcc -print-file-name=libasan.so)
RUN_DIR=$(mktemp -d)
trap 'rm -rf "$RUN_DIR"' EXIT
(
  # Run from an empty directory so that nothing but PYTHONPATH decides
  # which _graphwarden is imported, and make sure it is the sanitized one.
  cd "$RUN_DIR"
  export PYTHONPATH="$ASAN_BUILD:$ROOT/python"
  export LD_PRELOAD="$ASAN_RUNTIME" PYTHONMALLOC=malloc
  export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
  "$PY_EXE" -c "
import sys, _graphwarden
sys.exit(0 if _graphwarden.__file__.startswith('$ASAN_BUILD/') else
         'imported ' + _graphwarden.__file__ + ' instead of the sanitized build')"
  "$PY_EXE" -m pytest -q -p no:cacheprovider --rootdir "$ROOT" -c "$ROOT/pyproject.toml" \
    "$ROOT/tests/python"
)
