#!/usr/bin/env bash
# The Windows DLL: cross-builds vorn.dll (32-bit, standard-call exports) with
# mingw-w64, checks its export table and where its per-byte exports lie, and
# runs the Windows test host under a headless Wine; then cross-builds the
# 64-bit DLL and checks its table too.
# Installs what it needs from Debian (as root, or through sudo), skipping
# what is there. Also the one command to do all that by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

# wine32 is an i386 package; the install reads the package lists again after this.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
need_packages g++-mingw-w64-i686-win32 wine wine32:i386 g++-mingw-w64-x86-64-win32

configure() {  # configure BUILD-DIR TOOLCHAIN
  cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORN_WARNINGS_AS_ERRORS=ON
}

configure build-win32 mingw-w64-i686.cmake
cmake --build build-win32 -j4
# The per-byte port exports of the DLL each begin a 64-byte line and fit in it.
bash tests/check-port-placement.sh i686-w64-mingw32-nm i686-w64-mingw32-objdump build-win32/vorn.dll
rm -rf build-win32/windows-results
ctest --test-dir build-win32/tests/windows --output-on-failure

# The save state the 32-bit DLL took under Wine, loaded by the 64-bit Linux
# library: the same answers and the same image file.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DVORN_WARNINGS_AS_ERRORS=ON
cmake --build build -j4 --target vorn_tests
VORN_WINDOWS_STATE_DIR="$PWD/build-win32/windows-results" build/tests/vorn_tests \
  --gtest_filter='CrossBuildState.AStateOfTheWindowsDll*' --gtest_brief=1

configure build-win64 mingw-w64-x86_64.cmake
cmake --build build-win64 -j4
bash tests/windows/check-exports.sh x86_64-w64-mingw32-objdump build-win64/vorn.dll
