# The two libraries that Debian provides through pkg-config and /usr/include, found on
# Windows the vcpkg way (see vcpkg.json), under the names the layers already use.

# The QR encoder: vcpkg's port exports it as an unofficial CMake package.
find_package(unofficial-nayuki-qr-code-generator CONFIG REQUIRED)
add_library(PkgConfig::QRCODEGEN ALIAS
            unofficial::nayuki-qr-code-generator::nayuki-qr-code-generator)

# kainjow's mustache: one header, included as <kainjow/mustache.hpp>. Taken from the
# include path when present, else fetched once from its release (4.1, as Debian 12 has).
find_path(TAVLO_MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp)
if(NOT TAVLO_MUSTACHE_INCLUDE_DIR)
    include(FetchContent)
    FetchContent_Declare(kainjow_mustache
        URL https://github.com/kainjow/Mustache/archive/refs/tags/v4.1.tar.gz
        SOURCE_SUBDIR no-build)  # the header only; its own tests are not built
    FetchContent_MakeAvailable(kainjow_mustache)
    file(COPY ${kainjow_mustache_SOURCE_DIR}/mustache.hpp
         DESTINATION ${CMAKE_BINARY_DIR}/third_party/kainjow)
    set(TAVLO_MUSTACHE_INCLUDE_DIR ${CMAKE_BINARY_DIR}/third_party)
endif()
target_include_directories(tavlo_flags SYSTEM INTERFACE ${TAVLO_MUSTACHE_INCLUDE_DIR})
