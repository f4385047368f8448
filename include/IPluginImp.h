/* The host's services table given to twStartup: host file loading and the log entry. Borrowed by the engine
   until twShutdown. Compiles as C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the host once per load it took, on any thread; data may be null (no data). The engine copies the
   bytes before it returns. */
typedef void (*TwFileLoadedFn)(int windowId, const char* url, const uint8_t* data, unsigned size);

typedef struct TwPluginImp {
    /* Asked for every URL of every view before the engine's own loaders; true when the host takes the load (it then
       calls done exactly once), false to decline. May be null. */
    bool (*loadFile)(int windowId, const char* url, TwFileLoadedFn done);
    /* Never called by the engine. */
    void* reserved;
    /* Every engine log line, from any thread: group 0 engine, 1 script; level 0 log, 1 debug, 2 warning, 3 error.
       May be null: the lines then go to standard error, as they do before twStartup and after twShutdown. */
    void (*log)(int group, int level, const char* text);
} TwPluginImp;

#ifdef __cplusplus
}
namespace tw_plugin {
typedef ::TwPluginImp IPluginImp;
}
#endif
