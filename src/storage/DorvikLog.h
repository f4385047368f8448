/*
 * Code logs through the DV macros, which compare the level with g_currentLogLevel and pass the
 * call site's unit name, line and function to _DorvikLogWithLevel. Both globals are read at each
 * call, so a change takes effect from the next message on.
 */
#pragma once
// The key-value store's own log: to a handler when one is installed, else to standard output.

#include <cstdarg>

namespace tovri {

enum DorvikLogLevel : int {
    DorvikLogLevelDebug = 0,
    DorvikLogLevelInfo = 1,
    DorvikLogLevelWarning = 2,
    DorvikLogLevelError = 3,
    // As the threshold it lies above the four levels before it and so silences them.
    DorvikLogLevelNone = 4,
};

// The message buffer ends with the logging call, so a handler that keeps the text must copy it.
typedef void (*DorvikLogHandler)(DorvikLogLevel level, const char* unitName, int line, const char* functionName,
                                 const char* message);

extern DorvikLogLevel g_currentLogLevel;
extern DorvikLogHandler g_logHandler;

void _DorvikLogWithLevel(DorvikLogLevel level, const char* unitName, int line, const char* functionName,
                         const char* format, ...) __attribute__((format(printf, 5, 6)));

} // namespace tovri

#define DV_UNIT_NAME __FILE_NAME__

// Testing the level out here leaves the arguments of a dropped message unevaluated.
#define DVLog(level, format, ...)                                                                                      \
    do {                                                                                                               \
        if (level >= ::tovri::g_currentLogLevel)                                                                       \
            ::tovri::_DorvikLogWithLevel(level, DV_UNIT_NAME, __LINE__, __func__, format, ##__VA_ARGS__);              \
    } while (0)
#define DVDebug(format, ...) DVLog(::tovri::DorvikLogLevelDebug, format, ##__VA_ARGS__)
#define DVInfo(format, ...) DVLog(::tovri::DorvikLogLevelInfo, format, ##__VA_ARGS__)
#define DVWarning(format, ...) DVLog(::tovri::DorvikLogLevelWarning, format, ##__VA_ARGS__)
#define DVError(format, ...) DVLog(::tovri::DorvikLogLevelError, format, ##__VA_ARGS__)
