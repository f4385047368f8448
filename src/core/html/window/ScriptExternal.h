#pragma once
// The page's "external" object: text messages to the host and to other windows, host window requests, the
// window's id and drag threshold, profiler samples, the window's asset cache, compiled buffers, image
// preloading, and downloads, unzip and file checks that settle Promises. One per window, shared by every page
// the window shows.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/helper/DataStream.h"
#include "core/helper/Uri.h"

#include "core/html/events/EventTarget.h"
#include "core/script/runtime/ScriptVar.h"

namespace script {
class CallStack;
}

namespace tovri {

class H5Window;
class ImageHandler;

class ScriptExternal : public EventTarget {
    TW_SCRIPT_CLASS(ScriptExternal, "ScriptExternal")
public:
    explicit ScriptExternal(H5Window* window);
    ~ScriptExternal() override;

    // Frees the held script values in the window's context (the page ends), then empties the list.
    void clear();
    // The window goes; the object may outlive it in native hands.
    void detachWindow() { mWindow = nullptr; }
    H5Window* getWindow() const { return mWindow; }

    // Page text to the host window's onMessage; null reads as "".
    virtual void messageFromJs(const char* text);
    // Native text to the page: a "message" event on this object; null reads as "".
    void sendMessageToJs(const char* text);
    // Calls the "onmessage" handlers; true when one stopped the propagation.
    bool fireonmessage(const ObjectPtr<class MessageEvent>& event, bool);

    int getWindowId() const;
    void setWindowPass(bool pass);
    void setWindowPriority(int priority);
    int getDragShakeValue() const;
    void setDragShakeValue(int pixels);
    void htmlMgrGc();
    // Another window's page answers text (empty when there is no such window within the time-out, when it does
    // not answer in time, or when its thread waits on this one). The wait is bounded by the message wait limit,
    // a negative time-out included.
    stringT htmlMgrSendMessage(unsigned windowId, const char* text, int timeoutMs);
    // Host setting: the longest a page's sendMessageToWindow waits, in milliseconds (negative: the default).
    // Process-wide, any thread.
    static constexpr int kMessageWaitLimitMs = 3000;
    static void setMessageWaitLimit(int ms);
    static int messageWaitLimit();
    void profilerBegin(const char* name);
    void profilerEnd();
    // Runs the compiled script in an ArrayBuffer; false without a window or bytes, or when the host does not
    // let pages of this kind run buffers.
    bool doBuffer(const script::ScriptVar& buffer, const stringT& name, bool);
    // Host setting: whether doBuffer runs for local pages and for pages loaded over http(s). Default: local
    // pages yes, remote pages no. Process-wide, any thread.
    static void setBufferPolicy(bool localPages, bool remotePages);
    static bool bufferAllowed(bool remotePage);
    // preloadImage(urls, callback): loads each URL into the window's asset cache; the callback runs once the
    // window's preload count reaches the number of URLs.
    int preloadImage(script::CallStack& stack);

    // The resolve and reject functions of a Promise, held by the id of their context: once that context is gone
    // (the page was cleared) they settle nothing.
    using ResolvingFunctions = std::array<script::ScriptVar, 2>;
    // Called with the loaded stream on the window thread: false stops the operation (it has rejected already).
    using StatusCheck = std::function<bool(const ObjectPtr<DataStream>&)>;

    // Loads url, accepts status 200 (and 304 with acceptNotModified), unpacks it into destDir; zipDirName is
    // made under the writable root first. A Promise fulfilled with undefined or rejected with a message text.
    script::ScriptVar downloadAndUnzip(const stringT& url, bool acceptNotModified, const stringT& destDir,
                                       const stringT& loadingPath, const stringT& zipDirName);
    // Unpacks a zip that any loader of the window supplies into destDir; a Promise as above.
    script::ScriptVar unzipFile(const stringT& zipPath, const stringT& destDir);
    // getFileMd5(path): a Promise of the file's MD5 as 32 upper-case hex digits, rejected with undefined.
    int getFileMd5(script::CallStack& stack);
    // Whether dir's "md5list" is intact and every file it lists matches, by the resource cache's check; false
    // for a directory outside the places pages may read.
    bool verifyMd5List(const stringT& dir);
    // Confines destDir to the writable root, then the load, the status check (may be empty) and the unpacking on
    // a worker; settles funcs.
    void loadDataAsyncAndUnzip(const Uri& uri, const stringT& destDir, ResolvingFunctions funcs,
                               StatusCheck statusCheck);

    // Where pages may write (destination and zip directories): under the writable root; relative paths are
    // taken against it. Where they may read local files: the writable root, the application bundle and the
    // directory of a page loaded from a file. Either answers the canonical path to use.
    bool writablePathFor(const stringT& path, stringT& out) const;
    bool readablePathFor(const stringT& path, stringT& out) const;

    // The writable root given at engine start-up; the global tick's last frame time in seconds.
    stringT getWriteablePath() const;
    float getFrameTime() const;

    size_t heldValueCount() const { return mHeldValues.size(); }
    size_t pendingPreloadCount() const { return mPreloads.size(); }

private:
    std::vector<script::ScriptVar>::iterator findHeld(const script::ScriptVar& v);
    // One image of a preload call of count URLs has loaded.
    void preloadDone(const script::ScriptVar& callback, int count);

    H5Window* mWindow;
    // References kept for pending work (the preload callbacks), in the order taken; each holder is inert once
    // its context is gone.
    std::vector<script::ScriptVar> mHeldValues;
    // Lets go of a preload's handler once its load has finished, either way.
    void releasePreload(uint32_t serial);

    // The preload handlers while they load, by serial: a handler whose URL was cached already has no other owner.
    std::vector<std::pair<uint32_t, ObjectPtr<ImageHandler>>> mPreloads;
    uint32_t mPreloadSerial = 0;
};

} // namespace tovri
