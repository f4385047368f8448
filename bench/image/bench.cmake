# ninja -C build/rel image_bench rlottie_bench; bench/image/run.sh
tw_engine_bench(image_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/image/ImageBench.cpp
    LIBS tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private tw_storage)
tw_engine_bench(rlottie_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/image/RlottieBench.cpp LIBS tw_dep_rlottie)
