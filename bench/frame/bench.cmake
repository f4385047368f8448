# ninja -C build/rel frame_bench; bench/frame/run.sh
# Painted frames of pages through the exported interface beside the memory write of a frame, in one run.
tw_engine_bench(frame_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/frame/FrameBench.cpp LIBS tw_base TwKit tw_scriptc ZLIB::ZLIB)
