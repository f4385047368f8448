# ninja -C build/rel document_bench; bench/document/run.sh
tw_engine_bench(document_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/document/DocumentBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
# ninja -C build/rel page_bench; bench/document/run.sh page
tw_engine_bench(page_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/document/PageBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage tw_scriptc)
