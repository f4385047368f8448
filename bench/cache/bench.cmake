# ninja -C build/rel cache_bench; bench/cache/run.sh
tw_engine_bench(cache_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/cache/CacheBench.cpp
    LIBS tw_core_net tw_core_html tw_core_script tw_scriptengine tw_core_helper tw_common_private vtovri)
