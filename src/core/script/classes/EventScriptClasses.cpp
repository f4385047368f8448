// The event script classes: event targets, the event objects the engine fires and the touch point, with
// their member tables in registration order.
#include "core/script/classes/EventScriptClasses.h"

#include "core/script/classes/ScriptElementBinding.h"

#include "core/html/dom/H5Element.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/TouchEvent.h"
#include "core/script/runtime/ScriptObject.h"

namespace script {

using namespace tovri;

namespace {

// dispatchEvent(event): a missing event (null, undefined, no event wrapper, or a value that is no object) ends
// in "dispatchEvent with nullptr", which replaces a pending "expect object".
JSValue dispatchEventThunk(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    // The scope comes first, so that the receiver check and the listeners run with this context as
    // the current one.
    ScopeContext scope(ctx);
    // A receiver that is no EventTarget ends the call here, before the profiler calls below, so
    // leaveScript and enterScript stay paired.
    EventTarget* target = ScriptObject::checkThisPtr<EventTarget>(ctx, self);
    if (!target)
        return JS_EXCEPTION;
    // From here to enterScript there must be no return: the time in between is counted as native,
    // and an early exit would leave the profiler on the wrong side.
    tovri::Profiler::leaveScript();
    // A call without arguments is treated like dispatchEvent(undefined), so argv is not read when
    // argc is 0.
    ElementEvent* event = ScriptObject::checkValue<ElementEvent>(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    // A failed check can leave its own exception pending. JS_GetException takes it out of the
    // context and passes its ownership on, hence the free; left pending, it would be found after
    // the dispatch in place of the error raised there.
    if (!event && JS_HasException(ctx))
        JS_FreeValue(ctx, JS_GetException(ctx));
    // The event may be null here on purpose, since the dispatch itself has to raise the error for
    // a missing event.
    const bool notPrevented = target->dispatchEvent(event);
    tovri::Profiler::enterScript();
    // An error left over from the dispatch wins over the result: the boolean is dropped and the
    // script sees the exception.
    if (rethrowPendingError(ctx))
        return JS_EXCEPTION;
    return JS_NewBool(ctx, notPrevented);
}

// The three-argument forms: the options are a boolean (capture) or an object.
void addListener(EventTarget* t, const stringT& type, const ScriptVar& fn, const ScriptVar& options) {
    // The target is the first parameter because TW_RECEIVER makes it the script's receiver; the
    // other three are the arguments counted by the 3 in the member table.
    t->addEventListener(type, fn, options);
}
// It has the same shape as addListener, so type, function and options reach the target in the same
// form for adding and removing.
void removeListener(EventTarget* t, const stringT& type, const ScriptVar& fn, const ScriptVar& options) {
    t->removeEventListener(type, fn, options);
}

// F is a pointer to a member function and part of the thunk's type, so each property gets its own
// static function with the C++ call built in. The three macros serve the tables and the two create
// constants and are undefined after the last class.
#define TW_GETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionGetter
#define TW_SETTER(F) &TW_SCRIPT_THUNK(F)::ScriptCFunctionSetter
#define TW_METHOD(F) &TW_SCRIPT_THUNK(F)::ScriptCFunction

// Adding and removing go through generated wrappers. dispatchEvent has a thunk written by hand
// because it must drop one exception before the call and check for another one after it.
void eventTargetMembers(ScriptRegsitryHelper& h) {
    h.method("addEventListener", 3, &TW_RECEIVER(&addListener)::method);
    h.method("dispatchEvent", 1, &dispatchEventThunk);
    h.method("removeEventListener", 3, &TW_RECEIVER(&removeListener)::method);
}

// The base table of the event family. Classes registered with the parent "ElementEvent" list just
// what they add, so a property put here shows up on them too: a CustomEvent has clientX as well. A
// name added here should not clash with one in the tables below.
void elementEventMembers(ScriptRegsitryHelper& h) {
    // A nullptr in the last place registers the property without a setter, so scripts can read it
    // but have no way to change the C++ event through it.
    h.accessor("target", TW_GETTER(&ElementEvent::getTarget), nullptr);
    h.accessor("currentTarget", TW_GETTER(&ElementEvent::getCurrentTarget), nullptr);
    h.accessor("type", TW_GETTER(&ElementEvent::getType), nullptr);
    // The one property of this table with a setter: a script can assign it as well as read it.
    h.accessor("cancelBubble", TW_GETTER(&ElementEvent::getCancelBubble), TW_SETTER(&ElementEvent::setCancelBubble));
    h.accessor("eventPhase", TW_GETTER(&ElementEvent::getEventPhase), nullptr);
    h.accessor("bubbles", TW_GETTER(&ElementEvent::getBubbles), nullptr);
    h.accessor("cancelable", TW_GETTER(&ElementEvent::getCancelable), nullptr);
    h.accessor("defaultPrevented", TW_GETTER(&ElementEvent::isDefaultPrevented), nullptr);
    h.accessor("timeStamp", TW_GETTER(&ElementEvent::getTimeStamp), nullptr);
    h.method("stopPropagation", 0, TW_METHOD(&ElementEvent::stopPropagation));
    h.method("stopImmediatePropagation", 0, TW_METHOD(&ElementEvent::stopImmediatePropagation));
    // A method and not a property, unlike defaultPrevented: a script has to call it, since the
    // bare name is a function and thus true in a condition.
    h.method("isPropagationStopped", 0, TW_METHOD(&ElementEvent::isPropagationStopped));
    h.method("preventDefault", 0, TW_METHOD(&ElementEvent::preventDefault));
    // The number is the declared argument count, 3 here and 0 for the four methods above.
    h.method("initEvent", 3, TW_METHOD(&ElementEvent::initEvent));
    h.accessor("offsetX", TW_GETTER(&ElementEvent::getOffsetX), nullptr);
    h.accessor("offsetY", TW_GETTER(&ElementEvent::getOffsetY), nullptr);
    h.accessor("clientX", TW_GETTER(&ElementEvent::getClientX), nullptr);
    h.accessor("clientY", TW_GETTER(&ElementEvent::getClientY), nullptr);
}

// Adds the one property that a plain Event lacks; both classes can be created by scripts.
void customEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("detail", TW_GETTER(&CustomEvent::getDetail), nullptr);
}

// Both names use the same getter, so they cannot differ; a change to getName reaches both.
void animationEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("name", TW_GETTER(&AnimationEvent::getName), nullptr);
    h.accessor("animationName", TW_GETTER(&AnimationEvent::getName), nullptr);
}

// Built like the animation table: the general name and the specific propertyName read the same
// value.
void transitionEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("name", TW_GETTER(&TransitionEvent::getName), nullptr);
    h.accessor("propertyName", TW_GETTER(&TransitionEvent::getName), nullptr);
}

// These getters belong to ElementEvent but are not in its table. Keyboard and mouse tables call
// this function to add them, so other events, such as CustomEvent or TouchEvent, don't show the
// modifier keys to scripts although their C++ base could answer.
void modifierMembers(ScriptRegsitryHelper& h) {
    h.accessor("altKey", TW_GETTER(&ElementEvent::getAltKey), nullptr);
    h.accessor("ctrlKey", TW_GETTER(&ElementEvent::getCtrlKey), nullptr);
    h.accessor("metaKey", TW_GETTER(&ElementEvent::getMetaKey), nullptr);
    h.accessor("shiftKey", TW_GETTER(&ElementEvent::getShiftKey), nullptr);
}

// Property names are case-sensitive in scripts, so "Key" and "key" are two properties: "Key" gives
// the numeric code, "key" the name. For a key with code 13, Key, keyCode and which all give 13.
// Merging the two spellings would change what pages read.
void keyboardEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("Key", TW_GETTER(&KeyboardEvent::getKey), nullptr);
    // The legacy codes authors still test (e.keyCode === 13): the host's key code, which is the browsers' code
    // of "keydown" and "keyup".
    h.accessor("keyCode", TW_GETTER(&KeyboardEvent::getKey), nullptr);
    h.accessor("which", TW_GETTER(&KeyboardEvent::getKey), nullptr);
    h.accessor("key", TW_GETTER(&KeyboardEvent::getKeyName), nullptr);
    h.accessor("code", TW_GETTER(&KeyboardEvent::getCode), nullptr);
    h.accessor("repeat", TW_GETTER(&KeyboardEvent::getRepeat), nullptr);
    modifierMembers(h);
}

// The pointer's state on the mouse events.
void mouseMembers(ScriptRegsitryHelper& h) {
    // "button" is missing here because its getter is declared by the up, down and click classes
    // separately. This function is also the whole table of MouseMoveEvent, which therefore has
    // "buttons" but no "button".
    h.accessor("buttons", TW_GETTER(&ElementEvent::getButtons), nullptr);
    modifierMembers(h);
}

// Up, down and click show the same properties to scripts, yet each needs its own table, because
// the thunk for "button" is tied to the getter of one C++ class.
void mouseUpEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("button", TW_GETTER(&MouseUpEvent::getButton), nullptr);
    mouseMembers(h);
}

void mouseDownEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("button", TW_GETTER(&MouseDownEvent::getButton), nullptr);
    mouseMembers(h);
}

void mouseClickEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("button", TW_GETTER(&MouseClickEvent::getButton), nullptr);
    mouseMembers(h);
}

// Only the addition is listed. "buttons" and the modifier keys come from the script parent
// MouseMoveEvent, whose table is mouseMembers; calling that here would register them twice along
// the chain.
void mouseDragEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("dragged", TW_GETTER(&MouseDragEvent::getDragged), nullptr);
}

// Start and end are given as X and Y pairs, whereas the input event below has one value for each.
void textAreaStateEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("state", TW_GETTER(&TextAreaStateEvent::getState), nullptr);
    h.accessor("startX", TW_GETTER(&TextAreaStateEvent::getStartPositionX), nullptr);
    h.accessor("startY", TW_GETTER(&TextAreaStateEvent::getStartPositionY), nullptr);
    h.accessor("endX", TW_GETTER(&TextAreaStateEvent::getEndPositionX), nullptr);
    h.accessor("endY", TW_GETTER(&TextAreaStateEvent::getEndPositionY), nullptr);
}

void inputStateEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("state", TW_GETTER(&InputStateEvent::getState), nullptr);
    h.accessor("start", TW_GETTER(&InputStateEvent::getStartPosition), nullptr);
    h.accessor("end", TW_GETTER(&InputStateEvent::getEndPosition), nullptr);
}

// Data flows both ways here: the listener reads index and answers by writing data and count. Those
// two have a nullptr getter, so a script cannot read back what it stored.
void dataEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", nullptr, TW_SETTER(&DataEvent::setData));
    h.accessor("count", nullptr, TW_SETTER(&DataEvent::setCount));
    h.accessor("index", TW_GETTER(&DataEvent::getIndex), nullptr);
}

// Here "data" is read-only, the reverse of "data" on DataEvent; the shared name says nothing about
// the direction.
void templateLoadEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&TemplateLoadEvent::getData), nullptr);
}

// Scripts read the message as "data". "result" has a setter only: it is how a listener hands a
// value back to the C++ event.
void windowMessageEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&WindowMessageEvent::getMessage), nullptr);
    h.accessor("source", TW_GETTER(&WindowMessageEvent::getSource), nullptr);
    h.accessor("origin", TW_GETTER(&WindowMessageEvent::getOrigin), nullptr);
    h.accessor("result", nullptr, TW_SETTER(&WindowMessageEvent::setResult));
}

// The smaller relative of the window message: the same two names, but neither an origin nor a way
// to return a result.
void messageEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&MessageEvent::getMessage), nullptr);
    h.accessor("source", TW_GETTER(&MessageEvent::getSource), nullptr);
}

void errorEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("message", TW_GETTER(&ErrorEvent::getMessage), nullptr);
}

// "data" is the input's value. The rest comes through the script parent UIEvent, which has no
// table of its own and passes on that of ElementEvent.
void inputEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("data", TW_GETTER(&InputEvent::getValue), nullptr);
}

// A touch point is no event and is not registered below ElementEvent, so it needs its own clientX,
// clientY and target, read from Touch.
void touchMembers(ScriptRegsitryHelper& h) {
    h.accessor("clientX", TW_GETTER(&Touch::getClientX), nullptr);
    h.accessor("clientY", TW_GETTER(&Touch::getClientY), nullptr);
    h.accessor("identifier", TW_GETTER(&Touch::getIdentifier), nullptr);
    h.accessor("target", TW_GETTER(&Touch::getTarget), nullptr);
}

// Both lists are read from the event; the position of a finger is on the Touch entries, each told
// apart by its identifier.
void touchEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("targetTouches", TW_GETTER(&TouchEvent::getTargetTouches), nullptr);
    h.accessor("touches", TW_GETTER(&TouchEvent::getTouches), nullptr);
}

void lottieEventMembers(ScriptRegsitryHelper& h) {
    h.accessor("currentFrame", TW_GETTER(&LottieEvent::getCurrentFrame), nullptr);
}

// The create functions behind "new CustomEvent" and "new Event". The other classes pass nullptr in
// this place and so register no create function.
JSCFunctionMagic* const kCreateCustomEvent = TW_METHOD(&CustomEvent::create);
JSCFunctionMagic* const kCreatePlainEvent = TW_METHOD(&PlainEvent::create);

} // namespace

// Each line defines the Script..._setup function named by its first argument. Then follow the C++
// class, the name scripts see, the name of the script parent, the create function and the member
// table; nullptr as table means that nothing is added. The parent is given by its script name, so
// InputEvent reaches ElementEvent through "UIEvent", and renaming a class means changing the lines
// that name it as parent.
TW_SCRIPT_CLASS_SETUP(EventTarget, tovri::EventTarget, "EventTarget", "", nullptr, &eventTargetMembers)
TW_SCRIPT_CLASS_SETUP(ElementEvent, tovri::ElementEvent, "ElementEvent", "", nullptr, &elementEventMembers)
TW_SCRIPT_CLASS_SETUP(PlainEvent, tovri::PlainEvent, "Event", "ElementEvent", kCreatePlainEvent, nullptr)
TW_SCRIPT_CLASS_SETUP(CustomEvent, tovri::CustomEvent, "CustomEvent", "ElementEvent", kCreateCustomEvent,
                      &customEventMembers)
TW_SCRIPT_CLASS_SETUP(AnimationEvent, tovri::AnimationEvent, "AnimationEvent", "ElementEvent", nullptr,
                      &animationEventMembers)
TW_SCRIPT_CLASS_SETUP(TransitionEvent, tovri::TransitionEvent, "TransitionEvent", "ElementEvent", nullptr,
                      &transitionEventMembers)
TW_SCRIPT_CLASS_SETUP(KeyboardEvent, tovri::KeyboardEvent, "KeyboardEvent", "ElementEvent", nullptr,
                      &keyboardEventMembers)
TW_SCRIPT_CLASS_SETUP(MouseMoveEvent, tovri::MouseMoveEvent, "MouseMoveEvent", "ElementEvent", nullptr, &mouseMembers)
TW_SCRIPT_CLASS_SETUP(MouseUpEvent, tovri::MouseUpEvent, "MouseUpEvent", "ElementEvent", nullptr,
                      &mouseUpEventMembers)
TW_SCRIPT_CLASS_SETUP(MouseDownEvent, tovri::MouseDownEvent, "MouseDownEvent", "ElementEvent", nullptr,
                      &mouseDownEventMembers)
TW_SCRIPT_CLASS_SETUP(MouseClickEvent, tovri::MouseClickEvent, "MouseClickEvent", "ElementEvent", nullptr,
                      &mouseClickEventMembers)
// The script parent is MouseMoveEvent, which adds no members.
TW_SCRIPT_CLASS_SETUP(MouseDragEvent, tovri::MouseDragEvent, "MouseDragEvent", "MouseMoveEvent", nullptr,
                      &mouseDragEventMembers)
TW_SCRIPT_CLASS_SETUP(TextAreaStateEvent, tovri::TextAreaStateEvent, "TextAreaStateEvent", "ElementEvent", nullptr,
                      &textAreaStateEventMembers)
TW_SCRIPT_CLASS_SETUP(InputStateEvent, tovri::InputStateEvent, "InputStateEvent", "ElementEvent", nullptr,
                      &inputStateEventMembers)
TW_SCRIPT_CLASS_SETUP(DataEvent, tovri::DataEvent, "DataEvent", "ElementEvent", nullptr, &dataEventMembers)
TW_SCRIPT_CLASS_SETUP(ScrollEvent, tovri::ScrollEvent, "ScrollEvent", "ElementEvent", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(TemplateLoadEvent, tovri::TemplateLoadEvent, "TemplateLoadEvent", "ElementEvent", nullptr,
                      &templateLoadEventMembers)
TW_SCRIPT_CLASS_SETUP(WindowMessageEvent, tovri::WindowMessageEvent, "WindowMessageEvent", "ElementEvent", nullptr,
                      &windowMessageEventMembers)
TW_SCRIPT_CLASS_SETUP(UIEvent, tovri::UIEvent, "UIEvent", "ElementEvent", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(MessageEvent, tovri::MessageEvent, "MessageEvent", "ElementEvent", nullptr,
                      &messageEventMembers)
TW_SCRIPT_CLASS_SETUP(ErrorEvent, tovri::ErrorEvent, "ErrorEvent", "ElementEvent", nullptr, &errorEventMembers)
TW_SCRIPT_CLASS_SETUP(InputEvent, tovri::InputEvent, "InputEvent", "UIEvent", nullptr, &inputEventMembers)
TW_SCRIPT_CLASS_SETUP(Touch, tovri::Touch, "Touch", "", nullptr, &touchMembers)
TW_SCRIPT_CLASS_SETUP(TouchEvent, tovri::TouchEvent, "TouchEvent", "UIEvent", nullptr, &touchEventMembers)
TW_SCRIPT_CLASS_SETUP(LottieEvent, tovri::LottieEvent, "LottieEvent", "ElementEvent", nullptr, &lottieEventMembers)

#undef TW_METHOD
#undef TW_SETTER
#undef TW_GETTER

} // namespace script
