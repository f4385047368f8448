// Event targets, event objects and class lists as page scripts reach them. The script classes are registered
// here with the members these tests use.
#include "../../script/support/ScriptTestSupport.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5TokenList.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/page/ScriptError.h"
#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/ScriptThunk.h"

using namespace scripttest;
using namespace tovri;

namespace {

// A node with children, enough for the fire functions' climb.
class Node : public H5Element {
public:
    explicit Node(H5Document* doc = nullptr) : H5Element(doc, false) {}
    void add(H5Element* child) {
        children.push_back(child);
        child->setParent(this);
    }
    bool fireClick(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onclick", e, climb); }
    std::vector<ObjectPtr<H5Element>> children;
};


// The classes are defined by the runtime's class list; the members these tests use are added to their
// prototypes here.
void addTestMembers(JSContext* ctx) {
    using script::TypeName;
    addMethod(ctx, TypeName<EventTarget>::id(), "dispatchEvent",
              &TW_SCRIPT_THUNK(&EventTarget::dispatchEvent)::ScriptCFunction, 1);
    addMethod(ctx, TypeName<ElementEvent>::id(), "stopPropagation",
              &TW_SCRIPT_THUNK(&ElementEvent::stopPropagation)::ScriptCFunction, 0);
    addGetter(ctx, TypeName<ElementEvent>::id(), "type",
              &TW_SCRIPT_THUNK(&ElementEvent::getType)::ScriptCFunctionGetter);
    addGetter(ctx, TypeName<ElementEvent>::id(), "offsetX",
              &TW_SCRIPT_THUNK(&ElementEvent::getOffsetX)::ScriptCFunctionGetter);
    addGetter(ctx, TypeName<CustomEvent>::id(), "detail",
              &TW_SCRIPT_THUNK(&CustomEvent::getDetail)::ScriptCFunctionGetter);
}

struct EventScriptTest : RuntimeFixture {
    script::ScriptState* state = nullptr;
    void SetUp() override {
        RuntimeFixture::SetUp();
        NameString::init();
        state = new script::ScriptState();
        state->init();
        addTestMembers(ctx());
        eval("var log = [];");
    }
    void TearDown() override {
        delete state;
        RuntimeFixture::TearDown();
    }
    JSContext* ctx() { return state->getContext(); }
    std::string eval(std::string_view source) { return run(*state, source); }
    script::ScriptVar fn(std::string_view source) {
        eval(std::string("var __f = ") + std::string(source) + ";");
        return state->get("__f");
    }
    std::string log() { return eval("log.join(',')"); }
    void click(EventTarget* t) {
        ObjectPtr<ElementEvent> e(new ElementEvent(t, "click"));
        t->invokeEvent(stringT("onclick"), e);
    }
    template <class T> void expose(const char* name, const ObjectPtr<T>& object) {
        script::setGlobal(ctx(), name, script::ScriptObject::push(ctx(), object));
    }
};

TEST_F(EventScriptTest, SameListenerTwiceIsOneListener) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    script::ScriptVar f = fn("function(e) { log.push('f'); }");
    t->addEventListener(stringT("click"), f);
    t->addEventListener(stringT("click"), f);
    click(t);
    EXPECT_EQ(log(), "f");
    t->removeEventListener(stringT("click"), f);
    click(t);
    EXPECT_EQ(log(), "f");
    // Removing from a type never used adds an empty entry and changes nothing.
    t->removeEventListener(stringT("never"), f);
    EXPECT_FALSE(t->isEventListenerValid(stringT("onnever")));
}

TEST_F(EventScriptTest, HandlerRunsBeforeListenersWhateverTheOrder) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->addEventListener(stringT("click"), fn("function(e) { log.push('g'); }"));
    t->setEventListener(stringT("onclick"), fn("function(e) { log.push('f'); }"));
    click(t);
    EXPECT_EQ(log(), "f,g");
    // Replacing the handler keeps the listeners.
    eval("log = []");
    t->setEventListener(stringT("onclick"), fn("function(e) { log.push('f2'); }"));
    click(t);
    EXPECT_EQ(log(), "f2,g");
}

TEST_F(EventScriptTest, KeysAreCaseSensitive) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->setEventListener(stringT("onClick"), fn("function(e) { log.push('C'); }"));
    click(t);
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(t->isEventListenerValid(stringT("onClick")));
    EXPECT_FALSE(t->isEventListenerValid(stringT("onclick")));
    // A number is kept but never called.
    t->setEventListener(stringT("onmessage"), script::ScriptVar(5));
    EXPECT_FALSE(t->isEventListenerValid(kNameOfOnMessage));
}

TEST_F(EventScriptTest, GlobalEventDuringTheCallOnly) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->addEventListener(stringT("click"), fn("function(e) { log.push(event === e, e.type, this.__name); }"));
    click(t);
    EXPECT_EQ(log(), "true,click,H5Element");
    // Undefined again after the call, as in Chromium.
    EXPECT_EQ(eval("String(event)"), "undefined");
}

TEST_F(EventScriptTest, StopPropagationKeepsLaterListenersOfTheSameTarget) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->addEventListener(stringT("click"), fn("function(e) { e.stopPropagation(); log.push('a'); }"));
    t->addEventListener(stringT("click"), fn("function(e) { log.push('b'); }"));
    ObjectPtr<ElementEvent> e(new ElementEvent(t, "click"));
    EXPECT_TRUE(t->invokeEvent(stringT("onclick"), e));
    EXPECT_EQ(log(), "a,b");
}

TEST_F(EventScriptTest, ListenerThatThrowsEndsOnlyItsOwnCall) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->addEventListener(stringT("click"), fn("function(e) { throw new Error('boom'); }"));
    t->addEventListener(stringT("click"), fn("function(e) { log.push('after'); }"));
    click(t);
    EXPECT_EQ(log(), "after");
    EXPECT_EQ(sink.count("boom"), 1u);
}

// Native listeners that edit the target's table while its walk runs.
H5Element* sTarget = nullptr;
script::ScriptVar* sRemoved = nullptr;
script::ScriptVar* sAdded = nullptr;

JSValue editListeners(JSContext*, JSValueConst, int, JSValueConst*) {
    sTarget->removeEventListener(stringT("click"), *sRemoved);
    sTarget->addEventListener(stringT("click"), *sAdded);
    return JS_UNDEFINED;
}

JSValue clearListeners(JSContext*, JSValueConst, int, JSValueConst*) {
    sTarget->clearAllEvents();
    return JS_UNDEFINED;
}

// The walk sees the listeners present when dispatch began, minus those removed meanwhile.
TEST_F(EventScriptTest, ListenersChangedDuringDispatch) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    script::ScriptVar g = fn("function(e) { log.push('g'); }");
    script::ScriptVar h = fn("function(e) { log.push('h'); }");
    script::ScriptVar added = fn("function(e) { log.push('new'); }");
    sTarget = t.get();
    sRemoved = &g;
    sAdded = &added;
    t->addEventListener(stringT("click"),
                        script::ScriptVar(ctx(), JS_NewCFunction(ctx(), &editListeners, "edit", 0), false));
    t->addEventListener(stringT("click"), g);
    t->addEventListener(stringT("click"), h);
    click(t);
    EXPECT_EQ(log(), "h");
    eval("log = []");
    click(t);
    EXPECT_EQ(log(), "h,new");

    // Clearing the table from a listener: nothing after it runs, nothing is freed under the walk.
    eval("log = []");
    t->clearAllEvents();
    t->addEventListener(stringT("click"), fn("function(e) { log.push('first'); }"));
    t->addEventListener(stringT("click"),
                        script::ScriptVar(ctx(), JS_NewCFunction(ctx(), &clearListeners, "clear", 0), false));
    t->addEventListener(stringT("click"), g);
    click(t);
    EXPECT_EQ(log(), "first");
    EXPECT_TRUE(t->getEventTable().empty());
}

TEST_F(EventScriptTest, DispatchOfNullThrowsInScript) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    expose("t", t);
    EXPECT_EQ(eval("try { t.dispatchEvent(null); 'none' } catch (e) { e.message }"), "dispatchEvent with nullptr");
    // Outside a script: nothing.
    t->dispatchEvent(nullptr);
}

TEST_F(EventScriptTest, UnboundTargetGetsAFreshWeakThisEachCall) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->addEventListener(stringT("click"),
                        fn("function(e) { log.push(this === globalThis.last); globalThis.last = this; }"));
    click(t);
    click(t);
    EXPECT_EQ(log(), "false,false");
    // A kept `this` of a freed target answers as an empty receiver, not a freed object.
    t = nullptr;
    EXPECT_EQ(eval("try { last.dispatchEvent(null); 'ran' } catch (e) { 'threw' }"), "threw");
}

TEST_F(EventScriptTest, FireFunctionsClimbUntilStopped) {
    ObjectPtr<Node> top(new Node()), mid(new Node()), leaf(new Node());
    top->add(mid);
    mid->add(leaf);
    top->setEventListener(stringT("onclick"), fn("function(e) { log.push('top'); }"));
    mid->setEventListener(stringT("onclick"), fn("function(e) { log.push('mid'); e.stopPropagation(); }"));
    leaf->setEventListener(stringT("onclick"), fn("function(e) { log.push('leaf:' + e.offsetX); }"));
    ObjectPtr<ElementEvent> e(new ElementEvent(leaf, "click"));
    EXPECT_TRUE(leaf->fireClick(e, true));
    EXPECT_EQ(log(), "leaf:0,mid");
    // onFocusin climbs with a new event per level and stops at the parent that stops it.
    eval("log = []");
    top->setEventListener(stringT("onfocusin"), fn("function(e) { log.push('top'); }"));
    mid->setEventListener(stringT("onfocusin"), fn("function(e) { log.push('mid'); e.stopPropagation(); }"));
    leaf->setEventListener(stringT("onfocusin"), fn("function(e) { log.push('leaf'); }"));
    EXPECT_TRUE(leaf->onFocusin());
    EXPECT_EQ(log(), "leaf,mid");
}

TEST_F(EventScriptTest, CustomEventFromScript) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    expose("t", t);
    t->setEventListener(stringT("onping"), fn("function(e) { log.push(e.type, JSON.stringify(e.detail)); }"));
    eval("var init = { detail: { a: 1 } }");
    ObjectPtr<CustomEvent> ping = CustomEvent::create(stringT("ping"), state->get("init"));
    t->dispatchEvent(ping);
    EXPECT_EQ(log(), "ping,{\"a\":1}");
    eval("log = []; var empty = {};");
    ObjectPtr<CustomEvent> bare = CustomEvent::create(stringT("ping"), state->get("empty"));
    expose("bare", bare);
    t->dispatchEvent(bare);
    EXPECT_EQ(log(), "ping,");
    EXPECT_EQ(eval("String(bare.detail)"), "undefined");
    ObjectPtr<CustomEvent> made = CustomEvent::create(stringT("x"), script::ScriptVar(3));
    EXPECT_FALSE(made->isPropagationStopped());
    EXPECT_FALSE(made->isDefaultPrevented());
    EXPECT_FALSE(made->getBubbles());
    EXPECT_FALSE(made->getTarget().isValid());
}

TEST_F(EventScriptTest, ContextEndClearsHandlers) {
    // A wrapper made in the context gives it its set of bindings, as the window's globals do.
    ObjectPtr<H5Element> bound(new H5Element(nullptr, false));
    expose("bound", bound);
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->setEventListener(stringT("onclick"), fn("function(e) { log.push('x'); }"));
    t->addEventListener(stringT("click"), fn("function(e) { log.push('y'); }"));
    delete state;
    state = nullptr;
    EXPECT_TRUE(t->getEventTable().empty());
    click(t); // nothing to call, nothing touched
    state = new script::ScriptState();
    state->init();
    addTestMembers(ctx());
}

// With no wrapper made in the context, a target tied to it only by its handlers is still filed for clearing.
TEST_F(EventScriptTest, TargetTiedOnlyByHandlersIsClearedAtContextEnd) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    t->setEventListener(stringT("onclick"), fn("function(e) { log.push('x'); }"));
    t->addEventListener(stringT("click"), fn("function(e) { log.push('y'); }"));
    ObjectPtr<H5Element> gone(new H5Element(nullptr, false));
    gone->setEventListener(stringT("onclick"), fn("function(e) {}"));
    gone = nullptr; // its filing is by weak id: nothing to clear
    EXPECT_FALSE(t->isBound());
    delete state;
    state = nullptr;
    EXPECT_TRUE(t->getEventTable().empty());
    click(t);
    state = new script::ScriptState();
    state->init();
    addTestMembers(ctx());
}

// A function set as a handler keeps its own name (an anonymous one stays anonymous), in back-traces too.
TEST_F(EventScriptTest, HandlerFunctionsKeepTheirOwnName) {
    ObjectPtr<H5Element> t(new H5Element(nullptr, false));
    script::ScriptVar f = fn("function original(e) { throw new Error('in handler'); }");
    t->setEventListener(stringT("onclick"), f);
    EXPECT_EQ(eval("__f.name"), "original");
    EXPECT_EQ(std::string(f.getFunctionName().c_str()), "original");
    click(t);
    EXPECT_EQ(sink.count("at original ("), 1u);
    EXPECT_EQ(sink.count("at onclick ("), 0u);
    script::ScriptVar anonymous = fn("[function () {}][0]");
    t->setEventListener(stringT("onfocus"), anonymous);
    EXPECT_EQ(eval("__f.name"), "");
}

TEST_F(EventScriptTest, TokenListScriptForms) {
    ObjectPtr<H5Element> element(new H5Element(nullptr, false));
    WeakPtr<H5Element> weak(element);
    int calls = 0;
    ObjectPtr<H5TokenList> list(new H5TokenList(element, [weak, &calls](const char* text) {
        ++calls;
        if (H5Element* e = weak.get())
            e->setClassName(text);
    }));
    expose("cl", list);
    eval("cl.add('a', 'a', 3)");
    EXPECT_EQ(eval("cl.value"), "a");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(eval("cl.toggle('a', 1)"), "false");
    EXPECT_EQ(eval("cl.value"), "a");
    EXPECT_EQ(eval("cl.toggle('a', true)"), "true");
    EXPECT_EQ(eval("cl.toggle()"), "false");
    EXPECT_EQ(eval("cl.toggle('x', 'y', 'z')"), "false");
    EXPECT_EQ(calls, 1);
    eval("cl.remove('a'); cl.add('x', 'y')");
    EXPECT_EQ(eval("JSON.stringify(cl.entries())"), "[[0,\"x\"],[1,\"y\"]]");
    element->setAttribute("Title", "t");
    expose("el", element);
    EXPECT_EQ(eval("JSON.stringify(el.attributes)"),
              "[{\"name\":\"class\",\"value\":\"x y\"},{\"name\":\"title\",\"value\":\"t\"}]");
}

} // namespace

namespace {

struct ErrorEventTest : ScriptWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptWindowFixture::SetUp());
        addTestMembers(ctx());
        addGetter(ctx(), script::TypeName<ErrorEvent>::id(), "message",
                  &TW_SCRIPT_THUNK(&ErrorEvent::getMessage)::ScriptCFunctionGetter);
    }
};

} // namespace

// Uncaught errors reach the window as an ErrorEvent through its "onerror" handler, then its "error"
// listeners; an error inside the handler is dispatched once more, a third level only logged.
TEST_F(ErrorEventTest, UncaughtErrorsAreErrorEventsAtTheWindow) {
    window->addEventListener(stringT("error"), fn("function(e) { log.push('l:' + String(e) + ':' + (event === e)); }"));
    window->setEventListener(stringT("onerror"),
                             fn("function(e) { log.push('h:' + e.type + ':' + e.message.split('\\n')[0]); }"));
    script::reportError(ctx(), script::error(ctx(), "boom"));
    EXPECT_EQ(eval("log.join()"), "h:error:Error: boom,l:[ErrorEvent object]:true");
    EXPECT_EQ(sink.count("[jserr] Error: boom"), 1u);
    EXPECT_EQ(window->mErrorEventDepth, 0u);

    eval("log = []; var depth = 0;");
    window->setEventListener(stringT("onerror"), fn("function(e) { depth++; throw new Error('again' + depth); }"));
    script::reportError(ctx(), script::error(ctx(), "first"));
    EXPECT_EQ(eval("depth"), "2");
    EXPECT_EQ(sink.count("[jserr] Error: again2"), 1u);
    EXPECT_EQ(eval("log.length"), "2"); // the listener saw "first" and "again1"
    // The plain global "onerror" function is not what the window calls.
    eval("log = []; globalThis.onerror = function() { log.push('plain'); };");
    window->clearAllEvents();
    script::reportError(ctx(), script::error(ctx(), "quiet"));
    EXPECT_EQ(eval("log.join()"), "");
}
