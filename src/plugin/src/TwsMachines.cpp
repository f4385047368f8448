// Headless script machines: views without a drawing interface that live on the global thread. The tws calls queue
// requests; the global thread carries them out once per tick and then ticks every machine.
#include "TwKit.h"
#include "bx/mutex.h"
#include "bx/os.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ScriptState.h"
#include "plugin/src/TwPlugin.h"
#include "plugin/src/TwWindow.h"
#include "plugin/src/TwsHostWindowProxy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using tovri::LG_Engine;
using tovri::LL_Error;
using tovri::stringT;
using tovri::log::logV;

namespace tw_plugin {

// One queued request. What argument points to depends on type: a proxy or null for 0, nothing for
// 1, a BufferRecord for 2, a strdup'd path for 3 and a TwAppLoadArg for 5. Ownership of the last
// three passes to the queue with post, and runInBgThread releases them.
struct VMMessage {
    int32_t type;
    int32_t vm;
    void* argument;
};

namespace {

// The tws functions below post these values as bare numbers, so a change here must be made there
// too. The value 4 has no name and would reach the default case, which releases nothing.
enum : int32_t { kCreate = 0, kDestroy = 1, kBuffer = 2, kFile = 3, kStrictFile = 5 };

// The request's own copy of the script and its name, since the caller's memory may be gone by the
// time the global thread runs it.
struct BufferRecord {
    std::vector<char> bytes;
    stringT chunkName;
};

bx::Mutex& gVMMutex() {
    static auto* sMutex = new bx::Mutex();
    return *sMutex;
}

std::vector<VMMessage>& gVMMessageList() {
    static auto* sList = new std::vector<VMMessage>();
    return *sList;
}

// Ids of the machines that are set up and get ticked. Guarded by gVMMutex, like the request list;
// waiting calls poll it through listed.
std::vector<int32_t>& gVMList() {
    static auto* sList = new std::vector<int32_t>();
    return *sList;
}

void post(const VMMessage& m) {
    bx::MutexScope lock(gVMMutex());
    gVMMessageList().push_back(m);
}

bool listed(uint32_t vm) {
    bx::MutexScope lock(gVMMutex());
    auto& list = gVMList();
    return std::find(list.begin(), list.end(), int32_t(vm)) != list.end();
}

// How long a waiting tws call polls before it gives up.
constexpr int kWaitLimitMs = 30000;

// A waiting call on the global thread itself would wait for its own next pass: refused at once.
bool waitRefused(const char* call) {
    if (!tovri::HtmlMgr::isGlobalThread())
        return false;
    logV(nullptr, LG_Engine, LL_Error, "%s error wait on the global thread", call);
    return true;
}

// Runs the compiled script file in the machine: loaded through the machine's loaders, run on this thread.
void runFile(uint32_t vm, tovri::H5Window* window, const char* path) {
    stringT text(path);
    tovri::Uri uri(text);
    // A text that gives a Uri of kind 0 is read again as a relative path.
    if (uri.getKind() == 0)
        uri = tovri::Uri::fromRelativePath(text);
    window->getWindowDataStream()->loadDataAsync(
        uri, [vm](const tovri::ObjectPtr<tovri::DataStream>& data, const tovri::Uri& u, int code) {
            // Only the id is captured and the window is looked up again, because the machine may
            // be gone when the data arrives. The path is not captured either: the kFile case frees
            // it as soon as runFile returns.
            tovri::H5Window* target = findH5WindowFromMap(vm);
            if (!data || code == 42) {
                logV(nullptr, LG_Engine, LL_Error, "twsDoFile error data is nullptr %s", u.getFullText().c_str());
                return;
            }
            if (!target || !target->scriptState())
                return;
            const stringT bytes = data->toString();
            target->scriptState()->doBuffer(bytes.c_str(), unsigned(bytes.size()), u.getFullText().c_str());
        });
}

} // namespace

// Carries out the queued requests in the order they were posted, then ticks each listed machine.
// That order lets a caller post a create and a file for the same id without waiting in between.
void runInBgThread() {
    std::vector<VMMessage> requests;
    {
        bx::MutexScope lock(gVMMutex());
        // Swapping empties the shared list in one step and lets the requests run without the lock.
        // A request posted while they run stays queued for the next call.
        requests.swap(gVMMessageList());
    }
    for (VMMessage& m : requests) {
        const uint32_t vm = uint32_t(m.vm);
        switch (m.type) {
        case kCreate: {
            auto* proxy = static_cast<TwsHostWindowProxy*>(m.argument);
            // The view has to come up under the id that twsCreate already gave out. Otherwise the
            // proxy is removed here, and since the id is never listed, a waiting twsCreate runs
            // into its limit.
            if (twViewCreate(vm) == vm) {
                twViewInit(vm, proxy, nullptr, 10, 10, nullptr);
                if (tovri::H5Window* w = findH5WindowFromMap(vm))
                    w->loadBlank();
                // Listed only after the init and the blank page, so a twsCreate that sees the id
                // finds these steps done.
                bx::MutexScope lock(gVMMutex());
                gVMList().push_back(int32_t(vm));
            } else {
                TwsHostWindowProxy::removeProxy(proxy);
            }
            break;
        }
        case kDestroy: {
            if (tovri::H5Window* w = findH5WindowFromMap(vm))
                TwsHostWindowProxy::removeProxy(w->getHostWindow());
            twViewDestroy(vm);
            // The id leaves the list after twViewDestroy has returned, and this is what ends the
            // wait in twsDestroy. An id that was never listed changes nothing.
            bx::MutexScope lock(gVMMutex());
            auto& list = gVMList();
            auto it = std::find(list.begin(), list.end(), int32_t(vm));
            if (it != list.end())
                list.erase(it);
            break;
        }
        case kBuffer: {
            auto* record = static_cast<BufferRecord*>(m.argument);
            tovri::H5Window* w = findH5WindowFromMap(vm);
            if (w && w->scriptState())
                w->scriptState()->doBuffer(record->bytes.data(), unsigned(record->bytes.size()),
                                           record->chunkName.c_str());
            // Released whether or not the machine was found; a buffer for an unknown machine is
            // dropped without a log line.
            delete record;
            break;
        }
        case kFile: {
            char* path = static_cast<char*>(m.argument);
            if (tovri::H5Window* w = findH5WindowFromMap(vm))
                runFile(vm, w, path);
            // The path came from strdup in twsDoFile, so it goes back through free and not delete.
            std::free(path);
            break;
        }
        case kStrictFile:
            // Strict-mode files have no handling yet; the copy is released.
            delete static_cast<TwAppLoadArg*>(m.argument);
            break;
        default:
            break;
        }
    }
    // Ticks run over a copy, so gVMMutex is free while a tick runs and code in it can call post or
    // listed. A machine created above gets its first tick in this same pass.
    std::vector<int32_t> machines;
    {
        bx::MutexScope lock(gVMMutex());
        machines = gVMList();
    }
    for (int32_t id : machines)
        twViewTick(uint32_t(id));
}

// The host window of a hot update when the host gives none: keeps the defaults, remembers a close.
class HotUpdateWindow : public tovri::IHostWindow {
public:
    void onClose() override { mClosed = true; }
    bool mClosed = false;
    uint32_t mVm = 0;
};

// JSON string body of text: quotes, backslashes and control characters escaped.
stringT jsonEscape(const char* text) {
    stringT out;
    // Read as unsigned because the bytes of UTF-8 text above 0x7F would be negative in a signed
    // char and would pass the test for control characters. Null counts as an empty text.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        switch (*p) {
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
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (*p < 0x20)
                out += stringT::format("\\u%04x", unsigned(*p));
            else
                out += char(*p);
        }
    }
    return out;
}

// Each text is escaped before it goes between the quotes, so a quote or backslash in a path can't
// end the string early. The escaped temporaries live until format has returned, which keeps their
// c_str pointers valid.
stringT hotUpdateMessage(uint32_t vm, const TwAppLoadArg& arg) {
    return stringT::format("{\"vm_index\":\"%d\",\"type\":\"startHotUpload\",\"appLoadArg\":{\"zipBundleUrl\":\"%s\","
                           "\"deviceInfo\":\"%s\",\"zipSavedPath\":\"%s\",\"entryName\":\"%s\",\"presetAssetsPath\":"
                           "\"%s\",\"appletName\":\"%s\"}}",
                           int(vm), jsonEscape(arg.zipBundleUrl).c_str(), jsonEscape(arg.deviceInfo).c_str(),
                           jsonEscape(arg.zipSavedPath).c_str(), jsonEscape(arg.entryName).c_str(),
                           jsonEscape(arg.presetAssetsPath).c_str(), jsonEscape(arg.appletName).c_str());
}

} // namespace tw_plugin

using namespace tw_plugin;

extern "C" {

// The id is chosen here and the machine is built later on the global thread, so without wait the
// id comes back before the machine exists. With wait, a timeout still returns the id; twsExist
// tells whether the machine is there. Only a refused wait returns 0, before an id or proxy has
// been made.
uint32_t twsCreate(TwHostWindow* hostWindow, bool wait) {
    if (wait && waitRefused("twsCreate"))
        return 0;
    const uint32_t id = uint32_t(tovri::hf_getID());
    TwsHostWindowProxy* proxy = hostWindow ? TwsHostWindowProxy::newProxy(id, hostWindow) : nullptr;
    post({0, int32_t(id), proxy});
    if (!wait)
        return id;
    // Each pass sleeps for 1, so kWaitLimitMs counts passes and the real wait can be somewhat
    // longer. The loop also gives up as soon as isStartup answers false.
    for (int waited = 0; !listed(id); ++waited) {
        if (waited >= kWaitLimitMs || !tovri::HtmlMgr::isStartup()) {
            logV(nullptr, LG_Engine, LL_Error, "twsCreate error vm:%d not created in time", int(id));
            break;
        }
        bx::sleep(1);
    }
    return id;
}

void twsDestroy(uint32_t vm, bool wait) {
    // Done on the calling thread before anything is queued: when this returns, the proxy no longer
    // reaches the host window, even if the destroy itself is still waiting its turn.
    TwsHostWindowProxy::updateVmHostWindow(vm, nullptr);
    // Unlike in twsCreate, a refused wait does not cancel the call. The destroy is still posted,
    // just not waited for.
    if (wait && waitRefused("twsDestroy"))
        wait = false;
    post({1, int32_t(vm), nullptr});
    if (!wait)
        return;
    for (int waited = 0; listed(vm); ++waited) {
        if (waited >= kWaitLimitMs || !tovri::HtmlMgr::isStartup()) {
            logV(nullptr, LG_Engine, LL_Error, "twsDestroy error vm:%d not destroyed in time", int(vm));
            break;
        }
        bx::sleep(1);
    }
}

bool twsExist(uint32_t vm) {
    return listed(vm);
}

void twsDoFile(uint32_t vm, const char* path) {
    if (!path)
        return;
    post({3, int32_t(vm), strdup(path)});
}

void twsDoBuffer(uint32_t vm, const void* buffer, size_t length, const char* chunkName) {
    auto* record = new BufferRecord();
    if (buffer) {
        // A length of 0 means terminated text: "abc" with 0 is copied as 3 bytes. Binary data
        // needs its real length, since strlen stops at the first zero byte. A null buffer is
        // posted as an empty record.
        if (length == 0)
            length = std::strlen(static_cast<const char*>(buffer));
        record->bytes.assign(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + length);
    }
    record->chunkName = chunkName ? chunkName : "";
    post({2, int32_t(vm), record});
}

char* twsSendMessage(uint32_t vm, const char* text, uint32_t timeoutMs) {
    // Capped so that a large unsigned value does not turn negative as an int: 5000 stays 5000,
    // while 0x80000000 and 0xFFFFFFFF both become 0x40000000.
    const int timeout = timeoutMs == 0xFFFFFFFFu ? 0x40000000 : int(std::min<uint32_t>(timeoutMs, 0x40000000u));
    const stringT reply = tovri::HtmlMgr::sendMessage(int(vm), stringT(text ? text : ""), timeout);
    // The caller owns this copy and gives it back through twsFreeMessage, which matches strdup
    // with free.
    return strdup(reply.c_str());
}

void twsFreeMessage(char* reply) {
    std::free(reply);
}

void twsDoFileInStrictMode(uint32_t vm, bool hotUpdate, TwAppLoadArg arg) {
    post({5, int32_t(vm), new TwAppLoadArg(arg)});
    if (hotUpdate)
        twHotUpdate(nullptr, arg);
}

// Runs a temporary machine from create to destroy and blocks the caller throughout, for at least
// the pause below.
void twHotUpdate(TwHostWindow* hostWindow, TwAppLoadArg arg) {
    HotUpdateWindow* own = nullptr;
    if (!hostWindow) {
        own = new HotUpdateWindow();
        hostWindow = own;
    }
    const uint32_t vm = twsCreate(hostWindow, false);
    if (own)
        own->mVm = vm;
    // The temporary text ends with this statement; twsDoFile has copied it by then.
    twsDoFile(vm, tovri::Uri::fromRelativePath("scripts/zipload/hot_update_entrance.js").getFullText().c_str());
    // The create and the file are only queued so far. The pause leaves the global thread time to
    // carry them out before the message is sent.
    bx::sleep(1000);
    tovri::HtmlMgr::sendMessage(int(vm), hotUpdateMessage(vm, arg), 0);
    // The destroy detaches the machine's proxy first, so nothing calls the engine's own window afterwards.
    twsDestroy(vm, true);
    delete own;
}

} // extern "C"
