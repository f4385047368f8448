// libFuzzer program over the canvas context's font text. Build and run: fuzz/canvas/run_font.sh
#include "CanvasFontFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::canvasFontFuzzOne(data, size);
    return 0;
}
