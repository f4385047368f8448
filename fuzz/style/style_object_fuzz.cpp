// libFuzzer program over the element style object. Build and run (clang): fuzz/style/run.sh [seconds]
#include "StyleObjectFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::styleObjectFuzzOne(data, size);
    return 0;
}
