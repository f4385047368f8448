# ninja -C build/rel document_bench; bench/document/run.sh
tw_engine_bench(document_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/document/DocumentBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
