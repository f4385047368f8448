// libFuzzer program over the TCP socket's message framer. Build (clang): see fuzz/net/README.md
#include "TcpFrameFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twfuzz::tcpFrameFuzzOne(data, size);
    return 0;
}
