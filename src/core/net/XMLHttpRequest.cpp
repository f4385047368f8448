/*
 * Implements the script's XMLHttpRequest on top of a transport made by the window's network
 * service. open() checks and completes the request, send() starts the transfer, and the transport
 * reports back through the CallBackBase functions, which find the script object through the
 * adapter pointer and fire its events. mReadyState decides what the getters may show, mInFlight
 * and mFinished keep the handlers from being collected during a transfer, and mFailed makes most
 * calls do nothing after an error. Upload events go to a separate target that exists only once it
 * has been asked for.
 */
#include "core/net/XMLHttpRequest.h"
#include "core/helper/WebUrl.h"

#include "core/helper/Log.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/net/CorsRules.h"
#include "core/net/LibCurlService.h"
#include "core/script/runtime/ScriptContext.h"
#include "core/script/runtime/ScriptObject.h"

#include <cstring>
#include <utility>

namespace tovri {
namespace net {

namespace {

const stringT kOnLoadStart("onloadstart");
const stringT kOnLoad("onload");
const stringT kOnLoadEnd("onloadend");
const stringT kOnTimeout("ontimeout");
const stringT kOnAbort("onabort");
const stringT kOnProgress("onprogress");
const stringT kOnError("onerror");
const stringT kOnReadyStateChange("onreadystatechange");

const char kHeaderOutOfOrder[] = "Request header must be set after open function but before send function";
const char kInvalidBody[] = "Send function with passing invalid arg type";
const char kTypeTooLate[] = "The response type can not be set if the state of request is LOADING or DONE.";
const char kTextOnly[] = "The value is only accessible if the object's 'responseType' is '' or 'text'";
const char kSendWhileSending[] = "Failed to execute 'send' on 'XMLHttpRequest': The object's state must be OPENED.";

// Throws a DOMException-like Error named "InvalidStateError", as browsers do for misuse of a running request.
void throwInvalidState(JSContext* ctx, const char* message) {
    if (!ctx)
        return;
    JSValue error = JS_NewError(ctx);
    JS_SetPropertyStr(ctx, error, "name", JS_NewString(ctx, "InvalidStateError"));
    JS_SetPropertyStr(ctx, error, "message", JS_NewString(ctx, message));
    JS_Throw(ctx, error);
}

// Throws a DOMException-like Error of that name.
void throwNamed(JSContext* ctx, const char* name, const char* message) {
    if (!ctx)
        return;
    JSValue error = JS_NewError(ctx);
    JS_SetPropertyStr(ctx, error, "name", JS_NewString(ctx, name));
    JS_SetPropertyStr(ctx, error, "message", JS_NewString(ctx, message));
    JS_Throw(ctx, error);
}

// "SyntaxError", as browsers throw for a method or header that is not HTTP.
void throwSyntax(JSContext* ctx, const char* message) {
    throwNamed(ctx, "SyntaxError", message);
}

const char kBadMethod[] = "Failed to execute 'open' on 'XMLHttpRequest': the method is not a valid HTTP token.";
const char kForbiddenMethod[] = "Failed to execute 'open' on 'XMLHttpRequest': the method is forbidden.";
const char kBadUrl[] = "Failed to execute 'open' on 'XMLHttpRequest': Invalid URL";
const char kBadHeaderName[] =
    "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': the name is not a valid HTTP header field name.";
const char kBadHeaderValue[] =
    "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': the value is not a valid HTTP header field value.";

// The position in this table is the stored response type, so the order must match the constants
// that getResponse() switches on.
const char* const kResponseTypeNames[] = {"", "text", "json", "blob", "document", "arraybuffer"};

// Null once the request is destroyed, because its destructor clears the adapter; the callbacks
// below then do nothing.
XMLHttpRequest* adapterOf(IXMLHttpRequest* request) {
    return request ? static_cast<XMLHttpRequest*>(request->getXHRAdapter()) : nullptr;
}

// The callbacks that fire on the request itself run only on the window's thread.
XMLHttpRequest* adapterOnMainThread(IXMLHttpRequest* request) {
    // A report on another thread is dropped here, not passed on to the window's thread.
    if (!hf_isMainThread())
        return nullptr;
    return adapterOf(request);
}

script::ScriptVar nullIn(JSContext* ctx) {
    return script::ScriptVar(ctx, JS_NULL, false);
}

// Whether a Content-Type names a charset that browsers decode as windows-1252 (ISO-8859-1 and ASCII among its
// labels).
bool declaresLatin1(std::string_view type) {
    size_t at = 0;
    while ((at = type.find(';', at)) != std::string_view::npos) {
        // Takes the text between this semicolon and the next, or up to the end. For "text/plain;
        // charset=latin1" that is "charset=latin1", whose label after the first 8 characters is
        // "latin1".
        std::string_view param = corsTrim(type.substr(at + 1, type.find(';', at + 1) - at - 1));
        // Steps past the semicolon just handled; otherwise the next search would find it again
        // without end.
        ++at;
        if (param.size() < 8 || !corsEqualNoCase(param.substr(0, 8), "charset="))
            continue;
        std::string_view label = corsTrim(param.substr(8));
        // The label may be quoted, as in charset="latin1". The size check keeps a lone quote from
        // being taken for a pair.
        if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
            label = label.substr(1, label.size() - 2);
        static const char* const kLabels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1",   "latin1", "l1",
                                              "us-ascii",   "ascii",     "windows-1252", "cp1252", "x-cp1252",
                                              "cp819",      "ibm819",    "csisolatin1"};
        for (const char* known : kLabels)
            if (corsEqualNoCase(label, known))
                return true;
        // The first charset parameter decides; later ones are not looked at.
        return false;
    }
    return false;
}

// windows-1252 bytes as UTF-8 (0x80 to 0x9F are the code page's letters and signs).
std::string latin1ToUtf8(const char* data, size_t length) {
    static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    out.reserve(length + length / 2);
    // Each byte gives one to three bytes of UTF-8: 0x41 stays as it is, 0xE9 becomes C3 A9, and
    // 0x80 is mapped to 0x20AC and becomes E2 82 AC.
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = uint8_t(data[i]);
        const uint32_t c = b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

void xmlhttprequest_progress_event::setCounts(long loaded, long total) {
    mLoaded = script::ScriptVar(double(loaded));
    mTotal = script::ScriptVar(double(total));
    // The total counts as known only when it is positive and not below what has been loaded: 500
    // of 1000 is computable, 500 of 0 is not.
    mComputable = script::ScriptVar(total >= loaded && total > 0);
}

void XHREventTarget::firePlain(const stringT& key) {
    // Without a listener no event object is made at all.
    if (!isEventListenerValid(key))
        return;
    ObjectPtr<xmlhttprequest_event> event(new xmlhttprequest_event(this));
    invokeEvent(key, event);
}

void XHREventTarget::loadStartCallBack() {
    firePlain(kOnLoadStart);
}

void XHREventTarget::loadCallBack() {
    firePlain(kOnLoad);
}

void XHREventTarget::loadEndCallBack() {
    firePlain(kOnLoadEnd);
}

void XHREventTarget::timeoutCallBack() {
    firePlain(kOnTimeout);
}

void XHREventTarget::abortCallBack() {
    firePlain(kOnAbort);
}

void XHREventTarget::progressCallBack(long loaded, long total) {
    ObjectPtr<xmlhttprequest_progress_event> event(new xmlhttprequest_progress_event(this));
    event->setCounts(loaded, total);
    invokeEvent(kOnProgress, event);
}

void XHREventTarget::errorCallBack(const stringT& message) {
    ObjectPtr<xmlhttprequest_error_event> event(new xmlhttprequest_error_event(this));
    event->SetMessage(message);
    invokeEvent(kOnError, event);
}

stringT completeUrl(const stringT& url) {
    if (url.contains("://"))
        return url;
    return "http://" + url;
}

stringT removeFragmentIdentifier(const stringT& url) {
    const char* text = url.c_str();
    for (uint32_t i = 0; i < url.size(); ++i) {
        if (text[i] == '#')
            return stringT(text, i);
    }
    return url;
}

// The text comes from the code alone, not from the server's status line, which carries no reason
// phrase in HTTP/2. A code that is not listed gives an empty string.
const char* XMLHttpRequest::parseHttpStatus(unsigned code) {
    switch (code) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Request Entity Too Large";
    case 414:
        return "Request-URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Requested Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "Invalid XPrivet Token";
    case 425:
        return "Too Early";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "";
    }
}

int XMLHttpRequest::create(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    if (!H5Window::get(ctx)) {
        script::throwException(ctx, "XMLHttpRequest can only be made in a window");
        return 0;
    }
    ObjectPtr<XMLHttpRequest> request(new XMLHttpRequest(ctx));
    stack.ret = script::ScriptObject::push(ctx, request);
    return 1;
}

// Without a window or a service mTransport stays null. The object can still be used by the script,
// as each method checks the pointer before using it.
XMLHttpRequest::XMLHttpRequest(JSContext* ctx) {
    H5WindowRef window = H5Window::get(ctx);
    if (!window)
        return;
    mWindowId = window->getWindowId();
    XHRCallbacks callbacks;
    callbacks.error = &errorCallBackBase;
    callbacks.load = &loadCallBackBase;
    callbacks.loadEnd = &loadEndCallBackBase;
    callbacks.timeout = &timeoutCallBackBase;
    callbacks.readyStateChange = &readyStateChangeBase;
    callbacks.progress = &progressCallBackBase;
    callbacks.uploadError = &uploadErrorCallBackBase;
    callbacks.uploadLoad = &uploadLoadCallBackBase;
    callbacks.uploadLoadEnd = &uploadLoadEndCallBackBase;
    callbacks.uploadTimeout = &uploadTimoutCallBackBase;
    callbacks.uploadProgress = &uploadProgressCallBackBase;
    if (LibCurlService* service = window->getCurlService())
        mTransport = service->createXMLHttpRequest(callbacks);
    // The adapter pointer is the transport's way back to this object; it does not keep the object
    // alive, so the destructor has to clear it.
    if (mTransport)
        mTransport->setXhrAdapter(this);
}

XMLHttpRequest::~XMLHttpRequest() {
    if (mTransport) {
        // Cleared before the transfer is ended, so that reports caused by ending it find no
        // adapter and do not reach a half-destroyed object.
        mTransport->setXhrAdapter(nullptr);
        mTransport->terminateRequest();
        mTransport->release();
        mTransport = nullptr;
    }
    if (mUpload) {
        // The upload target is a counted object of its own and may outlive the request, so its
        // handlers are removed here.
        mUpload->clearAllEvents();
        mUpload = nullptr;
    }
}

void XMLHttpRequest::gcMark(JSRuntime* rt, JS_MarkFunc* mark) {
    // Leaving the marks out makes the collector treat the handlers as held from outside. So a
    // request that the script no longer refers to still delivers its events, until it finishes or
    // is aborted.
    if (mInFlight && !mFinished.load())
        return;
    EventTarget::gcMark(rt, mark);
}

// Answers 0 when the request is open and -1 when it is refused, either with an exception pending
// or because of an earlier failure. The address and method checks come before the state changes,
// so a refused call leaves the ready state as it was.
int XMLHttpRequest::open(script::CallStack& stack) {
    if (mFailed)
        return -1;
    JSContext* ctx = stack.ctx;
    stringT method, url, user, password;
    // Upper case makes "get" and "GET" the same, and the comparison with the forbidden methods
    // below depends on it.
    if (stack.argc > 0 && JS_IsString(stack.argv[0]))
        method = script::tostring(ctx, stack.argv[0]).toUpperCase();
    if (stack.argc > 1 && JS_IsString(stack.argv[1]))
        url = script::tostring(ctx, stack.argv[1]);
    // Anything but a boolean leaves the mode as it was before the call.
    if (stack.argc > 2 && JS_IsBool(stack.argv[2]))
        mAsync = JS_ToBool(ctx, stack.argv[2]) != 0;
    if (stack.argc > 3 && JS_IsString(stack.argv[3]))
        user = script::tostring(ctx, stack.argv[3]);
    if (stack.argc > 4 && JS_IsString(stack.argv[4]))
        password = script::tostring(ctx, stack.argv[4]);
    // A method that is not a token would write its own lines into the request.
    if (!httpIsToken(std::string_view(method.c_str(), method.size()))) {
        throwSyntax(ctx, kBadMethod);
        return -1;
    }
    if (method == "CONNECT" || method == "TRACE" || method == "TRACK") {
        throwNamed(ctx, "SecurityError", kForbiddenMethod);
        return -1;
    }
    // A NUL would end the address the transport reads early.
    if (std::memchr(url.c_str(), 0, url.size())) {
        throwSyntax(ctx, kBadUrl);
        return -1;
    }
    H5WindowRef window = H5Window::get(ctx);
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (location && location->isRemotePage()) {
        // Against the document's address, by the one parser whose parts the origin check and curl both read.
        url = location->getUri().resolveLink(url);
        const Uri target(url);
        if (!hf_isWebAddress(target) || (target.getKind() != Uri::kHttp && target.getKind() != Uri::kHttps)) {
            throwSyntax(ctx, kBadUrl);
            return -1;
        }
    } else {
        url = completeUrl(url);
    }
    // The transport ends a transfer still running: its outcome never comes.
    mInFlight = false;
    // Opening again while already OPENED fires no second readystatechange. A synchronous request
    // changes state silently.
    if (mReadyState != OPENED) {
        mReadyState = OPENED;
        if (mAsync)
            readyStateChangeCallBack();
    }
    // Kept in a member because getResponseUrl() falls back on it when there is no transport.
    mRequestUrl = url;
    if (mTransport) {
        // The record points into the local strings and mRequestUrl, so it is valid only for the
        // duration of the call to open().
        RequestMessage message;
        message.method = method.c_str();
        message.password = password.c_str();
        message.user = user.c_str();
        message.url = mRequestUrl.c_str();
        message.async = mAsync ? 1 : 0;
        message.methodLength = method.size();
        message.urlLength = mRequestUrl.size();
        message.userLength = user.size();
        message.passwordLength = password.size();
        mTransport->open(message);
    }
    return 0;
}

// Called before the transport's send, so that loadstart comes ahead of whatever that transfer
// reports.
void XMLHttpRequest::fireLoadStarts() {
    loadStartCallBack();
    if (mUpload)
        mUpload->loadStartCallBack();
}

void XMLHttpRequest::send(const script::ScriptVar& body) {
    if (mFailed) {
        setFinished();
        return;
    }
    // One record holds one response: a second send while the first runs is misuse, not a new request.
    if (mInFlight) {
        throwInvalidState(getScriptContext(), kSendWhileSending);
        return;
    }
    JSContext* ctx = body.getContextPtr();
    // The handlers run from here may drop the script's last reference; this one keeps the object
    // until send() returns.
    ObjectPtr<XMLHttpRequest> keep(this);
    // A new transfer of a reused request: its handlers are held again until it ends.
    mFinished.store(false);
    if (!ctx || !body.isValid()) {
        fireLoadStarts();
        if (mTransport) {
            // Set before the call: if the transfer ends inside send(), onLoadEnd() clears the
            // flag, and setting it afterwards would leave the request marked as running.
            mInFlight = true;
            mTransport->send("", 1, kXHRPostText);
        }
    } else if (body.isString()) {
        const stringT text = body.toString();
        fireLoadStarts();
        if (mTransport) {
            mInFlight = true;
            // The length of a text body includes its terminating NUL: "abc" is passed as 4 and a
            // missing body as 1. A binary body is passed with its exact size.
            mTransport->send(text.c_str(), size_t(text.size()) + 1, kXHRPostText);
        }
    } else if (body.isObject()) {
        size_t size = 0;
        const unsigned char* bytes = script::getArrayBuffer(ctx, &size, body.value());
        // An object that holds no bytes leaves the engine's TypeError pending: nothing is sent.
        if (!bytes && JS_HasException(ctx))
            return;
        fireLoadStarts();
        if (mTransport) {
            mInFlight = true;
            mTransport->send(bytes, size, kXHRPostBinary);
        }
    } else {
        // Reached by values such as numbers. This marks the request as failed and fires onerror;
        // no exception is raised in the script.
        throwException(kInvalidBody);
        setFinished();
    }
}

void XMLHttpRequest::abort() {
    ObjectPtr<XMLHttpRequest> keep(this);
    if (mReadyState != UNSENT) {
        // The state falls back before any handler runs, so the handlers of an aborted request read
        // status 0 and a null response.
        mReadyState = UNSENT;
        if (mAsync)
            readyStateChangeCallBack();
    }
    // Only asynchronous requests fire events here, in a fixed order: abort on the request, abort
    // on the upload target, then loadend.
    if (mAsync) {
        abortCallBack();
        if (mUpload)
            mUpload->abortCallBack();
        loadEndCallBack();
    }
    // Ends the hold that gcMark() keeps and allows a new send().
    mInFlight = false;
    if (mTransport)
        mTransport->terminateRequest();
}

void XMLHttpRequest::setRequestHeader(const stringT& name, const stringT& value) {
    if (mFailed)
        return;
    if (mReadyState != OPENED) {
        // Calling this in the wrong state fails the whole request through onerror. A bad name or
        // value below only throws in the script and leaves the request usable.
        throwException(kHeaderOutOfOrder);
        return;
    }
    // A name that is not a token or a value with a line break would add headers or a whole request of its own.
    const std::string_view key(name.c_str(), name.size());
    const std::string_view text = httpTrimValue(std::string_view(value.c_str(), value.size()));
    if (!httpIsToken(key)) {
        throwSyntax(getScriptContext(), kBadHeaderName);
        return;
    }
    if (!httpIsHeaderValue(text)) {
        throwSyntax(getScriptContext(), kBadHeaderValue);
        return;
    }
    // Both parts are views into the caller's strings, and the trimmed value need not end at a NUL,
    // so the lengths have to go along.
    if (mTransport)
        mTransport->setRequestHeader(key.data(), int(key.size()), text.data(), int(text.size()));
}

uint32_t XMLHttpRequest::getStatus() {
    // The states are compared by number and must stay in their order of progress. Before the
    // headers have arrived, and again after abort(), the answer is 0.
    if (mFailed || mReadyState < HEADERS_RECEIVED || !mTransport)
        return 0;
    return mTransport->getHttpStatusCode();
}

stringT XMLHttpRequest::getStatusText() {
    if (mFailed || mReadyState < HEADERS_RECEIVED || !mTransport)
        return stringT();
    return stringT(parseHttpStatus(mTransport->getHttpStatusCode()));
}

stringT XMLHttpRequest::getAllResponseHeaders() {
    if (mFailed || mReadyState < HEADERS_RECEIVED || !mTransport)
        return stringT();
    return stringT(mTransport->getAllResponseHeader());
}

stringT XMLHttpRequest::getResponseHeader(const stringT& name) {
    if (mFailed || mReadyState < HEADERS_RECEIVED || !mTransport)
        return stringT();
    return stringT(mTransport->getResponseHeader(name.c_str(), int(name.size())));
}

script::ScriptVar XMLHttpRequest::getResponse() {
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return script::ScriptVar();
    if (mFailed || mReadyState < LOADING || !mTransport)
        return nullIn(ctx);
    // The pointer is borrowed from the transport and is fetched anew on each call, because the
    // data may grow or move while the transfer runs.
    mTransport->getResponse(&mResponseData, &mResponseLength);
    // Missing data or a length that is not positive counts as empty. What an empty response gives
    // depends on the type: null for text and JSON, an empty string for a document and an empty
    // buffer for an ArrayBuffer.
    const size_t length = mResponseData && mResponseLength > 0 ? size_t(mResponseLength) : 0;
    switch (mResponseType) {
    case kEmpty:
    case kText:
        if (length == 0)
            return nullIn(ctx);
        return responseString(ctx, length);
    // The text; the markup script's getter makes the document of it.
    case kDocument:
        return responseString(ctx, length);
    case kJson: {
        if (length == 0)
            return nullIn(ctx);
        JSValue value = script::newJSON(ctx, mResponseData, length);
        // Text that does not parse leaves the parser's error pending for the getter to throw.
        if (JS_IsException(value))
            return nullIn(ctx);
        return script::ScriptVar(ctx, value, false);
    }
    case kArrayBuffer:
        return script::ScriptVar(
            ctx, script::newArrayBufferCopy(ctx, reinterpret_cast<const unsigned char*>(mResponseData), length), false);
    // Blob ends up here and gives null.
    default:
        return nullIn(ctx);
    }
}

script::ScriptVar XMLHttpRequest::getResponseText() {
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return script::ScriptVar();
    // A script error only: the request keeps its status and its response.
    if (mResponseType != kEmpty && mResponseType != kText) {
        script::throwException(ctx, "%s", kTextOnly);
        return nullIn(ctx);
    }
    // From LOADING on, the text received so far can be read while the transfer still runs.
    if (mReadyState < LOADING || !mTransport)
        return nullIn(ctx);
    mTransport->getResponse(&mResponseData, &mResponseLength);
    if (!mResponseData || mResponseLength <= 0)
        return nullIn(ctx);
    return responseString(ctx, size_t(mResponseLength));
}

script::ScriptVar XMLHttpRequest::responseString(JSContext* ctx, size_t length) {
    // The charset the answer declares; UTF-8 when it names none or another.
    const char* type = mTransport->getResponseHeader("Content-Type", 12);
    if (type && declaresLatin1(type)) {
        // The engine's strings are made from UTF-8, so bytes in the other encoding are converted
        // first; a lone 0xE9 would not be valid UTF-8.
        const std::string text = latin1ToUtf8(mResponseData, length);
        return script::ScriptVar(ctx, script::newStringLen(ctx, text.data(), text.size()), false);
    }
    return script::ScriptVar(ctx, script::newStringLen(ctx, mResponseData, length), false);
}

stringT XMLHttpRequest::getResponseUrl() {
    if (!mTransport)
        return removeFragmentIdentifier(mRequestUrl);
    return stringT(mTransport->getResponseUrl());
}

stringT XMLHttpRequest::getResponseType() const {
    if (mFailed)
        return stringT();
    return stringT(kResponseTypeNames[mResponseType]);
}

void XMLHttpRequest::setResponseType(const stringT& type) {
    if (mFailed)
        return;
    if (mReadyState == LOADING || mReadyState == DONE) {
        // The transfer is ended before the failure is reported, so the error handlers run with the
        // transfer already told to stop.
        if (mTransport)
            mTransport->terminateRequest();
        throwException(kTypeTooLate);
        setFinished();
        return;
    }
    // A name that is not in the table is ignored without an error, and the former type stays in
    // force.
    for (int32_t i = 0; i < int32_t(sizeof(kResponseTypeNames) / sizeof(kResponseTypeNames[0])); ++i) {
        if (type == kResponseTypeNames[i]) {
            mResponseType = i;
            return;
        }
    }
}

void XMLHttpRequest::setTimeoutNum(long long ms) {
    if (mFailed)
        return;
    if (mTransport)
        mTransport->setTimeout(ms);
    mTimeout = ms;
}

XMLHttpRequestUpload* XMLHttpRequest::createUploadObject() {
    // Made on the first call and then kept, so the script gets the same object each time and its
    // handlers stay attached.
    if (!mUpload)
        mUpload = new XMLHttpRequestUpload();
    return mUpload.get();
}

void XMLHttpRequest::setDebugMode(bool on) {
    if (mTransport)
        mTransport->setDebugMode(on);
}

stringT XMLHttpRequest::getDebugMsg() {
    return mTransport ? mTransport->getDebugMsg() : stringT();
}

void XMLHttpRequest::setCurlEasyOpt(int option, int value) {
    if (mTransport)
        mTransport->setCurlEasyOpt(option, value);
}

void XMLHttpRequest::setCurlHostAddress(const stringT& address) {
    if (mTransport)
        mTransport->setCurlHostAddress(address);
}

// Despite the name no script exception is raised: the failure is recorded, logged and sent to the
// error handlers of the request and of the upload target.
void XMLHttpRequest::throwException(const stringT& message) {
    ObjectPtr<XMLHttpRequest> keep(this);
    // Handlers get JSON text. A message already in that form passes unchanged; a plain one is
    // wrapped, so that "timed out" becomes {"curlcode":"-1","message":"timed out"}.
    if (message.contains("\"curlcode\":") || message.contains("\"message\":"))
        mErrorMessage = message;
    else
        mErrorMessage = stringT::format("{\"curlcode\":\"%d\",\"message\":\"%s\"}", -1, message.c_str());
    // Set before the handlers run, so that calls they make on this request already see it as
    // failed.
    mFailed = true;
    log::logV(getScriptContext(), LG_Engine, LL_Error, "[%s Error]:%s", "XMLHttpRequest", mErrorMessage.c_str());
    errorCallBack(mErrorMessage);
    if (mUpload)
        mUpload->errorCallBack(mErrorMessage);
}

void XMLHttpRequest::readyStateChangeCallBack() {
    firePlain(kOnReadyStateChange);
}

void XMLHttpRequest::onReadyState(RequestState state) {
    // A repeated report of the same state fires no second event.
    if (state == mReadyState)
        return;
    mReadyState = state;
    if (mAsync)
        readyStateChangeCallBack();
}

void XMLHttpRequest::onLoadEnd() {
    loadEndCallBack();
    // The hold is dropped only after the loadend handlers have run, so gcMark() protects them
    // through this last event.
    mInFlight = false;
    setFinished();
}

void errorCallBackBase(IXMLHttpRequest* request, const char* message) {
    // A null message is turned into an empty text, which throwException() still wraps as JSON with
    // code -1.
    if (XMLHttpRequest* xhr = adapterOnMainThread(request)) {
        // The transport's outcome has been reported: no loadend follows an error that never ran a transfer.
        xhr->throwException(stringT(message ? message : ""));
    }
}

void loadCallBackBase(IXMLHttpRequest* request) {
    if (XMLHttpRequest* xhr = adapterOnMainThread(request))
        xhr->loadCallBack();
}

void loadEndCallBackBase(IXMLHttpRequest* request) {
    if (XMLHttpRequest* xhr = adapterOnMainThread(request))
        xhr->onLoadEnd();
}

void timeoutCallBackBase(IXMLHttpRequest* request) {
    if (XMLHttpRequest* xhr = adapterOnMainThread(request))
        xhr->timeoutCallBack();
}

void readyStateChangeBase(IXMLHttpRequest* request, RequestState state) {
    // Synchronous requests need this report too: the getters depend on the state, even though
    // onReadyState() fires no event for them.
    if (XMLHttpRequest* xhr = adapterOf(request))
        xhr->onReadyState(state);
}

void progressCallBackBase(IXMLHttpRequest* request, long loaded, long total) {
    if (XMLHttpRequest* xhr = adapterOnMainThread(request))
        xhr->progressCallBack(loaded, total);
}

void uploadErrorCallBackBase(IXMLHttpRequest* request, const char* message) {
    XMLHttpRequest* xhr = adapterOf(request);
    // Unless the script has asked for the upload object there is no target, and the report is
    // dropped. The same holds for the other upload callbacks.
    if (xhr && xhr->getUploadObject())
        xhr->getUploadObject()->errorCallBack(stringT(message ? message : ""));
}

void uploadLoadCallBackBase(IXMLHttpRequest* request) {
    XMLHttpRequest* xhr = adapterOf(request);
    if (xhr && xhr->getUploadObject())
        xhr->getUploadObject()->loadCallBack();
}

void uploadLoadEndCallBackBase(IXMLHttpRequest* request) {
    XMLHttpRequest* xhr = adapterOf(request);
    if (xhr && xhr->getUploadObject())
        xhr->getUploadObject()->loadEndCallBack();
}

void uploadTimoutCallBackBase(IXMLHttpRequest* request) {
    XMLHttpRequest* xhr = adapterOf(request);
    if (xhr && xhr->getUploadObject())
        xhr->getUploadObject()->timeoutCallBack();
}

void uploadProgressCallBackBase(IXMLHttpRequest* request, long sent, long total) {
    XMLHttpRequest* xhr = adapterOf(request);
    if (xhr && xhr->getUploadObject())
        xhr->getUploadObject()->progressCallBack(sent, total);
}

} // namespace net
} // namespace tovri
