// libFuzzer program over the WebSocket client's readers. Build (clang): see fuzz/net/README.md
#include "WsFrameFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twfuzz::wsFrameFuzzOne(data, size);
    return 0;
}
