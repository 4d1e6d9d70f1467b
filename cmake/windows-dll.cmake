# The Windows DLL: the export table of src/exports/vorn.def and the runtime
# libraries linked in, so that vorn.dll imports nothing but KERNEL32 and msvcrt.
# Included by the top-level CMakeLists.txt for a Windows build of target vorn.
set_target_properties(vorn PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME vorn)
target_link_options(vorn PRIVATE -static-libgcc -static-libstdc++)

# Each line of the .def exports a name under a fixed ordinal and names the
# standard-call symbol behind it (name@bytes of arguments).
file(STRINGS ${PROJECT_SOURCE_DIR}/src/exports/vorn.def VORN_DEF_EXPORTS REGEX "^ *vorn_")
set(VORN_EXPORTED_SYMBOLS)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VORN_DEF_FILE ${PROJECT_SOURCE_DIR}/src/exports/vorn.def)
  target_sources(vorn PRIVATE ${VORN_DEF_FILE})
  set(VORN_IMPLIB_DEF "LIBRARY vorn.dll\nEXPORTS\n")
  foreach(line ${VORN_DEF_EXPORTS})
    string(REGEX MATCH "=(vorn_[A-Za-z_]+@[0-9]+) +(@[0-9]+)" matched "${line}")
    list(APPEND VORN_EXPORTED_SYMBOLS _${CMAKE_MATCH_1})
    string(APPEND VORN_IMPLIB_DEF "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endforeach()
  # The import library the linker writes knows the exports only by their
  # undecorated names, while a host compiled with the header calls
  # _vorn_Initialise@0 and so on. dlltool makes one that maps each decorated
  # name to the undecorated export (--kill-at).
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vorn-implib.def "${VORN_IMPLIB_DEF}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORN_DEF_FILE})
  if(CMAKE_DLLTOOL)
    add_custom_command(TARGET vorn POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} --kill-at --def ${CMAKE_CURRENT_BINARY_DIR}/vorn-implib.def
              --dllname vorn.dll --output-lib $<TARGET_LINKER_FILE:vorn>
      VERBATIM)
  else()
    message(WARNING "no dlltool: the import library of vorn.dll will not link hosts that call the functions by the header")
  endif()
else()
  # 64-bit Windows has one calling convention and undecorated symbols: the
  # same names and ordinals, without the standard-call aliases.
  file(READ ${PROJECT_SOURCE_DIR}/src/exports/vorn.def VORN_DEF_TEXT)
  string(REGEX REPLACE "=vorn_[A-Za-z_]+@[0-9]+" "" VORN_DEF_TEXT "${VORN_DEF_TEXT}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vorn64.def "${VORN_DEF_TEXT}")
  set(VORN_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/vorn64.def)
  target_sources(vorn PRIVATE ${VORN_DEF_FILE})
  foreach(line ${VORN_DEF_EXPORTS})
    string(REGEX MATCH "vorn_[A-Za-z_]+" matched "${line}")
    list(APPEND VORN_EXPORTED_SYMBOLS ${matched})
  endforeach()
endif()
# The link-time optimiser does not count a .def reference as a use and would
# drop the exported functions, leaving the table pointing at nothing: mark
# each one as needed from outside.
foreach(symbol ${VORN_EXPORTED_SYMBOLS})
  target_link_options(vorn PRIVATE "-Wl,--undefined=${symbol}")
endforeach()
set_property(TARGET vorn APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/exports/vorn.def)
