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
# HTML's parser (pages in the compiler, fragments at run time).
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
add_library(tw_dep_gumbo INTERFACE)
target_link_libraries(tw_dep_gumbo INTERFACE PkgConfig::GUMBO)
# libxml2: DOMParser's XML types.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
add_library(tw_dep_xml INTERFACE)
target_link_libraries(tw_dep_xml INTERFACE PkgConfig::LIBXML2)
add_library(tw_dep_rlottie INTERFACE)
target_link_libraries(tw_dep_rlottie INTERFACE PkgConfig::RLOTTIE)
# FFmpeg's libraries: the media library's decoding, and the tests' making of test media.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
add_library(tw_dep_ffmpeg INTERFACE)
target_link_libraries(tw_dep_ffmpeg INTERFACE PkgConfig::FFMPEG)
# ICU: the script built-ins' locale data, formatting, collation, segmentation and text converters.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
add_library(tw_dep_icu INTERFACE)
target_link_libraries(tw_dep_icu INTERFACE PkgConfig::ICU)
# fontconfig: the installed font that has a glyph the chosen face lacks, and the generic families.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
add_library(tw_dep_fontconfig INTERFACE)
target_link_libraries(tw_dep_fontconfig INTERFACE PkgConfig::FONTCONFIG)
# HarfBuzz: the glyphs and positions of text that needs shaping (joining scripts, marks, right-to-left runs).
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
add_library(tw_dep_harfbuzz INTERFACE)
target_link_libraries(tw_dep_harfbuzz INTERFACE PkgConfig::HARFBUZZ)
# PulseAudio's declarations; its library is opened at run time.
pkg_check_modules(PULSE_SIMPLE REQUIRED libpulse-simple)

# stb: Debian's headers with our patch series (third_party/stb).
include(Stb)
