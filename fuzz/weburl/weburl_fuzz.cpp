// libFuzzer program over the web address parser. Build (clang): see fuzz/weburl/README.md
#include "WebUrlFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::webUrlFuzzOne(data, size);
    return 0;
}
