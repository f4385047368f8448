/*
 * Binds the location plug-in to the host engine. Script-facing calls go through a function table
 * handed in at start-up, while window, posting and shut-down services are looked up by symbol name
 * among the loaded images. Each thread keeps a current window: attaching an env sets it, and a
 * posted block sets it for as long as it runs, so code called from either can reach the right
 * page. Messages to scripts are turned into JSON on the calling thread, then posted to the
 * window's thread, where the listener is looked up and called. When the table or a service is
 * absent, calls fall back to null, zero, false or no action.
 */
#include "HURVTOVCore.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

// Set by lunapi_init and read from whichever thread calls in. Only the pointer is kept, so the
// table itself must stay valid as long as calls can arrive.
std::atomic<const lunapi_function_table*> gTable{nullptr};
// The window this thread works for (each view has its own thread; a thread may hold several views).
thread_local int32_t tCurrentWindow = 0;

// The engine's host services, found among the loaded images.
struct HostServices {
    int32_t (*envWindow)(lunapi_env__*) = nullptr;
    lunapi_env__* (*windowEnv)(int32_t) = nullptr;
    bool (*postWindowTask)(int32_t, void (*)(void*), void (*)(void*), void*) = nullptr;
    lunapi_value__* (*getGlobal)(lunapi_env__*) = nullptr;
    void (*addShutdownHook)(void (*)(void*), void*) = nullptr;
};

// The lookup happens once, on first use, and the language makes that initialisation thread-safe. A
// symbol missing at that moment stays null for the rest of the process, so each user tests the
// pointer it needs before calling it.
const HostServices& host() {
    static const HostServices services = [] {
        HostServices s;
        s.envWindow = reinterpret_cast<int32_t (*)(lunapi_env__*)>(dlsym(RTLD_DEFAULT, "lunapi_env_window"));
        s.windowEnv = reinterpret_cast<lunapi_env__* (*)(int32_t)>(dlsym(RTLD_DEFAULT, "lunapi_window_env"));
        s.postWindowTask = reinterpret_cast<bool (*)(int32_t, void (*)(void*), void (*)(void*), void*)>(
            dlsym(RTLD_DEFAULT, "lunapi_post_window_task"));
        s.getGlobal = reinterpret_cast<lunapi_value__* (*)(lunapi_env__*)>(dlsym(RTLD_DEFAULT, "lunapi_get_global"));
        s.addShutdownHook =
            reinterpret_cast<void (*)(void (*)(void*), void*)>(dlsym(RTLD_DEFAULT, "lunapi_add_shutdown_hook"));
        return s;
    }();
    return services;
}

// The lock keeps lines from different threads from mixing. The file is opened in append mode and
// closed for each line; if it can't be opened, the line goes to standard error instead.
void logLine(const char* text) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // HURV_LOG_FILE names a file that takes the lines instead of standard error.
    if (const char* path = std::getenv("HURV_LOG_FILE")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", text);
            std::fclose(f);
            return;
        }
    }
    std::fprintf(stderr, "%s\n", text);
}

// A block and the window it works for.
struct WindowBlock {
    int32_t window;
    std::function<void()> block;
};

// Runs a posted block and then frees it. The previous window is put back afterwards because one
// thread may serve several views; without that, later work on the thread would be sent to this
// block's window. An attach made inside the block is undone by the same step.
void runBlock(void* data) {
    auto* b = static_cast<WindowBlock*>(data);
    const int32_t previous = tCurrentWindow;
    tCurrentWindow = b->window;
    b->block();
    tCurrentWindow = previous;
    delete b;
}

// The other end a posted block can meet: freed without running. The host must call either this or
// runBlock, and only once, since both delete the same object.
void dropBlock(void* data) {
    delete static_cast<WindowBlock*>(data);
}

// The hook passes a single data pointer, so the task's own address travels in it and is cast back
// here.
void runShutdownTask(void* data) {
    reinterpret_cast<void (*)()>(data)();
}

void appendEscaped(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
}

} // namespace

void lunapi_init(const void* table) {
    gTable.store(static_cast<const lunapi_function_table*>(table));
}

namespace hurv {

const lunapi_function_table* table() {
    return gTable.load();
}

// Like the wrappers after it, this does nothing before lunapi_init and returns an empty result.
lunapi_property_descriptor__* lunapi_alloc_property_descriptors(size_t count) {
    return table() ? table()->lunapi_alloc_property_descriptors(count) : nullptr;
}

void lunapi_set_method_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                            lunapi_callback method, void* data, lunapi_signature_info__* signature) {
    if (table())
        table()->lunapi_set_method_info(descriptors, index, name, is_static, method, data, signature);
}

void lunapi_set_property_info(lunapi_property_descriptor__* descriptors, size_t index, const char* name, bool is_static,
                              lunapi_callback getter, lunapi_callback setter, void* word1, void* word2) {
    if (table())
        table()->lunapi_set_property_info(descriptors, index, name, is_static, getter, setter, word1, word2);
}

void lunapi_define_class(const void* type_id, const void* super_type_id, const char* name,
                         lunapi_constructor constructor, lunapi_finalizer finalizer, size_t count,
                         lunapi_property_descriptor__* descriptors) {
    if (table())
        table()->lunapi_define_class(type_id, super_type_id, name, constructor, finalizer, count, descriptors);
}

lunapi_env__* lunapi_get_env(lunapi_callback_info__* info) {
    return table() ? table()->lunapi_get_env(info) : nullptr;
}

int32_t lunapi_get_args_len(lunapi_callback_info__* info) {
    return table() ? table()->lunapi_get_args_len(info) : 0;
}

lunapi_value__* lunapi_get_arg(lunapi_callback_info__* info, int32_t index) {
    return table() ? table()->lunapi_get_arg(info, index) : nullptr;
}

// Without a table the caller gets its own buffer back, with neither the buffer nor size written.
char* lunapi_get_value_string_utf8(lunapi_env__* env, lunapi_value__* value, char* buffer, size_t* size) {
    return table() ? table()->lunapi_get_value_string_utf8(env, value, buffer, size) : buffer;
}

lunapi_value__* lunapi_create_string_utf8(lunapi_env__* env, const char* text, size_t length) {
    return table() ? table()->lunapi_create_string_utf8(env, text, length) : nullptr;
}

void lunapi_add_return(lunapi_callback_info__* info, lunapi_value__* value) {
    if (table())
        table()->lunapi_add_return(info, value);
}

} // namespace hurv

namespace Vardel {
namespace HURV {

// Keeps the pointers without copying the text, so the strings must outlive the object; literals
// do.
HURVLog::HURVLog(int level, const char* tag, const char* file, const char* function, int line)
    : mLevel(level), mTag(tag ? tag : ""), mFile(file ? file : ""), mFunction(function ? function : ""), mLine(line) {}

void HURVLog::logging(const char* first, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    char line[2600];
    const bool withFirst = first && *first;
    std::snprintf(line, sizeof(line), "%s %d %s:%d %s%s%s %s", mTag, mLevel, mFile, mLine, mFunction,
                  withFirst ? " " : "", withFirst ? first : "", text);
    logLine(line);
}

// The result points into path and lives only as long as it does.
const char* HURVLog::baseName(const char* path) {
    if (!path)
        return "";
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* back = std::strrchr(path, '\\'))
        return back + 1;
    return path;
}

} // namespace HURV
} // namespace Vardel

// A null env or a missing service leaves the current window unchanged.
void HURVTOVThreadUtils::attach(lunapi_env__* env) {
    if (host().envWindow && env)
        tCurrentWindow = host().envWindow(env);
}

int32_t HURVTOVThreadUtils::currentWindow() {
    return tCurrentWindow;
}

bool HURVTOVThreadUtils::runInWindow(int32_t window, std::function<void()> block) {
    if (!host().postWindowTask || window == 0 || !block)
        return false;
    // Ownership of the new WindowBlock passes to the host along with both callbacks.
    return host().postWindowTask(window, &runBlock, &dropBlock, new WindowBlock{window, std::move(block)});
}

// The window is read on the calling thread, so a thread with no window gets false.
bool HURVTOVThreadUtils::runInMainThread(std::function<void()> block) {
    return runInWindow(tCurrentWindow, std::move(block));
}

bool HURVTOVThreadUtils::atShutdown(void (*task)()) {
    if (!host().addShutdownHook || !task)
        return false;
    host().addShutdownHook(&runShutdownTask, reinterpret_cast<void*>(task));
    return true;
}

std::string HURVTOVMessageUtils::toJson(const std::map<std::string, std::string>& dictionary) {
    std::string out = "{";
    for (const auto& entry : dictionary) {
        // Only the opening brace is there before the first entry, so a longer text means a comma
        // is due. An empty dictionary gives {}.
        if (out.size() > 1)
            out += ",";
        out += "\"";
        appendEscaped(out, entry.first);
        out += "\":\"";
        appendEscaped(out, entry.second);
        out += "\"";
    }
    out += "}";
    return out;
}

void HURVTOVMessageUtils::sendMsgToJs(const std::string& seqId, const std::string& listener,
                                      const std::map<std::string, std::string>& dictionary) {
    sendMsgToJs(HURVTOVThreadUtils::currentWindow(), seqId, listener, dictionary);
}

void HURVTOVMessageUtils::sendMsgToJs(int32_t window, const std::string& seqId, const std::string& listener,
                                      const std::map<std::string, std::string>& dictionary) {
    const std::string json = toJson(dictionary);
    // Everything is captured by value because the block runs after this call has returned. The env
    // is looked up only then, as the window may have gone in the meantime.
    HURVTOVThreadUtils::runInWindow(window, [seqId, listener, json, window] {
        const lunapi_function_table* t = hurv::table();
        lunapi_env__* env = host().windowEnv ? host().windowEnv(window) : nullptr;
        if (!t || !env || !host().getGlobal)
            return;
        lunapi_value__* fn = t->lunapi_get_property(env, host().getGlobal(env), listener.c_str());
        if (!t->lunapi_is_function(env, fn)) {
            Vardel::HURV::HURVLog(1, "[HURV]", Vardel::HURV::HURVLog::baseName(__FILE__), __func__, __LINE__)
                .logging("", "sendMsgToJs: the page has no listener %s", listener.c_str());
            return;
        }
        lunapi_value__* args[] = {t->lunapi_create_string_utf8(env, seqId.data(), seqId.size()),
                                  t->lunapi_create_string_utf8(env, json.data(), json.size())};
        t->lunapi_call_function(env, fn, nullptr, 2, args);
    });
}
