# TLS clients, a throwaway certificate and a server on a free port, shared by the server's
# tests and benchmarks; whichever of the two is configured first defines it.
if(NOT TARGET tavlo_tls_test_support)
    add_library(tavlo_tls_test_support STATIC
        ${PROJECT_SOURCE_DIR}/tests/support/test_certificate.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/tls_test_client.cpp)
    target_include_directories(tavlo_tls_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(tavlo_tls_test_support PUBLIC tavlo_flags Boost::headers OpenSSL::SSL
                                                         OpenSSL::Crypto Threads::Threads)
endif()
