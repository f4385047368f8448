/*
 * Supplies clock readings, path and directory helpers, string helpers and the default allocator.
 * Clock readings come from the high-resolution counter, in seconds or milliseconds, absolute or
 * relative to a start value shared by both getTimeFromStart variants. A test value held in two
 * atomics replaces the readings in seconds, but not getTimeInMiniSecond or the wall-clock text of
 * getTimeString. The path helpers report failure as an empty string.
 */
#include "common/private/BxUtil.h"
#include "common/private/BxClock.h"

#include "bx/allocator.h"
#include "bx/filepath.h"
#include "bx/timer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/timeb.h>
#include <atomic>
#include <ctime>

namespace bxutil {

namespace {
// A test clock: when set, the engine clock and the page's counter readings answer its value.
std::atomic<bool> sFixedTimeSet{false};
std::atomic<float> sFixedTime{0.0f};

double counterSeconds() {
    // Both counts become double before dividing, which keeps the fraction: 1500 ticks at 1000 per
    // second give 1.5.
    return static_cast<double>(bx::getHPCounter()) / static_cast<double>(bx::getHPFrequency());
}
} // namespace

double getTimeInSecond() {
    if (sFixedTimeSet.load(std::memory_order_acquire))
        return double(sFixedTime.load(std::memory_order_acquire));
    return counterSeconds();
}

double getTime() {
    return getTimeInSecond();
}

double getTimeInMiniSecond() {
    return counterSeconds() * 1000.0;
}

namespace {
double startSeconds() {
    // Set once, by the first caller, so times from start count from that first call.
    static const double timeStart = counterSeconds();
    return timeStart;
}
} // namespace

float getTimeFromStart() {
    // Read before the test clock is checked, so the origin is fixed even if the first answer is a
    // test value.
    const double start = startSeconds();
    if (sFixedTimeSet.load(std::memory_order_acquire))
        return sFixedTime.load(std::memory_order_acquire);
    // Subtracts in double and narrows afterwards. A float near 1,000,000 moves in steps of 1/16
    // second, so narrowing the counter first would lose short intervals.
    return static_cast<float>(counterSeconds() - start);
}

double getTimeFromStartPrecise() {
    const double start = startSeconds();
    if (sFixedTimeSet.load(std::memory_order_acquire))
        return double(sFixedTime.load(std::memory_order_acquire));
    // Stays in double: after 100,000 seconds a float could only step by about 8 ms.
    return counterSeconds() - start;
}

namespace testhook {
void setTimeFromStart(float seconds) {
    // The value is stored before the flag. A reader that sees the flag through its acquire load
    // therefore also sees this value, not the initial 0.
    sFixedTime.store(seconds, std::memory_order_release);
    sFixedTimeSet.store(true, std::memory_order_release);
}
void clearTimeFromStart() {
    sFixedTimeSet.store(false, std::memory_order_release);
}
} // namespace testhook

stringT getTimeString(long) {
    // The argument is unused; the text shows the current local time. tm_year counts from 1900 and
    // tm_mon from 0, hence the additions, and the milliseconds are cut, not rounded: 987,654,321
    // ns prints as 987.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm local;
    localtime_r(&secs, &local);
    return stringT::format("%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

stringT getCurrentModulePath() {
    return stringT();
}

stringT getMainModulePath() {
    return stringT();
}

stringT getWorkPath() {
    char buf[1024];
    if (!bx::getCurrentPath(buf, sizeof(buf)))
        return stringT();
    return stringT(buf);
}

stringT normalizeFilePath(const char* path, int length) {
    if (!path)
        path = "";
    // Length 0 means the path is zero-terminated and gets measured here; another value is taken as
    // the number of bytes to use.
    int32_t len = length ? length : static_cast<int32_t>(strlen(path));
    char buf[1024];
    if (bx::normalizeFilePath(buf, sizeof(buf), bx::StringView(path, len)) < 0)
        return stringT();
    return stringT(buf);
}

stringT getFileExt(const stringT& path) {
    // Searches from the front and keeps the dot: "archive.tar.gz" gives ".tar.gz".
    size_t dot = path.find('.');
    if (dot == stringT::npos)
        return stringT();
    return path.substr(dot);
}

// Calls add with ctx and the joined path for each matching regular file directly in the directory.
// Subdirectories are not entered, and a directory that cannot be opened yields no calls.
void enumFilesFromPathImpl(const stringT& suffixes, const stringT& directory, void (*add)(void*, const stringT&),
                           void* ctx) {
    std::vector<stringT, TwAllocator<stringT>> endings;
    suffixes.split(";", endings, false);
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = readdir(dir)) {
        bool regular = entry->d_type == DT_REG;
        // Some file systems do not report a type in the entry, so the file is asked instead. lstat
        // does not follow links, so a symbolic link is left out here just as it is when the type
        // is known.
        if (entry->d_type == DT_UNKNOWN) {
            stringT full = directory / entry->d_name;
            struct stat st;
            regular = lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (!regular)
            continue;
        stringT name(entry->d_name);
        // An empty suffix list accepts every regular file. With ".png;.jpg", "a.jpg" fails the
        // first ending and matches the second.
        bool match = suffixes.empty();
        for (const stringT& e : endings) {
            if (name.endsWith(e)) {
                match = true;
                break;
            }
        }
        if (!match)
            continue;
        bx::FilePath fp(directory.c_str());
        fp.join(entry->d_name);
        add(ctx, stringT(fp.getCPtr()));
    }
    closedir(dir);
}

StringViewList splitString(const stringview& text, const stringview& separator) {
    StringViewList out;
    splitString(text, out, separator);
    return out;
}

stringT replaceAll(const stringT& text, const stringview& from, const stringview& to) {
    return text.replaceAll(from, to);
}

namespace {

// The kit's allocator over the engine entry points; alignment is ignored.
struct TwAllocator final : public bx::DefaultAllocator {
    void* realloc(void* ptr, size_t size, size_t, const char*, uint32_t) override {
        // bx allocates, resizes and frees through this one call, and size 0 is its request to
        // free.
        if (size == 0) {
            tovri::memory::Free(ptr);
            return nullptr;
        }
        return tovri::memory::Realloc(ptr, size);
    }
};

} // namespace

bx::AllocatorI* getDefaultAllocator() {
    // Created on first use and never deleted, so the pointer stays valid for code that still frees
    // memory during static destruction.
    static TwAllocator* allocator = new TwAllocator();
    return allocator;
}

} // namespace bxutil
