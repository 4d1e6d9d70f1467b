# What `cmake --install` puts where a host finds it, in three components (the
# Debian packages of cmake/packaging.cmake):
#   runtime      the shared library (libvorn.so.1, vorn.dll)
#   development  the header, the link-time library (libvorn.so, the import
#                library and vorn.def on Windows), the CMake package
#                (find_package(vorn 1), target vorn::vorn) and vorn.pc
#   tools        the vorn program (tools/CMakeLists.txt)
# The version is the project's, set once in project().
include(CMakePackageConfigHelpers)
set(VORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

install(TARGETS vorn
  EXPORT vornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn COMPONENT development)
install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${VORN_CMAKE_DIR} FILE vornConfig.cmake
  COMPONENT development)
# A host asking for vorn 1 accepts every 1.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornConfigVersion.cmake DESTINATION ${VORN_CMAKE_DIR} COMPONENT development)

# vorn.pc names the prefix the tree is installed under (`cmake --install
# --prefix`, /usr in the Debian packages), so it is written at install time.
# In the Windows zip, which lands wherever it is unpacked, it finds the tree
# from its own place (${pcfiledir}).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "vorn.pc needs the library and include folders relative to the prefix")
endif()
if(WIN32)
  file(RELATIVE_PATH VORN_PC_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  string(REGEX REPLACE "/$" "" VORN_PC_PREFIX "\${pcfiledir}/${VORN_PC_PREFIX}")
else()
  set(VORN_PC_PREFIX "@VORN_INSTALL_PREFIX@")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc.in @ONLY)
install(CODE "
  set(VORN_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/vorn.pc.in\" \"${PROJECT_BINARY_DIR}/vorn.pc\" @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Windows hosts also get the module-definition file the DLL was linked with:
# its names and ordinals, for tools that make an import library of their own.
if(WIN32)
  install(FILES ${VORN_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME vorn.def COMPONENT development)
endif()
