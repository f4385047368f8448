/*
 * Builds absolute paths to files beside the running program, whose location comes from the
 * /proc/self/exe link of Linux. An empty string stands for any failure.
 */
#include "twext/ExtensionPath.h"

#include <climits>
#include <unistd.h>

namespace twext {

std::string executableDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so the length bounds the text.
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string resolveBesideExecutable(const std::string& relative) {
    if (relative.empty() || relative[0] == '/')
        return {};
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        // Whole components are compared: "a/../b" is refused, "a..b/c" passes.
        if (relative.compare(start, end - start, "..") == 0)
            return {};
        start = end + 1;
    }
    std::string dir = executableDir();
    if (dir.empty())
        return {};
    return dir == "/" ? dir + relative : dir + "/" + relative;
}

} // namespace twext
