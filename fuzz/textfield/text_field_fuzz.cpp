// libFuzzer program over the rich text element's line layout and painting. Build and run: fuzz/textfield/run.sh
#include "TextFieldFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::textFieldFuzzOne(data, size);
    return 0;
}
