// libFuzzer program over selector matching and the cascade. Build and run (clang): fuzz/cascade/run.sh [seconds]
#include "CascadeFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cascadeFuzzOne(data, size);
    return 0;
}
