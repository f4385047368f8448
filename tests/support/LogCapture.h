#pragma once
// A log sink for tests: keeps every line with its group and level. Thread-safe by default (lines from worker
// threads reach it); pass false to see only the lines of threads marked as main.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/helper/Log.h"

namespace logcapture {

struct LogLine {
    int group;
    int level;
    std::string text;
};

class LogCapture : public tovri::log::ILogImplement {
public:
    explicit LogCapture(bool threadSafe = true) : mThreadSafe(threadSafe) {}

    void logOutput(JSContext*, tovri::ELogGroup group, tovri::ELogLevel level, const char* text) override {
        std::lock_guard<std::mutex> lock(mMutex);
        lines.push_back({group, level, text ? text : ""});
    }
    bool isThreadSafe() override { return mThreadSafe; }

    // Lines whose text contains part.
    size_t count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t n = 0;
        for (const auto& l : lines)
            n += l.text.find(part) != std::string::npos;
        return n;
    }
    bool contains(const std::string& part) const { return count(part) > 0; }

    // A copy of the lines, taken under the lock (for lines logged from other threads).
    std::vector<LogLine> snapshot() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return lines;
    }

    // Every text, in order.
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> out;
        out.reserve(lines.size());
        for (const auto& l : lines)
            out.push_back(l.text);
        return out;
    }

    std::vector<LogLine> lines;

private:
    bool mThreadSafe;
    mutable std::mutex mMutex;
};

// Registers a capture for the scope and removes it after.
class ScopedLogCapture : public LogCapture {
public:
    explicit ScopedLogCapture(bool threadSafe = true) : LogCapture(threadSafe) { tovri::log::regLogImplement(this); }
    ~ScopedLogCapture() { tovri::log::regLogImplement(nullptr); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
};

}  // namespace logcapture
