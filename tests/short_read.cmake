# The short-read check: a program of its own, since it replaces pread for
# everything in its process. AddressSanitizer intercepts pread itself, so the
# check is left out of sanitized builds.
if(NOT VORN_SANITIZE)
  add_executable(vorn_short_read_tests ${CMAKE_CURRENT_SOURCE_DIR}/short_read.cpp)
  target_include_directories(vorn_short_read_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(vorn_short_read_tests PRIVATE vorn GTest::gtest GTest::gtest_main)
  target_compile_options(vorn_short_read_tests PRIVATE ${VORN_WARNING_FLAGS})
  gtest_discover_tests(vorn_short_read_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
