# ninja -C build/rel paint_bench; bench/paint/run.sh
tw_engine_bench(paint_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/paint/PaintBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
