# Libraries the engine links, all from Debian packages the setup script installs.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(RLOTTIE REQUIRED IMPORTED_TARGET rlottie)
find_package(Flatbuffers QUIET CONFIG)
find_program(FLATC flatc)

add_library(tw_dep_zip INTERFACE)
target_link_libraries(tw_dep_zip INTERFACE PkgConfig::LIBZIP)
add_library(tw_dep_rlottie INTERFACE)
target_link_libraries(tw_dep_rlottie INTERFACE PkgConfig::RLOTTIE)

# stb: Debian's headers with our patch series (third_party/stb).
include(Stb)
