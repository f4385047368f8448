#pragma once
// Warnings of the vector renderer: into the engine log, or nowhere when the renderer is built on its own
// (TVR_STANDALONE, as the benchmarks are).

#ifdef TVR_STANDALONE
#define TVR_LOG_WARNING(...) ((void)0)
#else
#include "core/helper/Log.h"
#define TVR_LOG_WARNING(...) TW_LOGW(__VA_ARGS__)
#endif
