// libFuzzer program over the transform and transform-origin parsers. Build (clang): see fuzz/css/README.md
#include "CssTransformFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssTransformFuzzOne(data, size);
    return 0;
}
