#pragma once
// The plug-in's log lines: through the bridge's logger with level 1, the tag "[HURV]", the source file's base
// name, the function and the line; first is the logger's first text (the sequence id in StartLocation).

#include "HURVTOVCore.h"

#define HURV_LOG(first, ...)                                                                                           \
    ::Vardel::HURV::HURVLog(1, "[HURV]", ::Vardel::HURV::HURVLog::baseName(__FILE__), __func__, __LINE__)              \
        .logging(first, __VA_ARGS__)
