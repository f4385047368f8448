# ninja -C build/rel canvas_bench; bench/canvas/run.sh
tw_engine_bench(canvas_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/canvas/CanvasBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage tw_tvr mtvr)
