#!/usr/bin/env bash
# Installs, with apt-get, the packages that this machine lacks. Does nothing
# when all are present.
#   scripts/deps.sh        what the build and every test need: the Linux
#                          build and its tests, and the Windows build, its
#                          package and their tests under Wine (left out when
#                          TARNWICK_SKIP_WINDOWS=1), and TARNWICK_EXTRA_PACKAGES
#                          (separated by spaces)
#   scripts/deps.sh demo   what the tool, the stand-in and notesdb-make need
set -euo pipefail

if [ "${1:-}" = demo ]; then
  packages=(cmake make g++ libsqlite3-dev)
else
  packages=(cmake make g++ libsqlite3-dev libgtest-dev libbenchmark-dev sqlite3 clang-format)
  if [ "${TARNWICK_SKIP_WINDOWS:-0}" != 1 ]; then
    # The cross-compiler, Wine for the tests, python3 to read the exe's
    # resources and the package back, and npm, which fetches SQLite's
    # amalgamation for the Windows stand-in (it may come from elsewhere than
    # apt).
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 python3)
    command -v npm >/dev/null || packages+=(npm)
  fi
  packages+=(${TARNWICK_EXTRA_PACKAGES:-})
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
