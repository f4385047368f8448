/*
 * Declares one setup function for each script class of the event family, including the event
 * target and the touch point, which are no events themselves. All have the same signature, so the
 * class list can treat them alike. The bodies come from the TW_SCRIPT_CLASS_SETUP lines in
 * EventScriptClasses.cpp, so a new class needs a line there, a declaration here and its entry in
 * the list.
 */
#pragma once
// The script classes of the event family: their setups, registered by the class list.

#include "core/script/runtime/ScriptClassSetup.h"

namespace script {

bool ScriptEventTarget_setup(JSContext* ctx, stringT& name);
bool ScriptElementEvent_setup(JSContext* ctx, stringT& name);
// Named after the C++ class PlainEvent; scripts know this class as "Event".
bool ScriptPlainEvent_setup(JSContext* ctx, stringT& name);
bool ScriptCustomEvent_setup(JSContext* ctx, stringT& name);
bool ScriptAnimationEvent_setup(JSContext* ctx, stringT& name);
bool ScriptTransitionEvent_setup(JSContext* ctx, stringT& name);
bool ScriptKeyboardEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMouseMoveEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMouseUpEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMouseDownEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMouseClickEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMouseDragEvent_setup(JSContext* ctx, stringT& name);
bool ScriptTextAreaStateEvent_setup(JSContext* ctx, stringT& name);
bool ScriptInputStateEvent_setup(JSContext* ctx, stringT& name);
bool ScriptDataEvent_setup(JSContext* ctx, stringT& name);
bool ScriptScrollEvent_setup(JSContext* ctx, stringT& name);
bool ScriptTemplateLoadEvent_setup(JSContext* ctx, stringT& name);
bool ScriptWindowMessageEvent_setup(JSContext* ctx, stringT& name);
bool ScriptUIEvent_setup(JSContext* ctx, stringT& name);
bool ScriptMessageEvent_setup(JSContext* ctx, stringT& name);
bool ScriptErrorEvent_setup(JSContext* ctx, stringT& name);
bool ScriptInputEvent_setup(JSContext* ctx, stringT& name);
bool ScriptTouch_setup(JSContext* ctx, stringT& name);
bool ScriptTouchEvent_setup(JSContext* ctx, stringT& name);
bool ScriptLottieEvent_setup(JSContext* ctx, stringT& name);

} // namespace script
