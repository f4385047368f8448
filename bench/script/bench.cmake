# The script runtime's benchmark, built in the engine's tree when Google Benchmark is there:
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_DEPS_DIR=... && ninja -C build/rel script_runtime_bench
#   bench/script/run.sh build/rel
find_package(benchmark QUIET)
if(benchmark_FOUND)
    add_executable(script_runtime_bench ${CMAKE_SOURCE_DIR}/bench/script/ScriptRuntimeBench.cpp)
    target_link_libraries(script_runtime_bench PRIVATE tw_core_script tw_core_html tw_scriptengine tw_core_helper
                          tw_scriptc benchmark::benchmark)
    set_target_properties(script_runtime_bench PROPERTIES EXCLUDE_FROM_ALL ON)
    add_executable(script_class_bench ${CMAKE_SOURCE_DIR}/bench/script/ScriptClassBench.cpp)
    target_link_libraries(script_class_bench PRIVATE tw_core_script tw_core_html tw_scriptengine tw_core_helper
                          tw_scriptc benchmark::benchmark)
    set_target_properties(script_class_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
