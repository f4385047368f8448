#pragma once
// The setups of the window's script classes and of what hangs off the window: location and history, screen,
// storage, style rules and sheets, window proxies and the file-input event.

#include "core/script/runtime/ScriptContext.h"

namespace script {

bool ScriptH5BrowserLocation_setup(JSContext* ctx, stringT& name);
bool ScriptH5Screen_setup(JSContext* ctx, stringT& name);
bool ScriptH5Window_setup(JSContext* ctx, stringT& name);
bool ScriptH5Storage_setup(JSContext* ctx, stringT& name);
bool ScriptH5CSSStyleRule_setup(JSContext* ctx, stringT& name);
bool ScriptH5CSSStyleSheet_setup(JSContext* ctx, stringT& name);
bool ScriptH5WindowProxy_setup(JSContext* ctx, stringT& name);
bool ScriptInputFileEvent_setup(JSContext* ctx, stringT& name);
bool ScriptScriptExternal_setup(JSContext* ctx, stringT& name);

} // namespace script
