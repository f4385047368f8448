# ninja -C build/rel window_bench; bench/window/run.sh
tw_engine_bench(window_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/window/WindowBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
# ninja -C build/rel window_script_bench; bench/window/run_script.sh
tw_engine_bench(window_script_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/window/WindowScriptBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage tw_scriptc)
