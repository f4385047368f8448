// The event classes and the event-handler properties as page scripts see them, in a window's script state
// where the window is the global object.
#include "../support/ScriptTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/AsyncMessage.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/ScriptObject.h"

#include <string>
#include <vector>

using namespace scripttest;
using namespace tovri;

namespace {

// A plain event target that scripts can be given, like the document's elements.
class Target : public H5Element {
public:
    // Scripts see a Target as a plain H5Element: the message test below reads that name from its
    // __name.
    Target() : H5Element(nullptr, false) {}
};

// Tests run script with eval and compare the text it gives. Listeners write what they saw into the
// script's global log array, so the order of entries is the order of calls. Tests that look at log
// twice empty it in between.
struct EventClassesTest : ScriptWindowFixture {
    // The array is joined by commas, so null and undefined entries read as empty text and an empty
    // log gives "".
    std::string log() { return eval("log.join(',')"); }
    // The global keeps the object's wrapper reachable. A test that wants the object to die must
    // first set the global to null, as the drag test does.
    template <class T> void expose(const char* name, const ObjectPtr<T>& object) {
        script::setGlobal(ctx(), name, script::ScriptObject::push(ctx(), object));
    }
    // Fires event at the window under "on" + its type.
    template <class E> void fire(const ObjectPtr<E>& event) {
        // An event of type "click" goes out under the key "onclick". That one call reaches both
        // the onclick property and the listeners added for "click", which are registered without
        // the "on".
        stringT key("on");
        key.append(event->getType());
        window->invokeEvent(key, event);
    }
    // The source is the body of a function, so it needs a return to give a value; without one the
    // answer would be "undefined".
    struct Case {
        const char* source;
        const char* answer;
    };
    // Cases of one call run in order in the same window. A var stays inside its own case, but
    // listeners, handler properties and undeclared globals carry over to the cases after it.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source);
            // The last value of the try statement is the answer, so a throw becomes "threw " plus
            // its message instead of ending the test. String() joins arrays by commas and leaves
            // null and undefined empty: [false, null, null] gives "false,,".
            EXPECT_EQ(eval(std::string("try { String((() => { ") + c.source + " })()) } catch (x) { 'threw ' + x.message }"),
                      c.answer);
        }
    }
};

TEST_F(EventClassesTest, CustomEventsAndTheEventBase) {
    // The property cancelBubble and stopPropagation share one flag: writing 0 leaves it clear,
    // 'yes' sets it. preventDefault has an effect only where cancelable was asked for. A detail
    // not given reads as null, whose typeof is "object". The last two cases differ because {} has
    // no native object behind it at all, while window has one of another class.
    check({
        {"var o = {}; var e = new CustomEvent('ping', {detail: o}); "
         "return [e.detail === o, e.detail === e.detail, e.type, e.cancelBubble, e.target, e.currentTarget]",
         "true,true,ping,false,,"},
        {"return new CustomEvent('x', {detail: 5}).detail + '|' + (new CustomEvent('x', {}).target === null)",
         "5|true"},
        {"return typeof new CustomEvent('x').detail", "object"},
        {"var e = new CustomEvent('x', {}); e.initEvent('y', true, false); return e.type + '|' + e.cancelBubble",
         "y|false"},
        {"var e = new CustomEvent('x', {}); e.initEvent(); return e.type + '|' + e.cancelBubble",
         "threw Failed to execute 'initEvent' on 'Event': 1 argument required, but only 0 present."},
        {"var e = new CustomEvent('x', {bubbles: true, cancelable: true}); e.preventDefault(); "
         "return [e.bubbles, e.cancelable, e.defaultPrevented, e.eventPhase]",
         "true,true,true,0"},
        {"var e = new Event('x'); e.preventDefault(); return [e.bubbles, e.cancelable, e.defaultPrevented, "
         "e instanceof ElementEvent]",
         "false,false,false,true"},
        {"var e = new CustomEvent('x', {}); e.cancelBubble = 0; var a = e.isPropagationStopped(); "
         "e.stopPropagation(); return a + '|' + e.cancelBubble + '|' + e.isPropagationStopped()",
         "false|true|true"},
        {"var e = new CustomEvent('x', {}); e.cancelBubble = 'yes'; return e.isPropagationStopped()", "true"},
        {"var e = new CustomEvent('x', {}); return [e.offsetX, e.offsetY, e.clientX, e.clientY]", "0,0,0,0"},
        {"return String(new CustomEvent('x', {})) + '|' + CustomEvent.toString() + '|' + CustomEvent.length",
         "[CustomEvent object]|function CustomEvent() { [native code] }|1"},
        {"return new CustomEvent('x', {}) instanceof ElementEvent", "true"},
        {"return 'addEventListener' in new CustomEvent('x', {})", "false"},
        {"new ElementEvent()", "threw Illegal constructor"},
        {"CustomEvent('x', {})", "threw Failed to construct 'CustomEvent': Please use the 'new' operator."},
        {"ElementEvent.prototype.preventDefault.call({})", "threw expect type ElementEvent"},
        {"ElementEvent.prototype.preventDefault.call(window)",
         "threw expect type ElementEvent, but got H5Window or null"},
    });
    // Classes a script may make ask for the type; the others cannot be made by scripts.
    for (const char* name : {"AnimationEvent", "TransitionEvent", "KeyboardEvent", "UIEvent", "MessageEvent",
                             "ErrorEvent", "InputEvent", "TouchEvent"}) {
        SCOPED_TRACE(name);
        // The text 'made' would be the answer if the constructor let the call through, so a class
        // that stops asking for its type fails here under its traced name.
        EXPECT_EQ(eval(std::string("try { new ") + name + "(); 'made' } catch (x) { x.message }"),
                  std::string("Failed to construct '") + name + "': 1 argument required, but only 0 present.");
    }
    // (EventTarget is made with new as in browsers: the headless DOM tests check it on a page.)
    for (const char* name : {"MouseMoveEvent", "MouseUpEvent", "MouseDownEvent", "MouseClickEvent",
                             "MouseDragEvent", "TextAreaStateEvent", "InputStateEvent", "DataEvent", "ScrollEvent",
                             "TemplateLoadEvent", "WindowMessageEvent", "Touch", "LottieEvent"}) {
        SCOPED_TRACE(name);
        // These classes refuse before looking at arguments, and their message, unlike the one
        // above, does not name the class.
        EXPECT_EQ(eval(std::string("try { new ") + name + "(); 'made' } catch (x) { x.message }"),
                  "Illegal constructor");
    }
}

TEST_F(EventClassesTest, DispatchEventRefusesAMissingEvent) {
    // There are two stages of refusal. null, a missing argument and 5 are not objects and fail the
    // parameter check. {} and window are objects and pass it, but give no event when converted,
    // hence the other message. An event nobody listens to still returns true.
    check({
        {"dispatchEvent(null)",
         "threw Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'."},
        {"dispatchEvent()",
         "threw Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'."},
        {"dispatchEvent(5)",
         "threw Failed to execute 'dispatchEvent' on 'EventTarget': parameter 1 is not of type 'Event'."},
        {"dispatchEvent({})", "threw dispatchEvent with nullptr"},
        {"dispatchEvent(window)", "threw dispatchEvent with nullptr"},
        {"return dispatchEvent(new CustomEvent('x', {}))", "true"},
    });
    // Script caught the errors above, so none may stay pending in the context, where a later call
    // could mistake it for its own.
    EXPECT_FALSE(JS_HasException(ctx()));
}

TEST_F(EventClassesTest, ListenersOfATarget) {
    // The cases share one window, so most use an event type of their own. In the first, the same
    // function added twice is kept once: n is 1 after the first dispatch, and a single removal is
    // enough to keep it at 1. The 'click' listener of the property case is still there in the last
    // case, but it writes to the array of its own case, so out.length stays 0.
    check({
        {"var n = 0; function f() { n++; } addEventListener('x', f); addEventListener('x', f); "
         "dispatchEvent(new CustomEvent('x', {})); var once = n; removeEventListener('x', f); "
         "dispatchEvent(new CustomEvent('x', {})); return once + '|' + n",
         "1|1"},
        // Removing one never added changes nothing; the others keep their order.
        {"var out = []; var a = () => out.push('a'), b = () => out.push('b'), c = () => out.push('c'); "
         "addEventListener('o', a); addEventListener('o', b); addEventListener('o', c); "
         "removeEventListener('o', () => 0); removeEventListener('o', b); dispatchEvent(new CustomEvent('o', {})); "
         "return out",
         "a,c"},
        // The global "event" during a call, null after; the target is the window it was dispatched at.
        {"var seen = []; addEventListener('g', e => seen.push(event === e, this === window)); "
         "var ev = new CustomEvent('g', {}); dispatchEvent(ev); seen.push(event === undefined, ev.target === window); "
         "return seen",
         "true,true,true,true"},
        // Stopping propagation does not keep later listeners of the same target from running; the stop is
        // cleared once the dispatch ends.
        {"var out = []; addEventListener('s', e => { out.push(1); e.stopPropagation(); }); "
         "addEventListener('s', e => out.push(2, e.cancelBubble)); var ev = new CustomEvent('s', {}); "
         "ev.cancelBubble = false; dispatchEvent(ev); return out + '|' + ev.cancelBubble",
         "1,2,true|false"},
        // A listener that is neither a function nor an object is refused.
        {"var out = []; addEventListener('v', 5); addEventListener('v', e => out.push('f')); "
         "dispatchEvent(new CustomEvent('v', {})); return out",
         "threw Failed to execute 'addEventListener' on 'EventTarget': parameter 2 is not of type 'Object'."},
        // The handler property runs before the listeners, even when set after them.
        {"var out = []; addEventListener('click', e => out.push('listener')); onclick = e => out.push('property'); "
         "dispatchEvent(new CustomEvent('click', {})); onclick = null; return out",
         "property,listener"},
        // "onClick" and "onclick" are different keys.
        {"var out = []; addEventListener('Click', e => out.push('Click')); "
         "dispatchEvent(new CustomEvent('click', {})); return out.length",
         "0"},
    });
}

TEST_F(EventClassesTest, AThrowingHandlerIsReportedAndTheNextOnesRun) {
    // The error must not leave dispatchEvent: the rest of this script has to run to push its
    // second entry. That entry also shows that the global event is cleared although a listener
    // threw.
    EXPECT_EQ(eval("addEventListener('t', () => { throw new Error('bad one'); }); "
                   "addEventListener('t', () => log.push('after')); dispatchEvent(new CustomEvent('t', {})); "
                   "log.push(event === undefined); log.join()"),
              "after,true");
    // The error goes to the sink instead, and just once.
    EXPECT_EQ(sink.count("[jserr] Error: bad one"), 1u);
}

TEST_F(EventClassesTest, HandlerProperties) {
    // The properties keep numbers, strings and objects as given, and undefined is stored as null.
    // onmessage is an accessor on the prototype of the global object, not an own property of it.
    // Its setter wants an H5Window as this: called with null it throws and does not fall back to
    // the global object.
    check({
        {"return String(onmessage) + '|' + String(onload)", "null|null"},
        {"onmessage = 5; return onmessage", "5"},
        {"onmessage = null; return String(onmessage)", "null"},
        {"onmessage = 'text'; onmessage = undefined; return String(onmessage)", "null"},
        {"var o = {}; onresize = o; var same = onresize === o; onresize = null; return same", "true"},
        {"var f = () => 0; onload = f; return onload === f && window.onload === f", "true"},
        {"return Object.getOwnPropertyNames(globalThis).indexOf('onerror')", "-1"},
        {"Object.getOwnPropertyDescriptor(Object.getPrototypeOf(globalThis), 'onmessage').set.call(null, 5)",
         "threw expect type H5Window"},
    });
    // A value that is not a function is never called; the listeners still run.
    eval("onclick = 5; addEventListener('click', e => log.push('listener'));");
    // Fired from the native side while onclick holds the number 5.
    fire(ObjectPtr<ElementEvent>(new ElementEvent(window, "click")));
    EXPECT_EQ(log(), "listener");
    // Skipping the value does not clear it.
    EXPECT_EQ(eval("onclick"), "5");
    // Nor is the skipped value reported as an error.
    EXPECT_EQ(sink.count("[jserr]"), 0u);
}

TEST_F(EventClassesTest, AHandlerKeepsItsOwnNameInBackTraces) {
    // One function is put under two keys. If setting a handler renamed the function after its key,
    // both named.name and the back trace would show "onresize", the key set last.
    eval("function named() { throw new Error('where'); } onclick = named; onresize = named; "
         "addEventListener('resize', e => log.push('listener'));");
    fire(ObjectPtr<UIEvent>(new UIEvent(window, "resize")));
    EXPECT_EQ(log(), "listener");
    EXPECT_EQ(eval("named.name"), "named");
    // The loop below keeps the verdict of the last line that matches, so the number of matches is
    // settled first.
    ASSERT_EQ(sink.count("[jserr] Error: where"), 1u);
    bool found = false;
    // The trace has to contain the function's own name and must not contain the key it was fired
    // under.
    for (const auto& line : sink.lines)
        if (line.text.find("[jserr] Error: where") != std::string::npos)
            found = line.text.find("named") != std::string::npos && line.text.find("onresize") == std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(EventClassesTest, MessagesRunThePropertyThenTheListeners) {
    // The same function serves as property and as listener, and tells its turn by whether log is
    // still empty. It runs twice, so a listener is not dropped for being equal to the property.
    eval("function f(e) { log.push((log.length === 0 ? 'property:' : 'listener:') + e.data + ':' + "
         "(e instanceof WindowMessageEvent)); } onmessage = f; addEventListener('message', f);");
    window->fireonmessage(ObjectPtr<WindowMessageEvent>(new WindowMessageEvent(window, stringT("x"), 4343, nullptr)),
                          false);
    EXPECT_EQ(log(), "property:x:true,listener:x:true");
}

TEST_F(EventClassesTest, AWaitingSenderGetsTheFirstResultOnce) {
    // Reading result back gives undefined even after it was set. Reading source twice gives two
    // different proxy objects, so scripts cannot compare senders with ===.
    eval("onmessage = e => { e.result = 42; e.result = 43; log.push(typeof e.result, e.source !== e.source, "
         "String(e.source), e.data); };");
    // The record stands for the waiting sender: the handler's result is written into it as text
    // and its semaphore is posted.
    ObjectPtr<AsyncMessage> reply(new AsyncMessage());
    window->fireonmessage(
        ObjectPtr<WindowMessageEvent>(new WindowMessageEvent(window, stringT("q"), 4343, reply.get())), false);
    EXPECT_EQ(log(), "undefined,true,[H5WindowProxy object],q");
    // The first result stays; the later 43 is dropped.
    EXPECT_EQ(std::string(reply->mReply.c_str()), "42");
    EXPECT_EQ(reply->mAnswered.load(), 1);
    // A wait of 0 does not block but takes the post if there is one. The first wait uses it up, so
    // the second must fail unless the second result posted again.
    EXPECT_TRUE(reply->mSemaphore.wait(0));
    EXPECT_FALSE(reply->mSemaphore.wait(0)) << "posted once";
    // A message without a waiting record takes a result silently.
    eval("log = [];");
    window->fireonmessage(ObjectPtr<WindowMessageEvent>(new WindowMessageEvent(window, stringT("p"), 4343, nullptr)),
                          false);
    EXPECT_EQ(log(), "undefined,true,[H5WindowProxy object],p");
    // A sender that stopped waiting released its record: nothing happens.
    ObjectPtr<AsyncMessage> gone(new AsyncMessage());
    ObjectPtr<WindowMessageEvent> late(new WindowMessageEvent(window, stringT("l"), 4343, gone.get()));
    // The test's reference goes after the event is built and before it is delivered, so the
    // handler sets result twice for a sender that has already left.
    gone = nullptr;
    eval("log = [];");
    window->fireonmessage(late, false);
    EXPECT_EQ(log(), "undefined,true,[H5WindowProxy object],l");
}

TEST_F(EventClassesTest, KeyAndMouseEvents) {
    // Key is the numeric code and key the character name; they differ only in case.
    eval("var keys = []; addEventListener('keydown', e => keys.push([e.Key, e.ctrlKey, e.metaKey, e.altKey, "
         "e.shiftKey, e.key, e.code, e.type].join(':')));");
    // The bits are, in this order, ctrl (0x4), alt (0x2), meta (0x80) and shift (0x10). The
    // listener prints meta before alt, so the second event shows its true in the third flag. Shift
    // also turns key from "a" into "A", while code stays "KeyA".
    for (uint8_t bits : {uint8_t(0x4), uint8_t(0x2), uint8_t(0x80), uint8_t(0x10)})
        fire(ObjectPtr<KeyboardEvent>(new KeyboardEvent(window, "keydown", 65, bits)));
    EXPECT_EQ(eval("keys.join()"), "65:true:false:false:false:a:KeyA:keydown,65:false:false:true:false:a:KeyA:keydown,"
                                   "65:false:true:false:false:a:KeyA:keydown,65:false:false:false:true:A:KeyA:keydown");
    // This is the exact list of the prototype's own names, sorted with capitals and underscores
    // before small letters. A property added to the class has to be added here in that order.
    // Inherited ones such as type do not appear.
    EXPECT_EQ(eval("Object.getOwnPropertyNames(KeyboardEvent.prototype).sort().join()"),
              "DOM_KEY_LOCATION_LEFT,DOM_KEY_LOCATION_NUMPAD,DOM_KEY_LOCATION_RIGHT,DOM_KEY_LOCATION_STANDARD,Key,"
              "__name,altKey,code,constructor,ctrlKey,initKeyboardEvent,key,keyCode,metaKey,repeat,shiftKey,toString,"
              "which");
    // Key names as Chromium gives them.
    struct Named {
        int code;
        uint8_t bits;
        const char* key;
        const char* physical;
    };
    // Shift changes key but not the physical name: code 49 with 0x10 gives "!" and still "Digit1".
    // An unknown code such as 255 gives "Unidentified" and an empty physical name.
    const Named kNames[] = {
        {13, 0, "Enter", "Enter"}, {8, 0, "Backspace", "Backspace"}, {37, 0, "ArrowLeft", "ArrowLeft"},
        {32, 0, " ", "Space"},     {49, 0x10, "!", "Digit1"},        {186, 0, ";", "Semicolon"},
        {113, 0, "F2", "F2"},      {16, 0x10, "Shift", "ShiftLeft"}, {255, 0, "Unidentified", ""}};
    for (const Named& n : kNames) {
        // The getters are called directly and no script sees this event, so it can live on the
        // stack with no target.
        KeyboardEvent e(nullptr, "keydown", n.code, n.bits);
        EXPECT_STREQ(e.getKeyName().c_str(), n.key) << n.code;
        EXPECT_STREQ(e.getCode().c_str(), n.physical) << n.code;
    }

    ObjectPtr<Target> dragged(new Target());
    expose("dragged", dragged);
    // The event is kept in a global so that it outlives the dispatch and can be read again after
    // the dragged element is gone.
    eval("addEventListener('drag', e => { globalThis.drag = e; log.push(e instanceof MouseMoveEvent, "
         "e instanceof ElementEvent, e.dragged === dragged, e.clientX, e.type); });");
    fire(ObjectPtr<MouseDragEvent>(new MouseDragEvent("drag", window, 3, 4, dragged.get())));
    EXPECT_EQ(log(), "false,true,true,3,drag");
    // Both the script's global and the native reference must go before the collection. The event
    // in drag remains, and must not keep the element alive by itself.
    script::setGlobal(ctx(), "dragged", JS_NULL);
    dragged = nullptr;
    JS_RunGC(JS_GetRuntime(ctx()));
    EXPECT_EQ(eval("String(drag.dragged)"), "null");

    // Up and down carry the button as their last argument, 2 and 1 here; a click is made without
    // one and reads 0.
    eval("log = []; for (const t of ['mouseup', 'mousedown', 'click']) addEventListener(t, e => log.push(e.button + "
         "':' + e.__name));");
    fire(ObjectPtr<MouseUpEvent>(new MouseUpEvent(window, "mouseup", 1, 1, 2)));
    fire(ObjectPtr<MouseDownEvent>(new MouseDownEvent(window, "mousedown", 1, 1, 1)));
    fire(ObjectPtr<MouseClickEvent>(new MouseClickEvent(window, "click", 1, 1)));
    EXPECT_EQ(log(), "2:MouseUpEvent,1:MouseDownEvent,0:MouseClickEvent");
    // Getters check the class of this, not whether it has a like-named property. The drag event
    // kept above is refused, and the message names both classes.
    EXPECT_EQ(eval("try { MouseUpEvent.prototype.__lookupGetter__('button').call(drag) } catch (x) { x.message }"),
              "expect type MouseUpEvent, but got MouseDragEvent or null");
}

TEST_F(EventClassesTest, TouchEventsAndTouchPoints) {
    ObjectPtr<Target> one(new Target()), two(new Target());
    expose("one", one);
    expose("two", two);
    ObjectPtr<TouchEvent> ev(new TouchEvent(one.get(), "touchmove"));
    ObjectPtr<Touch> first(new Touch(1.5f, 2.5f, 7, one.get()));
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. Scripts read it back as
    // 16777216, as the cases below expect.
    ObjectPtr<Touch> second(new Touch(30.0f, 40.0f, 16777217, two.get()));
    // The lists are native fields. Script gets a new array at each read, but the entries keep
    // their identity: the first touch is the same object in both lists.
    ev->touches = {first, second};
    ev->targetTouches = {first};
    // The listener leaves the event in the global te, because the cases below read it after the
    // dispatch has ended.
    one->addEventListener(stringT("touchmove"),
                          fn("function(e) { globalThis.te = e; log.push('move'); }"));
    one->invokeEvent(stringT("ontouchmove"), ev);
    EXPECT_EQ(log(), "move");
    check({
        {"return te.touches.length + '|' + te.targetTouches.length", "2|1"},
        {"var a = te.touches, b = te.touches; return (a !== b) + '|' + (a[0] === b[0]) + '|' + (a[0] === "
         "te.targetTouches[0])",
         "true|true|true"},
        {"var t = te.touches[0]; return [t.clientX, t.clientY, t.identifier, t.target === one]", "1.5,2.5,7,true"},
        {"var t = te.touches[1]; return [t.identifier, t.target === two]", "16777216,true"},
        {"return [te instanceof UIEvent, te instanceof ElementEvent, te.touches[0] instanceof ElementEvent, "
         "te.touches[0] instanceof Touch]",
         "true,true,false,true"},
        {"te.preventDefault(); return te.type", "touchmove"},
        {"Touch.prototype.__lookupGetter__('clientX').call(te)", "threw expect type Touch, but got TouchEvent or null"},
        {"return String(te.touches[0])", "[Touch object]"},
    });
    // The script's call to preventDefault reached this same native object. It also shows that a
    // touch event made this way is cancelable, unlike a CustomEvent made without options.
    EXPECT_TRUE(ev->isDefaultPrevented());
    // The last finger up: empty lists.
    ObjectPtr<TouchEvent> end(new TouchEvent(one.get(), "touchend"));
    one->addEventListener(stringT("touchend"), fn("function(e) { log.push(e.touches.length, e.targetTouches.length); }"));
    eval("log = []");
    one->invokeEvent(stringT("ontouchend"), end);
    EXPECT_EQ(log(), "0,0");
    // A touch's target is null once the element is gone.
    eval("globalThis.kept = te.touches[1]; two = null;");
    // The event is still held by te and the touch by kept, so both live on. What dies is the
    // second target, which neither keeps alive; the touch's own coordinates stay readable.
    ev = nullptr;
    second = nullptr;
    two = nullptr;
    JS_RunGC(JS_GetRuntime(ctx()));
    EXPECT_EQ(eval("String(kept.target) + '|' + kept.clientX"), "null|30");
}

TEST_F(EventClassesTest, InputStateDataMessageErrorAndLottieEvents) {
    // One listener per type files the event under its type, so all can be fired first and examined
    // together afterwards.
    eval("var got = {}; for (const t of ['input', 'statechange', 'areastate', 'data', 'tpl', 'message', 'error', "
         "'enterframe', 'animationend', 'transitionend', 'scroll', 'resize']) "
         "addEventListener(t, e => { got[t] = e; });");
    ObjectPtr<Target> source(new Target());
    fire(ObjectPtr<InputEvent>(new InputEvent(window, "typed", "input")));
    fire(ObjectPtr<InputStateEvent>(new InputStateEvent(window, "selected", 2, 5, "statechange")));
    fire(ObjectPtr<TextAreaStateEvent>(new TextAreaStateEvent(window, "clicked", 1, 2, 3, 4, "areastate")));
    // Kept in a local because the count written by script can be read only from the native side.
    ObjectPtr<DataEvent> data(new DataEvent(window, "data", 9));
    fire(data);
    // The script's own log array is passed in, and has to come back as the very same object, not a
    // copy.
    fire(ObjectPtr<TemplateLoadEvent>(new TemplateLoadEvent(window, "tpl", state().get("log"))));
    fire(ObjectPtr<MessageEvent>(new MessageEvent(window, stringT("from host"), source.get())));
    fire(ObjectPtr<ErrorEvent>(new ErrorEvent(stringT("Error: x\nstack"))));
    fire(ObjectPtr<LottieEvent>(new LottieEvent(window, "enterframe", 12)));
    fire(ObjectPtr<AnimationEvent>(new AnimationEvent(window, "spin", "animationend")));
    fire(ObjectPtr<TransitionEvent>(new TransitionEvent(window, "opacity", "transitionend")));
    fire(ObjectPtr<ScrollEvent>(new ScrollEvent(window, "scroll")));
    fire(ObjectPtr<UIEvent>(new UIEvent(window, "resize")));
    // The error event was made from its message alone: its type is "error" and its target null,
    // hence the empty last entry. In a data event, data and count can be written but read as
    // undefined. The two state events both have a state property, yet each getter takes only its
    // own class.
    check({
        {"var e = got.input; return [e.data, e instanceof UIEvent, e instanceof InputEvent, e.target === window]",
         "typed,true,true,true"},
        {"var e = got.statechange; return [e.state, e.start, e.end]", "selected,2,5"},
        {"var e = got.areastate; return [e.state, e.startX, e.startY, e.endX, e.endY]", "clicked,1,2,3,4"},
        {"InputStateEvent.prototype.__lookupGetter__('state').call(got.areastate)",
         "threw expect type InputStateEvent, but got TextAreaStateEvent or null"},
        {"var e = got.data; e.data = {v: 1}; e.count = 3.7; return [typeof e.data, typeof e.count, e.index]",
         "undefined,undefined,9"},
        {"return got.tpl.data === log", "true"},
        {"var e = got.message; return [e.data, e.source.__name, e.type]", "from host,H5Element,message"},
        {"var e = got.error; return [e.message, e.type, e.target]", "Error: x\nstack,error,"},
        {"return got.enterframe.currentFrame", "12"},
        {"return got.animationend.name + '|' + got.transitionend.name", "spin|opacity"},
        {"return [got.scroll.__name, got.resize.__name, got.resize instanceof UIEvent]", "ScrollEvent,UIEvent,true"},
    });
    // The script wrote 3.7; the fraction is cut off.
    EXPECT_EQ(data->getCount(), 3);
    EXPECT_EQ(eval("got.data.index"), "9");
    // Reading e.source above gave the element a wrapper, so dropping the native reference is
    // followed by a collection. The message event in got does not keep its sender alive.
    source = nullptr;
    JS_RunGC(JS_GetRuntime(ctx()));
    EXPECT_EQ(eval("String(got.message.source)"), "null");
}

TEST_F(EventClassesTest, TargetsReadNullOnceTheyAreGone) {
    ObjectPtr<Target> t(new Target());
    ObjectPtr<ElementEvent> ev(new ElementEvent(t.get(), "x", 10, 20));
    expose("ev", ev);
    // Besides comparing the two, this read gives the target a wrapper before it is released, so
    // the collection below has to deal with that as well.
    EXPECT_EQ(eval("ev.target === ev.currentTarget && ev.target !== null"), "true");
    t = nullptr;
    JS_RunGC(JS_GetRuntime(ctx()));
    // The target reads null through both names, while the numbers stored in the event itself
    // remain.
    EXPECT_EQ(eval("String(ev.target) + '|' + String(ev.currentTarget) + '|' + ev.clientX + '|' + ev.clientY"),
              "null|null|10|20");
}

TEST_F(EventClassesTest, CreateEventGivesAnEventThatNeitherBubblesNorIsCancelable) {
    H5Document doc(window);
    // The name is matched with its case: "Event" works, while "event" and a null name below give a
    // null pointer. The new event has an empty type and no target.
    ObjectPtr<ElementEvent> ev = doc.createEvent("Event");
    ASSERT_TRUE(ev);
    EXPECT_FALSE(ev->getBubbles());
    EXPECT_FALSE(ev->getCancelable());
    EXPECT_FALSE(ev->isDefaultPrevented());
    EXPECT_EQ(std::string(ev->getType().c_str()), "");
    EXPECT_FALSE(ev->getTarget().isValid());
    EXPECT_FALSE(doc.createEvent("event"));
    EXPECT_FALSE(doc.createEvent(nullptr));
    // Made from the native side with an empty detail and no options, so the event is not
    // cancelable, and preventDefault leaves it as it was.
    ObjectPtr<CustomEvent> custom = CustomEvent::create(stringT("c"), script::ScriptVar());
    EXPECT_FALSE(custom->isDefaultPrevented()) << "a new event is not prevented";
    custom->preventDefault();
    EXPECT_FALSE(custom->isDefaultPrevented()) << "nor can it be: it is not cancelable";
}

// Dispatched events are collected with their wrappers: many mouse moves with a listener leave no events behind.
TEST_F(EventClassesTest, DispatchedEventsAreCollected) {
    ObjectPtr<Target> t(new Target());
    eval("var moves = 0;");
    // The listener reads clientX from the event, so each event needs a wrapper in script. With
    // clientX always 1, moves ends as the number of calls.
    t->addEventListener(stringT("mousemove"), fn("function(e) { moves += e.clientX; }"));
    JSRuntime* rt = JS_GetRuntime(ctx());
    // Garbage from the setup is cleared before measuring. Left in, it would raise the first count
    // and could hide events that stay behind.
    JS_RunGC(rt);
    JSMemoryUsage before;
    JS_ComputeMemoryUsage(rt, &before);
    std::vector<ObjectID> sample;
    const int kEvents = 20000;
    for (int i = 0; i < kEvents; ++i) {
        // The native reference ends with each turn of the loop, so an event that survives is being
        // held by something else, such as its wrapper.
        ObjectPtr<MouseMoveEvent> ev(new MouseMoveEvent(t.get(), "mousemove", 1, 1));
        // One event in 1000 is sampled, 20 in all. Ids are stored rather than references, which
        // would themselves keep the events alive.
        if (i % 1000 == 0)
            sample.push_back(ev->getObjectID());
        t->invokeEvent(stringT("onmousemove"), ev);
    }
    JS_RunGC(rt);
    JSMemoryUsage after;
    JS_ComputeMemoryUsage(rt, &after);
    // All the calls must have happened, or the checks below would pass without proving anything.
    EXPECT_EQ(eval("moves"), std::to_string(kEvents));
    for (ObjectID id : sample)
        EXPECT_FALSE(ThreadSafeObjectLifeSet::find(id));
    // The sampled ids show that the native events are gone; this shows the same for script
    // objects. The margin of 100 allows for small changes in the engine, while one leaked wrapper
    // per event would add 20000.
    EXPECT_LT(after.obj_count, before.obj_count + 100);
}

} // namespace
