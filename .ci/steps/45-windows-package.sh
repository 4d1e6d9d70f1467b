#!/usr/bin/env bash
# What a Windows host author gets: the 32-bit build of 40-windows.sh installed
# into a tree and packed into the zip; the examples (host.c and
# two_controllers.c) cross-built against the tree through find_package(vorn 1)
# and through pkg-config, each linked with the import library, and run under
# Wine beside vorn.dll.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages pkg-config

tree=$PWD/build-win32/installed
rm -rf "$tree" build-win32/example
cmake --install build-win32 --prefix "$tree" >/dev/null
for f in bin/vorn.dll include/vorn/vorn.h lib/vorn.def lib/libvorn.dll.a lib/cmake/vorn/vornConfig.cmake \
         lib/cmake/vorn/vornConfigVersion.cmake lib/pkgconfig/vorn.pc; do
  [ -f "$tree/$f" ] || { echo "the Windows install lacks $f"; exit 1; }
done

echo "---- find_package(vorn 1 REQUIRED)"
cmake -S examples -B build-win32/example -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
  -Dvorn_DIR="$tree/lib/cmake/vorn" >/dev/null
cmake --build build-win32/example >/dev/null
bash tests/windows/run-under-wine.sh build-win32/example/vorn_example_host.exe "$tree/bin/vorn.dll"
bash tests/windows/run-under-wine.sh build-win32/example/vorn_two_controllers.exe "$tree/bin/vorn.dll"
flags=$(PKG_CONFIG_LIBDIR="$tree/lib/pkgconfig" pkg-config --cflags --libs vorn)
echo "---- i686-w64-mingw32-gcc host.c $flags"
i686-w64-mingw32-gcc -Wall -Wextra -Wpedantic -Werror examples/host.c $flags -o build-win32/example/pc_host.exe
bash tests/windows/run-under-wine.sh build-win32/example/pc_host.exe "$tree/bin/vorn.dll"
i686-w64-mingw32-gcc -Wall -Wextra -Wpedantic -Werror examples/two_controllers.c $flags -o build-win32/example/pc_two.exe
bash tests/windows/run-under-wine.sh build-win32/example/pc_two.exe "$tree/bin/vorn.dll"

rm -f build-win32/vorn-*.zip
(cd build-win32 && cpack -G ZIP >/dev/null)
zip=$(ls build-win32/vorn-*-windows-x86.zip)
echo "---- $zip"
listing=$(cmake -E tar tf "$zip" | grep -v '/$')
echo "$listing"
for f in bin/vorn.dll include/vorn/vorn.h lib/vorn.def lib/libvorn.dll.a; do
  grep -q "/$f$" <<<"$listing" || { echo "$zip lacks $f"; exit 1; }
done
