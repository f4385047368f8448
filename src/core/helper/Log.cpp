#include "core/helper/Log.h"

#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "core/helper/ThreadData.h"

#include <cstdio>
#include <unordered_set>

namespace tovri {
namespace log {

ILogImplement* gLogImpl = nullptr;

void regLogImplement(ILogImplement* sink) {
    gLogImpl = sink;
}

void logVA(JSContext* context, ELogGroup group, ELogLevel level, const char* format, va_list args) {
    char buffer[4096];
    int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    if (n < 0)
        buffer[0] = 0;
    ILogImplement* sink = gLogImpl;
    if (!sink)
        return;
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

void logStr(JSContext* context, ELogGroup group, ELogLevel level, const char* text) {
    ILogImplement* sink = gLogImpl;
    if (sink)
        sink->logOutput(context, group, level, text ? text : "");
}

} // namespace log
} // namespace tovri

namespace {

// Trace filter: built lazily, edited without a lock (edit before traces start from several threads).
std::unordered_set<stringT>& filters() {
    static std::unordered_set<stringT>* gFilters = new std::unordered_set<stringT>();
    return *gFilters;
}
bool gFilterInited = false;
void (*gFunTraceDelegate)(const char* tag, const char* text) = nullptr;

void initFilter() {
    gFilterInited = true;
    stringT value = tovri::hf_getEnv("trace-filter");
    bxutil::StringViewList pieces;
    bxutil::splitString(value, pieces, stringview(","));
    for (const stringview& p : pieces)
        filters().insert(p.str());
}

} // namespace

void hf_printf(const char* tag, const char* format, ...) {
    if (!gFilterInited)
        initFilter();
    if (!filters().empty() && filters().find(stringT(tag ? tag : "")) == filters().end())
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    va_end(args);
    if (n < 0)
        buffer[0] = 0;
    if (gFunTraceDelegate) {
        gFunTraceDelegate(tag, buffer);
        return;
    }
    printf("%s[%s] %s\n", bxutil::getTimeString(0).c_str(), tag ? tag : "", buffer);
}

void hf_enable_printf_tag(const char* tag, bool enable) {
    gFilterInited = true;
    if (tag) {
        if (enable)
            filters().insert(stringT(tag));
        else
            filters().erase(stringT(tag));
        return;
    }
    filters().clear();
    if (!enable)
        filters().insert(stringT());
}

void hf_setTraceDelegate(void (*delegate)(const char* tag, const char* text)) {
    gFunTraceDelegate = delegate;
}
