# ninja -C build/rel net_bench; bench/net/run.sh (needs the curl program: apt-get install curl)
tw_engine_bench(net_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/net/NetBench.cpp
    LIBS tw_core_net tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private vtovri tw_scriptc)
target_include_directories(net_bench PRIVATE ${CMAKE_SOURCE_DIR}/tools/tfbs)
target_compile_definitions(net_bench PRIVATE TW_SUPPORT_DIR="${CMAKE_SOURCE_DIR}/tests/support"
    TW_BENCH_DIR="${CMAKE_SOURCE_DIR}/bench/net")
