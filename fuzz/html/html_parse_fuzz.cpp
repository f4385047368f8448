// libFuzzer program over the inner-HTML parser. Build (clang): see fuzz/html/README.md
#include "HtmlParseFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::htmlParseFuzzOne(data, size);
    return 0;
}
