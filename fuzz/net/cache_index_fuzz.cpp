// libFuzzer program over the resource cache's file readers. Build (clang): see fuzz/net/README.md
#include "CacheIndexFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twfuzz::cacheIndexFuzzOne(data, size);
    return 0;
}
