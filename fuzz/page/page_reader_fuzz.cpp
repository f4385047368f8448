// libFuzzer program over the compiled-page reader. Build and run: fuzz/page/run.sh [seconds]
#include "PageReaderFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::pageReaderFuzzOne(data, size);
    return 0;
}
