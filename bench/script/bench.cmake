# The script runtime's benchmarks: ninja -C build/rel script_runtime_bench script_class_bench; bench/script/run.sh build/rel
tw_engine_bench(script_runtime_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/script/ScriptRuntimeBench.cpp
    LIBS tw_core_script tw_core_html tw_scriptengine tw_core_helper tw_scriptc)
tw_engine_bench(script_class_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/script/ScriptClassBench.cpp
    LIBS tw_core_script tw_core_html tw_scriptengine tw_core_helper tw_scriptc)
tw_engine_bench(element_binding_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/script/ElementBindingBench.cpp
    LIBS tw_core_script tw_core_html tw_scriptengine tw_core_helper tw_scriptc)
# Event dispatch through a 20-deep chain with a listener per level, and memory after 1e5 dispatches:
# ninja -C build/rel event_dispatch_bench; bench/script/run_events.sh build/rel
tw_engine_bench(event_dispatch_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/script/EventDispatchBench.cpp
    LIBS tw_core_script tw_core_html tw_scriptengine tw_core_helper tw_scriptc)
