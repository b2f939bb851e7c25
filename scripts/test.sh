#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh                 the Release build in build/ and its tests, and
#                                   the Windows build and its package in
#                                   build-windows/, tested under Wine
#                                   (scripts/test-windows.sh);
#                                   TARNWICK_SKIP_WINDOWS=1 leaves the Windows part out
#   scripts/test.sh --reproducible  the same, and two clean Windows builds more must
#                                   give the same exe and package byte for byte (CI
#                                   runs this; make no commit while it runs)
#   scripts/test.sh --sanitize      address and undefined-behaviour sanitizers, in
#                                   build-asan/ (Linux only)
#
# Two cores go further when the work that waits runs beside the work that
# computes: the Windows build (mostly one long compile of SQLite) runs beside
# the Linux build, and the tests under Wine beside the Linux tests, most of
# which wait on processes, pipes and timers (so CTest runs 8 at once). The
# output of the Windows part follows the Linux tests'. Prints how long each
# part took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

build=build
flags=(-DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=ON)
windows_flags=()
case "${1:-}" in
--sanitize)
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=ON -DTARNWICK_SANITIZE=ON)
  ;;
--reproducible) windows_flags=(--reproducible) ;;
"") ;;
*)
  echo "usage: scripts/test.sh [--reproducible | --sanitize]"
  exit 2
  ;;
esac
# Tests that mostly wait run side by side.
test_jobs=8

if [ "$build" = build-asan ]; then
  TARNWICK_SKIP_WINDOWS=1 scripts/deps.sh
else
  scripts/deps.sh
fi

windows=0
if [ "$build" = build ] && [ "${TARNWICK_SKIP_WINDOWS:-0}" != 1 ]; then
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ] &&
    command -v npm >/dev/null && command -v python3 >/dev/null; then
    windows=1
  else
    echo "Windows build not tested: it needs mingw-w64, wine64, npm and python3 (scripts/test-windows.sh)"
  fi
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-test.XXXXXX")
# Each part that runs beside another gets a process group of its own (job
# control on while it starts), so that when this script stops early (a
# failure, Ctrl+C) the part is stopped whole; scripts/test-windows.sh then
# ends its Wine processes itself.
windows_job=""
cleanup() {
  if [ -n "$windows_job" ]; then
    kill -- "-$windows_job" 2>/dev/null || true
    wait "$windows_job" 2>/dev/null || true
  fi
  rm -rf "$logs"
}
trap cleanup EXIT

# The Windows build beside the Linux build.
if [ "$windows" = 1 ]; then
  set -m
  (cmake --preset windows >/dev/null && cmake --build --preset windows) >"$logs/windows-build.log" 2>&1 &
  windows_job=$!
  set +m
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j2
linux_build_time=$((SECONDS - start))
if [ "$windows" = 1 ]; then
  if ! wait "$windows_job"; then
    windows_job=""
    cat "$logs/windows-build.log"
    echo "scripts/test.sh: the Windows build failed"
    exit 1
  fi
  windows_job=""
fi
builds_time=$((SECONDS - start))

# The Windows tests beside the Linux tests.
tests_start=$SECONDS
if [ "$windows" = 1 ]; then
  set -m
  scripts/test-windows.sh "${windows_flags[@]}" "$build" >"$logs/windows-tests.log" 2>&1 &
  windows_job=$!
  set +m
fi
linux_result=0
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" || linux_result=$?
linux_tests_time=$((SECONDS - tests_start))
windows_result=0
if [ "$windows" = 1 ]; then
  wait "$windows_job" || windows_result=$?
  windows_job=""
  echo
  echo "---- Windows build, package and tests under Wine (scripts/test-windows.sh) ----"
  cat "$logs/windows-tests.log"
fi
tests_time=$((SECONDS - tests_start))

echo
echo "Linux build: ${linux_build_time} s"
if [ "$windows" = 1 ]; then
  echo "Windows build (beside it): done ${builds_time} s after the start"
  echo "Linux tests: ${linux_tests_time} s; the Windows tests beside them: ${tests_time} s in all"
else
  echo "Linux tests: ${linux_tests_time} s"
fi
echo "In all: $((SECONDS - start)) s"
if [ "$linux_result" != 0 ] || [ "$windows_result" != 0 ]; then
  [ "$linux_result" != 0 ] && echo "scripts/test.sh: the Linux tests failed"
  [ "$windows_result" != 0 ] && echo "scripts/test.sh: the Windows part failed"
  exit 1
fi
