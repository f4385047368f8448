# Calls into native code from page script: a native-module function and an addon method beside a plain QuickJS
# C function doing the same work. ninja -C build/rel native_call_bench; bench/native/run.sh build/rel
tw_engine_bench(native_call_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/native/NativeCallBench.cpp
    LIBS tw_core_lunapi tw_core_loadlib tw_core_script tw_core_html tw_scriptengine tw_core_helper tw_scriptc twobjc twext)
target_include_directories(native_call_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/script)
