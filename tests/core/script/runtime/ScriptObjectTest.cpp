/*
 * Exercises the binding of native classes to scripts: registration, conversion of arguments and
 * results, receiver checks, and the lifetimes of wrappers and their objects. Static ScriptClass
 * objects supply one setup function per class; a setup calls begin, adds members and finishes with
 * end, or returns false while the parent is not registered. ObjectTest gives the tests a live
 * state with those classes. They run script through eval, push native objects by hand, and follow
 * lifetimes through two global counters, which SetUp sets to zero.
 */
#include "../support/ScriptTestSupport.h"

#include "core/script/runtime/ScriptClass.h"

using namespace scripttest;
using script::stringT;

namespace {

// Gadgets are counted too, since they derive from Widget.
int gWidgetsAlive = 0;
// Counts the unbinding of objects that were bound at that moment, so repeated or needless calls do
// not show.
int gUnbinds = 0;

// A native class shown to scripts, constructible; its wrapper is collectable while only the
// wrapper holds it (the marking of an event target).
class Widget : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Widget, "Widget")
public:
    Widget() { ++gWidgetsAlive; }
    ~Widget() override { --gWidgetsAlive; }
    // Runs for new Widget(...) in script, with the script's first argument as start.
    static tovri::ObjectPtr<Widget> create(int start) {
        tovri::ObjectPtr<Widget> w(new Widget());
        w->mValue = start;
        return w;
    }
    int getValue() const { return mValue; }
    void setValue(int v) { mValue = v; }
    stringT describe(const stringT& prefix, double scale, const char* tail) {
        return stringT::format("%s:%g:%s", prefix.c_str(), mValue * scale, tail);
    }
    int contextIsCurrent() { return script::getCurrentContext() == mScriptContext ? 1 : 0; }
    void failWithError() { script::throwException("widget failed"); }
    void failWithNumber() { script::throwException(script::getCurrentContext(), JS_NewInt32(script::getCurrentContext(), 3)); }
    // Returns a bare pointer, so a script sees the same object only if the binding finds the
    // existing wrapper again.
    Widget* self() { return this; }
    // Returns -1 for null, which tells a missing widget from one whose value is 0.
    int takesWidget(Widget* other) { return other ? other->mValue : -1; }
    void freeScriptValue() override {
        // Tested before the base call, which ends the binding.
        if (isBound())
            ++gUnbinds;
        ScriptBinding::freeScriptValue();
    }
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override {
        // A count above 1 means native code also holds the object. Its reference to the wrapper is
        // then not shown to the collector, which keeps the wrapper alive. With a count of 1 the
        // reference is marked, so a cycle of wrapper and object can be collected.
        if (refCount() > 1)
            return;
        JS_MarkValue(rt, mScriptValue, mark);
    }
    int mValue = 0;
};

class Gadget : public Widget {
    TW_SCRIPT_CLASS(Gadget, "Gadget")
public:
    // Takes no start value, so mValue stays 0; the takesWidget test relies on that.
    static tovri::ObjectPtr<Gadget> create() { return tovri::ObjectPtr<Gadget>(new Gadget()); }
};

// Not constructible from script.
class Sealed : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Sealed, "Sealed")
public:
    int ping() { return 42; }
};

// Its parent never registers.
class Orphan : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Orphan, "Orphan")
};

int countArgs(script::CallStack& cs) {
    cs.ret = JS_NewInt32(cs.ctx, cs.argc);
    return 1;
}

bool ScriptGadget_setup(JSContext* ctx, stringT& name) {
    static script::ScriptRegsitryHelper helper;
    // Fails until Widget is registered. The false result leaves the class to be tried again later,
    // so the order of registration does not matter.
    if (!helper.begin(ctx, name, "Widget"))
        return false;
    return helper.end<Gadget>(ctx, name, "Gadget", "Widget", &TW_SCRIPT_THUNK(&Gadget::create)::ScriptCFunction);
}

bool ScriptWidget_setup(JSContext* ctx, stringT& name) {
    static script::ScriptRegsitryHelper helper;
    if (!helper.begin(ctx, name, ""))
        return false;
    helper.accessor("value", &TW_SCRIPT_THUNK(&Widget::getValue)::ScriptCFunctionGetter,
                    &TW_SCRIPT_THUNK(&Widget::setValue)::ScriptCFunctionSetter);
    helper.method("describe", 3, &TW_SCRIPT_THUNK(&Widget::describe)::ScriptCFunction);
    helper.method("contextIsCurrent", 0, &TW_SCRIPT_THUNK(&Widget::contextIsCurrent)::ScriptCFunction);
    helper.method("failWithError", 0, &TW_SCRIPT_THUNK(&Widget::failWithError)::ScriptCFunction);
    helper.method("failWithNumber", 0, &TW_SCRIPT_THUNK(&Widget::failWithNumber)::ScriptCFunction);
    helper.method("self", 0, &TW_SCRIPT_THUNK(&Widget::self)::ScriptCFunction);
    helper.method("takesWidget", 1, &TW_SCRIPT_THUNK(&Widget::takesWidget)::ScriptCFunction);
    // The final false puts the function on the class itself, so scripts call Widget.countArgs and
    // not a method of an instance.
    helper.method("countArgs", 0, &TW_SCRIPT_THUNK(&countArgs)::ScriptCFunction, false);
    return helper.end<Widget>(ctx, name, "Widget", "", &TW_SCRIPT_THUNK(&Widget::create)::ScriptCFunction);
}

bool ScriptSealed_setup(JSContext* ctx, stringT& name) {
    static script::ScriptRegsitryHelper helper;
    if (!helper.begin(ctx, name, ""))
        return false;
    helper.method("ping", 0, &TW_SCRIPT_THUNK(&Sealed::ping)::ScriptCFunction);
    // A null constructor lets native code push Sealed objects while new Sealed() throws in script.
    return helper.end<Sealed>(ctx, name, "Sealed", "", nullptr);
}

bool ScriptOrphan_setup(JSContext* ctx, stringT& name) {
    static script::ScriptRegsitryHelper helper;
    // This parent name belongs to no class, so begin fails on each attempt and Orphan stays
    // undefined.
    if (!helper.begin(ctx, name, "NeverRegistered"))
        return false;
    return helper.end<Orphan>(ctx, name, "Orphan", "NeverRegistered", nullptr);
}

// The derived class registers before its parent.
script::ScriptClass ScriptGadget__("Gadget", &ScriptGadget_setup, nullptr);
// Placed ahead of Widget and Sealed, so a parent that cannot be found must not stop the classes
// after it from being defined.
script::ScriptClass ScriptOrphan__("Orphan", &ScriptOrphan_setup, nullptr);
script::ScriptClass ScriptWidget__("Widget", &ScriptWidget_setup, nullptr);
script::ScriptClass ScriptSealed__("Sealed", &ScriptSealed_setup, nullptr);

struct ObjectTest : StateFixture {
    void SetUp() override {
        // Cleared before the base SetUp creates the state, so anything bound during its creation
        // would be counted.
        gWidgetsAlive = 0;
        gUnbinds = 0;
        StateFixture::SetUp();
    }
};

TEST_F(ObjectTest, ClassesAreDefinedParentsFirstAndOrphansAreAbsent) {
    EXPECT_EQ(eval("Object.getPrototypeOf(Gadget.prototype) === Widget.prototype"), "true");
    EXPECT_EQ(eval("typeof Orphan"), "undefined");
    EXPECT_EQ(eval("Widget.prototype.__name + '|' + Widget.prototype.constructor.length"), "Widget proto|2");
    // The empty name counts as registered, which fits the classes without a parent that pass "" to
    // begin.
    EXPECT_TRUE(script::isClassReged(ctx(), ""));
    EXPECT_TRUE(script::isClassReged(ctx(), "Gadget"));
    EXPECT_FALSE(script::isClassReged(ctx(), "Orphan"));
    // The class comes first and the supposed ancestor second. A class counts as its own ancestor.
    EXPECT_TRUE(script::ScriptRegsitryHelper::isSuperOf("Gadget", "Widget"));
    EXPECT_TRUE(script::ScriptRegsitryHelper::isSuperOf("Widget", "Widget"));
    EXPECT_FALSE(script::ScriptRegsitryHelper::isSuperOf("Widget", "Gadget"));
    EXPECT_FALSE(script::ScriptRegsitryHelper::isSuperOf("Sealed", "Widget"));
}

TEST_F(ObjectTest, ToStringNamesObjectsAndClasses) {
    EXPECT_EQ(eval("String(new Widget(1)) + '|' + Widget.toString() + '|' + String(new Gadget())"),
              "[Widget object]|[Widget class]|[Gadget object]");
}

// One counter runs across both lists: a gets 0, the static b gets 1 and c gets 2, so the prototype
// list holds 0 and 2. A number is thus not an index into its own list. The helper never reaches
// end, so no class is defined.
TEST_F(ObjectTest, EntriesAreNumberedInTheOrderAdded) {
    script::ScriptRegsitryHelper helper;
    stringT name;
    ASSERT_TRUE(helper.begin(ctx(), name, ""));
    helper.method("a", 0, &TW_SCRIPT_THUNK(&countArgs)::ScriptCFunction);
    helper.method("b", 0, &TW_SCRIPT_THUNK(&countArgs)::ScriptCFunction, false);
    helper.method("c", 0, &TW_SCRIPT_THUNK(&countArgs)::ScriptCFunction);
    ASSERT_EQ(helper.prototypeEntries().size(), 2u);
    EXPECT_EQ(helper.prototypeEntries()[0].magic, 0);
    EXPECT_EQ(helper.staticEntries()[0].magic, 1);
    EXPECT_EQ(helper.prototypeEntries()[1].magic, 2);
}

TEST_F(ObjectTest, ConstructionRules) {
    EXPECT_EQ(eval("try { new Sealed(); 'made' } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: Illegal constructor");
    EXPECT_EQ(eval("try { Widget(1); 'called' } catch (e) { e.name }"), "TypeError");
    EXPECT_EQ(eval("new Widget(9).value"), "9");
}

TEST_F(ObjectTest, MembersConvertArgumentsAndResults) {
    // The setter stores 6 and describe multiplies it by 0.5, which prints as 3. The value itself
    // stays 6.
    EXPECT_EQ(eval("var w = new Widget(4); w.value = 6; w.describe('p', 0.5, 'tail') + '|' + w.value"), "p:3:tail|6");
    // Missing arguments arrive as the conversions of undefined.
    EXPECT_EQ(eval("new Widget(2).describe()"), "undefined:nan:undefined");
    EXPECT_EQ(eval("new Widget(1).contextIsCurrent()"), "1");
    EXPECT_EQ(eval("var g = new Gadget(); g.self() === g"), "true");
    EXPECT_EQ(eval("Widget.countArgs(1, 2, 3)"), "3");
    // A Gadget is accepted where a Widget is expected and brings its value 0, while null arrives
    // as a null pointer and gives -1.
    EXPECT_EQ(eval("new Widget(1).takesWidget(new Gadget()) + '|' + new Widget(1).takesWidget(null)"), "0|-1");
    // A primitive is refused with an error, but an object that wraps nothing native, as in the
    // next check, arrives as a null pointer.
    EXPECT_EQ(eval("try { new Widget(1).takesWidget(5) } catch (e) { e.message }"), "expect object");
    EXPECT_EQ(eval("new Widget(1).takesWidget({})"), "-1");
    // The current context is set just for the length of a native call, so nothing may remain of it
    // here.
    EXPECT_EQ(script::getCurrentContext(), nullptr);
}

TEST_F(ObjectTest, PendingErrorsAreThrownAndOtherValuesDropped) {
    EXPECT_EQ(eval("try { new Widget(1).failWithError(); 'no' } catch (e) { e.message }"), "widget failed");
    // A pending value that is not an error is discarded, so the call simply returns undefined.
    EXPECT_EQ(eval("String(new Widget(1).failWithNumber())"), "undefined");
    // Converting the assigned value runs script, and an error thrown there must reach the caller
    // unchanged.
    EXPECT_EQ(eval("var w = new Widget(1); try { w.value = { valueOf() { throw new Error('conv') } }; 'no' } "
                   "catch (e) { e.message }"),
              "conv");
}

TEST_F(ObjectTest, WrongReceiversThrowWithoutCalling) {
    // The message names the class the receiver shows. Receivers without such a name, as in the two
    // checks below, get the shorter text.
    EXPECT_EQ(eval("var s = Object.create(null); try { Sealed.prototype.ping.call(new Widget(1)) } catch (e) { e.message }"),
              "expect type Sealed, but got Widget or null");
    EXPECT_EQ(eval("try { Widget.prototype.self.call({}) } catch (e) { e.message }"), "expect type Widget");
    EXPECT_EQ(eval("try { Widget.prototype.self.call(null) } catch (e) { e.message }"), "expect type Widget");
}

TEST_F(ObjectTest, AScriptWrittenNameProvesNothing) {
    // A Sealed wrapper renamed as a Widget, and a plain object naming itself a Gadget.
    tovri::ObjectPtr<Sealed> sealed(new Sealed());
    setGlobal("sealed", script::ScriptObject::push(ctx(), sealed));
    // The wrapper's name is read-only: the assignment is ignored.
    EXPECT_EQ(eval("sealed.__name = 'Gadget'; try { Widget.prototype.self.call(sealed); 'fooled' } catch (e) { e.message }"),
              "expect type Widget, but got Sealed or null");
    // The name a script wrote appears in the message, but it does not decide whether the receiver
    // is accepted.
    EXPECT_EQ(eval("try { Widget.prototype.self.call({__name: 'Gadget'}); 'fooled' } catch (e) { e.message }"),
              "expect type Widget, but got Gadget or null");
    // The new object inherits the name and the methods from the Gadget but is not itself a
    // wrapper, so inheritance must not pass for one.
    EXPECT_EQ(eval("try { Widget.prototype.self.call(Object.create(new Gadget())); 'fooled' } catch (e) { e.message }"),
              "expect type Widget, but got Gadget or null");
}

TEST_F(ObjectTest, PushingOneObjectTwiceGivesOneWrapper) {
    tovri::ObjectPtr<Widget> w(new Widget());
    JSValue a = script::ScriptObject::push(ctx(), w);
    JSValue b = script::ScriptObject::push(ctx(), w);
    EXPECT_EQ(JS_VALUE_GET_PTR(a), JS_VALUE_GET_PTR(b));
    EXPECT_TRUE(w->isBound());
    // Each push returned a reference of its own, so both are freed although they are the same
    // object.
    JS_FreeValue(ctx(), a);
    JS_FreeValue(ctx(), b);
    tovri::ObjectPtr<Sealed> raw(new Sealed());
    // pushRaw neither reuses a wrapper nor binds the object, so two calls give two wrappers and
    // isBound stays false.
    JSValue r1 = script::ScriptObject::pushRaw(ctx(), raw->SCRIPT_classid(), raw.get(), false);
    JSValue r2 = script::ScriptObject::pushRaw(ctx(), raw->SCRIPT_classid(), raw.get(), false);
    EXPECT_NE(JS_VALUE_GET_PTR(r1), JS_VALUE_GET_PTR(r2));
    EXPECT_FALSE(raw->isBound());
    JS_FreeValue(ctx(), r1);
    JS_FreeValue(ctx(), r2);
    EXPECT_TRUE(JS_IsNull(script::ScriptObject::push(ctx(), tovri::ObjectPtr<Widget>())));
}

TEST_F(ObjectTest, FinalizersActByFlags) {
    // 3: the strong wrapper unbinds and releases its object.
    {
        tovri::ObjectPtr<Widget> w(new Widget());
        setGlobal("w3", script::ScriptObject::push(ctx(), w));
        // One reference is the local pointer and the other belongs to the wrapper. Leaving the
        // block drops the first, so the wrapper alone keeps the object alive.
        EXPECT_EQ(w->refCount(), 2);
    }
    EXPECT_EQ(gWidgetsAlive, 1);
    EXPECT_EQ(eval("w3 = null; 0"), "0");
    // Wrapper and object refer to each other, so the collector is run to break the cycle, helped
    // by gcMark.
    JS_RunGC(state->getRuntime());
    EXPECT_EQ(gWidgetsAlive, 0);
    EXPECT_EQ(gUnbinds, 1);

    // 5: the weak wrapper frees only its holder; the object outlives it.
    tovri::ObjectPtr<Widget> weak(new Widget());
    setGlobal("w5", script::ScriptObject::push(ctx(), tovri::WeakPtr<Widget>(weak.get())));
    // The weak push adds no reference, so the local pointer remains the sole owner.
    EXPECT_EQ(weak->refCount(), 1);
    EXPECT_EQ(eval("isValid(w5)"), "true");
    // Ends the binding first, so that the object no longer holds on to the wrapper and clearing
    // the global can let it go.
    weak->freeScriptValue();
    EXPECT_EQ(eval("w5 = null; 0"), "0");
    JS_RunGC(state->getRuntime());
    EXPECT_EQ(gWidgetsAlive, 1);
    weak = nullptr;
    EXPECT_EQ(gWidgetsAlive, 0);

    // 0: a raw wrapper frees only its record.
    tovri::ObjectPtr<Widget> raw(new Widget());
    setGlobal("w0", script::ScriptObject::pushRaw(ctx(), raw->SCRIPT_classid(), raw.get(), false));
    EXPECT_EQ(eval("w0 = null; 0"), "0");
    JS_RunGC(state->getRuntime());
    EXPECT_EQ(raw->refCount(), 1);
    EXPECT_EQ(gWidgetsAlive, 1);
}

TEST_F(ObjectTest, DeadWeakTargetsFailWithTheOrNullText) {
    tovri::ObjectPtr<Widget> w(new Widget());
    setGlobal("weak", script::ScriptObject::push(ctx(), tovri::WeakPtr<Widget>(w.get())));
    // Destroys the object while the script still has the wrapper. The wrapper keeps its class
    // name, which is why the error says that it got "Widget or null".
    w = nullptr;
    EXPECT_EQ(eval("try { weak.self(); 'alive' } catch (e) { e.message }"), "expect type Widget, but got Widget or null");
    EXPECT_EQ(eval("isValid(weak) + '|' + isValid({}) + '|' + isValid() + '|' + isValid(new Widget(1))"),
              "false|false|undefined|true");
}

TEST_F(ObjectTest, ClosingTheContextUnbindsEachObjectOnce) {
    tovri::ObjectPtr<Widget> a(new Widget()), b(new Widget());
    setGlobal("a", script::ScriptObject::push(ctx(), a));
    setGlobal("b", script::ScriptObject::push(ctx(), tovri::WeakPtr<Widget>(b.get())));
    tovri::ObjectPtr<Widget> handlerOnly(new Widget());
    // Files the object with the context without giving it a wrapper. Closing finds nothing to
    // unbind there, so the count below is 2 and not 3.
    script::ScriptBinding::insertBindingToContext(ctx(), handlerOnly.get());
    state->close();
    EXPECT_EQ(gUnbinds, 2);
    EXPECT_FALSE(a->isBound());
    EXPECT_FALSE(b->isBound());
    state->close(); // a second close does nothing
    EXPECT_EQ(gUnbinds, 2);
}

TEST_F(ObjectTest, ClosingTheContextUnbindsWhatIsBoundAndFiledHoweverItCame) {
    // Bound and kept, bound and collected, bound then filed by a handler, filed then bound, filed only, bound
    // weakly and destroyed: the close unbinds each object bound at that time once, and no entry outlives its
    // object.
    std::vector<tovri::ObjectPtr<Widget>> kept;
    for (int i = 0; i < 64; ++i) {
        tovri::ObjectPtr<Widget> w(i % 3 ? new Widget() : new Gadget());
        JSValue v = script::ScriptObject::push(ctx(), w);
        // Odd objects are kept by a global and by the vector. Even ones lose both references
        // within the loop, which leaves 32 of the 64 for the collector.
        if (i % 2) {
            setGlobal(("k" + std::to_string(i)).c_str(), v);
            kept.push_back(w);
        } else {
            JS_FreeValue(ctx(), v);
        }
    }
    JS_RunGC(state->getRuntime());
    EXPECT_EQ(gUnbinds, 32);
    EXPECT_EQ(gWidgetsAlive, 32);
    tovri::ObjectPtr<Widget> boundThenFiled(new Widget()), filedThenBound(new Widget()), filedOnly(new Widget());
    setGlobal("btf", script::ScriptObject::push(ctx(), boundThenFiled));
    // Filed after binding here and before binding in the next pair. Either order must lead to one
    // unbinding, not two.
    script::ScriptBinding::insertBindingToContext(ctx(), boundThenFiled.get());
    script::ScriptBinding::insertBindingToContext(ctx(), filedThenBound.get());
    setGlobal("ftb", script::ScriptObject::push(ctx(), filedThenBound));
    script::ScriptBinding::insertBindingToContext(ctx(), filedOnly.get());
    {
        tovri::ObjectPtr<Widget> gone(new Widget());
        // The object is destroyed at the closing brace while its wrapper lives on, so an entry
        // left behind would point at freed memory during the close.
        setGlobal("gone", script::ScriptObject::push(ctx(), tovri::WeakPtr<Widget>(gone.get())));
    }
    EXPECT_EQ(eval("isValid(gone)"), "false");
    // Forgets the 32 collected above, so that the count below belongs to the close alone.
    gUnbinds = 0;
    state->close();
    // The 32 kept objects plus boundThenFiled and filedThenBound. filedOnly was never bound, and
    // gone no longer exists.
    EXPECT_EQ(gUnbinds, 32 + 2);
    for (const auto& w : kept)
        EXPECT_FALSE(w->isBound());
    EXPECT_FALSE(boundThenFiled->isBound());
    EXPECT_FALSE(filedThenBound->isBound());
}

TEST_F(ObjectTest, WrappersNameTheirClassWhateverClassCameBefore) {
    // Classes alternate, with Widgets at odd indexes, so a name carried over from the previous
    // wrapper would show. The name is an own, enumerable property, and assigning to it changes
    // nothing.
    EXPECT_EQ(eval("var all = []; for (var i = 0; i < 50; i++) all.push(i % 2 ? new Widget(i) : new Gadget());"
                   " all.every(function (w, i) { return w.__name === (i % 2 ? 'Widget' : 'Gadget'); }) + '|' +"
                   " (Object.keys(all[1]).indexOf('__name') >= 0) + '|' + (all[1].__name = 'Gadget', all[1].__name)"),
              "true|true|Widget");
    // Another context of the runtime names its wrappers too.
    JSContext* second = script::newContext(state->getRuntime());
    // The new context is given the state and then the classes, both before anything is pushed into
    // it.
    script::setContextUserData(second, state);
    script::ScriptClass::reg(second);
    tovri::ObjectPtr<Gadget> g(new Gadget());
    JSValue v = script::ScriptObject::push(second, g);
    JSValue name = JS_GetPropertyStr(second, v, "__name");
    EXPECT_EQ(script::tostring(second, name), "Gadget");
    JS_FreeValue(second, name);
    JS_FreeValue(second, v);
    script::freeContext(second);
    // Freeing one context unbinds its objects even though the runtime goes on and native code
    // still holds the object.
    EXPECT_FALSE(g->isBound());
}

TEST_F(ObjectTest, UnregisteringAClassEmptiesItsGlobalName) {
    script::ScriptRegsitryHelper::unRegClass(ctx(), "Sealed", script::TypeName<Sealed>::id());
    EXPECT_EQ(eval("typeof Sealed"), "undefined");
    // Unregistering clears the global name, but the class still counts as registered in this
    // context.
    EXPECT_TRUE(script::isClassReged(ctx(), "Sealed"));
    JS_RunGC(state->getRuntime());
}

TEST_F(ObjectTest, TheGlobalObjectCanBecomeANativeObjectsWrapper) {
    // What the window does with its global object, here with a Widget.
    tovri::ObjectPtr<Widget> w(new Widget());
    w->mValue = 77;
    script::ScriptVar global = script::ScriptVar::fromGlobal(ctx());
    // The global object already exists, so it is converted in steps: it gets the class id, then
    // the native pointer, and is then recorded as the object's own script value.
    global.setClassId(script::TypeName<Widget>::id());
    script::ScriptObject::bindRawUserData(ctx(), global.value(), w.get());
    w->bindScriptValue(ctx(), global.value());
    // A missing receiver falls back to the global object, which is now a Widget. A null receiver
    // is refused, as tested further up.
    EXPECT_EQ(eval("Widget.prototype.self.call(undefined) === globalThis"), "true");
    EXPECT_EQ(eval("var f = Widget.prototype.takesWidget; f(globalThis)"), "77");
    // The global object outlives w, which ends with this test, so the binding is undone by hand
    // first.
    w->freeScriptValue();
}

TEST_F(ObjectTest, AnotherContextOfTheSameRuntimeGetsTheClassesToo) {
    JSContext* second = script::newContext(state->getRuntime());
    script::setContextUserData(second, state);
    // Registration is done per context, so sharing a runtime is not enough for the classes to
    // appear in the second one.
    script::ScriptClass::reg(second);
    EXPECT_TRUE(script::isClassReged(second, "Gadget"));
    script::freeContext(second);
}

} // namespace
