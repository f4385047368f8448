# Shared set-up of the standalone benchmark projects (include it right after project()): C++20, Release unless
# another type is given, TW_ROOT, threads and Google Benchmark, the engine's patched stb headers (tw_dep_stb),
# the source lists they share and tw_bench() for a benchmark program.
set(CMAKE_CXX_STANDARD 20)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()
get_filename_component(TW_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
find_package(Threads REQUIRED)
find_package(benchmark REQUIRED)
include(${TW_ROOT}/cmake/TwPatchSeries.cmake)
include(${TW_ROOT}/cmake/Stb.cmake)

file(GLOB TW_BENCH_BX_SOURCES ${TW_ROOT}/src/platform/bx/*.cpp)
file(GLOB TW_BENCH_PLATFORM_SOURCES ${TW_ROOT}/src/platform/bx/*.cpp ${TW_ROOT}/src/platform/bundle/*.cpp
    ${TW_ROOT}/src/platform/tinystl/*.cpp)
# Memory, text, log, objects, threads and queues, interned names, profiler, clock and the window core.
set(TW_BENCH_CORE_SOURCES
    ${TW_ROOT}/src/common/private/Memory.cpp
    ${TW_ROOT}/src/common/private/BxUtil.cpp
    ${TW_ROOT}/src/common/private/TextHelper.cpp
    ${TW_ROOT}/src/common/private/UString.cpp
    ${TW_ROOT}/src/core/helper/Log.cpp
    ${TW_ROOT}/src/core/helper/ReferrenceObject.cpp
    ${TW_ROOT}/src/core/helper/ThreadData.cpp
    ${TW_ROOT}/src/core/helper/TaskQueue.cpp
    ${TW_ROOT}/src/core/helper/AsynQueue.cpp
    ${TW_ROOT}/src/core/helper/NameString.cpp
    ${TW_ROOT}/src/core/helper/Profiler.cpp
    ${TW_ROOT}/src/core/helper/TimeMgr.cpp
    ${TW_ROOT}/src/core/html/window/H5WindowRegistry.cpp)
# Data streams and the file loaders.
set(TW_BENCH_LOADER_SOURCES
    ${TW_ROOT}/src/core/helper/DataStream.cpp
    ${TW_ROOT}/src/core/helper/DataStreamMgr.cpp
    ${TW_ROOT}/src/core/helper/LocalFileLoader.cpp
    ${TW_ROOT}/src/core/helper/AssetLoader.cpp
    ${TW_ROOT}/src/core/helper/Uri.cpp)
# The renderer, its glyph stash and the CPU device.
set(TW_BENCH_TVR_SOURCES
    ${TW_ROOT}/src/tvr/tvr.cpp ${TW_ROOT}/src/tvr/tvr_path.cpp ${TW_ROOT}/src/tvr/tvr_text.cpp
    ${TW_ROOT}/src/tvr/fst.cpp ${TW_ROOT}/src/tvr/fst_tables.cpp ${TW_ROOT}/src/tvr/stb_rect_pack_impl.cpp
    ${TW_ROOT}/src/platform/metal/mtvr.cpp)

# tw_bench(<target> SOURCES ... [LIBS ...])
function(tw_bench target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE ${TW_ROOT}/src ${TW_ROOT}/src/platform ${TW_ROOT}/include)
    target_compile_definitions(${target} PRIVATE _GNU_SOURCE)
    target_link_libraries(${target} PRIVATE benchmark::benchmark Threads::Threads ${CMAKE_DL_LIBS} tw_dep_stb
        ${ARG_LIBS})
endfunction()
