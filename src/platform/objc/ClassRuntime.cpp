/*
 * Turns a class name and a selector into a code pointer, first from a process-wide map filled by
 * registration, then from exported dynamic symbols. Look-ups check both names before either step,
 * so an odd string reaches neither the map nor dlsym. The map is read and changed under one mutex,
 * which is released before dlsym is called. Logging is independent of this and shares only an
 * atomic sink pointer between threads.
 */
#include "objc/ClassRuntime.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace objc {

namespace {

// A function-local static is built on first use, so registrations made by static initialisers in
// other units find it ready.
std::mutex& registryLock() {
    static std::mutex sLock;
    return sLock;
}

std::map<std::pair<std::string, std::string>, void*>& registry() {
    static std::map<std::pair<std::string, std::string>, void*> sMap;
    return sMap;
}

// Letters, digits and '_' (and ':' for selectors), not starting with a digit, at most 255 bytes: outside text never
// turns into another kind of symbol look-up.
bool validName(const char* name, bool selector) {
    if (!name || !*name || (*name >= '0' && *name <= '9'))
        return false;
    int n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        (selector && c == ':');
        // n is the index of the current byte: a 255-byte name ends at index 254 and passes, a
        // 256th byte is refused.
        if (!ok || n >= 255)
            return false;
    }
    return true;
}

std::string symbolName(const char* cls, const char* sel, const char* joint) {
    std::string selector(sel);
    // A final ':' of a one-argument selector does not end the symbol.
    if (!selector.empty() && selector.back() == ':')
        selector.pop_back();
    // Class "Foo", selector "make:with:" and joint "__" give "Foo__make_with".
    std::string s = std::string(cls) + joint + selector;
    for (char& c : s)
        if (c == ':')
            c = '_';
    return s;
}

} // namespace

bool registerClassMethod(const char* cls, const char* sel, void* imp) {
    if (!validName(cls, false) || !validName(sel, true) || !imp)
        return false;
    std::lock_guard<std::mutex> lock(registryLock());
    registry()[{cls, sel}] = imp;
    return true;
}

void unregisterClassMethod(const char* cls, const char* sel) {
    if (!cls || !sel)
        return;
    std::lock_guard<std::mutex> lock(registryLock());
    registry().erase({cls, sel});
}

namespace {

void* lookupIn(void* image, const char* cls, const char* sel) {
    if (!validName(cls, false) || !validName(sel, true))
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        auto it = registry().find({cls, sel});
        if (it != registry().end())
            return it->second;
    }
    if (void* imp = dlsym(image, symbolName(cls, sel, "_").c_str()))
        return imp;
    return dlsym(image, symbolName(cls, sel, "__").c_str());
}

std::atomic<void (*)(const char*)> gLogSink{nullptr};

} // namespace

void* lookupClassMethod(const char* cls, const char* sel) {
    return lookupIn(RTLD_DEFAULT, cls, sel);
}

void* lookupClassMethodIn(void* image, const char* cls, const char* sel) {
    // Where RTLD_DEFAULT is itself a null handle, as in glibc, a null image would search the whole
    // process instead of one image.
    if (!image)
        return nullptr;
    return lookupIn(image, cls, sel);
}

void platformLog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 4095 bytes plus the terminator.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // Loaded once, so a sink reset by another thread between the test and the call cannot leave a
    // null pointer to call.
    if (void (*sink)(const char*) = gLogSink.load())
        sink(line);
    else
        fprintf(stderr, "%s\n", line);
}

void setPlatformLogSink(void (*sink)(const char* line)) {
    gLogSink.store(sink);
}

bool classExists(const char* cls) {
    if (!validName(cls, false))
        return false;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        // The empty selector sorts before all others, so this lands on the first entry of cls if
        // it has one, else on a later class or the end.
        auto it = registry().lower_bound({cls, std::string()});
        if (it != registry().end() && it->first.first == cls)
            return true;
    }
    return dlsym(RTLD_DEFAULT, (std::string(cls) + "_class").c_str()) != nullptr;
}

} // namespace objc
