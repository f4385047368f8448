// libFuzzer program over the selector reads' list reader and matching; see README.md.
#include "CssQueryFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssQueryFuzzOne(data, size);
    return 0;
}
