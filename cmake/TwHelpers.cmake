# Common settings every engine target takes.
add_library(tw_base INTERFACE)
target_include_directories(tw_base INTERFACE
    ${CMAKE_SOURCE_DIR}/include
    ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/src/platform)
target_compile_options(tw_base INTERFACE -Wall -Wextra
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-unused-parameter>)
# TW_WERROR (on in scripts/test.sh, so in CI): a warning in the engine's own code fails the build. QuickJS and stb
# are built by targets of their own, without it.
if(TW_WERROR)
    target_compile_options(tw_base INTERFACE -Werror)
endif()
# The same for targets of the engine's own code that do not take tw_base (the page compiler and its library).
set(TW_OWN_WARNING_FLAGS -Wall -Wextra)
if(TW_WERROR)
    list(APPEND TW_OWN_WARNING_FLAGS -Werror)
endif()
target_compile_definitions(tw_base INTERFACE _GNU_SOURCE TW_VERSION="${PROJECT_VERSION}")
find_package(Threads REQUIRED)
target_link_libraries(tw_base INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# TW_SANITIZE=thread: ThreadSanitizer instead (a separate build folder; QuickJS and stb are built with it too).
if(TW_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TW_SANITIZE)
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

set_property(GLOBAL PROPERTY TW_ENGINE_LIBS "")

# tw_subsystem(<target> [SOURCES ...] [DEPS ...])
# A static library of one subsystem folder. Without SOURCES it takes every .c/.cpp of the folder
# (recursively). Its targets join the engine library TwKit.
function(tw_subsystem target)
    cmake_parse_arguments(ARG "NO_ENGINE" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_SOURCES)
        set(srcs ${ARG_SOURCES})
    else()
        file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
            ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    endif()
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_link_libraries(${target} PUBLIC tw_base ${ARG_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE tw_base ${ARG_DEPS})
    endif()
    if(srcs)
        # Subsystems call each other (helper -> html -> script -> helper): let the linker pass over the cycle often
        # enough for any program that links only some of them.
        set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
    endif()
    if(NOT ARG_NO_ENGINE AND srcs)
        set_property(GLOBAL APPEND PROPERTY TW_ENGINE_LIBS ${target})
    endif()
endfunction()

# The engine's shared library, made of every subsystem library.
function(tw_add_engine_library)
    get_property(libs GLOBAL PROPERTY TW_ENGINE_LIBS)
    set(stub "${CMAKE_BINARY_DIR}/twkit_stub.c")
    if(NOT EXISTS "${stub}")
        file(WRITE "${stub}" "/* The engine library is made of its subsystem archives. */\nint twkit_library_marker;\n")
    endif()
    add_library(TwKit SHARED "${stub}")
    # Every object of every subsystem goes in (WHOLE_ARCHIVE clashes with the libraries' own links
    # to one another); the archives then only bring their dependencies.
    foreach(lib IN LISTS libs)
        target_sources(TwKit PRIVATE $<TARGET_OBJECTS:${lib}>)
    endforeach()
    if(libs)
        target_link_libraries(TwKit PRIVATE ${libs})
    endif()
    # Every symbol the engine uses must be defined in it or in its dependencies (the sanitizer runtimes
    # come from the executable, so only plain builds check).
    if(NOT TW_SANITIZE)
        target_link_options(TwKit PRIVATE -Wl,--no-undefined)
    endif()
    # Only the host interface leaves the library: the version script keeps every other symbol local,
    # including those of the bundled archives (QuickJS, stb) and of anything built without the hidden preset.
    set(exports "${CMAKE_SOURCE_DIR}/cmake/TwKit.exports")
    target_link_options(TwKit PRIVATE "-Wl,--version-script=${exports}" -Wl,--exclude-libs,ALL)
    set_property(TARGET TwKit APPEND PROPERTY LINK_DEPENDS "${exports}")
    set_target_properties(TwKit PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0)

    # cmake --install: the library and the headers of what it exports.
    include(GNUInstallDirs)
    install(TARGETS TwKit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    # The installed headers, each with its place under include/TwKit: listed once, for the install and for the
    # tests that compile them alone and compare their declarations with the exports.
    file(GLOB host_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/*.h)
    set(public_headers "")
    foreach(h IN LISTS host_headers)
        get_filename_component(name ${h} NAME)
        list(APPEND public_headers "${h}|${name}")
    endforeach()
    list(APPEND public_headers
        "${CMAKE_SOURCE_DIR}/src/tvr/tvr.h|tvr/tvr.h"
        "${CMAKE_SOURCE_DIR}/src/platform/metal/mtvr.h|metal/mtvr.h"
        "${CMAKE_SOURCE_DIR}/src/platform/yoga/Yoga.h|yoga/Yoga.h")
    set(inc ${CMAKE_INSTALL_INCLUDEDIR}/TwKit)
    set(list_text "")
    foreach(entry IN LISTS public_headers)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 source)
        list(GET parts 1 place)
        get_filename_component(dir "${place}" DIRECTORY)
        install(FILES ${source} DESTINATION ${inc}/${dir})
        string(APPEND list_text "${source}\t${place}\n")
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/twkit_public_headers.txt "${list_text}")
    set_property(GLOBAL PROPERTY TW_PUBLIC_HEADERS_LIST ${CMAKE_BINARY_DIR}/twkit_public_headers.txt)
    # pkg-config: `pkg-config --cflags --libs twkit` for a host built against the installed engine.
    # The prefix is found from the file's own place, so an install under any --prefix is found.
    file(RELATIVE_PATH TW_PC_PREFIX_REL "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/twkit.pc.in ${CMAKE_BINARY_DIR}/twkit.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/twkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# tw_add_test(<name> [SERIAL] SOURCES ... [LIBS ...])
# One GoogleTest program; each of its tests becomes a CTest test. SERIAL: each runs with no other test beside it.
function(tw_add_test name)
    cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tw_base ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE TW_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        TW_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}" TW_SUPPORT_DIR="${CMAKE_SOURCE_DIR}/tests/support")
    if(ARG_SERIAL)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TwPatchSeries.cmake)

# tw_engine_bench(<target> SOURCES ... LIBS ...)
# A benchmark program over the engine's subsystem libraries; not part of `all`.
function(tw_engine_bench target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()
