// libFuzzer program over zip unpacking and its entry-name check. Build (clang): see fuzz/zip/README.md
#include "ZipFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twfuzz::zipFuzzOne(data, size);
    return 0;
}
