#include "bx/filepath.h"

#include <cstring>
#include <unistd.h>

namespace bx {

int32_t normalizeFilePath(char* dst, int32_t size, const StringView& path) {
    if (dst == nullptr || size <= 0) {
        return -1;
    }
    const char* p = path.getPtr();
    const char* end = path.getTerm();
    const bool absolute = p < end && (*p == '/' || *p == '\\');
    int32_t len = 0;
    int32_t fixed = 0; // bytes a ".." may not remove: the root or leading ".." segments
    auto put = [&](const char* bytes, int32_t n) {
        if (len + n >= size) {
            return false;
        }
        memcpy(dst + len, bytes, size_t(n));
        len += n;
        return true;
    };
    if (absolute && !put("/", 1)) {
        dst[0] = '\0';
        return -1;
    }
    fixed = len;
    while (p < end) {
        while (p < end && (*p == '/' || *p == '\\')) {
            ++p;
        }
        const char* seg = p;
        while (p < end && *p != '/' && *p != '\\') {
            ++p;
        }
        const int32_t n = int32_t(p - seg);
        if (n == 0 || (n == 1 && seg[0] == '.')) {
            continue;
        }
        if (n == 2 && seg[0] == '.' && seg[1] == '.') {
            if (len > fixed) {
                // Drop the last segment and the "/" before it.
                while (len > fixed && dst[len - 1] != '/') {
                    --len;
                }
                if (len > fixed) {
                    --len;
                }
                continue;
            }
            if (absolute) {
                continue;
            }
            if ((len > 0 && !put("/", 1)) || !put("..", 2)) {
                dst[0] = '\0';
                return -1;
            }
            fixed = len;
            continue;
        }
        if ((len > 0 && dst[len - 1] != '/' && !put("/", 1)) || !put(seg, n)) {
            dst[0] = '\0';
            return -1;
        }
    }
    if (len == 0 && !put(".", 1)) {
        dst[0] = '\0';
        return -1;
    }
    dst[len] = '\0';
    return len;
}

bool getCurrentPath(char* out, uint32_t size) {
    if (out == nullptr || size == 0) {
        return false;
    }
    if (getcwd(out, size) == nullptr) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void FilePath::set(const StringView& path) {
    if (path.isEmpty()) {
        mPath[0] = '\0';
        return;
    }
    if (normalizeFilePath(mPath, kMaxFilePath, path) < 0) {
        mPath[0] = '\0';
    }
}

void FilePath::join(const StringView& part) {
    char tmp[kMaxFilePath * 2];
    const int32_t len = int32_t(strlen(mPath));
    if (len + 1 + part.getLength() >= int32_t(sizeof(tmp))) {
        mPath[0] = '\0';
        return;
    }
    memcpy(tmp, mPath, size_t(len));
    int32_t n = len;
    if (n > 0) {
        tmp[n++] = '/';
    }
    memcpy(tmp + n, part.getPtr(), size_t(part.getLength()));
    n += part.getLength();
    set(StringView(tmp, n));
}

StringView FilePath::getPath() const {
    const char* slash = strrchr(mPath, '/');
    return slash == nullptr ? StringView() : StringView(mPath, slash + 1);
}

StringView FilePath::getFileName() const {
    const char* slash = strrchr(mPath, '/');
    return StringView(slash == nullptr ? mPath : slash + 1);
}

StringView FilePath::getBaseName() const {
    StringView name = getFileName();
    const char* dot = strrchr(name.getPtr(), '.');
    return dot == nullptr ? name : StringView(name.getPtr(), dot);
}

StringView FilePath::getExt() const {
    StringView name = getFileName();
    const char* dot = strrchr(name.getPtr(), '.');
    return dot == nullptr ? StringView() : StringView(dot);
}

} // namespace bx
