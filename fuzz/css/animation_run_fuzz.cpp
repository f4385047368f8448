// libFuzzer program over running animations and transitions. Build (clang): see fuzz/css/README.md
#include "CssAnimationRunFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssAnimationRunFuzzOne(data, size);
    return 0;
}
