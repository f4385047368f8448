#include "core/html/window/ScriptExternal.h"
#include "core/helper/WebUrl.h"

#include "bundle/bundle.h"
#include "bx/debug.h"
#include "common/private/BxUtil.h"
#include "core/helper/AsynQueue.h"
#include "core/helper/Container.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/MD5.h"
#include "core/helper/PathGuard.h"
#include "core/helper/UriOrigin.h"
#include "core/net/CacheMgr.h"
#include "core/net/CorsRules.h"
#include "core/helper/Profiler.h"
#include "core/helper/ZipBundle.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/window/H5Window.h"
#include "core/html/style/ImageHandler.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/page/ScriptState.h"

#include <atomic>
#include <utility>

namespace tovri {

namespace {

std::atomic<bool> sBuffersLocal{true};
std::atomic<bool> sBuffersRemote{false};
std::atomic<int> sMessageWaitLimitMs{ScriptExternal::kMessageWaitLimitMs};

// A new Promise of ctx and its resolving functions; undefined (and no functions) when the engine failed.
JSValue newPromise(JSContext* ctx, ScriptExternal::ResolvingFunctions& funcs) {
    JSValue resolving[2];
    JSValue promise = JS_NewPromiseCapability(ctx, resolving);
    if (JS_IsException(promise)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return JS_UNDEFINED;
    }
    funcs[0].set(ctx, resolving[0], false);
    funcs[1].set(ctx, resolving[1], false);
    return promise;
}

// Calls one resolving function (0 resolve, 1 reject) with no argument or one text, then frees both. Settles
// nothing once their context is gone.
void settle(ScriptExternal::ResolvingFunctions& funcs, int which, const char* text) {
    script::ScriptVar fn = std::move(funcs[which]);
    funcs[0].free();
    funcs[1].free();
    JSContext* ctx = fn.getContextPtr();
    if (!ctx || !fn.isFunction())
        return;
    JSValue arg = text ? JS_NewString(ctx, text) : JS_UNDEFINED;
    fn.docall(JS_UNDEFINED, text ? 1 : 0, &arg);
}

void reject(ScriptExternal::ResolvingFunctions& funcs, const char* message) {
    settle(funcs, 1, message);
}

bool contextAlive(const ScriptExternal::ResolvingFunctions& funcs) {
    return funcs[0].getContextPtr() != nullptr;
}

// Unpacks a loaded zip on a worker; settles on the window thread.
class UnzipTask : public AsynTask {
public:
    // relative: destDir under the writable root, whose engine folders no entry may land in.
    UnzipTask(const stringT& name, const ObjectPtr<DataStream>& stream, const stringT& destDir, const stringT& relative,
              const ScriptExternal::ResolvingFunctions& funcs)
        : mName(name), mStream(stream), mDestDir(destDir), mRelative(relative), mFuncs(funcs) {}
    void run() override {
        const stringT& relative = mRelative;
        mResult = unzipBundleRes(mStream, mDestDir, nullptr, ZipUnsafeEntries::kRejectArchive,
                                 [&relative](const char* entry) {
                                     return HtmlMgr::isEngineOwnPath((relative + "/" + entry).c_str(), false);
                                 });
    }
    void onComplete() override {
        if (mResult != kZipOk)
            reject(mFuncs, "verifyMd5List failed");
        else
            settle(mFuncs, 0, nullptr);
    }
    const char* name() override { return mName.c_str(); }

private:
    stringT mName;
    ObjectPtr<DataStream> mStream;
    stringT mDestDir;
    stringT mRelative;
    ScriptExternal::ResolvingFunctions mFuncs;
    int mResult = kZipOk;
};

// Hashes a file on a worker; settles on the window thread.
class Md5Task : public AsynTask {
public:
    Md5Task(const stringT& path, const ScriptExternal::ResolvingFunctions& funcs) : mPath(path), mFuncs(funcs) {}
    void run() override {
        if (!mPath.empty())
            MD5::sumFile(mPath, mHex, true);
    }
    void onComplete() override {
        if (mHex.empty())
            reject(mFuncs, nullptr);
        else
            settle(mFuncs, 0, mHex.c_str());
    }
    const char* name() override { return mPath.c_str(); }

private:
    stringT mPath;
    ScriptExternal::ResolvingFunctions mFuncs;
    stringT mHex;
};

stringT writableRoot() {
    stringT root = HtmlMgr::getWriteablePath();
    return root.empty() ? bxutil::getWorkPath() : root;
}

// The writable root, the bundle, or the folder of a page loaded from a file, as readablePathFor takes them.
bool readableCandidate(const H5Window* window, const stringT& path, stringT& out) {
    if (path.empty())
        return false;
    if (hf_confinePath(path, writableRoot(), out))
        return true;
    if (path[0] != '/')
        return false;
    const std::string bundle = twbundle::mainBundlePath();
    if (!bundle.empty() && hf_confinePath(path, stringT(bundle.c_str()), out))
        return true;
    // A page loaded from a file may read the files beside it, or those of its site root.
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (location && location->getPageUri().getKind() == Uri::kFile) {
        if (!location->getSiteRoot().empty()) {
            const Uri site(location->getSiteRoot());
            const stringT root = site.getPath();
            const size_t end = root.size() > 1 && root.c_str()[root.size() - 1] == '/' ? root.size() - 1 : root.size();
            return hf_confinePath(path, root.substr(0, end), out);
        }
        const stringT& page = location->getPageUri().getPath();
        const size_t slash = page.rfind('/');
        if (slash != stringT::npos && slash > 0 && hf_confinePath(path, page.substr(0, slash), out))
            return true;
    }
    return false;
}

} // namespace

ScriptExternal::ScriptExternal(H5Window* window) : mWindow(window) {}

ScriptExternal::~ScriptExternal() = default;

void ScriptExternal::clear() {
    // The holders give their values back in their own context; one whose context is gone is inert.
    mHeldValues.clear();
    mPreloads.clear();
}

void ScriptExternal::messageFromJs(const char* text) {
    const stringT message(text ? text : "");
    if (mWindow)
        mWindow->messageToExternal(message.c_str());
}

void ScriptExternal::sendMessageToJs(const char* text) {
    ObjectPtr<MessageEvent> event(new MessageEvent(this, stringT(text ? text : ""), mWindow));
    fireonmessage(event, false);
}

bool ScriptExternal::fireonmessage(const ObjectPtr<MessageEvent>& event, bool) {
    return invokeEvent(kNameOfOnMessage, event);
}

int ScriptExternal::getWindowId() const {
    return mWindow ? mWindow->getId() : 0;
}

void ScriptExternal::setWindowPass(bool pass) {
    if (mWindow)
        mWindow->setWindowPass(pass);
}

void ScriptExternal::setWindowPriority(int priority) {
    if (mWindow)
        mWindow->setWindowPriority(priority);
}

int ScriptExternal::getDragShakeValue() const {
    return mWindow ? mWindow->getDragShakeValue() : 0;
}

void ScriptExternal::setDragShakeValue(int pixels) {
    if (mWindow)
        mWindow->setDragShakeValue(pixels);
}

void ScriptExternal::htmlMgrGc() {
    if (mWindow)
        mWindow->gcAssetCache();
}

stringT ScriptExternal::htmlMgrSendMessage(unsigned windowId, const char* text, int timeoutMs) {
    // Ids beyond the int range name no window.
    // Ids beyond the int range, and ids of no window, name none: the answer is "" at once.
    if (windowId > 0x7FFFFFFFu || !H5Window::get(int(windowId)))
        return stringT();
    const H5BrowserLocation* location = mWindow ? mWindow->getLocation() : nullptr;
    const stringT origin = location ? hf_originOf(location->getPageUri()) : stringT();
    // A page never blocks its window for long, whatever time-out it asks for.
    return HtmlMgr::sendMessage(int(windowId), stringT(text ? text : ""), timeoutMs, sMessageWaitLimitMs.load(),
                                &origin);
}

void ScriptExternal::setMessageWaitLimit(int ms) {
    sMessageWaitLimitMs.store(ms < 0 ? kMessageWaitLimitMs : ms);
}

int ScriptExternal::messageWaitLimit() {
    return sMessageWaitLimitMs.load();
}

void ScriptExternal::profilerBegin(const char* name) {
    Profiler::begin(__LINE__, __FILE__, "profilerBegin", name ? name : "");
}

void ScriptExternal::profilerEnd() {
    Profiler::end();
}

void ScriptExternal::setBufferPolicy(bool localPages, bool remotePages) {
    sBuffersLocal.store(localPages);
    sBuffersRemote.store(remotePages);
}

bool ScriptExternal::bufferAllowed(bool remotePage) {
    return remotePage ? sBuffersRemote.load() : sBuffersLocal.load();
}

bool ScriptExternal::doBuffer(const script::ScriptVar& buffer, const stringT& name, bool) {
    if (!mWindow)
        return false;
    const H5BrowserLocation* location = mWindow->getLocation();
    const bool remote = location && location->isRemotePage();
    if (!bufferAllowed(remote)) {
        log::logV(nullptr, LG_Engine, LL_Warning, "external.doBuffer refused for %s pages: %s",
                  remote ? "remote" : "local", name.c_str());
        return false;
    }
    JSContext* ctx = buffer.getContextPtr();
    if (!ctx || !script::isArrayBuffer(ctx, buffer.value()))
        return false;
    size_t length = 0;
    const unsigned char* bytes = JS_GetArrayBuffer(ctx, &length, buffer.value());
    if (!bytes || length == 0 || length > 0xFFFFFFFFu)
        return false;
    script::ScriptState* state = mWindow->scriptState();
    if (!state)
        return false;
    state->doBuffer(bytes, unsigned(length), name.c_str());
    return true;
}

int ScriptExternal::preloadImage(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    if (!mWindow || stack.argc != 2 || !script::isArray(ctx, stack.argv[0]))
        return 0;
    const int count = int(script::getArrayLength(ctx, stack.argv[0]));
    if (count <= 0)
        return 0;
    WeakPtr<ScriptExternal> self(this);
    for (int i = 0; i < count; ++i) {
        JSValue item = script::getProperty(ctx, stack.argv[0], i);
        if (!script::isString(item)) {
            JS_FreeValue(ctx, item);
            continue;
        }
        const stringT url = script::tostring(ctx, item);
        JS_FreeValue(ctx, item);
        ObjectPtr<ImageHandler> handler(new ImageHandler(WeakPtr<H5Window>(mWindow), url));
        mHeldValues.emplace_back(ctx, stack.argv[1], true);
        if (handler->getCallback())
            bx::debugBreak();
        const uint32_t serial = ++mPreloadSerial;
        handler->setCallback([self, count, serial, held = mHeldValues.back()](bool ok) {
            ScriptExternal* external = self.get();
            if (!external)
                return;
            external->releasePreload(serial);
            if (ok)
                external->preloadDone(held, count);
        });
        mPreloads.push_back({serial, handler});
        mWindow->cacheAsset(url, handler);
        mWindow->loadImageData(url, handler);
    }
    return 0;
}

void ScriptExternal::releasePreload(uint32_t serial) {
    // The handler is inside its own completion here: it is let go on the next turn of the window's queue.
    if (!mWindow)
        return;
    const WeakPtr<ScriptExternal> self(this);
    mWindow->getTaskQueue().addTask([self, serial] {
        ScriptExternal* external = self.get();
        if (!external)
            return;
        auto& list = external->mPreloads;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == serial) {
                list.erase(it);
                return;
            }
    });
}

// The held value equal to v (same context), or the list's end.
std::vector<script::ScriptVar>::iterator ScriptExternal::findHeld(const script::ScriptVar& v) {
    JSContext* ctx = v.getContextPtr();
    for (auto it = mHeldValues.begin(); it != mHeldValues.end(); ++it)
        if (ctx && it->contextId() == v.contextId() && script::isEqual(ctx, it->value(), v.value()))
            return it;
    return mHeldValues.end();
}

void ScriptExternal::preloadDone(const script::ScriptVar& callback, int count) {
    if (!mWindow || ++mWindow->preloadCount() != count)
        return;
    // The callback's reference is held until its page ends; after that it is not called.
    const bool alive = findHeld(callback) != mHeldValues.end();
    ObjectPtr<ScriptExternal> keep(this);
    if (alive && callback.isFunction())
        callback.call();
    if (mWindow)
        mWindow->preloadCount() = 0;
    if (alive) {
        auto it = findHeld(callback);
        if (it != mHeldValues.end())
            mHeldValues.erase(it);
    }
}

bool ScriptExternal::writablePathFor(const stringT& path, stringT& out) const {
    stringT root;
    stringT confined;
    if (!hf_canonicalPath(writableRoot(), stringT(), root) || !hf_confinePath(path, root, confined))
        return false;
    // The cache, the key-value store and the applet slots are the engine's: no page writes there.
    if (HtmlMgr::isEngineOwnPath(confined.c_str() + root.size(), true)) {
        log::logV(nullptr, LG_Engine, LL_Error, "external: path in the engine's own folders refused: %s", path.c_str());
        return false;
    }
    out = confined;
    return true;
}

bool ScriptExternal::readablePathFor(const stringT& path, stringT& out) const {
    stringT found;
    if (!readableCandidate(mWindow, path, found))
        return false;
    // The engine's cache and key-value store tell one origin of another's data: no page reads them.
    stringT root;
    stringT inside;
    if (hf_canonicalPath(writableRoot(), stringT(), root) && hf_confinePath(found, root, inside) &&
        HtmlMgr::isEngineDataPath(inside.c_str() + root.size())) {
        log::logV(nullptr, LG_Engine, LL_Error, "external: path in the engine's own folders refused: %s", path.c_str());
        return false;
    }
    out = found;
    return true;
}

namespace {

// A remote page's download address: resolved against the document's address, http or https only, marked with the
// page's origin for the loader's rules; false when the page may not download it. Other pages keep uri as it is.
bool remoteDownload(const H5Window* window, const stringT& address, Uri& uri) {
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (!location || !location->isRemotePage())
        return true;
    // Against the document's address, http or https only, marked with the page's origin for the loader's rules.
    uri = Uri(location->getUri().resolveLink(address));
    if (!hf_isWebAddress(uri) || (uri.getKind() != Uri::kHttp && uri.getKind() != Uri::kHttps)) {
        log::logV(nullptr, LG_Engine, LL_Error, "external: a remote page may not download %s", address.c_str());
        return false;
    }
    uri.setHint("remote_page_origin", hf_originOf(location->getPageUri()));
    return true;
}

} // namespace

script::ScriptVar ScriptExternal::downloadAndUnzip(const stringT& url, bool acceptNotModified, const stringT& destDir,
                                                   const stringT& loadingPath, const stringT& zipDirName) {
    JSContext* ctx = script::getCurrentContext();
    ResolvingFunctions funcs;
    script::ScriptVar promise(ctx, newPromise(ctx, funcs), false);
    if (!contextAlive(funcs))
        return promise;
    stringT zipDir = writableRoot();
    if (zipDir.empty() || zipDir.back() != '/')
        zipDir += "/";
    zipDir += zipDirName;
    stringT confined;
    if (!writablePathFor(zipDir, confined) || !CacheMgr::createDir(confined)) {
        reject(funcs, "create zip saved path failed");
        return promise;
    }
    if (destDir.empty() || loadingPath.empty()) {
        reject(funcs, "loading path or unzip path is empty");
        return promise;
    }
    Uri uri(url);
    if (!remoteDownload(mWindow, url, uri)) {
        reject(funcs, "download zipUri failed, the address is not one the page may download");
        return promise;
    }
    uri.setHint("useEtagMode", "true");
    if (!mWindow) {
        reject(funcs, "H5window is destroy");
        return promise;
    }
    loadDataAsyncAndUnzip(uri, destDir, funcs, [acceptNotModified, funcs](const ObjectPtr<DataStream>& stream) mutable {
        const stringT status = stream ? stream->getHint("http_status_code") : stringT();
        if ((status == "304" && acceptNotModified) || status == "200")
            return true;
        reject(funcs, stringT::format("http status code is not 200 or 304, status code[%s]", status.c_str()).c_str());
        return false;
    });
    return promise;
}

script::ScriptVar ScriptExternal::unzipFile(const stringT& zipPath, const stringT& destDir) {
    JSContext* ctx = script::getCurrentContext();
    ResolvingFunctions funcs;
    script::ScriptVar promise(ctx, newPromise(ctx, funcs), false);
    if (!contextAlive(funcs))
        return promise;
    Uri uri(zipPath);
    if (!remoteDownload(mWindow, zipPath, uri)) {
        reject(funcs, "download zipUri failed, the address is not one the page may download");
        return promise;
    }
    if (uri.getKind() == Uri::kFile) {
        // A local file outside the places pages may read is as good as missing.
        stringT path;
        if (!readablePathFor(uri.getPath(), path)) {
            log::logV(nullptr, LG_Engine, LL_Error, "external: unzip source outside the readable paths: %s",
                      zipPath.c_str());
            reject(funcs, "download zipUri failed, data is emoty");
            return promise;
        }
        uri = Uri(path);
    }
    loadDataAsyncAndUnzip(uri, destDir, funcs, StatusCheck());
    return promise;
}

void ScriptExternal::loadDataAsyncAndUnzip(const Uri& uri, const stringT& destDir, ResolvingFunctions funcs,
                                           StatusCheck statusCheck) {
    stringT dest;
    if (!writablePathFor(destDir, dest)) {
        log::logV(nullptr, LG_Engine, LL_Error, "external: unzip path refused: %s", destDir.c_str());
        reject(funcs, "verifyMd5List failed");
        return;
    }
    if (!mWindow)
        return;
    const WeakPtr<H5Window> window(mWindow);
    const WeakPtr<ScriptExternal> self(this);
    ObjectPtr<DataStreamMgr> loader = mWindow->getWindowDataStream();
    if (!loader)
        return;
    // Where the destination lies under the root: the archive's entries are held to the same folders.
    stringT root;
    hf_canonicalPath(writableRoot(), stringT(), root);
    const stringT relative = dest.size() > root.size() ? dest.substr(root.size()) : stringT();
    const stringT pageOrigin = uri.getHint("remote_page_origin");
    const stringT askedOrigin = hf_originOf(uri);
    loader->loadDataAsyncRetry(
        uri, [window, self, dest, relative, funcs, pageOrigin, askedOrigin,
              check = std::move(statusCheck)](const ObjectPtr<DataStream>& stream, const Uri& loaded, int) mutable {
            H5Window* w = window.get();
            // The page that asked is gone: nobody waits for the answer.
            if (!w || !self.get() || !contextAlive(funcs))
                return;
            if (!stream) {
                reject(funcs, "download zipUri failed, data is emoty");
                return;
            }
            // Another origin's answer is the page's only with that server's leave, as for its requests.
            if (!pageOrigin.empty() && askedOrigin != pageOrigin) {
                stringT allow = stream->getHint("Access-Control-Allow-Origin");
                if (allow.empty())
                    allow = stream->getHint("access-control-allow-origin");
                if (!net::corsAllowsOrigin(std::string_view(allow.c_str(), allow.size()),
                                           std::string_view(pageOrigin.c_str(), pageOrigin.size()))) {
                    log::logV(nullptr, LG_Engine, LL_Error,
                              "external: the answer of %s does not allow the origin %s (Access-Control-Allow-Origin)",
                              loaded.getFullText().c_str(), pageOrigin.c_str());
                    reject(funcs, "download zipUri failed, cross-origin download not allowed");
                    return;
                }
            }
            if (check && !check(stream))
                return;
            AsynQueue::addTask(w->getId(), new UnzipTask(loaded.getFullText(), stream, dest, relative, funcs));
        });
}

int ScriptExternal::getFileMd5(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    ResolvingFunctions funcs;
    stack.ret = newPromise(ctx, funcs);
    if (!contextAlive(funcs))
        return 1;
    const stringT path = stack.argc > 0 ? script::tostring(ctx, stack.argv[0]) : stringT();
    H5WindowRef window = H5Window::get(ctx);
    if (!window) {
        reject(funcs, nullptr);
        return 1;
    }
    // A path outside the readable places hashes as a missing file does.
    stringT readable;
    if (!readablePathFor(path, readable))
        readable = stringT();
    AsynQueue::addTask(window->getId(), new Md5Task(readable, funcs));
    return 1;
}

bool ScriptExternal::verifyMd5List(const stringT& dir) {
    Container* container = Container::peek();
    stringT readable;
    if (!container || !container->mCacheMgr || !readablePathFor(dir, readable))
        return false;
    return container->mCacheMgr->verifyMd5List(readable);
}

stringT ScriptExternal::getWriteablePath() const {
    return HtmlMgr::getWriteablePath();
}

float ScriptExternal::getFrameTime() const {
    // The view's own clock at its last tick, on the base of location.now().
    return mWindow ? mWindow->getClock().time() : 0.0f;
}

} // namespace tovri
