#!/usr/bin/env bash
# What a host author installs: the Quick start's build installed into a tree,
# and packed into the three Debian packages. The examples (host.c and
# two_controllers.c) are built against each, through find_package(vorn 1)
# and through pkg-config, and run. The
# packages are installed on this machine for that and removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages pkg-config dpkg-dev file

example() {  # example NAME [CMAKE-ARGS...]: both builds of the hosts, each run
  local out=build/example-$1; shift
  rm -rf "$out"
  echo "---- $out: find_package(vorn 1 REQUIRED)"
  cmake -S examples -B "$out" "$@" >/dev/null
  cmake --build "$out" >/dev/null
  "$out/vorn_example_host"
  (cd "$out" && ./vorn_two_controllers)
  echo "---- $out: cc host.c \$(pkg-config --cflags --libs vorn) = $(pkg-config --cflags --libs vorn)"
  cc -Wall -Wextra -Wpedantic -Werror examples/host.c $(pkg-config --cflags --libs vorn) -o "$out/pc_host"
  "$out/pc_host"
  cc -Wall -Wextra -Wpedantic -Werror examples/two_controllers.c $(pkg-config --cflags --libs vorn) -o "$out/pc_two"
  (cd "$out" && ./pc_two)
}

# One version throughout: project(), the program, vorn.pc, the packages and
# the changelog's latest entry.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
grep -m1 '^## ' CHANGELOG.md | grep -qx "## $version" ||
  { echo "CHANGELOG.md's latest entry is not $version: $(grep -m1 '^## ' CHANGELOG.md)"; exit 1; }

tree=$PWD/build/installed
rm -rf "$tree"
cmake --install build --prefix "$tree" >/dev/null
# The program runs from the tree as it is: its run path ($ORIGIN/../lib)
# finds the tree's library, with no LD_LIBRARY_PATH.
[ "$(env -u LD_LIBRARY_PATH "$tree/bin/vorn" --version)" = "vorn $version" ]
env -u LD_LIBRARY_PATH ldd "$tree/bin/vorn" | grep -q "libvorn.so.1 => $tree/" ||
  { echo "the installed vorn does not find the tree's library:"; ldd "$tree/bin/vorn"; exit 1; }
[ "$(PKG_CONFIG_PATH=$tree/lib/pkgconfig pkg-config --modversion vorn)" = "$version" ]
PKG_CONFIG_PATH=$tree/lib/pkgconfig LD_LIBRARY_PATH=$tree/lib example tree -DCMAKE_PREFIX_PATH="$tree"
# The CMake package takes every 1.x and no other major version.
mkdir -p build/version-check
cat > build/version-check/CMakeLists.txt <<'END'
cmake_minimum_required(VERSION 3.25)
project(version_check NONE)
find_package(vorn 1.0 REQUIRED)
find_package(vorn 2 QUIET)
if(vorn_FOUND)
  message(FATAL_ERROR "find_package(vorn 2) took vorn ${vorn_VERSION}")
endif()
END
cmake -S build/version-check -B build/version-check/build -DCMAKE_PREFIX_PATH="$tree" >/dev/null

rm -f build/*.deb
(cd build && cpack -G DEB >/dev/null 2>&1) || (cd build && cpack -G DEB)
debs=(build/libvorn1_*.deb build/libvorn-dev_*.deb build/vorn-tools_*.deb)
for deb in "${debs[@]}"; do
  echo "$deb: $(dpkg-deb -f "$deb" Package Version Depends | tr '\n' ' ')"
done
echo "shlibs: $(dpkg-deb -I build/libvorn1_*.deb shlibs)"
installed() {  # the three packages as far as they are on this machine
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' libvorn1 libvorn-dev vorn-tools 2>/dev/null |
    awk '$1 != "un" {print $2}'
}
remove() { [ -z "$(installed)" ] || $SUDO apt-get remove -y -q --purge $(installed) >/dev/null; }
trap remove EXIT
echo "---- apt-get install ${debs[*]}"
$SUDO apt-get install -y -q --no-install-recommends "${debs[@]/#/./}" >/dev/null
[ "$(vorn --version)" = "vorn $version" ] && [ "$(pkg-config --modversion vorn)" = "$version" ]
example system
remove
trap - EXIT
[ -z "$(installed)" ] || { echo "still installed: $(installed)"; exit 1; }
