// Page loading and clearing of a window: URL loads through the loader chain, pages from memory, the built-in
// blank and not-found pages, the document build and the teardown of a page.
#include "bx/debug.h"
#include "core/helper/Container.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowBuiltinPages.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/html/window/H5WindowTimerHeap.h"
#include "core/net/LibCurlService.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptObject.h"
#include "yoga/Yoga.h"

#include <mutex>
#include <cstring>

namespace tovri {

namespace {

constexpr int kAbortedCode = 42;

ObjectPtr<DataStream> copyPage(const uint8_t* bytes, size_t length) {
    ObjectPtr<DataStream> data(new DataStream());
    data->setData(bytes, unsigned(length), false);
    return data;
}

} // namespace

ObjectPtr<H5WindowProxy> H5Window::getOpener() {
    if (mOpenerId == 0)
        return nullptr;
    ObjectPtr<H5WindowProxy> proxy(new H5WindowProxy());
    proxy->setWndId(mOpenerId);
    return proxy;
}

stringT H5Window::cutTwExtConfig(const stringT& url, stringT& config) {
    static const char kMark[] = "#__TwExtConfig=";
    const char* text = url.c_str();
    const char* at = std::strstr(text, kMark);
    if (!at) {
        config = stringT();
        return url;
    }
    config = stringT(at + sizeof(kMark) - 1);
    return stringT(text, unsigned(at - text));
}

int H5Window::loadPageFromUrl(const Uri& uri) {
    const stringT url = uri.getFullText();
    Profiler::logOutput(stringT::format("LoadDocument1 %s", url.c_str()).c_str());
    WeakPtr<H5Window> self(this);
    sigOnBeginLoad(this, url, false);
    if (!self.isValid())
        return 0;
    // The URL type knows "about://x"; the host's "about:x" is the same page.
    const bool about = uri.getKind() == Uri::kAbout || std::strncmp(url.c_str(), "about:", 6) == 0;
    if (about) {
        if (!endReplacedLoad())
            return 0;
        stringT path = uri.getKind() == Uri::kAbout ? uri.getPath() : stringT(url.c_str() + 6);
        if (uri.getKind() != Uri::kAbout && std::strncmp(path.c_str(), "//", 2) == 0)
            path = stringT(path.c_str() + 2);
        if (path == "blank")
            loadBlank();
        else
            load404Page(path);
        // Any other about-page is the not-found page: a failed load.
        if (self.isValid())
            sigOnLoadEnd(this, path, path != "blank");
        return 0;
    }
    if (mLoadState == 1) {
        log::logV(nullptr, LG_Engine, LL_Warning, "Previous page loading, please try again later! url:%s", url.c_str());
        return -984;
    }
    clearPage();
    mLoadState = 1;
    mLoadingUrl = url;
    // A load that another page replaced was reported then: its late answer changes nothing.
    const uint32_t generation = mPageGeneration;
    auto done = [self, generation](const ObjectPtr<DataStream>& stream, const Uri& loaded, int code) {
        H5Window* w = self.get();
        if (!w || w->mLoadState != 1 || w->mPageGeneration != generation)
            return;
        const stringT text = loaded.getFullText();
        if (code == kAbortedCode) {
            w->mLoadState = 0;
            return;
        }
        if (stream) {
            Profiler::logOutput("LoadDocument2");
            LoadArg arg;
            arg.data = stream;
            arg.url = text;
            arg.status = code;
            w->loadDocument(arg);
            if (self.isValid())
                w->sigOnLoadEnd(w, text, code != 0 || w->mPageFailed);
            Profiler::logOutput("LoadDocument3");
            return;
        }
        w->callEndFrame([self, text, generation]() {
            H5Window* win = self.get();
            if (!win || win->mLoadState != 1 || win->mPageGeneration != generation)
                return;
            win->load404Page(text);
            if (self.isValid())
                win->sigOnLoadEnd(win, text, true);
        });
    };
    mDataStreamMgr->loadDataAsyncRetry(uri, done);
    return 0;
}

int H5Window::loadPage(const LoadArg& arg) {
    return loadPageFromUrl(Uri(arg.url));
}

bool H5Window::endReplacedLoad() {
    if (mLoadState != 1)
        return true;
    mLoadState = 0;
    const stringT url = mLoadingUrl;
    WeakPtr<H5Window> self(this);
    if (mHostWindow)
        mHostWindow->onLoadComplete(url.c_str(), kReplacedLoadStatus);
    if (!self.isValid())
        return false;
    sigOnLoadEnd(this, url, true);
    return self.isValid();
}

int H5Window::loadPageFromData(const void* bytes, size_t length, const stringT& url) {
    if (!endReplacedLoad())
        return 0;
    clearPage();
    if (bytes && length == 0)
        length = std::strlen(static_cast<const char*>(bytes));
    ObjectPtr<DataStream> data(new DataStream());
    if (bytes && length)
        data->setData(bytes, unsigned(length), false);
    LoadArg arg;
    arg.data = data;
    arg.url = url;
    arg.status = 200;
    loadDocument(arg);
    return 0;
}

void H5Window::loadBlank() {
    clearPage();
    LoadArg arg;
    arg.data = copyPage(kBlankPage, kBlankPageSize);
    arg.url = "about:blank";
    arg.status = 200;
    loadDocument(arg);
}

void H5Window::load404Page(const stringT& url) {
    clearPage();
    LoadArg arg;
    arg.data = copyPage(kNotFoundPage, kNotFoundPageSize);
    arg.url = url;
    arg.status = kNotFoundStatus;
    loadDocument(arg);
    mPageFailed = true;
    if (!mScriptState)
        return;
    script::ScriptVar global = script::ScriptVar::fromGlobal(mScriptState->getContext());
    script::ScriptVar external = global.getFromTable("external");
    // A window that was never initialised has no external object.
    if (!global.isObject() || !external.isObject())
        return;
    JSContext* ctx = mScriptState->getContext();
    JS_SetPropertyStr(ctx, external.value(), "originUrl", JS_NewStringLen(ctx, url.c_str(), url.size()));
}

void H5Window::loadInnerPage(const stringT& name) {
    if (name == "blank")
        loadBlank();
    else
        load404Page(name);
    sigOnLoadEnd(this, name, name != "blank");
}

void H5Window::loadDocument(const LoadArg& arg) {
    mPageFailed = false;
    // The default layout configuration is shared by the views of every thread: its rounding is turned off once.
    static std::once_flag sNoRounding;
    std::call_once(sNoRounding, [] { YGConfigSetPointScaleFactor(YGConfigGetDefault(), 0.0f); });
    mCurlService->init();
    WeakPtr<H5Window> self(this);
    if (!mScriptState)
        initScriptEnv();
    if (!self.isValid())
        return;
    mLocation->setUri(Uri(arg.url));
    if (!self.isValid())
        return;
    H5Window* owner = arg.owner ? arg.owner : this;
    // The input method is an element of the document it belonged to.
    mInputMethod = nullptr;
    mDocument = new H5Document(owner);
    ObjectPtr<H5Document> doc = mDocument;
    Container* container = Container::peek();
    doc->create(arg.data, owner, container ? &container->mMasterContext : nullptr, nullptr, arg.url.c_str());
    if (!self.isValid())
        return;
    if (mScriptState) {
        JSContext* ctx = mScriptState->getContext();
        script::ScriptVar global = script::ScriptVar::fromGlobal(ctx);
        JS_SetPropertyStr(ctx, global.value(), "document", script::ScriptObject::push(ctx, doc));
    }
    mPageFailed = doc->showsNotice() || doc->passedMemoryBudget();
    if (mHostWindow)
        mHostWindow->onLoadComplete(arg.url.c_str(), doc->passedMemoryBudget() ? kOverBudgetStatus
                                                     : mPageFailed                ? kUnreadablePageStatus
                                                                                  : arg.status);
}

void H5Window::clearPage() {
    mInputMethod = nullptr;
    mLoadState = 3;
    mFrameCount = 0;
    mTaskQueue.stop();
    checkEndFrameTask();
    prepareDocumentDestroy();
    // The page's timers go in one pass: one by one, each a search of the queue, is quadratic in their number.
    std::unordered_set<uint32_t> ids;
    for (const auto& entry : mIntervalFuncs)
        ids.insert(entry.first);
    for (const auto& entry : mTimeoutFuncs)
        ids.insert(entry.first);
    if (ids.count(mCurTimerTask.id)) {
        mCurTimerTask.id = 0;
        mCurTimerTask.count = 0;
    }
    hf_dropTimers(mTimerTasks, ids);
    clearCacheTimer();
    mIntervalFuncs.clear();
    mTimeoutFuncs.clear();
    syncTimerCharge();
    WeakPtr<H5Window> self(this);
    mCurlService->clear();
    if (!self.isValid())
        return;
    // The values the external object keeps for the page go while their context exists.
    if (mExternal)
        mExternal->clear();
    mGlyphAdvances.clear();
    mFallbackFaces.clear();
    // Loads still running belong to the page that goes; the next page counts its own.
    ++mPageGeneration;
    mPendingLoads = 0;
    resetTask();
    // Handlers held by the page's nodes would outlive the script state and keep its objects: they go first.
    if (mDocument) {
        mDocument->clearAllEvents();
        if (H5Element* root = mDocument->getRoot())
            H5Document::forEachElement(root, [](H5Element* e) { e->clearAllEvents(); });
    }
    unInitScriptEvn();
    mAssetCache.clear();
    if (mDocument) {
        if (mDocument->refCount() < 1)
            bx::debugBreak();
        mInputMethod = nullptr;
        mDocument = nullptr;
    }
}

void H5Window::prepareDocumentDestroy() {
    if (mDocument) {
        ObjectPtr<H5Document> doc = mDocument;
        WeakPtr<H5Element> focused = doc->getFocusedElement();
        if (focused.isValid())
            doc->lostFocus(focused);
        fireWindowEvent("onbeforeunload", ObjectPtr<ElementEvent>(new ElementEvent(this, "beforeunload")));
        fireWindowEvent("onclose", ObjectPtr<ElementEvent>(new ElementEvent(this, "close")));
        // The body's "unload" runs while the tree still stands; tearing it down runs no page script.
        if (ObjectPtr<H5Element> body = doc->getBody())
            body->onUnload();
        if (mScriptState) {
            JSContext* ctx = mScriptState->getContext();
            script::ScriptVar global = script::ScriptVar::fromGlobal(ctx);
            JS_SetPropertyStr(ctx, global.value(), "document", JS_NULL);
        }
    }
    mImageLoadWaiters.clear();
    fireWindowEvent("onunload", ObjectPtr<ElementEvent>(new ElementEvent(this, "unload")));
}

void H5Window::documentDestroy() {
    if (!mDocument)
        return;
    if (mDocument->refCount() < 1)
        bx::debugBreak();
    mInputMethod = nullptr;
    mDocument = nullptr;
}

} // namespace tovri
