# The server thread's tests; included from this directory's CMakeLists.txt.
add_executable(tavlo_server_thread_test ${CMAKE_CURRENT_LIST_DIR}/server_thread_test.cpp)
target_link_libraries(tavlo_server_thread_test PRIVATE tavlo_ui GTest::gtest)
gtest_discover_tests(tavlo_server_thread_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                     DISCOVERY_TIMEOUT 60)

add_executable(tavlo_qt_log_bridge_test ${CMAKE_CURRENT_LIST_DIR}/qt_log_bridge_test.cpp)
target_link_libraries(tavlo_qt_log_bridge_test PRIVATE tavlo_ui GTest::gtest_main)
gtest_discover_tests(tavlo_qt_log_bridge_test)
