// The script classes of the network objects with their member tables in registration order.
#include "core/script/classes/ScriptNetClasses.h"

#include "core/net/WebSocket.h"
#include "core/net/XMLHttpRequest.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/ScriptThunk.h"

namespace script {

using tovri::net::WebSocket;
using tovri::net::WebsocketCloseEvent;
using tovri::net::WebsocketMsgEvent;
using tovri::net::XMLHttpRequest;
using tovri::net::xmlhttprequest_error_event;
using tovri::net::xmlhttprequest_event;
using tovri::net::xmlhttprequest_progress_event;
using tovri::net::XMLHttpRequestUpload;

namespace {

// Each of these names the static function of a thunk made for one member function, with the
// signature for a getter, a setter or a method. They are undefined again after the member tables.
#define TW_GETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionGetter
#define TW_SETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionSetter
#define TW_METHOD(F) &TW_SCRIPT_THUNK(F)::ScriptCFunction

// A method of T that reads its own arguments; the script gets undefined.
template <class T, int (T::*F)(CallStack&)>
JSValue ownArgumentsThunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
    // The context scope is entered before the receiver is checked. A receiver that is not a T ends
    // the call with the exception pending, before a CallStack is built or the profiler is told
    // anything.
    ScopeContext scope(ctx);
    T* object = ScriptObject::checkThisPtr<T>(ctx, self);
    if (!object)
        return JS_EXCEPTION;
    // The whole argument list is passed on, whatever count the method was registered with:
    // open("GET", url, true) arrives with argc 3 although its table entry says 1.
    CallStack stack(ctx, self, argc, argv, magic);
    // The two profiler calls must stay a pair around the native call; a return between them would
    // leave the profiler outside script. The int that F returns is dropped, and errorCheck gets 0
    // in its place together with the stack, where F may have left an error.
    tovri::Profiler::leaveScript();
    (object->*F)(stack);
    tovri::Profiler::enterScript();
    return errorCheck(0, stack);
}

// The request's state constants, read without the receiver check.
template <int N> JSValue constantGetter(JSContext*, JSValueConst, int) {
    return JS_NewInt32(nullptr, N);
}

// upload: a wrapper that holds the request's upload object weakly and is not bound to it (each read gives a new
// wrapper; one that outlives its request reaches nothing).
JSValue xhrUploadGetter(JSContext* ctx, JSValueConst self, int) {
    ScopeContext scope(ctx);
    XMLHttpRequest* request = ScriptObject::checkThisPtr<XMLHttpRequest>(ctx, self);
    if (!request)
        return JS_EXCEPTION;
    XMLHttpRequestUpload* upload = request->createUploadObject();
    // The wrapper is made from the class id alone and gets its native side below. Because it is
    // new at each read, x.upload === x.upload is false, and a property a script adds to one
    // wrapper is not on the next. Handlers such as onprogress are different: their accessors store
    // them through XMLHttpRequestUpload.
    JSValue wrapper = newObject(ctx, upload->SCRIPT_classid());
    if (JS_IsException(wrapper))
        return wrapper;
    // The weak pointer is made from the object's id and belongs to the wrapper, as kOwned says,
    // while the upload object itself is not kept alive by it.
    ScriptObject::bindUserData(ctx, wrapper, new UDWeakPtr<XMLHttpRequestUpload>(upload->getObjectID()),
                               UserData::kOwned | UserData::kWeak);
    return wrapper;
}

// A null setter makes a member read-only for scripts, here and in the tables below.
void webSocketCloseEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("code", TW_GETTER(&WebsocketCloseEvent::get_code), nullptr);
    h.accessor("reason", TW_GETTER(&WebsocketCloseEvent::get_reason), nullptr);
    h.accessor("wasClean", TW_GETTER(&WebsocketCloseEvent::get_wasClean), nullptr);
}

void webSocketMsgEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&WebsocketMsgEvent::get_data), nullptr);
}

// Member table of the socket. The state constants appear twice: on instances through the class's
// own getters, and with a last argument of false on the constructor through constantGetter. Both
// sets have to give the same numbers, or comparing readyState with one of them would fail.
void webSocketMembers(ScriptRegsitryHelper& h) {
    // instantEcho, zip and unzip are not part of the browsers' WebSocket interface, so pages that
    // use them depend on this engine.
    h.accessor("instantEcho", TW_GETTER(&WebSocket::GetInstantEcho), TW_SETTER(&WebSocket::SetInstantEcho));
    h.accessor("readyState", TW_GETTER(&WebSocket::GetReadyState), nullptr);
    h.accessor("bufferedAmount", TW_GETTER(&WebSocket::GetBufferedAmount), nullptr);
    h.accessor("CLOSED", TW_GETTER(&WebSocket::GetReadyStateCLOSED), nullptr);
    h.accessor("CLOSING", TW_GETTER(&WebSocket::GetReadyStateCLOSING), nullptr);
    h.accessor("CONNECTING", TW_GETTER(&WebSocket::GetReadyStateCONNECTING), nullptr);
    h.accessor("OPEN", TW_GETTER(&WebSocket::GetReadyStateOPEN), nullptr);
    // The class has them too: ws.readyState === WebSocket.OPEN.
    h.accessor("CONNECTING", &constantGetter<WebSocket::kConnecting>, nullptr, false);
    h.accessor("OPEN", &constantGetter<WebSocket::kOpen>, nullptr, false);
    h.accessor("CLOSING", &constantGetter<WebSocket::kClosing>, nullptr, false);
    h.accessor("CLOSED", &constantGetter<WebSocket::kClosed>, nullptr, false);
    h.accessor("onclose", TW_GETTER(&WebSocket::getoncloseDelegate), TW_SETTER(&WebSocket::setoncloseDelegate));
    h.accessor("onerror", TW_GETTER(&WebSocket::getonerrorDelegate), TW_SETTER(&WebSocket::setonerrorDelegate));
    h.accessor("onmessage", TW_GETTER(&WebSocket::getonmessageDelegate), TW_SETTER(&WebSocket::setonmessageDelegate));
    h.accessor("onopen", TW_GETTER(&WebSocket::getonopenDelegate), TW_SETTER(&WebSocket::setonopenDelegate));
    // Bound through ownArgumentsThunk since JSClose takes the CallStack and reads its arguments
    // from it; the usual thunk serves the three methods below.
    h.method("close", 1, &ownArgumentsThunk<WebSocket, &WebSocket::JSClose>);
    h.method("send", 1, TW_METHOD(&WebSocket::Send));
    h.method("zip", 1, TW_METHOD(&WebSocket::Zip));
    h.method("unzip", 1, TW_METHOD(&WebSocket::Unzip));
}

void xhrProgressEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("lengthComputable", TW_GETTER(&xmlhttprequest_progress_event::GetComputable), nullptr);
    h.accessor("loaded", TW_GETTER(&xmlhttprequest_progress_event::GetLoadedlData), nullptr);
    h.accessor("total", TW_GETTER(&xmlhttprequest_progress_event::GetTotalData), nullptr);
}

void xhrErrorEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("message", TW_GETTER(&xmlhttprequest_error_event::GetMessage), nullptr);
}

void xhrUploadMembers(ScriptRegsitryHelper& h) {
// Builds the script name and both member names from one word: onload becomes "onload",
// getonloadDelegate and setonloadDelegate. It expects the helper to be called h. xhrMembers uses
// it too and undefines it, so that function has to come after this one.
#define TW_XHR_ACCESSOR(T, NAME)                                                                                       \
    h.accessor(#NAME, TW_GETTER(&T::get##NAME##Delegate), TW_SETTER(&T::set##NAME##Delegate))
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onabort);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onerror);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onload);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onloadend);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onloadstart);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, onprogress);
    TW_XHR_ACCESSOR(XMLHttpRequestUpload, ontimeout);
}

// Member table of the request. The five states are plain numbers from UNSENT 0 to DONE 4 and must
// match what getReadyState returns, since scripts compare the two.
void xhrMembers(ScriptRegsitryHelper& h) {
    h.accessor("DONE", &constantGetter<4>, nullptr);
    h.accessor("LOADING", &constantGetter<3>, nullptr);
    h.accessor("HEADERS_RECEIVED", &constantGetter<2>, nullptr);
    h.accessor("OPENED", &constantGetter<1>, nullptr);
    h.accessor("UNSENT", &constantGetter<0>, nullptr);
    // The class has them too: x.readyState === XMLHttpRequest.DONE.
    h.accessor("DONE", &constantGetter<4>, nullptr, false);
    h.accessor("LOADING", &constantGetter<3>, nullptr, false);
    h.accessor("HEADERS_RECEIVED", &constantGetter<2>, nullptr, false);
    h.accessor("OPENED", &constantGetter<1>, nullptr, false);
    h.accessor("UNSENT", &constantGetter<0>, nullptr, false);
    h.accessor("upload", &xhrUploadGetter, nullptr);
    h.accessor("status", TW_GETTER(&XMLHttpRequest::getStatus), nullptr);
    h.accessor("response", TW_GETTER(&XMLHttpRequest::getResponse), nullptr);
    h.accessor("statusText", TW_GETTER(&XMLHttpRequest::getStatusText), nullptr);
    h.accessor("readyState", TW_GETTER(&XMLHttpRequest::getReadyState), nullptr);
    h.accessor("responseText", TW_GETTER(&XMLHttpRequest::getResponseText), nullptr);
    h.accessor("responseURL", TW_GETTER(&XMLHttpRequest::getResponseUrl), nullptr);
    // timeout and responseType are the two settings a script may assign; the response and state
    // members around them have no setter.
    h.accessor("timeout", TW_GETTER(&XMLHttpRequest::getTimeoutNum), TW_SETTER(&XMLHttpRequest::setTimeoutNum));
    h.accessor("responseType", TW_GETTER(&XMLHttpRequest::getResponseType),
               TW_SETTER(&XMLHttpRequest::setResponseType));
    TW_XHR_ACCESSOR(XMLHttpRequest, onabort);
    TW_XHR_ACCESSOR(XMLHttpRequest, onerror);
    TW_XHR_ACCESSOR(XMLHttpRequest, onload);
    TW_XHR_ACCESSOR(XMLHttpRequest, onloadend);
    TW_XHR_ACCESSOR(XMLHttpRequest, onloadstart);
    TW_XHR_ACCESSOR(XMLHttpRequest, onprogress);
    TW_XHR_ACCESSOR(XMLHttpRequest, ontimeout);
    // The request shares the seven handlers of the upload object and adds this one, which uploads
    // do not have.
    TW_XHR_ACCESSOR(XMLHttpRequest, onreadystatechange);
#undef TW_XHR_ACCESSOR
    h.method("abort", 0, TW_METHOD(&XMLHttpRequest::abort));
    h.method("getResponseHeader", 1, TW_METHOD(&XMLHttpRequest::getResponseHeader));
    h.method("getAllResponseHeaders", 0, TW_METHOD(&XMLHttpRequest::getAllResponseHeaders));
    // Like close on a socket, open reads its own arguments, so calls with more or fewer of them
    // all reach XMLHttpRequest::open unchanged.
    h.method("open", 1, &ownArgumentsThunk<XMLHttpRequest, &XMLHttpRequest::open>);
    h.method("send", 1, TW_METHOD(&XMLHttpRequest::send));
    h.method("setRequestHeader", 2, TW_METHOD(&XMLHttpRequest::setRequestHeader));
    // This method and the three after it are additions of the engine and not in the XMLHttpRequest
    // standard.
    h.method("setDebugMode", 1, TW_METHOD(&XMLHttpRequest::setDebugMode));
    h.method("getDebugMsg", 0, TW_METHOD(&XMLHttpRequest::getDebugMsg));
    h.method("setCurlEasyOpt", 2, TW_METHOD(&XMLHttpRequest::setCurlEasyOpt));
    h.method("setCurlHostAddress", 1, TW_METHOD(&XMLHttpRequest::setCurlHostAddress));
}

#undef TW_GETTER
#undef TW_SETTER
#undef TW_METHOD

// The functions behind new WebSocket and new XMLHttpRequest. They are written out in full because
// TW_METHOD is already undefined at this point.
JSCFunctionMagic* const kWebSocketCreate = &TW_SCRIPT_THUNK(&WebSocket::create)::ScriptCFunction;
JSCFunctionMagic* const kXMLHttpRequestCreate = &TW_SCRIPT_THUNK(&XMLHttpRequest::create)::ScriptCFunction;

} // namespace

// Each setup ties a native type to its script name, its base class name, its create function and
// its member table. WebSocket and XMLHttpRequest are the two that bring a create function; the
// events and the upload object pass nullptr there.
TW_SCRIPT_CLASS_SETUP(WebsocketCloseEvent, WebsocketCloseEvent, "WebsocketCloseEvent", "ElementEvent", nullptr,
                      &webSocketCloseEventMembers)
TW_SCRIPT_CLASS_SETUP(WebsocketMsgEvent, WebsocketMsgEvent, "WebsocketMsgEvent", "ElementEvent", nullptr,
                      &webSocketMsgEventMembers)
TW_SCRIPT_CLASS_SETUP(WebSocket, WebSocket, "WebSocket", "EventTarget", kWebSocketCreate, &webSocketMembers)

TW_SCRIPT_CLASS_SETUP(XMLHttpRequest, XMLHttpRequest, "XMLHttpRequest", "EventTarget", kXMLHttpRequestCreate,
                      &xhrMembers)
TW_SCRIPT_CLASS_SETUP(xmlhttprequest_progress_event, xmlhttprequest_progress_event, "xmlhttprequest_progress_event",
                      "ElementEvent", nullptr, &xhrProgressEventMembers)
TW_SCRIPT_CLASS_SETUP(XMLHttpRequestUpload, XMLHttpRequestUpload, "XMLHttpRequestUpload", "EventTarget", nullptr,
                      &xhrUploadMembers)
TW_SCRIPT_CLASS_SETUP(xmlhttprequest_event, xmlhttprequest_event, "xmlhttprequest_event", "", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(xmlhttprequest_error_event, xmlhttprequest_error_event, "xmlhttprequest_error_event", "", nullptr,
                      &xhrErrorEventMembers)

} // namespace script
