// libFuzzer program over the response header line split. Build (clang): see fuzz/net/README.md
#include "HttpHeaderFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twfuzz::httpHeaderFuzzOne(data, size);
    return 0;
}
