/*
 * Turns paths into canonical absolute form and tests whether they stay within a root directory.
 * hf_confinePath canonicalises the root first, then the path against it, so both sides of the
 * comparison have their links resolved. Both functions leave out unchanged when they return false.
 */
#include "core/helper/PathGuard.h"

#include "bx/filepath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tovri {

bool hf_canonicalPath(const stringT& path, const stringT& base, stringT& out) {
    // An embedded zero byte would end the path early for the C calls below.
    if (path.empty() || memchr(path.c_str(), 0, path.size()) != nullptr)
        return false;
    stringT joined;
    if (path[0] == '/') {
        joined = path;
    } else {
        if (base.empty() || base[0] != '/')
            return false;
        joined = base + "/" + path;
    }
    char folded[bx::kMaxFilePath];
    if (bx::normalizeFilePath(folded, sizeof(folded), bx::StringView(joined.c_str(), int32_t(joined.size()))) < 0 ||
        folded[0] != '/')
        return false;
    // The longest prefix that exists goes through realpath; what follows it does not exist yet and so holds
    // no link.
    size_t split = strlen(folded);
    for (;;) {
        const stringT prefix = split == 0 ? stringT("/") : stringT(folded, unsigned(split));
        struct stat st;
        if (lstat(prefix.c_str(), &st) == 0) {
            char resolved[PATH_MAX];
            // A link whose target is missing passes lstat but fails here, so the path is refused.
            if (!realpath(prefix.c_str(), resolved))
                return false;
            stringT result(resolved);
            const char* rest = folded + split;
            if (*rest) {
                // Avoids a double slash when the prefix resolved to "/" itself.
                if (result.back() != '/' || *rest != '/')
                    result += rest;
                else
                    result += rest + 1;
            }
            if (result.size() >= unsigned(bx::kMaxFilePath))
                return false;
            out = result;
            return true;
        }
        if (split == 0)
            return false;
        // Searches only the bytes before split, so each pass drops one component: "/a/b" is tried
        // with split 4, then 2, then 0, which stands for "/".
        const char* slash = static_cast<const char*>(memrchr(folded, '/', split));
        split = slash ? size_t(slash - folded) : 0;
    }
}

bool hf_confinePath(const stringT& path, const stringT& root, stringT& out) {
    stringT canonicalRoot;
    stringT canonical;
    if (!hf_canonicalPath(root, stringT(), canonicalRoot) || !hf_canonicalPath(path, canonicalRoot, canonical))
        return false;
    const size_t n = canonicalRoot.size();
    // The character after the root must be a slash, or "/data/ab" would count as inside "/data/a";
    // a root of "/" already ends in one.
    const bool inside = canonical == canonicalRoot ||
                        (canonical.size() > n && strncmp(canonical.c_str(), canonicalRoot.c_str(), n) == 0 &&
                         (canonicalRoot.back() == '/' || canonical[n] == '/'));
    if (inside)
        out = canonical;
    return inside;
}

} // namespace tovri
