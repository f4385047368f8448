// libFuzzer program over the image and Lottie elements' decoding. Build and run: fuzz/elements/run.sh
#include "ElementImageFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::elementImageFuzzOne(data, size);
    return 0;
}
