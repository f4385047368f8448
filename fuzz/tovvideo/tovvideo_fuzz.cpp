// libFuzzer program over the media library's open and update path. Build and run: fuzz/tovvideo/run.sh
#include "TovVideoFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovvideofuzz::fuzzOne(data, size);
    return 0;
}
