# Boost for a MinGW cross build of the core. Debian ships no Boost built for MinGW, but
# the parts the core uses are header-only (Asio, Beast's base64) or can be made so
# (Boost.JSON compiled from its sources in one file), so the host's headers serve.
set(TAVLO_HOST_BOOST_INCLUDE "/usr/include" CACHE PATH "Directory holding the host's boost/ headers")

# Only boost/ itself goes on the path: the host's other headers are not for Windows.
set(tavlo_boost_root ${CMAKE_BINARY_DIR}/host-boost)
file(MAKE_DIRECTORY ${tavlo_boost_root})
if(NOT EXISTS ${tavlo_boost_root}/boost)
    file(CREATE_LINK ${TAVLO_HOST_BOOST_INCLUDE}/boost ${tavlo_boost_root}/boost SYMBOLIC)
endif()

add_library(tavlo_boost_headers INTERFACE)
target_include_directories(tavlo_boost_headers SYSTEM INTERFACE ${tavlo_boost_root})
# Asio's sockets; MSVC links them through #pragma comment, MinGW needs them named.
target_link_libraries(tavlo_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS tavlo_boost_headers)

add_library(tavlo_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/cross/boost_json.cpp)
target_link_libraries(tavlo_boost_json PUBLIC tavlo_boost_headers)
target_compile_features(tavlo_boost_json PUBLIC cxx_std_20)
add_library(Boost::json ALIAS tavlo_boost_json)
