# ninja -C build/rel textarea_bench; bench/textarea/run.sh
tw_engine_bench(textarea_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/textarea/TextAreaBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
