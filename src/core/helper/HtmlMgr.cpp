/*
 * Brings the engine up and down and runs its global thread. The first start-up sets the paths,
 * creates the container and its services, starts the task queue and then the thread, which ticks
 * until the last matching shut-down clears gStartup. Both run under gHtmlMgrLock, while state that
 * other threads read is atomic or, for the writable path, has its own lock. Around this lifecycle
 * sit the host's delegate slots, the tests for folders the engine reserves, and the loading of
 * applet configurations checked against an MD5 list.
 */
#include "core/helper/HtmlMgr.h"

#include "bx/file.h"
#include "bx/mutex.h"
#include "bx/os.h"
#include "common/private/BxUtil.h"
#include "common/private/Constants.h"
#include "core/helper/AsynQueue.h"
#include "core/helper/Container.h"
#include "core/helper/Log.h"
#include "core/helper/NameString.h"
#include "core/helper/Profiler.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/ThreadData.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/lunapi/Lunapi.h"
#include "core/net/CacheMgr.h"
#include "core/net/CurlWrapper.h"
#include "core/net/KeyValueText.h"
#include "core/net/Md5List.h"
#include "storage/Dorvik.h"
#include "yoga/Yoga.h"

#include <cstdio>
#include <sys/stat.h>

#ifndef TW_BUILD_TAG
#define TW_BUILD_TAG "unknown"
#endif

namespace tovri {

bx::Mutex gHtmlMgrLock;
// Guards gStrWritablePath alone and is taken last: the library loader asks for the path under its own lock, which
// start-up takes under gHtmlMgrLock.
bx::Mutex gWritablePathLock;
// Goes up on each start-up call, including one that finds the engine running or returns early, so
// every start-up call needs its own shutdown.
std::atomic<int32_t> gInitCount{0};
std::atomic<float> gLastFrameTime{0.0f};
std::atomic<float> gTwTickTime{0.0f};
std::atomic<void (*)()> gRunInBgThread{nullptr};
stringT gStrWritablePath;
stringT gStrExternalAgent;

namespace {

// Both the "engine is up" answer and the loop condition of the global thread.
std::atomic<bool> gStartup{false};
// Handshake: the global thread raises it on entry and start-up waits for it. Shut-down lowers it
// so that the next start-up waits for its own thread.
std::atomic<bool> gLibCurlRunning{false};
std::atomic<int> gGlobalThreadId{0};
// Whether curl's global initialisation ran and is still to be undone. A plain bool is enough
// because it is touched only under gHtmlMgrLock.
bool gCurlTable = false;

// Host callbacks, null until set. Each caller loads the pointer once into a local, so a slot
// cleared by another thread between the test and the call cannot lead to a null call.
std::atomic<int (*)(int, LoadPageArg*)> gEngineOpenPage{nullptr};
std::atomic<bool (*)(int)> gEngineClosePage{nullptr};
std::atomic<bool (*)(int, const char*)> gEnginePostMessage{nullptr};
std::atomic<bool (*)(int, int, int, const char*)> gNativePostMessage{nullptr};

const char* const kVersion = TW_VERSION; // the project version of the build
const char* const kPlatform = "iOS";
constexpr uint32_t kGlobalStackSize = 4u * 1024u * 1024u;
// The engine's own folders under the writable root.
const char* const kCacheFolder = ".cache";
const char* const kKvStorageFolder = ".kvstorage";

// The key-value store's lines join the engine log (the host's entry once started), at the matching level.
void dorvikToEngineLog(DorvikLogLevel level, const char* unitName, int line, const char* functionName,
                       const char* message) {
    // Levels from error upward all become LL_Error, and a level not named here becomes LL_Log.
    const ELogLevel engineLevel = level == DorvikLogLevelDebug     ? LL_Debug
                                  : level == DorvikLogLevelWarning ? LL_Warning
                                  : level >= DorvikLogLevelError   ? LL_Error
                                                                   : LL_Log;
    stringT text = stringT::format("<%s:%d::%s> ", unitName ? unitName : "", line, functionName ? functionName : "");
    text += message ? message : "";
    log::logStr(nullptr, LG_Engine, engineLevel, text.c_str());
}

// The flex kit's lines of the engine's layouts (they use the default configuration) join the engine log too.
int yogaToEngineLog(YGConfigConstRef, YGNodeConstRef, YGLogLevel level, const char* format, va_list args) {
    const ELogLevel engineLevel = level == YGLogLevelWarn                                ? LL_Warning
                                  : level == YGLogLevelError || level == YGLogLevelFatal ? LL_Error
                                  : level == YGLogLevelInfo                              ? LL_Log
                                                                                         : LL_Debug;
    char buffer[1024];
    // Longer lines are cut to 1023 characters plus the terminator, while n, which is returned, is
    // the full length the line would have had.
    const int n = vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
    if (n < 0)
        buffer[0] = 0;
    log::logStr(nullptr, LG_Engine, engineLevel, (stringT("yoga: ") + buffer).c_str());
    return n;
}

void serveMachines() {
    if (void (*fn)() = gRunInBgThread.load())
        fn();
}

// Body of the global thread. Each round signals the pre-tick, runs the queued tasks, serves the
// script machines, signals the post-tick and sleeps 10 ms, so a stop request is noticed only after
// the current round ends.
int32_t globalTick(bx::Thread* thread, void* userData) {
    auto* container = static_cast<Container*>(userData);
    // Published before the flag below, so isGlobalThread already answers correctly when start-up
    // stops waiting.
    gGlobalThreadId.store(hf_getCurrentThreadID());
    gLibCurlRunning.exchange(true);
    while (gStartup.load()) {
        Profiler::frameStart();
        container->sigOnPreTick();
        const float t0 = bxutil::getTimeFromStart();
        GlobalTaskQueue::checkQueue();
        serveMachines();
        gLastFrameTime.exchange(bxutil::getTimeFromStart());
        const float t2 = bxutil::getTimeFromStart();
        container->sigOnPostTick();
        // Covers the task queue and the script machines only, without the two signals and the
        // sleep: t0 = 100 and t2 = 104 give 4.
        gTwTickTime.store(t2 - t0);
        bx::sleep(10);
    }
    // Destroy requests queued before the stop still run.
    serveMachines();
    AsynQueue::stop(hf_getCurrentThreadID(), false);
    ThreadData::free(hf_getCurrentThreadID());
    // Cleared last, so isGlobalThread still holds for this thread while its queue and thread data
    // are taken down.
    gGlobalThreadId.store(0);
    return 0;
}

} // namespace

// Only a call that finds the engine stopped does the work; a nested one just raises the count. If
// the curl functions cannot be had, it returns with gStartup still false and isStartup reports
// that.
void HtmlMgrStartup(const char* writablePath, const char* externalAgent, bool withExtension) {
    bx::MutexScope lock(gHtmlMgrLock);
    gInitCount.fetch_add(1);
    if (gStartup.load())
        return;
    NameString::init();
    if (!TovriVardelDravCurlWrapper::GetCurlFuncs())
        return;
    gCurlTable = true;
    hf_curlGlobalInit(3);
    {
        // The lock covers only this block, because getWriteablePath takes it again further down on
        // this same thread.
        bx::MutexScope pathLock(gWritablePathLock);
        gStrWritablePath = writablePath ? writablePath : "";
        if (gStrWritablePath.empty())
            gStrWritablePath = bxutil::getWorkPath();
    }
    gStrExternalAgent = externalAgent ? externalAgent : "";
    // The caches keep their files in ".cache" (the font information, the resources); the font manager writes its
    // file there but makes no folder, so without this every start would parse every system font again.
    bx::makeAll(bx::FilePath((gStrWritablePath + "/" + kCacheFolder).c_str()));
    Container* container = Container::get(withExtension);
    container->mCacheMgr->setWritablePath(gStrWritablePath);
    lunapi::init();
    loadlib::TwLibLoader::get()->init();
    GlobalTaskQueue::start();
    // Must be true before the thread is created: globalTick tests it at the top of its loop and
    // would otherwise leave at once.
    gStartup.exchange(true);
    const bool threadStarted = container->mGlobalThread.init(globalTick, container, kGlobalStackSize, "Tovri Global");
    if (!threadStarted)
        log::logV(nullptr, LG_Engine, LL_Error, "HtmlMgr::startup error the global thread did not start");
    // Both loggers are in place before the key-value store is initialised, so lines it logs while
    // starting reach the engine log.
    g_logHandler = &dorvikToEngineLog;
    YGConfigSetLogger(YGConfigGetDefault(), &yogaToEngineLog);
    Dorvik::initializeDorvik(HtmlMgr::getWriteablePath() + "/" + kKvStorageFolder, 1);
    // A thread that never started would never raise the flag.
    while (threadStarted && !gLibCurlRunning.load()) {
    }
}

void HtmlMgr::startup(const char* writablePath, const char* externalAgent) {
    HtmlMgrStartup(writablePath, externalAgent, true);
}

void HtmlMgr::startupSimple(const char* writablePath, const char* externalAgent) {
    HtmlMgrStartup(writablePath, externalAgent, false);
}

// Undoes start-up once the outermost call is reached. The global thread goes first, then the
// loader workers and the task queue, and only then the library loader, the script layer and the
// container they were using.
void HtmlMgr::shutdown() {
    bx::MutexScope lock(gHtmlMgrLock);
    // fetch_sub returns the old count, hence the extra -1: a count of 2 gives 1 and returns, a
    // count of 1 gives 0 and goes on to tear down.
    if (gInitCount.fetch_sub(1) - 1 > 0)
        return;
    // Has to come before the thread's shutdown below, which waits for globalTick to return; with
    // the flag still set, the loop would never end.
    gStartup.exchange(false);
    gLibCurlRunning.exchange(false);
    if (Container* c = Container::peek())
        c->mGlobalThread.shutdown();
    gStrExternalAgent.clear();
    // Every thread's loader workers end here, not only this thread's: a view thread may be gone for good.
    AsynQueue::stopAll();
    GlobalTaskQueue::stop();
    loadlib::TwLibLoader::destroy();
    lunapi::unInit();
    Container::destroy();
    if (gCurlTable) {
        hf_curlGlobalCleanup();
        gCurlTable = false;
    }
    // Only a mark this thread holds is cleared: a count below zero would keep a later mark for ever.
    if (ThreadData::get(0)->getMainThreadCount() > 0)
        hf_clearMainThreadID();
    // Done at the very end, so lines logged during the teardown still go to the host's sink; later
    // ones go to standard error.
    log::regLogImplement(nullptr);
}

bool HtmlMgr::isStartup() {
    return gStartup.load();
}

bool HtmlMgr::isGlobalThread() {
    // Zero means that no global thread is running, so it must not be compared as if it were a
    // thread's id.
    const int id = gGlobalThreadId.load();
    return id != 0 && id == hf_getCurrentThreadID();
}

int HtmlMgr::initCount() {
    return gInitCount.load();
}

const char* HtmlMgr::version() {
    return kVersion;
}

const char* HtmlMgr::buildHash() {
    return TW_BUILD_TAG;
}

stringT HtmlMgr::userAgent() {
    // With version 1.0 and no build tag defined this reads "Tovri/1.0 iOS, Build:unknown".
    return stringT::format("Tovri/%s %s, Build:%s", kVersion, kPlatform, buildHash());
}

stringT HtmlMgr::getWriteablePath() {
    bx::MutexScope lock(gWritablePathLock);
    // Copied while the lock is held, since start-up may assign the string on another thread.
    return gStrWritablePath;
}

const char* HtmlMgr::externalAgent() {
    // Points into the global string, so the pointer holds only until a start-up assigns it or the
    // last shutdown clears it.
    return gStrExternalAgent.c_str();
}

float HtmlMgr::getTickTime() {
    return gTwTickTime.load();
}

float HtmlMgr::getLastFrameTime() {
    return gLastFrameTime.load();
}

void HtmlMgr::enterBackground() {
    if (!gStartup.load())
        return;
    if (Container* c = Container::peek())
        c->sigOnEnterBackground();
}

void HtmlMgr::enterForeground() {
    if (!gStartup.load())
        return;
    if (Container* c = Container::peek())
        c->sigOnEnterForeground();
}

void HtmlMgr::setEngineOpenPageDelegate(int (*fn)(int, LoadPageArg*)) {
    gEngineOpenPage.store(fn);
}

int HtmlMgr::executeEngineOpenPageDelegate(int id, LoadPageArg* arg) {
    auto fn = gEngineOpenPage.load();
    // -1 tells the caller that no host delegate is set; the bool delegates below answer false in
    // that case.
    return fn ? fn(id, arg) : -1;
}

void HtmlMgr::setEngineClosePageDelegate(bool (*fn)(int)) {
    gEngineClosePage.store(fn);
}

bool HtmlMgr::executeEngineClosePageDelegate(int id) {
    auto fn = gEngineClosePage.load();
    return fn ? fn(id) : false;
}

void HtmlMgr::setEnginePostMessageDelegate(bool (*fn)(int, const char*)) {
    gEnginePostMessage.store(fn);
}

bool HtmlMgr::executeEnginePostMessageDelegate(int id, const char* text) {
    auto fn = gEnginePostMessage.load();
    return fn ? fn(id, text) : false;
}

void HtmlMgr::setNativePostMessageDelegate(bool (*fn)(int, int, int, const char*)) {
    gNativePostMessage.store(fn);
}

bool HtmlMgr::executeNativePostMessageDelegate(int a, int b, int c, const char* text) {
    auto fn = gNativePostMessage.load();
    return fn ? fn(a, b, c, text) : false;
}

// ---- applet configuration ----

stringT hf_cacheVerifyText() {
    // Built at run time, so the text is not one literal of the binary.
    static const char kParts[][6] = {"TwKit", "Md5Li", "stChk"};
    stringT text;
    for (const char* part : kParts)
        text += part;
    return text;
}

namespace {

// A single path component: not empty, no '/', no NUL, not "." or "..".
bool singleComponent(const stringT& s) {
    if (s.empty() || s == "." || s == "..")
        return false;
    // A NUL inside the string would cut the joined path short once it is passed on as a C string.
    for (char c : s)
        if (c == '/' || c == '\0')
            return false;
    return true;
}

bool hasFile(const stringT& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Splits the path and judges it by its first two real segments and their number. "./grp//app_a/x"
// yields "grp", "app_a" and a count of 3, which lies inside a slot; "grp/app_a" has a count of 2
// and matches only with asFolder.
bool HtmlMgr::isEngineOwnPath(const char* relative, bool asFolder) {
    if (!relative)
        return false;
    stringT segments[2];
    int count = 0;
    const char* start = relative;
    for (const char* p = relative;; ++p) {
        // The terminating NUL also ends a segment, so the last one is handled by the same code
        // before the loop breaks.
        if (*p != '/' && *p != '\\' && *p != 0)
            continue;
        const size_t length = size_t(p - start);
        if (length > 0 && !(length == 1 && *start == '.')) {
            // Only the first two segments are kept, but counting goes on because the depth decides
            // about slots.
            if (count < 2)
                segments[count] = stringT(start, unsigned(length));
            ++count;
        }
        if (*p == 0)
            break;
        start = p + 1;
    }
    if (count == 0)
        return false;
    if (segments[0] == kCacheFolder || segments[0] == kKvStorageFolder)
        return true;
    // An applet slot: a name of at least one character followed by "_a" or "_b", one level below the root.
    const stringT& slot = segments[1];
    // The size test demands a name before the suffix, so "x_a" counts and a bare "_a" does not; it
    // also keeps the index size() - 2 in range.
    const bool slotName =
        count >= 2 && slot.size() > 2 && slot[slot.size() - 2] == '_' && (slot.back() == 'a' || slot.back() == 'b');
    return slotName && count >= (asFolder ? 2 : 3);
}

bool HtmlMgr::isEngineDataPath(const char* relative) {
    if (!relative)
        return false;
    // The first segment that is not empty or ".".
    const char* p = relative;
    for (;;) {
        while (*p == '/' || *p == '\\')
            ++p;
        // Skips "." only when it is a whole segment: in "/./.cache/f" the "." is passed over,
        // while ".cache" has 'c' next and is kept as the first segment.
        if (p[0] == '.' && (p[1] == '/' || p[1] == '\\' || p[1] == 0)) {
            ++p;
            continue;
        }
        break;
    }
    const char* end = p;
    while (*end && *end != '/' && *end != '\\')
        ++end;
    const stringT first(p, unsigned(end - p));
    return first == kCacheFolder || first == kKvStorageFolder;
}

// Picks a slot, checks its MD5 list, then checks the configuration file against that list. Each
// step that fails returns an empty string, so the caller cannot tell the reasons apart.
stringT HtmlMgr::loadAppletConfg(const stringT& group, const stringT& name) {
    // Outside names must stay one directory level each before they are joined into paths.
    if (!singleComponent(group) || !singleComponent(name))
        return {};
    Container* container = Container::peek();
    if (!container || !container->mCacheMgr)
        return {};
    const CacheMgr& cache = *container->mCacheMgr;
    stringT root = getWriteablePath();
    if (root.empty() || root.back() != '/')
        root += "/";
    // With root "/data/", group "g" and name "app" the slots are "/data/g/app_a" and
    // "/data/g/app_b".
    const stringT slotA = root + group + "/" + name + "_a";
    const stringT slotB = root + group + "/" + name + "_b";
    stringT slot;
    // A slot counts only if it holds the tag file, and slot A wins when both do.
    if (CacheMgr::createDir(slotA) && hasFile(slotA + "/" + kZipBundleLoadingTag))
        slot = slotA;
    else if (CacheMgr::createDir(slotB) && hasFile(slotB + "/" + kZipBundleLoadingTag))
        slot = slotB;
    else
        return {};
    ObjectPtr<DataStream> list = CacheMgr::loadFile(slot + "/" + kMd5ListFile);
    KVMap::Map entries;
    if (!list || !parseMd5List(list->toString(), cache.getIntegrityText(), entries))
        return {};
    // The file must be named in the list; one that merely lies in the slot is not accepted.
    auto it = entries.find(name + ".config");
    if (it == entries.end())
        return {};
    ObjectPtr<DataStream> config = CacheMgr::loadFile(slot + "/" + name + ".config");
    if (!config || config->empty())
        return {};
    const stringT text = config->toString();
    // The listed digest is raised to upper case first, so a list written in lower case matches
    // too. The hash is taken over the very string that is returned, not over a second read of the
    // file.
    if (CacheMgr::md5(text) != asciiUpper(it->second))
        return {};
    return text;
}

} // namespace tovri
