// libFuzzer program over canPlayType's MIME type reading. Build and run (clang): fuzz/mediatype/run.sh
#include <cstdlib>

#include "MediaTypeFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (mediatypefuzz::fuzzOne(data, size) == 3)
        std::abort();
    return 0;
}
