// libFuzzer program over a canvas 2D context's calls and their replay. Build and run: fuzz/canvas/run.sh
#include "CanvasOpsFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::canvasOpsFuzzOne(data, size);
    return 0;
}
