// libFuzzer program over the core text parsers. Build (clang): see fuzz/corehelper/README.md
#include "CoreHelperFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::coreHelperFuzzOne(data, size);
    return 0;
}
