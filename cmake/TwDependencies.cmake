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

# stb is header-only; exactly one translation unit defines each implementation (see src/platform).
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(tw_dep_stb INTERFACE)
target_include_directories(tw_dep_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
