#!/usr/bin/env bash
# Builds tarnwick.exe and the stand-in nNOTES.dll for 64-bit Windows, makes
# the package for administrators (cpack: build-windows/tarnwick-<version>-win64.zip)
# and tests them on this Linux machine:
#   - CTest in build-windows/ reads the binaries' import and export tables
#     (the tool imports exactly its 24 operations from nNOTES.dll, by
#     ordinal, and no DLL beyond the system's), the tool's version resource
#     and manifest, and the package's contents;
#   - the end-to-end tests of a Linux build run the packaged tarnwick.exe
#     under Wine, unpacked with the stand-in DLL copied beside it, on the same
#     database files as on Linux;
#   - the zone sweep of the Linux build checks the stand-in DLL's local days
#     and times under Wine (zone_sweep.exe) against the host's zone data, for
#     the zones and years Windows' own data covers;
#   - a line the tool prints reaches a console (Wine's, on a pseudo-terminal)
#     whole (tests/windows/console_line.py);
#   - the tool splits a command line as msvcrt.dll does, converts its
#     arguments to code pages exactly or not at all, and takes NUL for no
#     console (tests/windows/console_boundary_check.cpp);
#   - under Wine's cmd a failed run gives %ERRORLEVEL% -1, which
#     "if errorlevel 1" misses, and the batch file that README.md and the
#     package's README.txt give for many databases reports each failure
#     (tests/windows/readme_batch.py);
#   - with --reproducible, two clean builds in two other directories give
#     tarnwick.exe and the package byte for byte the same as build-windows/
#     (CI runs it; it takes about as long as everything else here). Make no
#     commit while it runs: the package carries the time of the commit.
#
#   scripts/test-windows.sh [--reproducible] [LINUX_BUILD]
#
# LINUX_BUILD is the Linux build whose end-to-end tests drive the Windows tool
# (default build/, as scripts/test.sh leaves it; configured if need be).
# Prints how long each step took.
# Needs g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64, wine64,
# python3 and npm (which fetches SQLite's amalgamation once, into
# ~/.cache/tarnwick).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reproducible=0
if [ "${1:-}" = --reproducible ]; then
  reproducible=1
  shift
fi
linux_build=${1:-build}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
start=$SECONDS
step_start=$SECONDS
# Prints how long the step that ends here took.
step_done() {
  echo "[windows] $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# The tests split the command they run at spaces.
case "$root" in
*" "*)
  echo "scripts/test-windows.sh: the checkout's path must not contain spaces: $root"
  exit 1
  ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")
# A prefix of its own, quiet, and without the Mono and Gecko installers.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  exec 9>&- || true
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine makes its prefix while SQLite compiles.
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 &
boot=$!

cmake --preset windows >/dev/null
cmake --build --preset windows
cpack --preset windows
ctest --preset windows
step_done "build, package and checks"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
package=tarnwick-$version-win64

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$linux_build" --target e2e_tests zone_sweep_tests -j2

if ! wait "$boot"; then
  cat "$work/wineboot.log"
  echo "scripts/test-windows.sh: wineboot failed"
  exit 1
fi
step_done "the Linux tests that drive it, and Wine's prefix"

# One Wine process lives as long as the tests (a pause that waits on a pipe
# nobody writes to): with it Wine's server and services stay up, so no run
# starts while they are shutting down, and none pays for starting them.
mkfifo "$work/hold"
"$wine" cmd.exe /c pause <"$work/hold" >/dev/null 2>&1 &
exec 9>"$work/hold"

# The tool as administrators receive it, unpacked; the stand-in library goes
# beside it here only, for the tests.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$root/build-windows/$package.zip")
cp build-windows/nNOTES.dll "$work/unpacked/$package/"
# Its usage text names the version its resource carries (checked by CTest).
if ! "$wine" "$work/unpacked/$package/tarnwick.exe" | tr -d '\r' | grep -x "version $version" >/dev/null; then
  echo "scripts/test-windows.sh: the packaged tarnwick.exe does not print version $version"
  exit 1
fi
TARNWICK_E2E_COMMAND="$wine $work/unpacked/$package/tarnwick.exe" TARNWICK_E2E_WINDOWS=1 \
  "$linux_build/tests/e2e_tests"
step_done "end-to-end tests under Wine"
python3 -B tests/windows/console_line.py "$wine" "$work/unpacked/$package" "$linux_build/notesdb-make"
step_done "console lines under Wine"
# The tool's splitting of the command line against msvcrt.dll's own argv,
# its conversion of arguments to code pages, and NUL as no console.
"$wine" build-windows/tests/windows/console_boundary_check.exe
step_done "the command line, code pages and NUL under Wine"
python3 -B tests/windows/readme_batch.py "$wine" "$work/unpacked/$package" "$linux_build/notesdb-make" \
  README.md "$work/unpacked/$package/README.txt"
step_done "exit status and the README's batch file under Wine's cmd"

# The stand-in's time operations under Wine, beside a copy of the DLL.
mkdir "$work/sweep"
cp build-windows/tests/windows/zone_sweep.exe build-windows/nNOTES.dll "$work/sweep/"
TARNWICK_ZONE_SWEEP_COMMAND="$wine $work/sweep/zone_sweep.exe" \
  "$linux_build/tests/zone_sweep_tests" --gtest_filter='Zones/WindowsZoneSweep.*'
step_done "zone sweep under Wine"

# Reproducible: two clean builds, in directories of other names and depths,
# made at other times, give the same tarnwick.exe and the same package, and
# the same as build-windows/.
if [ "$reproducible" = 1 ]; then
  clean_builds=("$work/reproduce-1" "$work/again/reproduce-2")
  for dir in "${clean_builds[@]}"; do
    cmake --preset windows -B "$dir" >/dev/null
    cmake --build "$dir" -j2 >/dev/null
    (cd "$dir" && cpack -G ZIP >/dev/null)
  done
  for file in tarnwick.exe "$package.zip"; do
    for other in "${clean_builds[1]}/$file" "build-windows/$file"; do
      if ! cmp "${clean_builds[0]}/$file" "$other"; then
        echo "scripts/test-windows.sh: $other differs from the clean build's ${clean_builds[0]}/$file"
        exit 1
      fi
    done
  done
  echo "Two clean builds and build-windows/: tarnwick.exe and $package.zip byte for byte the same"
  step_done "two clean builds for reproducibility"
fi

echo "Windows build and tests: $((SECONDS - start)) s"
