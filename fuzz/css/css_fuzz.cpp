// libFuzzer program over the CSS value and declaration parsers. Build (clang):
//   see fuzz/css/README.md
#include "CssFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::cssFuzzOne(data, size);
    return 0;
}
