// libFuzzer program over the animation value parsers and their arithmetic. Build (clang):
//   see fuzz/css/README.md
#include "CssAnimationFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssAnimationFuzzOne(data, size);
    return 0;
}
