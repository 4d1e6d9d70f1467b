# `cpack` in a build folder: on Linux three Debian packages in the usual
# split, on Windows one zip for hosts (vorn.dll, header, vorn.def, import
# library, CMake package). Names and dependencies follow the project's version
# and the library's SONAME (libvorn.so.1: libvorn1).
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "The vorn developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The vorn developers <vorn@example.org>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET vorn_program)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # dpkg-shlibdeps finds libvorn.so.1 for the program in the build folder;
  # the program's dependency on libvorn1 comes from its component's DEPENDS.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  # The package dependencies among the three follow the components' DEPENDS.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  # Each package's description starts with its own summary line. CPack would
  # put any summary other than its default in front of all three.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
  string(JOIN "\n" vorn_about
    "vorn emulates a NEC uPD765 floppy disk controller with two drives for"
    "programs that emulate a whole computer: the host forwards its emulated"
    "processor's port accesses, its motor line and disk insert/eject to the"
    "library, which answers byte by byte as the controller would. DSK disk"
    "images, standard and extended, with what copy-protected software can"
    "observe of a real disk.")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvorn${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "NEC uPD765 floppy disk controller emulation - shared library\n${vorn_about}\n\nThis package holds the shared library.")
  # A shlibs file (only libvorn1 holds a shared library), so that what links
  # against libvorn.so.1 gets a dependency on libvorn1 of at least this version.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvorn-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "NEC uPD765 floppy disk controller emulation - development files\n${vorn_about}\n\nThis package holds the header vorn/vorn.h, the CMake package\n(find_package(vorn 1), target vorn::vorn) and the pkg-config file vorn.pc.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vorn-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION otherosfs)
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION "NEC uPD765 floppy disk controller emulation - the vorn program\n${vorn_about}\n\nThis package holds the vorn program: what a guest program sees of a DSK\nimage through the controller (sector survey, JSON, SVG map), sector reads\nand writes, and replays of port traffic.")
endif()

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Shared library")
cpack_add_component(development DISPLAY_NAME "Development files" DEPENDS runtime)
if(TARGET vorn_program)
  cpack_add_component(tools DISPLAY_NAME "The vorn program" DEPENDS runtime)
endif()
