# ninja -C build/rel cascade_bench; bench/cascade/run.sh
tw_engine_bench(cascade_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/cascade/CascadeBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
