# The copy that guards a write-back: a program of its own, since it replaces
# pwrite for everything in its process (to make the in-place rewrite fail or
# stop at a chosen byte). Linux only: it also mounts a small tmpfs in a mount
# namespace of its own where the runner allows that.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  vorn_add_test_program(vorn_copy_tests ${CMAKE_CURRENT_SOURCE_DIR}/write_back_copy.cpp)
endif()
