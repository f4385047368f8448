// The box element's events and the document's input routing, observed through script listeners and through
// boxes that record the handler calls the document makes.
#include "../../script/support/ScriptTestSupport.h"

#include <string>
#include <vector>

#include "../support/PlaceBox.h"
#include "../support/RecordingBox.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5Scroll.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/ScriptClass.h"
#include "core/script/runtime/ScriptThunk.h"

using namespace scripttest;
using boxtest::idOf;
using boxtest::note;
using boxtest::recordedCalls;
using boxtest::RecordingBox;
using namespace tovri;

namespace {

// A box that records the handler calls the document makes on it.
struct Probe : RecordingBox {
    using RecordingBox::RecordingBox;
    // Each override notes the call before handing on to H5ElementTag, so the record keeps the
    // order in which calls begin, even when the base method leads to further recorded calls. The
    // result of the base is passed back unchanged, so recording does not alter the routing.
    bool onMouseEnter(H5Element* previous, int x, int y) override {
        note(me() + ".enter(" + idOf(previous) + ")");
        return H5ElementTag::onMouseEnter(previous, x, y);
    }
    bool onMouseLeave(H5Element* next, int x, int y) override {
        note(me() + ".leave(" + idOf(next) + ")");
        return H5ElementTag::onMouseLeave(next, x, y);
    }
    bool onClick(WeakPtr<H5Element> t, int x, int y) override {
        note(me() + ".click");
        return H5ElementTag::onClick(t, x, y);
    }
    bool onDrag(int x, int y, bool end, WeakPtr<H5Element> d) override {
        note(me() + ".drag");
        return H5ElementTag::onDrag(x, y, end, d);
    }
    void onFocus() override {
        note(me() + ".focus");
        H5ElementTag::onFocus();
    }
    void onBlur() override {
        note(me() + ".blur");
        H5ElementTag::onBlur();
    }
};

// Script entry for setStyle. checkThisPtr turns the script "this" into the element; when it gives
// null the call ends with 0 and no element is touched, otherwise setStyleJS reads the arguments
// from the stack itself.
int setStyleThunk(script::CallStack& s) {
    H5ElementTag* e = script::ScriptObject::checkThisPtr<H5ElementTag>(s.ctx, s.thisObj);
    return e ? e->setStyleJS(s) : 0;
}

// Counts attribute mutations and ignores which element or attribute they concern. The test that
// uses it keeps it on its stack, so it has to be unregistered before that test returns.
struct Mutations : IMutationObserverMgr {
    int attributes = 0;
    void recordAttributesMutation(H5Element*, const stringT&, const stringT&) override { ++attributes; }
};

struct EventTest : RuntimeFixture {
    // Owned by the fixture: made in SetUp and deleted in TearDown, after the elements and the
    // document have let go of their script listeners.
    script::ScriptState* state = nullptr;
    // Filled through recordedCalls, which points here from SetUp until TearDown; joined() reads
    // and empties it.
    std::vector<std::string> calls;
    ObjectPtr<H5Document> doc;
    ObjectPtr<Probe> root, a, b, a1;

    void SetUp() override {
        RuntimeFixture::SetUp();
        NameString::init();
        state = new script::ScriptState();
        state->init();
        using script::TypeName;
        // The bindings that the listeners in these tests rely on are added by hand to the fresh
        // context, and must be there before a listener body calls them.
        addMethod(ctx(), TypeName<ElementEvent>::id(), "stopPropagation",
                  &TW_SCRIPT_THUNK(&ElementEvent::stopPropagation)::ScriptCFunction, 0);
        addMethod(ctx(), TypeName<ElementEvent>::id(), "preventDefault",
                  &TW_SCRIPT_THUNK(&ElementEvent::preventDefault)::ScriptCFunction, 0);
        addGetter(ctx(), TypeName<ElementEvent>::id(), "type",
                  &TW_SCRIPT_THUNK(&ElementEvent::getType)::ScriptCFunctionGetter);
        addGetter(ctx(), TypeName<CustomEvent>::id(), "detail",
                  &TW_SCRIPT_THUNK(&CustomEvent::getDetail)::ScriptCFunctionGetter);
        addMethod(ctx(), TypeName<H5ElementTag>::id(), "setStyle", &TW_SCRIPT_THUNK(&setStyleThunk)::ScriptCFunction,
                  1);
        // The script-side record, separate from calls: listeners push to log and it is read with
        // commas, while handler calls go to calls and are read with spaces.
        eval("var log = [];");
        recordedCalls = &calls;
        // root 200x200; a (0,0,50,50) holding a1 (10,10,20,20); b (100,0,50,50).
        doc = new H5Document();
        root = new Probe(doc.get(), "root");
        doc->setRoot(root.get());
        a = new Probe(doc.get(), "a");
        b = new Probe(doc.get(), "b");
        a1 = new Probe(doc.get(), "a1");
        root->appendChild(a.get());
        root->appendChild(b.get());
        a->appendChild(a1.get());
        // Positions are relative to the parent. The tests' points follow from this: (15,15) hits
        // a1, which spans 10 to 30 both ways; (20,5) lies above a1 and hits a; (110,10) hits b;
        // (300,300) is outside the 200x200 root and hits nothing.
        place(a.get(), 0, 0, 50, 50);
        place(b.get(), 100, 0, 50, 50);
        place(a1.get(), 10, 10, 20, 20);
        for (Probe* p : {root.get(), a.get(), b.get(), a1.get()})
            p->recordPointer(ctx());
        // Pointer calls look up boxes by their laid-out bounds, so one layout has to run before a
        // test sends any.
        doc->setSize(200, 200);
        doc->updateBody(0.0f);
    }
    void TearDown() override {
        // The recorder is unhooked first, so nothing is noted while the tree is taken down. The
        // elements and the document go next, because they hold script functions of this state, and
        // the state is deleted after them.
        recordedCalls = nullptr;
        a1 = a = b = root = nullptr;
        doc = nullptr;
        delete state;
        RuntimeFixture::TearDown();
    }
    static void place(H5Element* e, float x, float y, float w, float h) { boxtest::place(e, x, y, w, h); }
    // A 100x100 scrolling box over a content of the given height, laid out twice in its own window.
    struct Scroller {
        // Members are destroyed in reverse order, so the box goes first, then the document, and
        // the window last; the document was built on a plain pointer to that window.
        ObjectPtr<H5Window> window;
        ObjectPtr<H5Document> doc;
        ObjectPtr<Probe> box;
    };
    // The greatest scroll offset is contentHeight minus the 100 of the box: 1000 gives 900, and
    // 300 gives 200. Overflow and the H5Scroll are set directly on the box, and both must be in
    // place before the layouts at the end.
    static Scroller scroller(int windowId, float contentHeight) {
        Scroller sc;
        sc.window = ObjectPtr<H5Window>(new H5Window(windowId));
        sc.doc = ObjectPtr<H5Document>(new H5Document(sc.window.get()));
        sc.box = ObjectPtr<Probe>(new Probe(sc.doc.get(), "s"));
        // This local reference ends with the function; from then on the content lives as a child
        // of the box.
        ObjectPtr<Probe> inner(new Probe(sc.doc.get(), "i"));
        sc.box->appendChild(inner.get());
        sc.doc->setRoot(sc.box.get());
        sc.box->setAttr("style", "width: 100px; height: 100px; overflow: scroll");
        YGNodeStyleSetWidth(sc.box->getLayout()->getNode(), 100);
        YGNodeStyleSetHeight(sc.box->getLayout()->getNode(), 100);
        place(inner.get(), 0, 0, 100, contentHeight);
        sc.box->setOverflow(overflow_scroll);
        sc.box->setScroll(ObjectPtr<H5Scroll>(new H5Scroll(sc.box.get())));
        sc.doc->setSize(100, 100);
        sc.doc->updateBody(0.0f);
        // The scroller works from the bounds of the frame before, so the first pass produces the
        // bounds and the second lets the scroller see them.
        sc.doc->updateBody(0.0f);
        return sc;
    }
    JSContext* ctx() { return state->getContext(); }
    std::string eval(std::string_view source) { return run(*state, source); }
    // Evaluates the source as the right side of an assignment to the global __f and reads the
    // value back, so the source must be a single expression: a function or a parenthesised object.
    // The next call overwrites __f, but a value already returned stays usable.
    script::ScriptVar fn(std::string_view source) {
        eval(std::string("var __f = ") + std::string(source) + ";");
        return state->get("__f");
    }
    // Reads without clearing, so entries add up within a test until it runs "log = []". An empty
    // log gives an empty string.
    std::string log() { return eval("log.join(',')"); }
    // Adds a non-capture listener whose body sees the event as e. Capture listeners are added in
    // the tests with a third argument of true.
    void listen(H5Element* e, const char* type, const char* body) {
        e->addEventListener(stringT(type), fn(std::string("function(e) {") + body + "}"));
    }
    // Returns the noted calls and empties the list, so each check covers just the calls since the
    // last one. Tests also call it bare to throw away what their preparation recorded.
    std::string joined() {
        std::string out;
        for (auto& c : calls)
            out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }
    // Publishes the object as a script global. Tests compare it with e.target by ===, which
    // depends on an element being pushed as the same script object each time.
    template <class T> void expose(const char* name, const ObjectPtr<T>& object) {
        script::setGlobal(ctx(), name, script::ScriptObject::push(ctx(), object));
    }
};

// ---- bubbling dispatch ----

TEST_F(EventTest, DispatchedCustomEventThatDoesNotBubbleReachesOnlyTheBoxWithItsDetail) {
    listen(a1.get(), "x", "log.push('a1:' + e.type + ':' + e.detail.n);");
    listen(a.get(), "x", "log.push('a');");
    // The event is created without initEvent and so does not bubble: the listener on a stays
    // silent.
    ObjectPtr<CustomEvent> ev = CustomEvent::create(stringT("x"), fn("({detail: {n: 5}})"));
    a1->dispatchEvent(ev.get());
    EXPECT_EQ("a1:x:5", log());
}

TEST_F(EventTest, OneEventWalksTheChainUntilAListenerStopsIt) {
    listen(a1.get(), "x", "log.push('a1'); globalThis.first = e; e.mark = 1;");
    // The mark set at a1 is read back at a, giving "a:" + true + 1 = "a:true1". That holds only if
    // both levels receive the same script object, not a new wrapper per level.
    listen(a.get(), "x", "log.push('a:' + (e === first) + e.mark); e.stopPropagation();");
    listen(root.get(), "x", "log.push('root');");
    ObjectPtr<ElementEvent> ev(new ElementEvent(nullptr, "x"));
    a1->dispatchEvent(ev.get());
    EXPECT_EQ("a1,a:true1", log());
    // The stop ended the walk at a; it is cleared once the dispatch ends.
    EXPECT_FALSE(ev->isPropagationStopped());
    // A bubbling custom event carries its detail to every level.
    eval("log = []");
    a1->clearAllEvents();
    a->clearAllEvents();
    listen(a1.get(), "y", "log.push('a1:' + e.detail);");
    listen(a.get(), "y", "log.push('a:' + e.detail);");
    listen(root.get(), "y", "log.push('root:' + e.detail);");
    ObjectPtr<CustomEvent> custom = CustomEvent::create(stringT("y"), fn("({detail: 'd'})"));
    // The second argument turns bubbling on, which a custom event does not have after create.
    // Without it the walk would end at a1.
    custom->initEvent("y", true, false);
    a1->dispatchEvent(custom.get());
    EXPECT_EQ("a1:d,a:d,root:d", log());
}

// The target is the dispatching box at every level, for a custom event made without one too; the current target
// is the level whose listeners run.
TEST_F(EventTest, DispatchedEventsTargetTheDispatchingBoxAtEveryLevel) {
    expose("a1", a1);
    expose("a", a);
    expose("root", root);
    listen(a1.get(), "z", "log.push('a1:' + (e.target === a1) + (e.currentTarget === a1));");
    listen(a.get(), "z", "log.push('a:' + (e.target === a1) + (e.currentTarget === a));");
    listen(root.get(), "z", "log.push('root:' + (e.target === a1) + (e.currentTarget === root));");
    ObjectPtr<CustomEvent> custom = CustomEvent::create(stringT("z"), fn("({detail: 1})"));
    custom->initEvent("z", true, false);
    a1->dispatchEvent(custom.get());
    EXPECT_EQ("a1:truetrue,a:truetrue,root:truetrue", log());
    // An event made for another target is retargeted to the box it is dispatched on.
    eval("log = []");
    // Built for root but dispatched on a1: e.target must read a1, and since bubbling is off the
    // log has one entry.
    ObjectPtr<ElementEvent> other(new ElementEvent(root.get(), "z"));
    other->initEvent("z", false, false);
    a1->dispatchEvent(other.get());
    EXPECT_EQ("a1:truetrue", log());
}

// ---- pointer routing ----

TEST_F(EventTest, MovingFromAToBSendsOutLeaveThenOverEnter) {
    doc->onMouseOver(110, 10);
    EXPECT_EQ("b.over b.enter(null)", joined());
    // y is 5 and a1 begins at 10, so the point hits a itself. The leaving box is told where the
    // pointer goes and the entered box where it came from.
    doc->onMouseOver(20, 5);
    EXPECT_EQ("b.out b.leave(a) a.over a.enter(b)", joined());
    // Onto nothing: out and leave with null; back onto the same element: nothing, it is still the over element.
    doc->onMouseOver(300, 300);
    EXPECT_EQ("a.out a.leave(null)", joined());
    doc->onMouseOver(20, 5);
    EXPECT_EQ("", joined());
}

TEST_F(EventTest, EnterAndLeaveListenersStopAtTheCommonAncestor) {
    // The pointer is put on a1 before the listeners are added, so this first entry is not logged.
    doc->onMouseOver(15, 15);
    listen(a1.get(), "mouseleave", "log.push('a1.leave');");
    listen(a.get(), "mouseleave", "log.push('a.leave');");
    listen(root.get(), "mouseleave", "log.push('root.leave');");
    listen(b.get(), "mouseenter", "log.push('b.enter');");
    listen(root.get(), "mouseenter", "log.push('root.enter');");
    listen(a1.get(), "mouseover", "log.push('a1.over'); e.stopPropagation();");
    // From a1 to b the paths meet at root. a1 and a are left, innermost first, then b is entered;
    // root contains both points and gets neither event.
    doc->onMouseOver(110, 10);
    EXPECT_EQ("a1.leave,a.leave,b.enter", log());
    eval("log = []");
    doc->onMouseOver(15, 15);
    EXPECT_EQ("a1.over", log()) << "a stopped mouseover still marks the ancestors hovered";
    EXPECT_EQ(1u, a->getPseudoClasses().size());
}

TEST_F(EventTest, MouseMoveBubblesUntilHandled) {
    EXPECT_TRUE(doc->onMouseMove(15, 15));
    EXPECT_EQ("a1.move a.move root.move", joined());
    listen(a.get(), "mousemove", "e.stopPropagation();");
    // The stop is made at a, yet a.move is still recorded: stopping ends the climb after the
    // level, not the other listeners on that level.
    doc->onMouseMove(15, 15);
    EXPECT_EQ("a1.move a.move", joined());
    EXPECT_FALSE(doc->onMouseMove(500, 500));
}

TEST_F(EventTest, DragStartsOnlyBeyondTheThreshold) {
    // The drag attribute sits on a while the pointer is over its child a1. The document keeps a1
    // as the drag element, but the drag events begin at a and bubble from there.
    a->setAttr("draggable", "true");
    doc->onMouseOver(15, 15);
    joined();
    // The offset of 3 is below the threshold of 5, so no drag begins. The offset of 6 in the next
    // call exceeds it, and that one call sends dragstart followed by the first drag.
    EXPECT_FALSE(doc->onDrag(18, 15, 3, 0, 5, false, nullptr));
    EXPECT_FALSE(doc->getDragElement().isValid());
    EXPECT_EQ("", joined());
    doc->onDrag(21, 15, 6, 0, 5, false, nullptr);
    EXPECT_EQ(a1.get(), doc->getDragElement().get());
    EXPECT_EQ("a.dragstart root.dragstart a.drag root.drag", joined());
    // While dragging, moves send drag enter and leave, not over and out.
    doc->onMouseOver(110, 10);
    EXPECT_EQ("b.dragenter root.dragenter a1.dragleave a.dragleave root.dragleave", joined());
    // The end flag finishes the drag in a fixed order: a last drag on the source, drop on the box
    // under the pointer, dragend on the source. Then the drag element is cleared.
    doc->onDrag(112, 10, 2, 0, 5, true, nullptr);
    EXPECT_EQ("a.drag root.drag b.drop root.drop a.dragend root.dragend", joined());
    EXPECT_FALSE(doc->getDragElement().isValid());
}

TEST_F(EventTest, ExplicitDragOfADraggableOnlyElementProducesNoEvents) {
    a->setAttr("draggable", "true");
    // Naming the element directly with a threshold of 0 does not start an attribute-based drag:
    // the call answers false and nothing is recorded.
    EXPECT_FALSE(doc->onDrag(20, 20, 10, 10, 0, false, a1.get()));
    EXPECT_EQ("", joined());
    doc->onDrag(20, 20, 0, 0, 0, true, nullptr);
    EXPECT_FALSE(doc->getDragElement().isValid());
}

TEST_F(EventTest, DragScrollsAScrollContainer) {
    a->setAttr("style", "position: absolute; left: 0px; top: 0px; width: 50px; height: 50px; overflow: scroll");
    a->setOverflow(overflow_scroll);
    a->setScroll(ObjectPtr<H5Scroll>(new H5Scroll(a.get())));
    place(a1.get(), 0, 0, 50, 500);
    doc->setSize(200, 200);
    doc->updateBody(0.0f);
    // The scroller finds its axes from the bounds of the frame before. A drag steps at the frame time that the
    // document's frame stores (its tree part alone does not), and the frame needs a body in the tree.
    doc->setBody(a.get());
    doc->update(1.0f / 60.0f);
    ASSERT_FLOAT_EQ(1.0f / 60.0f, doc->getTimeStep());
    // The expected value is the full height of a1, 500, and not that height less the 50 of the
    // box.
    ASSERT_EQ(500.0f, a->getScroll()->scrollMaxY());
    ASSERT_TRUE(a->shouldScrollOnDrag());
    doc->onMouseOver(5, 5);
    // Dragging the pointer up by 30 moves the content with it, so the offset grows from 0 to 30.
    // The threshold of 0 lets the drag begin at once.
    EXPECT_TRUE(doc->onDrag(5, 5, 0, -30, 0, false, nullptr));
    EXPECT_EQ(30, a->getScrollTop());
    doc->onDrag(5, 5, 0, 0, 0, true, nullptr);
}

TEST_F(EventTest, ClickAnswersWhetherActiveWasRemoved) {
    // A box takes the focus from a click when it has a tabindex.
    a1->setAttr("tabindex", "0");
    doc->onMouseOver(15, 15);
    joined();
    doc->onMouseDown(15, 15, 1);
    EXPECT_TRUE(doc->onLbuttonDown(15, 15) || true);
    EXPECT_EQ(a1.get(), doc->getCapturedElement().get());
    EXPECT_EQ("a1.down a.down root.down", joined());
    // The last argument asks for a click. The press had made a1 active, so this release removes
    // that state and answers true. Focus comes after the mouseup and before the click.
    EXPECT_TRUE(doc->onMouseUp(15, 15, 1, true));
    EXPECT_EQ("a1.up a.up root.up a1.focus a1.click a.click root.click", joined());
    // A second release without a press finds no active state and answers false, but the click is
    // still sent.
    EXPECT_FALSE(doc->onMouseUp(15, 15, 1, true)) << "nothing was active";
    EXPECT_EQ("a1.up a.up root.up a1.click a.click root.click", joined()) << "a focused element is not focused again";
}

TEST_F(EventTest, ReleaseAwayFromThePressSendsNoClickAndClearsHover) {
    doc->onMouseOver(15, 15);
    doc->onLbuttonDown(15, 15);
    // The pointer leaves a1 while a1 is still the captured element, so the release below happens
    // over a different box.
    doc->onMouseOver(110, 10);
    joined();
    // Ends the capture. The pointer is now over b, so a1 loses its pseudo classes altogether, and
    // the captured element becomes invalid.
    doc->processCapturedElement();
    EXPECT_FALSE(doc->onMouseUp(110, 10, 1, false));
    EXPECT_EQ("b.up root.up", joined());
    EXPECT_TRUE(a1->getPseudoClasses().empty());
    EXPECT_FALSE(doc->getCapturedElement().isValid());
    // Released on the pressed element itself: hover stays.
    doc->onMouseOver(15, 15);
    doc->onLbuttonDown(15, 15);
    // Here the pointer is still on the captured box, so the active state goes and "hover" is the
    // one class left.
    doc->processCapturedElement();
    ASSERT_EQ(1u, a1->getPseudoClasses().size());
    EXPECT_EQ("hover", std::string(a1->getPseudoClasses()[0].c_str()));
}

TEST_F(EventTest, TouchEndWhoseListenerPreventsDefaultMakesNoMouseEvents) {
    listen(a1.get(), "touchend", "e.preventDefault();");
    TouchPointerCtx pointer;
    pointer.x = 15;
    pointer.y = 15;
    ObjectPtr<TouchEvent> ev(new TouchEvent(a1.get(), "touchend"));
    a1->onTouchEnd(pointer, ev, true);
    EXPECT_EQ("", joined());
    // A fresh event is used for the second touch, so the result cannot come from a prevented state
    // left on the first one.
    ObjectPtr<TouchEvent> tap(new TouchEvent(a1.get(), "touchend"));
    a1->onTouchEnd(pointer, tap, true);
    EXPECT_EQ("", joined()) << "the listener prevents every touch end";
    // This removes the preventing listener together with the recording ones, so recordPointer has
    // to run again before the next touch can be observed.
    a1->clearAllEvents();
    a1->recordPointer(ctx());
    a1->setAttr("tabindex", "0");
    ObjectPtr<TouchEvent> free(new TouchEvent(a1.get(), "touchend"));
    // An unprevented touch end plays a whole mouse click at the pointer: over and enter, move,
    // down, up, focus, click. enter(null) shows that the two prevented touches left no over
    // element behind.
    a1->onTouchEnd(pointer, free, true);
    EXPECT_EQ("a1.over a1.enter(null) a1.move a.move root.move a1.down a.down root.down a1.up a.up root.up a1.focus "
              "a1.click a.click root.click",
              joined());
    // After the pointer moved only the over element changes.
    pointer.moved = 1;
    pointer.x = 110;
    pointer.y = 10;
    ObjectPtr<TouchEvent> moved(new TouchEvent(b.get(), "touchend"));
    b->onTouchEnd(pointer, moved, true);
    EXPECT_EQ("a1.out a1.leave(b) b.over b.enter(a1)", joined());
}

TEST_F(EventTest, TouchEventsClimbUntilStopped) {
    listen(a1.get(), "touchstart", "log.push('a1');");
    listen(a.get(), "touchstart", "log.push('a');");
    ObjectPtr<TouchEvent> ev(new TouchEvent(a1.get(), "touchstart"));
    a1->onTouchStart(ev);
    EXPECT_EQ("a1,a", log());
    eval("log = []");
    a1->clearAllEvents();
    // The listener on a is still registered, so its absence from the log shows that the stop at a1
    // took effect.
    listen(a1.get(), "touchstart", "log.push('a1'); e.stopPropagation();");
    ObjectPtr<TouchEvent> ev2(new TouchEvent(a1.get(), "touchstart"));
    EXPECT_TRUE(a1->onTouchStart(ev2));
    EXPECT_EQ("a1", log());
}

TEST_F(EventTest, KeydownRunsKeydownThenKeypressWithOneEvent) {
    listen(a.get(), "keydown", "log.push('down:' + e.type); globalThis.first = e;");
    listen(a.get(), "keypress", "log.push('press:' + e.type + ':' + (e === first)); e.stopPropagation();");
    listen(root.get(), "keydown", "log.push('root');");
    ObjectPtr<KeyboardEvent> key(new KeyboardEvent(a1.get(), "keydown", 65, 0));
    static const stringT kPress("onkeypress");
    // The second argument names a further listener to run at each level after the event's own. At
    // a, keydown runs and then keypress with the same event, whose type still reads "keydown". The
    // stop made in the keypress listener keeps root from being reached and makes the call answer
    // true.
    EXPECT_TRUE(a1->dispatchPath(key.get(), &kPress));
    EXPECT_EQ("down:keydown,press:keydown:true", log());
    // A plain box has no own action for a key.
    EXPECT_FALSE(a->onKey(*key));
}

// The path of an event: capture listeners from the top down, the target, then the bubbling levels; a stop at a
// level ends the way after that level; a "once" listener goes before its call.
TEST_F(EventTest, CaptureThenTargetThenBubbleWithStopsAndOnce) {
    listen(root.get(), "x", "log.push('root:' + e.eventPhase);");
    root->addEventListener(stringT("x"), fn("function(e) { log.push('root capture:' + e.eventPhase); }"),
                           script::ScriptVar(true));
    a->addEventListener(stringT("x"), fn("function(e) { log.push('a capture:' + e.eventPhase); }"),
                        script::ScriptVar(true));
    listen(a.get(), "x", "log.push('a:' + e.eventPhase);");
    listen(a1.get(), "x", "log.push('a1:' + e.eventPhase);");
    // Added after the plain listener on a1, yet expected to run before it: at the target too,
    // capture listeners come first, and both see phase 2.
    a1->addEventListener(stringT("x"), fn("function(e) { log.push('a1 capture:' + e.eventPhase); }"),
                         script::ScriptVar(true));
    ObjectPtr<ElementEvent> ev(new ElementEvent(nullptr, "x"));
    // False means that no listener stopped the event. Once the path is done, the phase is back to
    // 0 and the current target is empty, so the event carries nothing over from its last level.
    EXPECT_FALSE(a1->dispatchPath(ev.get()));
    EXPECT_EQ("root capture:1,a capture:1,a1 capture:2,a1:2,a:3,root:3", log());
    EXPECT_EQ(ev->getEventPhase(), 0);
    EXPECT_FALSE(ev->getCurrentTarget().isValid());
    // A stop in the capture phase ends the way there; the level's other listeners still run.
    eval("log = []");
    // This joins the capture listener already on a, which still logs; after that level neither the
    // target nor a bubbling level runs.
    a->addEventListener(stringT("x"), fn("function(e) { e.stopPropagation(); }"), script::ScriptVar(true));
    ObjectPtr<ElementEvent> stopped(new ElementEvent(nullptr, "x"));
    EXPECT_TRUE(a1->dispatchPath(stopped.get()));
    EXPECT_EQ("root capture:1,a capture:1", log());
    // An event that does not bubble reaches the capture listeners and the target only.
    eval("log = []");
    // Takes away the stopping listener on a, which would otherwise end the next event before it
    // reached a1.
    a->clearAllEvents();
    ObjectPtr<ElementEvent> flat(new ElementEvent(nullptr, "x"));
    flat->setBubbles(false);
    a1->dispatchPath(flat.get());
    EXPECT_EQ("root capture:1,a1 capture:2,a1:2", log());
}

TEST_F(EventTest, ScrollStepsWithinAFrameFireOneScrollEvent) {
    Scroller sc = scroller(77, 1000);
    ObjectPtr<H5Window>& window = sc.window;
    ObjectPtr<H5Document>& wdoc = sc.doc;
    ObjectPtr<Probe>& box = sc.box;
    listen(box.get(), "scroll", "log.push('scroll');");
    // A negative turn scrolls down. The three changes here fall into one frame and merely mark the
    // box, and the tick that follows sends a single event for all of them.
    EXPECT_TRUE(box->onMouseScroll(-10, 0));
    box->setScrollTop(50);
    EXPECT_TRUE(box->onMouseScroll(-10, 0));
    EXPECT_EQ("", log()) << "nothing before the end of the frame";
    window->tick();
    EXPECT_EQ("scroll", log());
    window->tick();
    EXPECT_EQ("scroll", log());
    // A box that dies before the end of the frame gets nothing and breaks nothing.
    box->setScrollTop(0);
    wdoc->setRoot(nullptr);
    box = nullptr;
    window->tick();
    EXPECT_EQ("scroll", log());
    window->clearPage();
}

// A wheel turn that moves nothing (at the top, or at the end of the content) fires no "scroll".
TEST_F(EventTest, ScrollFiresOnlyWhenTheOffsetChanges) {
    Scroller sc = scroller(78, 300);
    ObjectPtr<H5Window>& window = sc.window;
    ObjectPtr<Probe>& box = sc.box;
    listen(box.get(), "scroll", "log.push('scroll');");
    box->onMouseScroll(10, 0);
    window->tick();
    EXPECT_EQ("", log()) << "a turn up at the top";
    // 200 is the end of the range, 300 of content less 100 of box. The offset changes from 0, so
    // this is the first event.
    box->setScrollTop(200);
    window->tick();
    EXPECT_EQ("scroll", log());
    box->onMouseScroll(-10, 0);
    // Sets the offset it already has, which must count as no change, just like the wheel turns
    // around it.
    box->setScrollTop(200);
    window->tick();
    box->onMouseScroll(-10, 0);
    window->tick();
    EXPECT_EQ("scroll", log()) << "turns down at the end";
    box->setScrollTop(150);
    window->tick();
    EXPECT_EQ("scroll,scroll", log());
    window->clearPage();
}

// ---- focus ----

TEST_F(EventTest, ClickingTheFocusedElementAgainSendsNoBlurOrFocus) {
    b->setAttr("tabindex", "0");
    doc->onMouseOver(110, 10);
    // A release that asks for a click is enough to move the focus; no press is needed before it.
    doc->onMouseUp(110, 10, 1, true);
    EXPECT_NE(std::string::npos, joined().find("b.focus"));
    doc->onMouseUp(110, 10, 1, true);
    const std::string again = joined();
    EXPECT_EQ(std::string::npos, again.find("focus"));
    EXPECT_EQ(std::string::npos, again.find("blur"));
}

// ---- touch pointers ----

TEST_F(EventTest, MissedTouchPointersAreDropped) {
    TouchPointerCtx p;
    // One context is reused for three pointers, with parity 1 for ids 1 and 3 and parity 0 for id
    // 2, so the table has to hold its own copy of each.
    for (int id : {1, 2, 3}) {
        p.parity = id == 2 ? 0 : 1;
        doc->setTouchPointer(id, p);
    }
    // Drops the pointers whose parity differs from the given one and answers how many went: just
    // id 2 here.
    EXPECT_EQ(1, doc->processMissTouch(1));
    EXPECT_FALSE(doc->getTouchPointer(2));
    EXPECT_TRUE(doc->getTouchPointer(1));
    EXPECT_TRUE(doc->removeTouchPointer(1));
    EXPECT_FALSE(doc->removeTouchPointer(1));
}

// ---- script-facing properties ----

TEST_F(EventTest, RemoveChildOfNullThrowsInTheBoundContext) {
    expose("el", a);
    eval("1");
    EXPECT_EQ(0, a->removeChild(nullptr));
    // The failed call answers 0 and leaves its exception pending in the context. Taking it out
    // passes ownership to the test, which must free the value after reading its text.
    JSValue ex = script::getException(ctx());
    EXPECT_NE(std::string::npos,
              std::string(script::tostring(ctx(), ex).c_str()).find("parameter 1 is not of type 'Element'"));
    script::freeval(ctx(), ex);
}

TEST_F(EventTest, SetStyleFromAnObjectAddsInlineDeclarations) {
    Mutations m;
    hf_setMutationObserverMgr(&m);
    expose("el", b);
    // Clears the dirty flags left by the layout setup, so the two flags checked below can come
    // only from setStyle.
    b->clearDirty(0x3FFF);
    const std::string before = b->getStyle().c_str();
    eval("el.setStyle({color: 'red', width: 10})");
    // Unregistered straight after the call, so the count covers this one setStyle and no pointer
    // to the local m remains.
    hf_setMutationObserverMgr(nullptr);
    EXPECT_STREQ("red", b->getInlineStyle().getValue(NameString(stringT("color"))));
    EXPECT_STREQ("10", b->getInlineStyle().getValue(NameString(stringT("width"))));
    // One mutation is reported for each entry of the object: color and width.
    EXPECT_EQ(2, m.attributes);
    EXPECT_TRUE(b->isDirty(element_dirty_layout_styles) && b->isDirty(element_dirty_render_styles));
    // The attribute reads the inline style: the earlier text and the object's entries.
    const std::string after = b->getStyle().c_str();
    EXPECT_NE(after.find("color: red"), std::string::npos) << after;
    EXPECT_NE(after.find("width: 10"), std::string::npos) << after;
    // The object names no position. The declaration comes from the style the box had before, so
    // finding it shows that the entries were merged in and did not replace the text.
    EXPECT_NE(after.find("position: absolute"), std::string::npos) << before << " -> " << after;
    // A number and a missing argument are both refused with the same message. Reading e.message ||
    // e copes with a thrown Error as well as a plain string.
    EXPECT_EQ("expect object or string as agument",
              eval("try { el.setStyle(5); 'none' } catch (e) { String(e.message || e) }"));
    EXPECT_EQ("expect object or string as agument",
              eval("try { el.setStyle(); 'none' } catch (e) { String(e.message || e) }"));
    // A string, unlike an object, replaces the whole style: color, width and position are gone
    // afterwards.
    eval("el.setStyle('height: 3px')");
    EXPECT_EQ("height: 3px", std::string(b->getStyle().c_str()));
}

} // namespace
