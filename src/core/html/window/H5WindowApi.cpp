// The window's script API (native side), its own events and the messages posted to its page.
#include "common/private/Base64.h"
#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/helper/UriOrigin.h"
#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/AsyncMessage.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/html/window/H5WindowParts.h"
#include "core/html/window/IInputMethod.h"
#include "core/html/window/H5WindowProxy.h"
#include "core/net/LibCurlService.h"

#include <atomic>
#include <cstring>

namespace tovri {

// --- Window events ---

bool H5Window::fireWindowEvent(const char* key, const ObjectPtr<ElementEvent>& event) {
    // The key is the full handler name, "on" prefix included, as the fixed-name methods below pass
    // it.
    return invokeEvent(stringT(key), event);
}

bool H5Window::fireonresize(const ObjectPtr<UIEvent>& event, bool) {
    return invokeEvent(stringT("onresize"), event);
}

bool H5Window::fireonscreenresize(const ObjectPtr<UIEvent>& event, bool) {
    return invokeEvent(stringT("onscreenresize"), event);
}

bool H5Window::fireonpopstate(const ObjectPtr<ElementEvent>& event, bool) {
    return invokeEvent(stringT("onpopstate"), event);
}

// Uses the same constant that postScriptMessage tests for a listener, so the test and the call
// cannot drift to different names.
bool H5Window::fireonmessage(const ObjectPtr<WindowMessageEvent>& event, bool) {
    return invokeEvent(kNameOfOnMessage, event);
}

// --- Messages ---

namespace {
// One switch shared by the windows of all threads, hence atomic. It starts off, so a page's
// message from another origin is refused until it is turned on.
std::atomic<bool> sCrossOriginMessages{false};
} // namespace

void H5Window::setCrossOriginMessages(bool allowed) {
    sCrossOriginMessages.store(allowed);
}

bool H5Window::crossOriginMessages() {
    return sCrossOriginMessages.load();
}

// Builds the event, works out the sender's origin, then refuses, fires or queues it. A null text
// becomes an empty string, and reply is null when nobody waits for a result.
void H5Window::postScriptMessage(const char* text, int sourceId, const ObjectPtr<AsyncMessage>& reply) {
    ObjectPtr<WindowMessageEvent> event(new WindowMessageEvent(this, stringT(text ? text : ""), sourceId, reply.get()));
    // The sender's origin: the waiting message says it; a window of this thread posting is its page's.
    stringT origin;
    if (reply) {
        origin = reply->mOrigin;
    } else if (sourceId == mId) {
        origin = mLocation ? hf_originOf(mLocation->getPageUri()) : stringT();
    } else if (ThreadData::getThreadIDByWid(sourceId) == hf_getCurrentThreadID()) {
        // Only a window of the current thread is looked up. For a sender on another thread with no
        // reply, the origin stays empty.
        H5WindowRef from = H5Window::get(sourceId);
        if (from && from->getLocation())
            origin = hf_originOf(from->getLocation()->getPageUri());
    }
    // Only a waiting message sent by a page is compared. One with mFromPage unset, or with no
    // reply at all, passes whatever its origin.
    if (reply && reply->mFromPage && !crossOriginMessages() && mLocation &&
        origin != hf_originOf(mLocation->getPageUri())) {
        log::logV(nullptr, LG_Engine, LL_Error, "window %d: a message from the origin %s refused (another origin)", mId,
                  origin.c_str());
        // The event was built with the reply, so a refusal still sets a result, an empty one. The
        // handler does not run and nothing is queued.
        event->setResult(stringT());
        return;
    }
    // Set before the choice below, so a queued event keeps the origin its sender had when it
    // posted.
    event->setOrigin(origin);
    if (mDocument && isEventListenerValid(kNameOfOnMessage)) {
        fireonmessage(event, false);
        return;
    }
    // Without a document or a message listener the event waits here in order of arrival instead of
    // being lost.
    mQueuedMessages.push_back(event);
}

// Posts to this window itself: its own id as the source gives the event the origin of its own
// page.
void H5Window::messageFormScript(const char* text) {
    if (mHostWindow)
        postScriptMessage(text, mId, nullptr);
}

void H5Window::messageToExternal(const char* text) {
    if (mHostWindow)
        mHostWindow->onMessage(text ? text : "");
}

// --- Host services ---

void H5Window::alert(const char* text) {
    if (mHostWindow)
        mHostWindow->onAlert(text ? text : "");
}

bool H5Window::confirm(const char* text) {
    // Without a host the answer counts as a refusal.
    return mHostWindow ? mHostWindow->onConfirm(text ? text : "") : false;
}

const stringT& H5Window::prompt(const char* message, const char* defaultText) {
    if (!mHostWindow)
        return mPromptResult;
    const char* answer = mHostWindow->onPrompt(message ? message : "", defaultText ? defaultText : "");
    // The host's text is copied into a member because the method returns a reference. The next
    // prompt overwrites it, and a null answer reads the same as an empty one.
    mPromptResult = answer ? answer : "";
    return mPromptResult;
}

void H5Window::onClose() {
    if (mHostWindow)
        mHostWindow->onClose();
}

void H5Window::moveBy(int x, int y) {
    if (!mHostWindow)
        return;
    mHostWindow->onMoveBy(x, y);
    mMovedSincePress = true;
}

void H5Window::moveTo(int x, int y) {
    if (!mHostWindow)
        return;
    mHostWindow->onMoveTo(x, y);
    mMovedSincePress = true;
}

void H5Window::resizeBy(int x, int y) {
    if (mHostWindow)
        mHostWindow->onResizeBy(x, y);
}

void H5Window::resizeTo(int x, int y) {
    if (mHostWindow)
        mHostWindow->onResizeTo(x, y);
}

void H5Window::scrollBy(int x, int y) {
    if (mHostWindow)
        mHostWindow->onScrollBy(x, y);
}

void H5Window::scrollTo(int x, int y) {
    if (mHostWindow)
        mHostWindow->onScrollTo(x, y);
}

void H5Window::setWindowPass(bool pass) {
    if (mHostWindow)
        mHostWindow->setWindowPass(pass);
}

void H5Window::setWindowPriority(int priority) {
    if (mHostWindow)
        mHostWindow->setWindowPriority(priority);
}

ObjectPtr<H5WindowProxy> H5Window::open(const char* url, const char* name, const char* features, bool replace) {
    if (!mHostWindow)
        return nullptr;
    const stringT resolved = resolveLink(url);
    // The check takes the resolved address, so a relative link is judged by where it really leads.
    if (!mLocation->mayNavigateTo(Uri(resolved))) {
        log::logV(nullptr, LG_Engine, LL_Error, "window.open: a remote page may not open %s", resolved.c_str());
        return nullptr;
    }
    ObjectPtr<H5WindowProxy> proxy(new H5WindowProxy());
    // The host gets a bare pointer to the proxy and hands it back to funWindowOpenCallBack, which
    // fills in the window id. Until then the returned proxy has no id from this call.
    mHostWindow->onOpen(resolved.c_str(), name ? name : "", features ? features : "", replace, proxy.get(),
                        &H5Window::funWindowOpenCallBack);
    return proxy;
}

void H5Window::funWindowOpenCallBack(void* userData, int openerId, int newId) {
    auto* proxy = static_cast<H5WindowProxy*>(userData);
    // The script may have dropped the proxy before the host calls back, so the pointer is checked
    // before it is used. If it is gone, the opener is not recorded either.
    if (!H5WindowProxy::isValid(proxy))
        return;
    H5WindowRef opened = get(newId);
    H5WindowRef opener = get(openerId);
    // The opener is recorded before the proxy learns the new id, and only when both windows can be
    // found.
    if (opened && opener)
        opened->mOpenerId = opener->getId();
    proxy->setWndId(newId);
}

bool H5Window::activateInput(IInputMethod* method) {
    if (!mHostWindow || !method)
        return false;
    // Kept in a local so that the pointer passed to the host stays valid during the call.
    const stringT hint = method->getHinttext();
    if (!mHostWindow->onActivateInput(method->getKeyboardType(), method->getTextInput().c_str(), hint.c_str()))
        return false;
    // Remembered only once the host has accepted. From here onKeyBoardInput sends its text to this
    // method.
    mInputMethod = method;
    return true;
}

void H5Window::forgetInputMethod(IInputMethod* method) {
    // Compares first, so a method that is no longer the active one cannot clear its successor.
    if (method && mInputMethod == method)
        mInputMethod = nullptr;
}

bool H5Window::deactivateInput(IInputMethod*) {
    if (!mHostWindow)
        return false;
    if (mHostWindow->onDeativateInput()) {
        // The argument is ignored: whichever method is active is dropped, and only if the host
        // agrees.
        mInputMethod = nullptr;
        return true;
    }
    return false;
}

// --- Values ---

stringT H5Window::atob(const stringT& text) const {
    return bxutil::base64Decode(text.c_str(), text.size());
}

stringT H5Window::btoa(const stringT& text) const {
    return bxutil::base64Encode(text.c_str(), text.size());
}

namespace {

// The body when it is a box element.
const H5ElementTag* scrolledBody(const H5Document* document) {
    if (!document)
        return nullptr;
    ObjectPtr<H5Element> body = document->getBody();
    // The box bit is what makes the cast below valid. The result does not own the body, so callers
    // use it at once while the document holds it.
    if (!body || !(body->getType() & H5Element::kTypeBox))
        return nullptr;
    return static_cast<const H5ElementTag*>(body.get());
}

} // namespace

int H5Window::getScrollX() const {
    const H5ElementTag* body = scrolledBody(mDocument.get());
    return body ? body->getScrollLeft() : 0;
}

int H5Window::getScrollY() const {
    const H5ElementTag* body = scrolledBody(mDocument.get());
    return body ? body->getScrollTop() : 0;
}

ObjectPtr<cssstyledeclaration::CSSStyleDeclaration> H5Window::getComputedStyle(H5ElementTag* element,
                                                                               H5ElementTag* pseudo) {
    return cssstyledeclaration::CSSStyleDeclaration::create(element, pseudo);
}

int H5Window::getHttpVersion() const {
    return int(mCurlService->getHttpVersion());
}

void H5Window::setHttpVersion(int version) {
    mCurlService->setHttpVersion(net::Curl_HttpVersion(version));
}

double H5Window::getNetTimeout() const {
    return mCurlService->getTickTimeout();
}

void H5Window::setNetTimeout(double ms) {
    // How long curl may hold the view's tick is the host's to choose, not a remote page's.
    if (mLocation && mLocation->isRemotePage()) {
        log::logV(nullptr, LG_Engine, LL_Error, "netTimeout: not settable by a page loaded over the network");
        return;
    }
    mCurlService->setTickTimeout(ms);
}

stringT H5Window::getMinSSLVersion() const {
    // Several stored values share one text: 0, 1 and 4 all read as "1.0". Setting "1.0" stores 4,
    // which reads back as "1.0".
    switch (int(mCurlService->getMinSSLVersion())) {
    case 0:
    case 1:
    case 4:
        return "1.0";
    case 2:
        return "2.0";
    case 3:
        return "3.0";
    case 5:
        return "1.1";
    case 6:
        return "1.2";
    case 7:
        return "1.3";
    default:
        return stringT();
    }
}

void H5Window::setMinSSLVersion(const stringT& text) {
    static const struct {
        const char* text;
        int version;
    } kVersions[] = {{"1.0", 4}, {"1.1", 5}, {"1.2", 6}, {"1.3", 7}};
    // Text outside the table changes nothing. So "2.0" and "3.0" can be read from the getter but
    // not set here.
    for (const auto& v : kVersions)
        if (text == v.text)
            mCurlService->setMinSSLVersion(net::Curl_SSLVersion(v.version));
}

// --- Sizes and text input ---

void H5Window::scheduleResizeEvent(const char* type) {
    // Two hops: the event reaches scripts in the second tick after the change.
    WeakPtr<H5Window> self(this);
    // The name is reduced to a flag now, so the delayed callbacks do not depend on the caller's
    // pointer. Anything but "screenresize" counts as a plain resize.
    const bool screen = std::strcmp(type, "screenresize") == 0;
    callEndFrame([self, screen]() {
        H5Window* w = self.get();
        if (!w)
            return;
        // The window may be destroyed between ticks, so each hop holds it weakly and checks again.
        w->callEndFrame([self, screen]() {
            H5Window* win = self.get();
            if (!win)
                return;
            ObjectPtr<UIEvent> event(new UIEvent(win, screen ? "screenresize" : "resize"));
            if (screen)
                win->fireonscreenresize(event, false);
            else
                win->fireonresize(event, false);
        });
    });
}

void H5Window::onWinSizeUpdate(uint32_t width, uint32_t height) {
    mWidth = width;
    mHeight = height;
    WeakPtr<H5Window> self(this);
    if (mDocument) {
        mDocument->setSize(int(width), int(height));
        // Runs a tick with no time passing, right after the document takes its new size. It can
        // end in this window's destruction, so no member is touched until the weak pointer has
        // been checked.
        tick(0.0f);
        if (!self.isValid())
            return;
        mForceDirty = true;
    }
    // Scheduled even without a document. The event object is only created when the second hop
    // runs.
    scheduleResizeEvent("resize");
}

void H5Window::onScreenSizeUpdate(uint32_t width, uint32_t height) {
    mScreenWidth = width;
    mScreenHeight = height;
    scheduleResizeEvent("screenresize");
}

// Returns 0 when the text was handed on, -999 without an active input method and -994 without a
// document. Uncommitted text is only inserted, a commit without finish keeps the focus, and a
// commit with finish also ends it.
int H5Window::onKeyBoardInput(const stringT& text, bool committed, bool finish, bool insertFlag) {
    if (!mInputMethod)
        return -999;
    if (!mDocument)
        return -994;
    if (!committed) {
        mInputMethod->onTextInsert(text, insertFlag);
        return 0;
    }
    if (!finish) {
        mInputMethod->onTextCommitted(text);
        return 0;
    }
    // A strong reference, because the commit below may run code that replaces mDocument, and the
    // focus must be taken from the document that had it.
    ObjectPtr<H5Document> doc = mDocument;
    WeakPtr<H5Element> focused = doc->getFocusedElement();
    // A finished input reports a change at its blur even when the committed text equals its value.
    if (ObjectPtr<H5Element> element = focused.lock())
        if ((element->getType() & (H5Element::kTypeInput | H5Element::kTypeBox)) ==
            (H5Element::kTypeInput | H5Element::kTypeBox))
            static_cast<H5ElementTag*>(element.get())->setTriggerChange(true);
    // The order matters: the change mark is set first, then the text is committed, and the blur
    // comes last so that it sees the new value.
    mInputMethod->onTextCommitted(text);
    // The commit may have removed the element, so the weak pointer is checked again before the
    // blur.
    if (focused.isValid())
        doc->lostFocus(focused);
    return 0;
}

} // namespace tovri
