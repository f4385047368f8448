// The script classes of the network objects with their member tables in registration order.
#include "core/script/classes/ScriptNetClasses.h"

#include "core/net/WebSocket.h"
#include "core/script/runtime/ScriptObject.h"
#include "core/script/runtime/ScriptThunk.h"

namespace script {

using tovri::net::WebSocket;
using tovri::net::WebsocketCloseEvent;
using tovri::net::WebsocketMsgEvent;

namespace {

#define TW_GETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionGetter
#define TW_SETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionSetter
#define TW_METHOD(F) &TW_SCRIPT_THUNK(F)::ScriptCFunction

// close(code, reason): the socket reads its own arguments.
JSValue webSocketCloseThunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
    ScopeContext scope(ctx);
    WebSocket* socket = ScriptObject::checkThisPtr<WebSocket>(ctx, self);
    if (!socket)
        return JS_EXCEPTION;
    CallStack stack(ctx, self, argc, argv, magic);
    tovri::Profiler::leaveScript();
    const int n = socket->JSClose(stack);
    tovri::Profiler::enterScript();
    return errorCheck(n, stack);
}

void webSocketCloseEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("code", TW_GETTER(&WebsocketCloseEvent::get_code), nullptr);
    h.accessor("reason", TW_GETTER(&WebsocketCloseEvent::get_reason), nullptr);
    h.accessor("wasClean", TW_GETTER(&WebsocketCloseEvent::get_wasClean), nullptr);
}

void webSocketMsgEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&WebsocketMsgEvent::get_data), nullptr);
}

void webSocketMembers(ScriptRegsitryHelper& h) {
    h.accessor("instantEcho", TW_GETTER(&WebSocket::GetInstantEcho), TW_SETTER(&WebSocket::SetInstantEcho));
    h.accessor("readyState", TW_GETTER(&WebSocket::GetReadyState), nullptr);
    h.accessor("CLOSED", TW_GETTER(&WebSocket::GetReadyStateCLOSED), nullptr);
    h.accessor("CLOSING", TW_GETTER(&WebSocket::GetReadyStateCLOSING), nullptr);
    h.accessor("CONNECTING", TW_GETTER(&WebSocket::GetReadyStateCONNECTING), nullptr);
    h.accessor("OPEN", TW_GETTER(&WebSocket::GetReadyStateOPEN), nullptr);
    h.accessor("onclose", TW_GETTER(&WebSocket::getoncloseDelegate), TW_SETTER(&WebSocket::setoncloseDelegate));
    h.accessor("onerror", TW_GETTER(&WebSocket::getonerrorDelegate), TW_SETTER(&WebSocket::setonerrorDelegate));
    h.accessor("onmessage", TW_GETTER(&WebSocket::getonmessageDelegate), TW_SETTER(&WebSocket::setonmessageDelegate));
    h.accessor("onopen", TW_GETTER(&WebSocket::getonopenDelegate), TW_SETTER(&WebSocket::setonopenDelegate));
    h.method("close", 1, &webSocketCloseThunk);
    h.method("send", 1, TW_METHOD(&WebSocket::Send));
    h.method("zip", 1, TW_METHOD(&WebSocket::Zip));
    h.method("unzip", 1, TW_METHOD(&WebSocket::Unzip));
}

#undef TW_GETTER
#undef TW_SETTER
#undef TW_METHOD

JSCFunctionMagic* const kWebSocketCreate = &TW_SCRIPT_THUNK(&WebSocket::create)::ScriptCFunction;

} // namespace

TW_SCRIPT_CLASS_SETUP(WebsocketCloseEvent, WebsocketCloseEvent, "WebsocketCloseEvent", "ElementEvent", nullptr,
                      &webSocketCloseEventMembers)
TW_SCRIPT_CLASS_SETUP(WebsocketMsgEvent, WebsocketMsgEvent, "WebsocketMsgEvent", "ElementEvent", nullptr,
                      &webSocketMsgEventMembers)
TW_SCRIPT_CLASS_SETUP(WebSocket, WebSocket, "WebSocket", "EventTarget", kWebSocketCreate, &webSocketMembers)

} // namespace script
