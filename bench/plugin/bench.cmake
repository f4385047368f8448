# ninja -C build/rel engine_bench; bench/plugin/run.sh
# The engine through its exported interface (the shared library), pages compiled in-process by the page compiler.
tw_engine_bench(engine_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/plugin/EngineBench.cpp LIBS tw_base TwKit tw_scriptc)
