/*
 * Formats a printf-style message and hands it to g_logHandler, or prints it to standard output
 * when no handler is set. Messages below g_currentLogLevel are dropped before any formatting.
 * Short text is built on the stack, longer text in a heap block freed after delivery.
 */
#include "storage/DorvikLog.h"

#include <cstdio>
#include <cstdlib>

namespace tovri {

DorvikLogLevel g_currentLogLevel = DorvikLogLevelInfo;
DorvikLogHandler g_logHandler = nullptr;

static const char* levelLetter(DorvikLogLevel level) {
    switch (level) {
    case DorvikLogLevelDebug:
        return "D";
    case DorvikLogLevelInfo:
        return "I";
    case DorvikLogLevelWarning:
        return "W";
    case DorvikLogLevelError:
        return "E";
    default:
        return "N";
    }
}

void _DorvikLogWithLevel(DorvikLogLevel level, const char* unitName, int line, const char* functionName,
                         const char* format, ...) {
    if (level < g_currentLogLevel)
        return;
    char stackBuffer[512];
    char* message = stackBuffer;
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(stackBuffer, sizeof(stackBuffer), format, args);
    va_end(args);
    // The returned length leaves out the terminator: 511 fits the stack buffer, 512 takes a
    // 513-byte block.
    if (length < 0) {
        stackBuffer[0] = 0;
    } else if (size_t(length) >= sizeof(stackBuffer)) {
        // Any length: format again into a block of the measured size.
        message = (char*)std::malloc(size_t(length) + 1);
        if (message)
            vsnprintf(message, size_t(length) + 1, format, copy);
        else
            message = stackBuffer;
    }
    va_end(copy);

    if (g_logHandler)
        g_logHandler(level, unitName, line, functionName, message);
    else
        printf("[%s] <%s:%d::%s> %s\n", levelLetter(level), unitName, line, functionName, message);
    if (message != stackBuffer)
        std::free(message);
}

} // namespace tovri
