# QuickJS from the verified Debian source tarball, patched with our series and built in two variants:
#   quickjs_engine  the engine's (built without exposing the source parser to pages)
#   quickjs_tool    the page compiler's (with the parser)
set(QJS_VERSION 2025.04.26)
set(QJS_TARBALL "${TW_DEPS_DIR}/quickjs_${QJS_VERSION}.orig.tar.xz")
set(QJS_SHA256 ec81da5b3249ed648dbc7df4a1654988910e66a118d9b71cb63534216efcfbbe)
set(QJS_PATCH_DIR "${CMAKE_SOURCE_DIR}/third_party/quickjs")
set(QJS_SRC "${CMAKE_BINARY_DIR}/_deps/quickjs-${QJS_VERSION}")

if(NOT EXISTS "${QJS_TARBALL}")
    message(FATAL_ERROR "QuickJS source not found at ${QJS_TARBALL}. Run scripts/setup.sh first; "
        "it fetches and verifies the source package.")
endif()
file(SHA256 "${QJS_TARBALL}" qjs_hash)
if(NOT qjs_hash STREQUAL QJS_SHA256)
    message(FATAL_ERROR "QuickJS tarball ${QJS_TARBALL} has the wrong SHA-256 (${qjs_hash}). "
        "Delete it and run scripts/setup.sh again.")
endif()

# Unpack and patch again whenever the tarball or the series changes.
function(tw_quickjs_prepare dest)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/_deps")
    file(ARCHIVE_EXTRACT INPUT "${QJS_TARBALL}" DESTINATION "${CMAKE_BINARY_DIR}/_deps")
    if(NOT EXISTS "${dest}/quickjs.c")
        message(FATAL_ERROR "QuickJS tarball ${QJS_TARBALL} did not unpack into ${dest}.")
    endif()
endfunction()
tw_apply_patch_series(QuickJS "${QJS_PATCH_DIR}" "${QJS_SRC}" "${QJS_SHA256}" tw_quickjs_prepare)

# quickjs.c is compiled through our translation unit, which adds the engine's extensions.
set(QJS_SOURCES
    ${CMAKE_SOURCE_DIR}/src/scriptengine/quickjs/QuickJSEngine.c ${QJS_SRC}/libregexp.c ${QJS_SRC}/libunicode.c
    ${QJS_SRC}/cutils.c ${QJS_SRC}/dtoa.c ${QJS_SRC}/quickjs-libc.c)
# Extra C files of ours that include the QuickJS sources (added by the script engine).
set(QJS_EXTRA_SOURCES "" CACHE INTERNAL "")

function(tw_quickjs_variant target)
    add_library(${target} STATIC ${QJS_SOURCES} ${ARGN})
    target_include_directories(${target} SYSTEM PUBLIC ${QJS_SRC})
    target_compile_definitions(${target} PRIVATE _GNU_SOURCE CONFIG_VERSION="${QJS_VERSION}")
    target_compile_options(${target} PRIVATE -fwrapv -w)
    # libcrypto: the digests of verified compiled scripts
    target_link_libraries(${target} PUBLIC m Threads::Threads ${CMAKE_DL_LIBS} OpenSSL::Crypto)
endfunction()
find_package(Threads REQUIRED)
tw_quickjs_variant(quickjs_engine)
target_compile_definitions(quickjs_engine PUBLIC TW_QJS_ENGINE=1)
# Lists the objects still referenced when a runtime is freed ("Object leaks:" on standard output).
option(TW_QJS_DUMP_LEAKS "QuickJS leak report when a runtime is freed" OFF)
if(TW_QJS_DUMP_LEAKS)
    target_compile_definitions(quickjs_engine PRIVATE DUMP_LEAKS=1)
endif()
tw_quickjs_variant(quickjs_tool)
target_compile_definitions(quickjs_tool PUBLIC TW_QJS_TOOL=1)
