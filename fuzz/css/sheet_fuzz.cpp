// libFuzzer program over the style-sheet, selector and media-query parsers; see README.md.
#include "CssSheetFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssSheetFuzzOne(data, size);
    return 0;
}
