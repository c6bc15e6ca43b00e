# The certificate generator's tests; included from this directory's CMakeLists.txt. The
# generator is compiled into the server layer.
if(TARGET tavlo_server)
    add_executable(tavlo_cert_utils_test ${CMAKE_CURRENT_LIST_DIR}/cert_utils_test.cpp)
    target_link_libraries(tavlo_cert_utils_test PRIVATE tavlo_server OpenSSL::Crypto
                                                        GTest::gtest_main)
    gtest_discover_tests(tavlo_cert_utils_test)
endif()
