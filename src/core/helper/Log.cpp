/*
 * Routes two kinds of text: engine and script log lines, and tagged trace lines. Log lines go to
 * the sink the host registered, or to standard error without one. Trace lines first pass a tag
 * filter, then go to the trace delegate, else to the registered sink as debug lines, else to
 * standard output. The filter is filled from the environment on the first trace, unless an edit
 * came earlier.
 */
#include "core/helper/Log.h"

#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "core/helper/ThreadData.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace tovri {
namespace log {

// Borrowed, not owned: nothing here deletes it, so the host must keep the sink alive until it
// registers another one or null.
ILogImplement* gLogImpl = nullptr;

void logToStandardError(ELogGroup group, ELogLevel level, const char* text) {
    static const char* const kLevels[] = {"log", "debug", "warning", "error"};
    // The level indexes the table, so the order of the names must follow ELogLevel; values outside
    // the range, possible through the int overloads, print as "log".
    const char* levelName = level >= LL_Log && level <= LL_Error ? kLevels[level] : "log";
    std::fprintf(stderr, "TwKit [%s] %s: %s\n", group == LG_Script ? "script" : "engine", levelName, text ? text : "");
}

namespace {

void reportToLog(const char* text) {
    logStr(nullptr, LG_Engine, LL_Error, text);
}

// The strings' reports join the log from the start of the process.
[[maybe_unused]] const bool gStringReportInstalled = (tinystl::gStringReport.store(&reportToLog), true);

} // namespace

void regLogImplement(ILogImplement* sink) {
    gLogImpl = sink;
}

void logVA(JSContext* context, ELogGroup group, ELogLevel level, const char* format, va_list args) {
    char buffer[4096];
    // Text beyond 4095 characters is cut off. A null format or a formatting error still gives a
    // line, with empty text.
    int n = format ? vsnprintf(buffer, sizeof(buffer), format, args) : 0;
    if (n <= 0)
        buffer[0] = 0;
    ILogImplement* sink = gLogImpl;
    if (!sink) {
        logToStandardError(group, level, buffer);
        return;
    }
    // A sink that does not declare itself thread-safe gets formatted lines only from the marked
    // main thread; those from other threads are dropped.
    if (hf_getMainThreadID() != hf_getCurrentThreadID() && !sink->isThreadSafe())
        return;
    sink->logOutput(context, group, level, buffer);
}

void logV(JSContext* context, ELogGroup group, ELogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logVA(context, group, level, format, args);
    va_end(args);
}

void logV(JSContext* context, int group, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logVA(context, static_cast<ELogGroup>(group), static_cast<ELogLevel>(level), format, args);
    va_end(args);
}

void logStr(JSContext* context, int group, int level, const char* text) {
    logStr(context, static_cast<ELogGroup>(group), static_cast<ELogLevel>(level), text);
}

// Passes the text on unformatted, so a '%' in it is harmless, and null becomes an empty string.
void logStr(JSContext* context, ELogGroup group, ELogLevel level, const char* text) {
    ILogImplement* sink = gLogImpl;
    if (sink)
        sink->logOutput(context, group, level, text ? text : "");
    else
        logToStandardError(group, level, text ? text : "");
}

} // namespace log
} // namespace tovri

namespace {

// Trace filter: built once, by the first trace or the first edit (std::call_once, so threads tracing first
// at the same time do not race). Lookups share a lock that edits take alone.
std::unordered_set<stringT>& filters() {
    // Allocated once and never freed, so a trace made while static objects are being destroyed at
    // exit still finds the set.
    static std::unordered_set<stringT>* gFilters = new std::unordered_set<stringT>();
    return *gFilters;
}
std::once_flag gFilterOnce;
std::shared_mutex& filterLock() {
    static std::shared_mutex* lock = new std::shared_mutex();
    return *lock;
}
std::atomic<void (*)(const char* tag, const char* text)> gFunTraceDelegate{nullptr};

void initFilterFromEnv() {
    std::call_once(gFilterOnce, [] {
        stringT value = tovri::hf_getEnv("trace-filter");
        bxutil::StringViewList pieces;
        // A value of "net,ui" adds the two tags "net" and "ui".
        bxutil::splitString(value, pieces, stringview(","));
        std::unique_lock<std::shared_mutex> lock(filterLock());
        for (const stringview& p : pieces)
            filters().insert(p.str());
    });
}

bool tagPasses(const char* tag) {
    std::shared_lock<std::shared_mutex> lock(filterLock());
    // An empty set means no filtering, so every tag passes; a null tag is looked up as the empty
    // string.
    return filters().empty() || filters().find(stringT(tag ? tag : "")) != filters().end();
}

} // namespace

void hf_printf(const char* tag, const char* format, ...) {
    initFilterFromEnv();
    if (!tagPasses(tag))
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = format ? vsnprintf(buffer, sizeof(buffer), format, args) : 0;
    va_end(args);
    if (n <= 0)
        buffer[0] = 0;
    if (auto delegate = gFunTraceDelegate.load()) {
        delegate(tag, buffer);
        return;
    }
    // A host's log takes the line once one is registered.
    if (tovri::log::gLogImpl) {
        const stringT line = stringT::format("[%s] %s", tag ? tag : "", buffer);
        tovri::log::logStr(nullptr, tovri::LG_Engine, tovri::LL_Debug, line.c_str());
        return;
    }
    printf("%s[%s] %s\n", bxutil::getTimeString(0).c_str(), tag ? tag : "", buffer);
}

void hf_enable_printf_tag(const char* tag, bool enable) {
    std::call_once(gFilterOnce, [] {}); // an edit first: the environment is never read
    std::unique_lock<std::shared_mutex> lock(filterLock());
    if (tag) {
        if (enable)
            filters().insert(stringT(tag));
        else
            filters().erase(stringT(tag));
        return;
    }
    // Without a tag the call switches all tags: clearing the set lets everything through.
    filters().clear();
    // The empty string makes the set non-empty, so every named tag is refused and only traces with
    // a null or empty tag still pass.
    if (!enable)
        filters().insert(stringT());
}

void hf_setTraceDelegate(void (*delegate)(const char* tag, const char* text)) {
    gFunTraceDelegate = delegate;
}
