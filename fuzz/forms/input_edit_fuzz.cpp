// libFuzzer program over the input element's editing path. Build and run: fuzz/forms/run.sh
#include "InputEditFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::inputEditFuzzOne(data, size);
    return 0;
}
