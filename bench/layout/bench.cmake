# ninja -C build/rel layout_bench; bench/layout/run.sh
tw_engine_bench(layout_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/layout/LayoutBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
