# Tests of the vorn program: a gtest binary that runs the program as a user
# would, a host session on an image it made, the SVG check, and the example
# replay script.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(vorn_program_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/vorn_program_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/replay_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/libdsk_test.cpp)
target_include_directories(vorn_program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vorn_program_tests PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_options(vorn_program_tests PRIVATE ${VORN_WARNING_FLAGS})
target_compile_definitions(vorn_program_tests PRIVATE
  VORN_PROGRAM="$<TARGET_FILE:vorn_program>"
  VORN_EXAMPLES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples")
add_dependencies(vorn_program_tests vorn_program)
gtest_discover_tests(vorn_program_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# A host session on a blank image of the program: it drives the library itself.
add_executable(vorn_format_session_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/format_session_test.cpp)
target_include_directories(vorn_format_session_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vorn_format_session_tests PRIVATE vorn GTest::gtest GTest::gtest_main)
target_compile_options(vorn_format_session_tests PRIVATE ${VORN_WARNING_FLAGS})
target_compile_definitions(vorn_format_session_tests PRIVATE VORN_PROGRAM="$<TARGET_FILE:vorn_program>")
add_dependencies(vorn_format_session_tests vorn_program)
gtest_discover_tests(vorn_format_session_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

find_program(VORN_DSKFORM dskform)
if(NOT VORN_DSKFORM)
  message(WARNING "libdsk-utils not found: the libdsk round trips of the vorn program will be skipped")
endif()

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME vorn_program.map_svg
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_svg.py $<TARGET_FILE:vorn_program>)
else()
  message(WARNING "python3 not found: the SVG check of vorn map is not run")
endif()

file(GLOB VORN_EXAMPLE_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/examples/*.vrs)
foreach(script ${VORN_EXAMPLE_SCRIPTS})
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME vorn_program.example.${name} COMMAND vorn_program replay ${script})
endforeach()
add_test(NAME vorn_program.sample_info COMMAND vorn_program)
add_test(NAME vorn_program.version COMMAND vorn_program --version)
set_tests_properties(vorn_program.version PROPERTIES PASS_REGULAR_EXPRESSION "^vorn ${PROJECT_VERSION}\n$")
