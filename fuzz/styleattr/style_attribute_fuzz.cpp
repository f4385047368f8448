// libFuzzer program over the restyle after a style attribute change. Build and run (clang): fuzz/styleattr/run.sh
#include <cstdio>
#include <cstdlib>

#include "StyleAttributeFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string difference = tovri::fuzz::styleAttributeFuzzOne(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s", difference.c_str());
        std::abort();
    }
    return 0;
}
