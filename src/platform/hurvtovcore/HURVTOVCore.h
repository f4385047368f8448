#pragma once
// The bridge framework of the location plug-in (see README.md): the addon functions by name over the table
// lunapi_init received, a logger, work on the main thread and messages to page scripts. The main thread of a
// piece of work is the thread of the window it works for: each request is answered in the window that asked.

#include "lunapi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Hands the engine's function table to the bridge before anything else.
void lunapi_init(const void* table);

namespace hurv {

// The addon functions the plug-in calls, each the table entry of the same name (null before lunapi_init).
lunapi_property_descriptor__* lunapi_alloc_property_descriptors(size_t count);
void lunapi_set_method_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                            lunapi_callback method, void* data, lunapi_signature_info__* signature);
void lunapi_set_property_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                              lunapi_callback getter, lunapi_callback setter, void* word1, void* word2);
void lunapi_define_class(const void* type_id, const void* super_type_id, const char* name,
                         lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                         lunapi_property_descriptor__* descriptors);
lunapi_env__* lunapi_get_env(lunapi_callback_info__* info);
int32_t lunapi_get_args_len(lunapi_callback_info__* info);
lunapi_value__* lunapi_get_arg(lunapi_callback_info__* info, int32_t index);
char* lunapi_get_value_string_utf8(lunapi_env__* env, lunapi_value__* value, char* buffer, size_t* size);
lunapi_value__* lunapi_create_string_utf8(lunapi_env__* env, const char* text, size_t length);
void lunapi_add_return(lunapi_callback_info__* info, lunapi_value__* value);

// The table, or null before lunapi_init.
const lunapi_function_table* table();

} // namespace hurv

namespace Vardel {
namespace HURV {

// One log line: made with its level, tag, source file, function and line; logging writes it.
class HURVLog {
public:
    HURVLog(int level, const char* tag, const char* file, const char* function, int line);
    // The line: "<tag> <file>:<line> <function>", the first text when not empty, then the formatted text.
    void logging(const char* first, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The text after the last '/', else after the last '\', else the whole path.
    static const char* baseName(const char* path);

private:
    int mLevel;
    const char* mTag;
    const char* mFile;
    const char* mFunction;
    int mLine;
};

} // namespace HURV
} // namespace Vardel

class HURVTOVThreadUtils {
public:
    // From now on, on this thread, the main thread is the thread of env's window (called by the plug-in's script
    // entry points, with the env of the calling window).
    static void attach(lunapi_env__* env);
    // The window this thread works for: the one attached here last, or the window whose block runs now; 0 when
    // none.
    static int32_t currentWindow();
    // Runs block later on the thread of window, during its tick; never inline. From any thread. False (and the
    // block dropped) when window is 0 or gone. While the block runs, currentWindow() is that window.
    static bool runInWindow(int32_t window, std::function<void()> block);
    // runInWindow(currentWindow(), block).
    static bool runInMainThread(std::function<void()> block);
    // Runs task at every engine shut-down (from the thread that shuts down); false when the engine offers no
    // shut-down hooks.
    static bool atShutdown(void (*task)());
};

class HURVTOVMessageUtils {
public:
    // Delivers a message to the page of window, later, on that window's thread: the page's global function named
    // listener is called with (seqId, the dictionary as JSON text). A page without that function drops it.
    static void sendMsgToJs(int32_t window, const std::string& seqId, const std::string& listener,
                            const std::map<std::string, std::string>& dictionary);
    // To the page of the current window (HURVTOVThreadUtils::currentWindow()).
    static void sendMsgToJs(const std::string& seqId, const std::string& listener,
                            const std::map<std::string, std::string>& dictionary);
    // The dictionary as JSON text: {"key":"value",...} in key order.
    static std::string toJson(const std::map<std::string, std::string>& dictionary);
};
