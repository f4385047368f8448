/*
 * Gives a page's script a WebSocket by checking the constructor's arguments, starting a transport
 * and turning the transport's reports into script events. create() validates and normalizes the
 * address and the subprotocols; the constructor fills the creation record, links the transport
 * back to the object through mOwner and connects. Reports enter through the onWS functions, which
 * copy their data and post a task that finds the socket again by id and calls the matching
 * callback method. Those methods update the ready state before they fire the event, so a handler
 * sees the new state.
 */
#include "core/net/WebSocket.h"

#include "common/private/ViewMemory.h"
#include "core/helper/WebUrl.h"

#include "common/private/Memory.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/UriOrigin.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/net/LibCurlService.h"
#include "core/net/CorsRules.h"
#include "core/net/CurlWrapper.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

#include <zlib.h>

#include <cstring>
#include <string_view>
#include <vector>

#include <utility>

namespace tovri {
namespace net {

namespace {

const stringT kOnOpen("onopen");
const stringT kOnMessage("onmessage");
const stringT kOnError("onerror");
const stringT kOnClose("onclose");
// The load state of a window that unloads its page.
constexpr int kWindowUnloading = 3;

// Posts fn(socket) to the transport's window, by the socket's weak id; dropped when the socket or the window
// is gone.
template <class F> void postReport(IWebSocket* transport, F&& fn) {
    // The owner link is cleared by the socket's destructor, so reports that come later stop here.
    auto* owner = transport ? static_cast<WebSocket*>(transport->mOwner) : nullptr;
    if (!owner)
        return;
    const ObjectID id = owner->getObjectID();
    if (!ThreadSafeObjectLifeSet::find(id))
        return;
    // The task carries the id and not a pointer, since the socket may be destroyed between posting
    // and running. While fn runs, the ObjectPtr holds the socket, so a handler that drops the
    // script's last reference does not destroy it in the middle of the call.
    auto* task = new ActionTask([id, fn = std::forward<F>(fn)]() {
        ReferrenceObject* object = ThreadSafeObjectLifeSet::get(id);
        if (!object)
            return;
        ObjectPtr<WebSocket> socket(static_cast<WebSocket*>(object));
        fn(socket.get());
    });
    // The window takes over the task only when posting succeeds; otherwise it is still ours to
    // delete.
    if (!H5Window::postTask(transport->getAttachedWindowID(), task))
        delete task;
}

// The bytes of a string, an ArrayBuffer or the whole buffer under a typed array. Another object leaves the
// engine's TypeError pending and gives no bytes.
struct Bytes {
    stringT text;
    // Borrowed: it points into text for a string and into the script's own buffer for an object,
    // so it must not be used after either is gone.
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool ok = false;
};

// Only ok tells whether there are bytes. A string when takeStrings is false, or a plain value such
// as a number, comes back with ok false and no script error raised here.
Bytes bytesOf(const script::ScriptVar& value, bool takeStrings) {
    Bytes b;
    JSContext* ctx = value.getContextPtr();
    if (!ctx)
        return b;
    if (value.isString()) {
        if (!takeStrings)
            return b;
        b.text = value.toString();
        b.data = reinterpret_cast<const unsigned char*>(b.text.c_str());
        b.size = b.text.size();
        b.ok = true;
    } else if (value.isObject()) {
        b.data = script::getArrayBuffer(ctx, &b.size, value.value());
        b.ok = b.data != nullptr;
    }
    return b;
}

script::ScriptVar nullIn(JSContext* ctx) {
    return script::ScriptVar(ctx, JS_NULL, false);
}

} // namespace

// Answers the number of results: 1 with the object in stack.ret, or 0 with an exception pending in
// the script.
int WebSocket::create(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    stringT url, protocols, hostAddress;
    if (stack.argc > 0 && JS_IsString(stack.argv[0]))
        url = script::tostring(ctx, stack.argv[0]);
    // An array turns into its comma-joined text, so ["chat", "v2"] becomes "chat,v2" and is taken
    // apart again below.
    if (stack.argc > 1 && (JS_IsString(stack.argv[1]) || JS_IsObject(stack.argv[1])))
        protocols = script::tostring(ctx, stack.argv[1]);
    if (stack.argc > 2 && JS_IsString(stack.argv[2]))
        hostAddress = script::tostring(ctx, stack.argv[2]);
    // Turning an object into text can run script code that throws; that error must reach the
    // caller before anything else is done.
    if (JS_HasException(ctx))
        return 0;
    if (!H5Window::get(ctx)) {
        script::throwException(ctx, "WebSocket can only be made in a window");
        return 0;
    }
    auto syntaxError = [ctx](const char* message) {
        JSValue error = JS_NewError(ctx);
        JS_SetPropertyStr(ctx, error, "name", JS_NewString(ctx, "SyntaxError"));
        JS_SetPropertyStr(ctx, error, "message", JS_NewString(ctx, message));
        JS_Throw(ctx, error);
        return 0;
    };
    // A remote page's address resolves against its document, by the parser the connection's parts come from.
    H5WindowRef window = H5Window::get(ctx);
    const H5BrowserLocation* location = window->getLocation();
    // An address with a NUL skips the resolving and is refused just below. Code that reads it as a
    // C string would stop at the NUL and see another address than the one checked.
    if (location && location->isRemotePage() && !std::memchr(url.c_str(), 0, url.size()))
        url = location->getUri().resolveLink(url);
    // Only a WebSocket address: another scheme would send a plain request of its own.
    const Uri target(url);
    if (std::memchr(url.c_str(), 0, url.size()) || !hf_isWebAddress(target) ||
        (target.getKind() != Uri::kWs && target.getKind() != Uri::kWss))
        return syntaxError("Failed to construct 'WebSocket': the URL's scheme must be 'ws' or 'wss'.");
    // From here on the parser's own text is used, so the address that was checked is the one that
    // gets connected.
    url = target.getFullText();
    // Each protocol is an HTTP token, named once: anything else would write its own lines into the handshake.
    if (!protocols.empty()) {
        std::vector<std::string_view> seen;
        std::string_view rest(protocols.c_str(), protocols.size());
        // Takes one name per round up to the next comma. For "chat,v2,chat" the third round finds
        // "chat" among the names seen and throws. The views point into protocols, which stays
        // unchanged meanwhile.
        for (;;) {
            const size_t comma = rest.find(',');
            const std::string_view one = rest.substr(0, comma);
            for (const std::string_view& other : seen)
                if (other == one)
                    return syntaxError("Failed to construct 'WebSocket': a subprotocol is named twice.");
            if (!httpIsToken(one))
                return syntaxError("Failed to construct 'WebSocket': a subprotocol is not a valid token.");
            seen.push_back(one);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    ObjectPtr<WebSocket> socket(new WebSocket(ctx, url, protocols, hostAddress));
    stack.ret = script::ScriptObject::push(ctx, socket);
    return 1;
}

// Leaves mTransport null when the context has no window, or the window no service or transport;
// the other methods test for that. Reports come back as window tasks, so a script can still set
// its handlers after the constructor returns.
WebSocket::WebSocket(JSContext* ctx, const stringT& url, const stringT& protocols, const stringT& hostAddress) {
    H5WindowRef window = H5Window::get(ctx);
    if (!window)
        return;
    mWindowId = window->getWindowId();
    stringT target = url;
    stringT origin;
    if (H5BrowserLocation* location = window->getLocation()) {
        if (target.contains("://0.0.0.0:"))
            target = target.replaceAll("://0.0.0.0:", "://" + location->getHost() + ":");
        // The origin of the page shown (not an address the script set since), sent for the server to judge.
        const Uri& page = location->getPageUri();
        if (location->isRemotePage() && !page.getHost().empty())
            origin = hf_originOf(page);
    }
    // Where the connection goes is the address's to say, not a remote page's.
    stringT address = hostAddress;
    // A nonempty origin marks a remote page. For other pages the origin stays empty and the given
    // host address is passed on.
    if (!origin.empty() && !address.empty()) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "WebSocket: a host address changes where a connection goes, refused for a page loaded over the "
                  "network");
        address = stringT();
    }
    // The record holds bare pointers into the local strings above, which must therefore live until
    // createWebSocket() returns.
    mInfo.url = target.c_str();
    mInfo.protocols = protocols.c_str();
    mInfo.origin = origin.c_str();
    mInfo.hostAddress = address.c_str();
    mInfo.onOpen = &onWSOpen;
    mInfo.onReceive = &onWSReceive;
    mInfo.onError = &onWSError;
    mInfo.onClose = &onWSClose;
    if (LibCurlService* service = window->getCurlService())
        mTransport = service->createWebSocket(mInfo);
    // The texts live only during the construction; the transport has its copies.
    mInfo.url = mInfo.protocols = mInfo.origin = mInfo.hostAddress = nullptr;
    if (!mTransport)
        return;
    // The owner must be set before connecting: onWSOpen() closes a transport that has none.
    mTransport->mOwner = this;
    Connect();
}

WebSocket::~WebSocket() {
    if (mTransport) {
        // The close is asked for first and the link cut after it, as the transport may live on
        // while it closes and must not reach back to this object.
        mTransport->closeAsync();
        mTransport->mOwner = nullptr;
        mTransport = nullptr;
    }
}

// True means only that the attempt was started; how it ends comes through the reports. The proxy
// is used only when both a host and a nonzero port are given.
bool WebSocket::Connect() {
    if (!mTransport)
        return false;
    stringT host;
    int port = 0;
    getWebSocketProxy(host, port);
    if (!host.empty() && port != 0) {
        const stringT proxy = stringT::format("%s:%d", host.c_str(), port);
        mTransport->setProxy(proxy.c_str(), nullptr, nullptr);
    }
    mTransport->connectAsync(&onWSOpen);
    return true;
}

void WebSocket::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    if (mTransport && (mReadyState == kConnecting || mReadyState == kOpen)) {
        H5WindowRef window = H5Window::get(mWindowId);
        // Returning without marking is what keeps the object alive: the cycle collector then
        // counts the references held here as coming from outside and frees nothing they reach.
        // Once the window is gone or unloading, the normal marking lets the cycle be collected.
        if (window && window->getLoadState() != kWindowUnloading)
            return;
    }
    EventTarget::gcMark(rt, mark);
}

void WebSocket::Send(const script::ScriptVar& data) {
    if (!mTransport) {
        // This fires onerror directly, inside the script's call to send, and not as a window task.
        ErrorCallback("WebSocket::Send failed, call Send before Connect Success");
        return;
    }
    // Strings go out as text and objects as binary. A value that is neither, such as a number,
    // sends nothing and raises no error.
    if (data.isString()) {
        stringT text = data.toString();
        mTransport->sendAsync(const_cast<char*>(text.c_str()), int(text.size()), false);
    } else if (data.isObject()) {
        const Bytes b = bytesOf(data, false);
        mTransport->sendAsync(reinterpret_cast<char*>(const_cast<unsigned char*>(b.data)), int(b.size), true);
    }
}

int WebSocket::JSClose(script::CallStack&) {
    // The transport closes with 1000 and an empty reason whatever the script gives.
    mReadyState = kClosing;
    if (mTransport)
        mTransport->closeAsync();
    return 0;
}

script::ScriptVar WebSocket::Zip(const script::ScriptVar& data) {
    JSContext* ctx = data.getContextPtr();
    const Bytes b = bytesOf(data, true);
    if (!b.ok)
        return nullIn(ctx);
    // compressBound gives the largest size the output can have, so compress cannot run out of room
    // here. On success length is lowered to the bytes really written, and only those are copied
    // into the result.
    uLongf length = compressBound(uLong(b.size));
    auto* out = static_cast<Bytef*>(memory::Malloc(length));
    if (!out)
        return nullIn(ctx);
    script::ScriptVar result = nullIn(ctx);
    if (compress(out, &length, b.data, uLong(b.size)) == Z_OK)
        result = script::ScriptVar(ctx, script::newArrayBufferCopy(ctx, out, length), false);
    memory::Free(out);
    return result;
}

// Reads the zlib format that Zip() writes, not gzip. Input that is damaged, cut short or too large
// when inflated gives null.
script::ScriptVar WebSocket::Unzip(const script::ScriptVar& data) {
    JSContext* ctx = data.getContextPtr();
    if (!data.isObject())
        return nullIn(ctx);
    const Bytes b = bytesOf(data, false);
    if (!b.ok)
        return nullIn(ctx);
    auto* out = static_cast<Bytef*>(memory::Malloc(kMaxUnzipBytes));
    if (!out)
        return nullIn(ctx);
    // Capacity on the way in, inflated size on the way out: exactly 1048576 bytes still fit, one
    // more fails.
    uLongf length = kMaxUnzipBytes;
    script::ScriptVar result = nullIn(ctx);
    // Output past the buffer fails (Z_BUF_ERROR): nothing beyond it is inflated.
    if (uncompress(out, &length, b.data, uLong(b.size)) == Z_OK)
        result = script::ScriptVar(ctx, script::newArrayBufferCopy(ctx, out, length), false);
    memory::Free(out);
    return result;
}

ObjectPtr<WebsocketMsgEvent> WebSocket::SetWebSocketMsgEvent(int32_t frameType, const unsigned char* bytes,
                                                             size_t size) {
    JSContext* ctx = getScriptContext();
    // Frame types other than binary become a string. Either way the script value gets its own
    // copy, since the event may outlive the bytes.
    JSValue value = frameType == kWSFrameBinary ? script::newArrayBufferCopy(ctx, bytes, size)
                                                : script::newStringLen(ctx, reinterpret_cast<const char*>(bytes), size);
    return ObjectPtr<WebsocketMsgEvent>(new WebsocketMsgEvent(this, script::ScriptVar(ctx, value, false)));
}

ObjectPtr<WebsocketCloseEvent> WebSocket::SetWebSocketCloseEvent(int code, const stringT& reason, bool wasClean) {
    // Building the event also moves the state, so that onclose already reads CLOSED.
    mReadyState = kClosed;
    JSContext* ctx = getScriptContext();
    script::ScriptVar text(ctx, script::newStringLen(ctx, reason.c_str(), reason.size()), false);
    return ObjectPtr<WebsocketCloseEvent>(
        new WebsocketCloseEvent(this, script::ScriptVar(code), std::move(text), script::ScriptVar(wasClean)));
}

void WebSocket::ConnectedCallback() {
    // Without a bound script object there is no handler to call, and the report is dropped with
    // the state unchanged.
    if (!isBound())
        return;
    mReadyState = kOpen;
    static const char kText[] = "connect success";
    // The event carries the 15 characters of the text; the subtraction leaves out the terminating
    // NUL.
    invokeEvent(kOnOpen,
                SetWebSocketMsgEvent(kWSFrameText, reinterpret_cast<const unsigned char*>(kText), sizeof(kText) - 1));
}

void WebSocket::MessageCallback(int32_t frameType, const unsigned char* bytes, size_t size) {
    if (!isBound())
        return;
    invokeEvent(kOnMessage, SetWebSocketMsgEvent(frameType, bytes, size));
}

// Leaves the ready state alone: only a close report moves the object to CLOSED.
void WebSocket::ErrorCallback(const stringT& text) {
    if (!isBound())
        return;
    invokeEvent(kOnError,
                SetWebSocketMsgEvent(kWSFrameText, reinterpret_cast<const unsigned char*>(text.c_str()), text.size()));
}

void WebSocket::ClosedCallback(int code, const stringT& reason, bool wasClean) {
    if (!isBound())
        return;
    invokeEvent(kOnClose, SetWebSocketCloseEvent(code, reason, wasClean));
}

void onWSOpen(IWebSocket* transport) {
    // A transport whose socket is gone has nobody to talk to: it closes once it opens.
    if (transport && !transport->mOwner) {
        transport->closeAsync();
        return;
    }
    postReport(transport, [](WebSocket* socket) { socket->ConnectedCallback(); });
}

void onWSReceive(IWebSocket* transport, const ReceiveData& data) {
    // The copy gives back what it holds of the view's budget when it goes: delivered, or dropped with its task.
    struct Copy {
        std::vector<unsigned char> bytes;
        ViewMemory* budget;
        explicit Copy(const ReceiveData& d) : bytes(d.data, d.data + d.size), budget(d.budget) {
            if (budget)
                budget->retain();
        }
        ~Copy() {
            if (budget) {
                budget->give(bytes.size());
                budget->release();
            }
        }
    };
    // Shared, so that copying the task's function copies neither the bytes nor the claim on the
    // budget; the destructor gives the budget back once, with the last holder.
    auto copy = std::make_shared<Copy>(data);
    const int32_t type = data.isText ? kWSFrameText : kWSFrameBinary;
    postReport(transport, [type, copy](WebSocket* socket) {
        socket->MessageCallback(type, copy->bytes.data(), copy->bytes.size());
    });
}

void onWSError(IWebSocket* transport, const char* text) {
    // The text is copied into the task, since the caller's pointer need not be valid when the task
    // runs. A null text becomes an empty one.
    postReport(transport, [message = stringT(text ? text : "")](WebSocket* socket) { socket->ErrorCallback(message); });
}

void onWSClose(IWebSocket* transport, int code, const char* reason, bool wasClean) {
    postReport(transport, [code, text = stringT(reason ? reason : ""), wasClean](WebSocket* socket) {
        socket->ClosedCallback(code, text, wasClean);
    });
}

} // namespace net
} // namespace tovri
