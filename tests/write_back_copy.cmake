# The copy that guards a write-back: a program of its own, since it replaces
# pwrite for everything in its process (to make the in-place rewrite fail or
# stop at a chosen byte). Linux only: it also mounts a small tmpfs in a mount
# namespace of its own where the runner allows that.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(vorn_copy_tests ${CMAKE_CURRENT_SOURCE_DIR}/write_back_copy.cpp)
  target_include_directories(vorn_copy_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(vorn_copy_tests PRIVATE vorn GTest::gtest GTest::gtest_main)
  target_compile_options(vorn_copy_tests PRIVATE ${VORN_WARNING_FLAGS})
  gtest_discover_tests(vorn_copy_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
