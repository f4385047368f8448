#pragma once
// Shared helpers of the plug-in tests: a host services table that records log lines, and a scratch directory.

#include "TwKit.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace plugintest {

struct LogLine {
    int group;
    int level;
    std::string text;
};

inline std::mutex& logLock() {
    static std::mutex m;
    return m;
}

inline std::vector<LogLine>& logLines() {
    static std::vector<LogLine> lines;
    return lines;
}

inline void hostLog(int group, int level, const char* text) {
    std::lock_guard<std::mutex> lock(logLock());
    logLines().push_back({group, level, text ? text : ""});
}

// Whether a line containing needle was logged (at that level unless -1).
inline bool logged(const std::string& needle, int level = -1) {
    std::lock_guard<std::mutex> lock(logLock());
    for (const LogLine& l : logLines())
        if (l.text.find(needle) != std::string::npos && (level < 0 || l.level == level))
            return true;
    return false;
}

inline int countLogged(const std::string& needle) {
    std::lock_guard<std::mutex> lock(logLock());
    int n = 0;
    for (const LogLine& l : logLines())
        if (l.text.find(needle) != std::string::npos)
            ++n;
    return n;
}

inline void clearLog() {
    std::lock_guard<std::mutex> lock(logLock());
    logLines().clear();
}

inline TwPluginImp& hostImp() {
    static TwPluginImp imp{nullptr, nullptr, &hostLog};
    return imp;
}

// A fresh directory under the system's temporary folder, ending without '/'.
inline std::string scratchDir() {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/twplugin.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}

} // namespace plugintest
