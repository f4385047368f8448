# ninja -C build/rel scroll_bench; bench/scroll/run.sh
tw_engine_bench(scroll_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/scroll/ScrollBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
