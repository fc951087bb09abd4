#!/usr/bin/env bash
# Installs what the tests need and runs every test: the C++ unit tests and
# the Python suite against a fresh install of the package.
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
ctest --test-dir build/cpp --output-on-failure

echo "== Python tests"
"$PYTHON" -m pip install -q ".[test]" \
  --config-settings=cmake.define.GRAPHWARDEN_WERROR=ON
"$PYTHON" -m pytest -q
