# The debug log's tests; included from this directory's CMakeLists.txt.
add_executable(tavlo_debug_log_test ${CMAKE_CURRENT_LIST_DIR}/debug_log_test.cpp)
target_link_libraries(tavlo_debug_log_test PRIVATE tavlo_server GTest::gtest_main)
gtest_discover_tests(tavlo_debug_log_test)
