# The short-read check: a program of its own, since it replaces pread for
# everything in its process. AddressSanitizer intercepts pread itself, so the
# check is left out of sanitized builds.
if(NOT VORN_SANITIZE)
  vorn_add_test_program(vorn_short_read_tests ${CMAKE_CURRENT_SOURCE_DIR}/short_read.cpp)
endif()
