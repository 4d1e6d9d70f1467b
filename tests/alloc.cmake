# The no-allocation check: a program of its own, since it replaces malloc and
# operator new for everything in its process. AddressSanitizer brings its own
# allocator, so the check is left out of sanitized builds.
if(NOT VORN_SANITIZE)
  add_executable(vorn_alloc_tests ${CMAKE_CURRENT_SOURCE_DIR}/no_allocation.cpp)
  target_include_directories(vorn_alloc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(vorn_alloc_tests PRIVATE vorn GTest::gtest GTest::gtest_main)
  target_compile_options(vorn_alloc_tests PRIVATE ${VORN_WARNING_FLAGS})
  gtest_discover_tests(vorn_alloc_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
