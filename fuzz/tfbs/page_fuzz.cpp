// libFuzzer program over the page compiler. Build (clang): see fuzz/tfbs/README.md
#include "PageFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::pageFuzzOne(data, size);
    return 0;
}
