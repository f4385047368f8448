/*
 * Passes each libFuzzer input to the shared harness and returns 0.
 */
#include "TextFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::textFuzzOne(data, size);
    return 0;
}
