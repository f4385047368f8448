tw_engine_bench(forms_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/forms/TypingBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
