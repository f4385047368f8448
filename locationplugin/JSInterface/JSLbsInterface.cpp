/*
 * Links the script calls to the state kept for each window. StartLocation stores the sequence id,
 * makes sure a locator exists, attaches the window's delegate and queues the real start on that
 * window's thread. The lock covers the table alone; the fields of a state rely on being used on
 * their window's thread.
 */
#include "JSInterface/JSLbsInterface.h"

#include "HURVLbsLog.h"
#include "HURVTOVLBSLocator.h"

#include <map>
#include <mutex>

namespace {

// Window id -> its state; views on several threads use the table at once.
std::mutex gWindowsLock;
// Callers must hold gWindowsLock. The table is never deleted, so no static destructor tears it
// down at process exit.
std::map<int32_t, std::shared_ptr<LbsWindowState>>& windows() {
    static auto* table = new std::map<int32_t, std::shared_ptr<LbsWindowState>>();
    return *table;
}

const velun::CTypeInfo* typeVoid() {
    static const velun::CTypeInfo t("void", false, false, false, false, false);
    return &t;
}

const velun::CTypeInfo* typeString() {
    static const velun::CTypeInfo t("string", false, false, false, false, false);
    return &t;
}

const velun::CTypeInfo* typeConstString() {
    static const velun::CTypeInfo t("string", false, false, true, false, false);
    return &t;
}

// CFunctionInfo stores bare pointers to its types, which is why the types are function statics
// too.
const velun::CFunctionInfo* startLocationSignature() {
    static const velun::CFunctionInfo s(typeVoid(), {typeConstString()});
    return &s;
}

const velun::CFunctionInfo* getPluginVersionSignature() {
    static const velun::CFunctionInfo s(typeString(), {});
    return &s;
}

} // namespace

std::shared_ptr<LbsWindowState> lbsWindowState(int32_t window) {
    std::lock_guard<std::mutex> guard(gWindowsLock);
    // The reference points at the map's own slot, null when just inserted. Filling it under the
    // same lock keeps two threads from making two states for one window.
    std::shared_ptr<LbsWindowState>& state = windows()[window];
    if (!state) {
        state = std::make_shared<LbsWindowState>();
        state->delegate = std::make_shared<WrapperLBSDelegate>(window);
    }
    return state;
}

void forgetLbsWindows() {
    std::map<int32_t, std::shared_ptr<LbsWindowState>> gone;
    {
        std::lock_guard<std::mutex> guard(gWindowsLock);
        // The entries are swapped out under the lock but destroyed after it is released, so a
        // locator's destructor never runs while this thread holds the non-recursive mutex.
        gone.swap(windows());
    }
    // The state owns the delegate and the locator has only a raw pointer to it, so the pointer is
    // cleared in case someone else still holds the locator.
    for (auto& entry : gone)
        if (entry.second->locator)
            entry.second->locator->delegate = nullptr;
}

void JSLbsInterface::StartLocation(const char* seqId) {
    HURV_LOG(seqId ? seqId : "", "LbsInterface::StartLocation");
    // The calling window's own request: its sequence id and locator, answered in that window. Both are used only
    // on this window's thread (here and in the blocks run in its tick).
    const int32_t window = HURVTOVThreadUtils::currentWindow();
    std::shared_ptr<LbsWindowState> state = lbsWindowState(window);
    // A second call before the answer replaces the id and reuses the locator, so a later answer
    // goes out under the newer id.
    state->mSeqID = seqId ? seqId : "";
    if (!state->locator)
        state->locator = std::make_shared<HURVTOVLBSLocator>(window);
    state->locator->delegate = state->delegate.get();
    // The block keeps the state, not the locator, and looks again when it runs: an answer may have
    // dropped the locator by then. The local pointer holds it during the call.
    HURVTOVThreadUtils::runInWindow(window, [state] {
        if (std::shared_ptr<HURVTOVLBSLocator> locator = state->locator)
            locator->startLocation();
    });
}

velun::LunString JSLbsInterface::getPluginVersion() {
    return velun::LunString("5.30.100.2609");
}

void registerJSLbsInterface() {
    // Function only collects entries; the engine learns of the class at Register.
    velun::DefineClass<JSLbsInterface>("JSLbsInterface")
        .Function("StartLocation", VELUN_CALLBACK(&JSLbsInterface::StartLocation), startLocationSignature())
        .Function("getPluginVersion", VELUN_CALLBACK(&JSLbsInterface::getPluginVersion), getPluginVersionSignature())
        .Register();
}
