// libFuzzer program over the HTML parser (documents and fragments). Build and run: fuzz/html5/run.sh
#include "Html5ParseFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::html5ParseFuzzOne(data, size);
    return 0;
}
