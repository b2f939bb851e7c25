#!/usr/bin/env bash
# Builds tarnwick, the stand-in library and notesdb-make (nothing else), and
# runs the demo: a sample database made as of a fixed time, and the session
# that README.md shows (cmake/demo_session.cmake), in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo

flags=(-DCMAKE_BUILD_TYPE=Release)
# A first configure leaves the tests out, so that the demo needs no test
# packages; scripts/test.sh turns them on, and the demo then keeps them.
[ -f build/CMakeCache.txt ] || flags+=(-DTARNWICK_TESTS=OFF)
cmake -S . -B build "${flags[@]}" >/dev/null
cmake --build build -j2 --target sample
