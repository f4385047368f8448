// libFuzzer program over the text area's editing path. Build and run: fuzz/textarea/run.sh
#include "TextAreaEditFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::textAreaEditFuzzOne(data, size);
    return 0;
}
