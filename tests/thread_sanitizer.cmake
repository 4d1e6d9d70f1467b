# The instance tests on their own, for the ThreadSanitizer build
# (.ci/steps/20-sanitize.sh builds only this program and runs it): controllers
# driven from several threads at once must never touch each other's memory.
if(VORN_SANITIZE_THREAD)
  add_executable(vorn_instance_tests instance_test.cpp)
  target_include_directories(vorn_instance_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(vorn_instance_tests PRIVATE vorn GTest::gtest GTest::gtest_main)
  target_compile_options(vorn_instance_tests PRIVATE ${VORN_WARNING_FLAGS})
endif()
