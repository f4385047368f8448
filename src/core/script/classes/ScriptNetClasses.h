#pragma once
// The script classes of the network objects: their setups, registered by the class list.

#include "core/script/runtime/ScriptClassSetup.h"

namespace script {

bool ScriptWebsocketCloseEvent_setup(JSContext* ctx, stringT& name);
bool ScriptWebsocketMsgEvent_setup(JSContext* ctx, stringT& name);
bool ScriptWebSocket_setup(JSContext* ctx, stringT& name);
bool ScriptXMLHttpRequest_setup(JSContext* ctx, stringT& name);
bool Scriptxmlhttprequest_progress_event_setup(JSContext* ctx, stringT& name);
bool ScriptXMLHttpRequestUpload_setup(JSContext* ctx, stringT& name);
bool Scriptxmlhttprequest_event_setup(JSContext* ctx, stringT& name);
bool Scriptxmlhttprequest_error_event_setup(JSContext* ctx, stringT& name);

} // namespace script
