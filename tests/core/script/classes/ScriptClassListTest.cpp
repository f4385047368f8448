/*
 * Drives native classes from script, on the state that the fixture sets up. A small chain of test
 * classes is registered through file-level objects next to the page's own classes, and its
 * instances are pushed into script as globals whose members reach the C++ methods through thunks.
 * A table of class names and script parents is the reference for the tests of globals, prototypes
 * and creation order. The other tests cover receiver checks, conversions, weak wrappers and
 * several contexts on one or two threads. The side-effect counter is shared by the tests and set
 * back to zero before each of them.
 */
#include "../support/ScriptTestSupport.h"

#include "core/script/runtime/ScriptClassSetup.h"

#include <atomic>
#include <thread>

using namespace scripttest;
using script::stringT;

namespace {

// Counts the runs of ChainBase::store, so a test can tell that a failed argument conversion
// stopped the call before the method, and not only that script saw an error.
int gSideEffects = 0;

// A three-level chain of native classes and an unrelated one, to drive the call path.
class ChainBase : public script::ScriptBinding {
    TW_SCRIPT_CLASS(ChainBase, "ChainBase")
public:
    int baseValue() { return mValue; }
    void store(int v) {
        ++gSideEffects;
        mValue = v;
    }
    // The answer -1 sets a null pointer apart from an empty text, whose length is 0. The length
    // counts bytes, not characters.
    int textLength(const char* text) { return text ? int(strlen(text)) : -1; }
    // Tests expect 7 from an untouched object, so a store that ran when it should not have would
    // show here as well as in gSideEffects.
    int mValue = 7;
};

// Adds no members, so ChainLeaf is two steps away from ChainBase, and both the ancestry check and
// the prototype lookup must go further than the direct parent.
class ChainMid : public ChainBase {
    TW_SCRIPT_CLASS(ChainMid, "ChainMid")
};

class ChainLeaf : public ChainMid {
    TW_SCRIPT_CLASS(ChainLeaf, "ChainLeaf")
public:
    // A conversion by way of an integer would lose the sign of this zero. The test compares with
    // Object.is, because === takes -0 and 0 as equal.
    double minusZero() { return -0.0; }
    // This is 2147483648, one more than the largest signed 32-bit number. Passed on as an int it
    // would arrive as -2147483648.
    unsigned bigUnsigned() { return 0x80000000u; }
    const char* nullText() { return nullptr; }
    // Returns an object that script already holds, to check that its existing wrapper comes back
    // and not a second one.
    ChainLeaf* self() { return this; }
};

// A live native object outside the chain, which the thunks of ChainBase must refuse although it is
// a binding too.
class Unrelated : public script::ScriptBinding {
    TW_SCRIPT_CLASS(Unrelated, "Unrelated")
};

// Free functions in the member table receive the call stack and set the result themselves. The
// answer is true only if the thunk made the call's context the current one before coming here.
int contextIsPushed(script::CallStack& cs) {
    cs.ret = JS_NewBool(cs.ctx, script::getCurrentContext() == cs.ctx);
    return 1;
}

// Hands back the number that the entry was registered with, which is its place in the member table
// counted from 0.
int entryMagic(script::CallStack& cs) {
    cs.ret = JS_NewInt32(cs.ctx, cs.magic);
    return 1;
}

// The order of these calls matters: magic is the fifth entry and so reports 4. An entry put in
// before it changes the answer that a test expects.
void chainBaseMembers(script::ScriptRegsitryHelper& h) {
    // Only a getter is given, so the tests change the value through store.
    h.accessor("value", &TW_SCRIPT_THUNK(&ChainBase::baseValue)::ScriptCFunctionGetter, nullptr);
    h.method("store", 1, &TW_SCRIPT_THUNK(&ChainBase::store)::ScriptCFunction);
    h.method("textLength", 1, &TW_SCRIPT_THUNK(&ChainBase::textLength)::ScriptCFunction);
    h.method("contextIsPushed", 1, &TW_SCRIPT_THUNK(&contextIsPushed)::ScriptCFunction);
    // The 1 becomes the function's length in script. Two tests read it back through
    // ChainLeaf.prototype, although the function looks at no argument.
    h.method("magic", 1, &TW_SCRIPT_THUNK(&entryMagic)::ScriptCFunction);
}

void chainLeafMembers(script::ScriptRegsitryHelper& h) {
    h.method("minusZero", 0, &TW_SCRIPT_THUNK(&ChainLeaf::minusZero)::ScriptCFunction);
    h.method("bigUnsigned", 0, &TW_SCRIPT_THUNK(&ChainLeaf::bigUnsigned)::ScriptCFunction);
    h.method("nullText", 0, &TW_SCRIPT_THUNK(&ChainLeaf::nullText)::ScriptCFunction);
    h.method("self", 0, &TW_SCRIPT_THUNK(&ChainLeaf::self)::ScriptCFunction);
}

// Stays null until ScriptChainBase_setup has run once, so its reader asserts on it first.
script::ScriptRegsitryHelper* gBaseHelper = nullptr;

// Written out by hand, unlike the three setups below, so that it can publish the address of its
// helper.
bool ScriptChainBase_setup(JSContext* ctx, stringT& name) {
    // Being static, the one helper serves each context that runs this setup, and its address stays
    // good after the function returns.
    static script::ScriptRegsitryHelper ser;
    gBaseHelper = &ser;
    return script::setupScriptClass<ChainBase>(ser, ctx, name, "ChainBase", "", nullptr, &chainBaseMembers);
}
TW_SCRIPT_CLASS_SETUP(ChainMid, ChainMid, "ChainMid", "ChainBase", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(ChainLeaf, ChainLeaf, "ChainLeaf", "ChainMid", nullptr, &chainLeafMembers)
TW_SCRIPT_CLASS_SETUP(Unrelated, Unrelated, "Unrelated", "", nullptr, nullptr)

// The leaf registers before its parents.
script::ScriptClass ScriptChainLeaf__("ChainLeaf", &ScriptChainLeaf_setup, nullptr);
// Objects at file level are constructed from top to bottom, so the order here is leaf, middle,
// base. ChainLeaf and ChainMid therefore both have to wait for a parent, and turning the lines
// round would lose that case.
script::ScriptClass ScriptChainMid__("ChainMid", &ScriptChainMid_setup, nullptr);
script::ScriptClass ScriptChainBase__("ChainBase", &ScriptChainBase_setup, nullptr);
script::ScriptClass ScriptUnrelated__("Unrelated", &ScriptUnrelated_setup, nullptr);

// The page's classes with their script parents ("" for none), in list order.
struct ListedClass {
    const char* name;
    const char* parent;
};
// Positions count as well as contents, since the test of the definition order refers to the rows
// by number from 1. H5ElementAudio is 37, H5ElementVideo 38 and H5ElementCanvas 42, all ahead of
// their parent H5ElementTag at 43. A row put in before those shifts the numbers there.
const ListedClass kListed[] = {
    {"EventTarget", ""}, {"ElementEvent", ""}, {"CustomEvent", "ElementEvent"},
    {"AnimationEvent", "ElementEvent"}, {"TransitionEvent", "ElementEvent"}, {"KeyboardEvent", "ElementEvent"},
    {"MouseMoveEvent", "ElementEvent"}, {"MouseUpEvent", "ElementEvent"}, {"MouseDownEvent", "ElementEvent"},
    {"MouseClickEvent", "ElementEvent"}, {"MouseDragEvent", "MouseMoveEvent"}, {"TextAreaStateEvent", "ElementEvent"},
    {"InputStateEvent", "ElementEvent"}, {"DataEvent", "ElementEvent"}, {"ScrollEvent", "ElementEvent"},
    {"TemplateLoadEvent", "ElementEvent"}, {"WindowMessageEvent", "ElementEvent"}, {"UIEvent", "ElementEvent"},
    {"MessageEvent", "ElementEvent"}, {"ErrorEvent", "ElementEvent"}, {"InputEvent", "UIEvent"}, {"Touch", ""},
    {"TouchEvent", "UIEvent"}, {"LottieEvent", "ElementEvent"}, {"SlotAttachmentScriptBinding", ""},
    {"WebsocketCloseEvent", "ElementEvent"}, {"WebsocketMsgEvent", "ElementEvent"}, {"WebSocket", "EventTarget"},
    {"XMLHttpRequest", "EventTarget"}, {"xmlhttprequest_progress_event", "ElementEvent"},
    {"XMLHttpRequestUpload", "EventTarget"}, {"xmlhttprequest_event", ""}, {"xmlhttprequest_error_event", ""},
    {"DomRect", ""}, {"H5Element", "EventTarget"}, {"H5ElementText", "H5Element"}, {"H5ElementAudio", "H5ElementTag"},
    {"H5ElementVideo", "H5ElementTag"}, {"TwLibCustomValue", "EventTarget"}, {"RenderingContext", "EventTarget"},
    {"TexMetr", "EventTarget"}, {"H5ElementCanvas", "H5ElementTag"}, {"H5ElementTag", "H5Element"},
    {"H5ElementDiv", "H5ElementTag"}, {"H5ElementScript", "H5ElementTag"}, {"H5ElementComment", "H5Element"},
    {"H5ElementImage", "H5ElementTag"}, {"H5ElementLottie", "H5ElementImage"}, {"H5ElementInput", "H5ElementTag"},
    {"H5ElementTextArea", "H5ElementTag"}, {"H5ElementLink", "H5ElementTag"}, {"H5ElementSlot", "H5ElementTag"},
    {"H5ElementTextField", "H5ElementDiv"}, {"H5Document", "H5Element"}, {"H5TokenList", ""},
    {"CSSStyleDeclaration", "EventTarget"}, {"H5BrowserLocation", ""}, {"console", ""}, {"H5Screen", ""},
    {"H5Storage", ""}, {"H5CSSStyleRule", ""}, {"H5CSSStyleSheet", ""}, {"H5WindowProxy", ""},
    {"InputFileEvent", "ElementEvent"},
};

struct ClassListTest : StateFixture {
    void SetUp() override {
        // The counter lives as long as the process, so a test that expects 0 needs this reset when
        // another one ran before it.
        gSideEffects = 0;
        StateFixture::SetUp();
    }
};

// Each name is pasted into script text as an identifier. A class that is not there shows as
// "undefined" from typeof, which does not throw for an unknown name.
TEST_F(ClassListTest, EveryListedClassIsAGlobalFunctionWithItsParent) {
    // The loop checks only the rows that exist, so the fixed size is what notices a lost one.
    EXPECT_EQ(sizeof(kListed) / sizeof(kListed[0]), 64u); // and the window, checked below
    for (const ListedClass& c : kListed) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        EXPECT_EQ(eval("typeof " + n), "function");
        // CustomEvent gives "ElementEvent.prototype", while a class without a script parent, such
        // as DomRect, must hang directly below Object.prototype.
        const std::string parentProto = *c.parent ? std::string(c.parent) + ".prototype" : "Object.prototype";
        EXPECT_EQ(eval("Object.getPrototypeOf(" + n + ".prototype) === " + parentProto), "true");
        // For DomRect the answer is "2|DomRect proto|0". The final 0 means that no own member of
        // the prototype is enumerable.
        EXPECT_EQ(eval(n + ".length + '|' + " + n + ".prototype.__name + '|' + Object.keys(" + n + ".prototype).length"),
                  "2|" + n + " proto|0");
        EXPECT_EQ(eval(n + ".prototype.constructor === " + n), "true");
    }
}

TEST_F(ClassListTest, WindowAndConsoleAreNotGlobalsUnderTheirTypeNames) {
    EXPECT_EQ(eval("typeof H5Window + '|' + typeof H5DebugConsole + '|' + typeof console"),
              "undefined|undefined|function");
    // The global object is itself the window: its prototype chain runs through the window's
    // prototype to that of EventTarget, though no global names the window class.
    EXPECT_EQ(eval("Object.getPrototypeOf(globalThis).__name"), "H5Window proto");
    EXPECT_EQ(eval("Object.getPrototypeOf(Object.getPrototypeOf(globalThis)) === EventTarget.prototype"), "true");
    EXPECT_EQ(eval("String(globalThis)"), "[H5Window object]");
    // One class answers to two names: toString of the function gives the native type, while the
    // prototype's __name and the function's name give the script name.
    EXPECT_EQ(eval("console.toString() + '|' + console.prototype.__name + '|' + console.name"),
              "[H5DebugConsole class]|console proto|console");
}

TEST_F(ClassListTest, ClassesRegisteredBeforeTheirParentFollowIt) {
    EXPECT_EQ(eval("[H5ElementAudio, H5ElementVideo, H5ElementCanvas].every(c => "
                   "Object.getPrototypeOf(c.prototype) === H5ElementTag.prototype)"),
              "true");
    EXPECT_EQ(eval("Object.getPrototypeOf(RenderingContext.prototype) === EventTarget.prototype"), "true");
    EXPECT_EQ(eval("Object.getPrototypeOf(Touch.prototype) === Object.prototype"), "true");
    EXPECT_EQ(eval("Object.getPrototypeOf(ChainLeaf.prototype) === ChainMid.prototype"), "true");
}

// Globals are created in the order the classes are defined: the list's order, except that a class
// listed before its parent follows the parent, in the order it waited.
TEST_F(ClassListTest, ClassesAreDefinedInListOrderWithWaitersAfterTheirParent) {
    // Becomes the source of a script array, with which the filter below drops the engine's own
    // globals and the test classes.
    std::string listed = "[";
    for (const ListedClass& c : kListed)
        listed += std::string("'") + c.name + "',";
    listed += "]";
    std::string expected;
    std::vector<std::string> names;
    for (const ListedClass& c : kListed)
        names.push_back(c.name);
    // 1 to 36, 39, 40, 41, 43, then 37, 38, 42, then 44 to 65 (without the window, which has no global).
    std::vector<int> order;
    for (int i = 1; i <= 36; ++i)
        order.push_back(i);
    // H5ElementTag is 43, so the three classes waiting for it come directly after it and before
    // 44, in the order 37, 38, 42.
    for (int i : {39, 40, 41, 43, 37, 38, 42})
        order.push_back(i);
    for (int i = 44; i <= 64; ++i)
        order.push_back(i);
    for (int i : order)
        expected += names[size_t(i - 1)] + ",";
    // Own property names that are not array indexes are listed in the order they were created,
    // which makes the order of definition visible to script. The comma added at the end matches
    // the one that the C++ loop leaves after the last name.
    EXPECT_EQ(eval("var l = " + listed + "; Object.getOwnPropertyNames(globalThis).filter(n => l.includes(n)).join(',') + ','"),
              expected);
}

TEST_F(ClassListTest, ConstructionAndNaming) {
    EXPECT_EQ(eval("try { new H5Element(); 'made' } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: Illegal constructor");
    EXPECT_EQ(eval("try { H5Element(); 'called' } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: must be called with new");
    EXPECT_EQ(eval("H5Element.length + '|' + H5Element.name"), "2|H5Element");
    EXPECT_EQ(eval("Object.keys(EventTarget.prototype).length"), "0");
    EXPECT_EQ(eval("H5Element.toString() + '|' + H5Element.prototype.toString()"),
              "[H5Element class]|[H5Element proto object]");
    EXPECT_EQ(eval("EventTarget.prototype.toString() + '|' + MouseUpEvent.toString()"),
              "[EventTarget proto object]|[MouseUpEvent class]");
    // The five classes with constructors refuse plain calls like every constructor.
    for (const char* n : {"CustomEvent", "WebSocket", "XMLHttpRequest", "DomRect", "CSSStyleDeclaration"})
        EXPECT_EQ(eval(std::string("try { ") + n + "(); 'called' } catch (e) { e.message }"), "must be called with new");
}

TEST_F(ClassListTest, ToStringReadsTheReceiversName) {
    // The function accepts a receiver of another kind: it reads __name, converts it to text and
    // adds " object". A missing name therefore reads as "undefined", and the number 5 as "5".
    EXPECT_EQ(eval("H5Element.prototype.toString.call({}) + '|' + H5Element.prototype.toString.call({__name: 5})"),
              "[undefined object]|[5 object]");
    // A name that fails to convert makes toString throw that error.
    EXPECT_EQ(eval("try { H5Element.prototype.toString.call({__name: {toString() { throw new Error('boom') }}}) } "
                   "catch (e) { 'threw ' + e.message }"),
              "threw boom");
    // A symbol has no implicit conversion to text, so the language throws the TypeError itself.
    EXPECT_EQ(eval("try { H5Element.prototype.toString.call({__name: Symbol('s')}) } catch (e) { e.name }"),
              "TypeError");
    // Longer texts are cut to 127 characters.
    EXPECT_EQ(eval("H5Element.prototype.toString.call({__name: 'x'.repeat(300)}).length"), "127");
}

TEST_F(ClassListTest, IsValidAnswers) {
    // Both no argument and two arguments give undefined, not false. String makes that visible in
    // the joined text.
    EXPECT_EQ(eval("String(isValid()) + '|' + String(isValid(1, 2))"), "undefined|undefined");
    // A class's prototype carries a __name but wraps no native object, so it is not valid either.
    EXPECT_EQ(eval("isValid(5) + '|' + isValid({}) + '|' + isValid(H5Element.prototype)"), "false|false|false");
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    EXPECT_EQ(eval("isValid(leaf)"), "true");
}

// The methods of ChainBase are called on chosen receivers. A ChainLeaf passes, because the check
// follows the native ancestry. An object with a copied __name, or one that merely inherits from
// leaf in script, is refused. The name in the message is read from the receiver, so it may be text
// that script put there.
TEST_F(ClassListTest, ReceiversAreCheckedByClassAncestry) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    tovri::ObjectPtr<Unrelated> other(new Unrelated());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    script::setGlobal(ctx(), "other", script::ScriptObject::push(ctx(), other));
    // The last two rows concern the wrapper's own __name. It is neither writable nor configurable,
    // so in sloppy mode the assignment and the delete are ignored without an error and the name
    // stays ChainLeaf.
    struct Case {
        const char* call;
        const char* answer;
    } cases[] = {
        {"leaf.value", "7"},
        {"ChainBase.prototype.textLength.call(leaf, 'abc')", "3"},
        {"ChainBase.prototype.textLength.call(null)", "expect type ChainBase"},
        {"ChainBase.prototype.textLength.call(other)", "expect type ChainBase, but got Unrelated or null"},
        {"ChainBase.prototype.textLength.call({__name: 'ChainLeaf'})", "expect type ChainBase, but got ChainLeaf or null"},
        {"ChainBase.prototype.textLength.call(Object.create(leaf))", "expect type ChainBase, but got ChainLeaf or null"},
        {"ChainBase.prototype.textLength.call(ChainLeaf.prototype)",
         "expect type ChainBase, but got ChainLeaf proto or null"},
        {"ChainBase.prototype.textLength.call(5)", "expect type ChainBase"},
        {"Object.getOwnPropertyDescriptor(leaf, '__name').enumerable + ',' + "
         "Object.getOwnPropertyDescriptor(leaf, '__name').writable + ',' + "
         "Object.getOwnPropertyDescriptor(leaf, '__name').configurable",
         "true,false,false"},
        {"(leaf.__name = 'Unrelated', delete leaf.__name, leaf.__name)", "ChainLeaf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // String lets numbers and texts be compared alike, and the catch turns a refusal into its
        // message, so one column holds both kinds of answer.
        EXPECT_EQ(eval(std::string("try { String(") + c.call + ") } catch (e) { e.message }"), c.answer);
    }
}

TEST_F(ClassListTest, ResultsConvertAsTheCallPathSays) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    EXPECT_EQ(eval("Object.is(leaf.minusZero(), -0)"), "true");
    EXPECT_EQ(eval("leaf.bigUnsigned() === 2147483648"), "true");
    // A null text pointer arrives as undefined, neither as null nor as an empty text.
    EXPECT_EQ(eval("typeof leaf.nullText()"), "undefined");
    EXPECT_EQ(eval("leaf.self() === leaf && leaf.self() === leaf.self()"), "true");
    // A missing argument is converted like undefined, to a text of 9 letters, so the method does
    // not see a null pointer. The second text is one character that takes two bytes in UTF-8.
    EXPECT_EQ(eval("leaf.textLength() + '|' + leaf.textLength('\\u00e9')"), "9|2");
}

TEST_F(ClassListTest, AConversionErrorThrowsBeforeTheCall) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    // Converting the argument runs script code, here valueOf, which may throw. The error must
    // reach the caller before the method has changed anything.
    EXPECT_EQ(eval("try { leaf.store({valueOf() { throw new RangeError('conv') }}); 'no' } "
                   "catch (e) { e.name + ': ' + e.message }"),
              "RangeError: conv");
    EXPECT_EQ(gSideEffects, 0);
    EXPECT_EQ(leaf->mValue, 7);
    // A thrown value that is not an Error is thrown on as it is.
    EXPECT_EQ(eval("try { leaf.store({valueOf() { throw 42 }}); 'no' } catch (e) { typeof e + ' ' + e }"),
              "number 42");
    // Text arguments are converted through toString, so they have a failure path of their own.
    EXPECT_EQ(eval("try { leaf.textLength({toString() { throw 'text' }}); 'no' } catch (e) { e }"), "text");
    EXPECT_EQ(gSideEffects, 0);
    // A good call afterwards shows that the failed ones left the wrapper usable, and moves the
    // counter from 0 to 1.
    EXPECT_EQ(eval("leaf.store(3); leaf.value"), "3");
    EXPECT_EQ(gSideEffects, 1);
    EXPECT_FALSE(JS_HasException(ctx()));
}

TEST_F(ClassListTest, TextArgumentsAreNotPooled) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 200000; ++i) n += leaf.textLength('x'); n"), "200000");
    // None of the 200000 converted texts may still be held by the state after the loop.
    EXPECT_EQ(state->tempStringCount(), 0u);
}

TEST_F(ClassListTest, EveryThunkPushesItsContextAndEntriesAreNumbered) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    EXPECT_EQ(eval("leaf.contextIsPushed()"), "true");
    // Outside a call no context is current, so the thunk must also undo its push on the way out.
    EXPECT_EQ(script::getCurrentContext(), nullptr);
    // value, store, textLength, contextIsPushed, magic: the fifth entry.
    EXPECT_EQ(eval("leaf.magic()"), "4");
}

TEST_F(ClassListTest, AWeakWrapperOfAnEndedObjectIsRefused) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    // The wrapper gets only a weak pointer and does not keep the object alive, which leaves leaf
    // as its owner.
    script::setGlobal(ctx(), "weak", script::ScriptObject::push(ctx(), tovri::WeakPtr<ChainLeaf>(leaf.get())));
    EXPECT_EQ(eval("isValid(weak) + '|' + weak.value"), "true|7");
    leaf = nullptr;
    EXPECT_EQ(eval("isValid(weak)"), "false");
    // The wrapper still carries its __name after the object has ended, so the message names
    // ChainLeaf. The getter is refused and does not run on the dead object.
    EXPECT_EQ(eval("try { weak.value } catch (e) { e.message }"), "expect type ChainBase, but got ChainLeaf or null");
}

TEST_F(ClassListTest, EntryListsKeepTheirAddressAcrossContexts) {
    ASSERT_NE(gBaseHelper, nullptr);
    // Taken before a second state sets the classes up again through the same static helper.
    // Entries appended once more would raise the count and could move the storage, leaving an
    // address kept earlier stale.
    const script::ScriptEntry* before = gBaseHelper->prototypeEntries().data();
    const size_t count = gBaseHelper->prototypeEntries().size();
    script::ScriptState second;
    second.init();
    EXPECT_EQ(gBaseHelper->prototypeEntries().data(), before);
    EXPECT_EQ(gBaseHelper->prototypeEntries().size(), count);
    EXPECT_EQ(run(second, "typeof H5ElementTextField + '|' + ChainLeaf.prototype.magic.length"), "function|1");
}

// Another view's thread defines every class in its own context while this thread's context still has
// methods it never touched; both then use them.
TEST_F(ClassListTest, AViewOnAnotherThreadDefinesTheClassesToo) {
    tovri::ObjectPtr<ChainLeaf> leaf(new ChainLeaf());
    script::setGlobal(ctx(), "leaf", script::ScriptObject::push(ctx(), leaf));
    std::vector<std::string> otherAnswers;
    std::thread view([&] {
        // Set before this thread makes its first state and cleared after its last one has gone.
        tovri::hf_setMainThreadID();
        for (int round = 0; round < 4; ++round) {
            script::ScriptState other;
            other.init();
            // Declared after the state, so it is released first, while the state that wraps it
            // still stands.
            tovri::ObjectPtr<ChainLeaf> own(new ChainLeaf());
            script::setGlobal(other.getContext(), "leaf", script::ScriptObject::push(other.getContext(), own));
            otherAnswers.push_back(run(other, "String(leaf.textLength('four')) + typeof H5ElementTextField + "
                                              "(Object.getPrototypeOf(H5ElementAudio.prototype) === H5ElementTag.prototype)"));
        }
        tovri::hf_clearMainThreadID();
    });
    // Meanwhile this thread makes its methods for the first time, in its first context and in new ones.
    const std::string first = eval("leaf.textLength('abc') + '|' + leaf.bigUnsigned() + '|' + String(leaf)");
    std::vector<std::string> answers;
    for (int round = 0; round < 4; ++round) {
        script::ScriptState mine;
        mine.init();
        answers.push_back(run(mine, "ChainLeaf.prototype.magic.length + typeof EventTarget.prototype.toString"));
    }
    // The join has to come before the comparisons: no lock guards otherAnswers, and only the join
    // orders the other thread's writes before the reads here.
    view.join();
    EXPECT_EQ(first, "3|2147483648|[ChainLeaf object]");
    EXPECT_EQ(answers, std::vector<std::string>(4, "1function"));
    EXPECT_EQ(otherAnswers, std::vector<std::string>(4, "4functiontrue"));
}

} // namespace
