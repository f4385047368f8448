#pragma once
// Engine log (one replaceable sink) and the developer trace channel.

#include <cstdarg>

struct JSContext;

namespace tovri {

enum ELogGroup : int {
    LG_Engine = 0, // the engine's own lines
    LG_Script = 1, // page scripts: console and uncaught errors
};

enum ELogLevel : int {
    LL_Log = 0,
    LL_Debug = 1,
    LL_Warning = 2,
    LL_Error = 3,
};

namespace log {

// The log sink; registered by the plug-in layer, never owned by the engine.
class ILogImplement {
public:
    virtual void logOutput(JSContext* context, ELogGroup group, ELogLevel level, const char* text) = 0;
    virtual bool isThreadSafe() = 0;
};

extern ILogImplement* gLogImpl;

// Stores the sink (null removes it).
void regLogImplement(ILogImplement* sink);

// Where lines go without a sink: one whole line on standard error, "TwKit [engine|script] <level>: text".
void logToStandardError(ELogGroup group, ELogLevel level, const char* text);

// Formats into a 4,096-byte buffer and hands the line to the sink. Lines from a thread without a main-thread
// mark reach only a thread-safe sink. Without a sink the line goes to standard error.
void logV(JSContext* context, ELogGroup group, ELogLevel level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void logVA(JSContext* context, ELogGroup group, ELogLevel level, const char* format, va_list args);

// Hands text of any length to the sink from any thread (standard error without a sink).
void logStr(JSContext* context, ELogGroup group, ELogLevel level, const char* text);

// The same entries with the group and level as plain integers.
void logV(JSContext* context, int group, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));
void logStr(JSContext* context, int group, int level, const char* text);

} // namespace log
} // namespace tovri

// Trace channel: tagged lines filtered by the "trace-filter" tag set.
extern "C" {
void hf_printf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void hf_enable_printf_tag(const char* tag, bool enable);
void hf_setTraceDelegate(void (*delegate)(const char* tag, const char* text));
}

namespace tovri {
using ::hf_enable_printf_tag;
using ::hf_printf;
using ::hf_setTraceDelegate;
} // namespace tovri

// Shorthands for engine lines (group 0, no script context).
#define TW_LOG(...) ::tovri::log::logV(nullptr, ::tovri::LG_Engine, ::tovri::LL_Log, __VA_ARGS__)
#define TW_LOGD(...) ::tovri::log::logV(nullptr, ::tovri::LG_Engine, ::tovri::LL_Debug, __VA_ARGS__)
#define TW_LOGW(...) ::tovri::log::logV(nullptr, ::tovri::LG_Engine, ::tovri::LL_Warning, __VA_ARGS__)
#define TW_LOGE(...) ::tovri::log::logV(nullptr, ::tovri::LG_Engine, ::tovri::LL_Error, __VA_ARGS__)
