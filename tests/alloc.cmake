# The no-allocation check: a program of its own, since it replaces malloc and
# operator new for everything in its process. AddressSanitizer brings its own
# allocator, so the check is left out of sanitized builds.
if(NOT VORN_SANITIZE)
  vorn_add_test_program(vorn_alloc_tests ${CMAKE_CURRENT_SOURCE_DIR}/no_allocation.cpp)
endif()
