# ninja -C build/rel pipeline_bench; bench/page/run.sh
# The page pipeline through the exported interface beside headless Chromium (DevTools protocol over a pipe).
tw_engine_bench(pipeline_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/page/PipelineBench.cpp LIBS tw_base TwKit tw_scriptc)
