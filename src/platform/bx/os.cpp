#include "bx/os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace bx {

uint32_t getTid() {
    return uint32_t(syscall(SYS_gettid));
}

void sleep(uint32_t ms) {
    timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

bool getEnv(char* out, uint32_t* inOutSize, const StringView& name) {
    char key[256];
    if (name.getLength() <= 0 || uint32_t(name.getLength()) >= sizeof(key)) {
        *inOutSize = 0;
        return false;
    }
    memcpy(key, name.getPtr(), size_t(name.getLength()));
    key[name.getLength()] = '\0';
    const char* value = ::getenv(key);
    if (value == nullptr) {
        *inOutSize = 0;
        return false;
    }
    const size_t len = strlen(value);
    if (out == nullptr || len + 1 > *inOutSize) {
        *inOutSize = uint32_t(len);
        return false;
    }
    memcpy(out, value, len + 1);
    *inOutSize = uint32_t(len);
    return true;
}

} // namespace bx
