// libFuzzer program over the XML reader (DOMParser's XML types). Build and run: fuzz/xml/run.sh
#include "XmlParseFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovri::fuzz::xmlParseFuzzOne(data, size);
    return 0;
}
