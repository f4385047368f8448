// The window's input dispatch: mouse records and the click rule, touch points grouped into touch events, keys
// to the focused box; observed through boxes that record what reaches them and through script listeners.
#include "../support/H5WindowTestSupport.h"

#include "../support/PlaceBox.h"
#include "../support/RecordingBox.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/TouchEvent.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tovri;
using namespace windowtest;
using boxtest::idOf;
using boxtest::note;
using boxtest::place;
using boxtest::recordedCalls;

namespace {

// Drives a window with mouse, wheel, touch and key input and compares, as text, what reaches a
// small tree of recording boxes. SetUp loads a page, puts the four shared boxes of page() in place
// of its tree, hooks script listeners to them and clears the call list. Input then adds entries in
// dispatch order, and joined() reads and empties them, so a test calls it between steps. TearDown
// has to release the boxes before the window. Touches are written as identifier@box: 1@b,2@a1 is
// two fingers with different targets.
std::string touchList(const std::vector<ObjectPtr<Touch>>& touches) {
    std::string out;
    for (const auto& t : touches) {
        // The target is reached through a lock; the local pointer holds the box for as long as
        // idOf reads it.
        ObjectPtr<EventTarget> target = t->getTarget().lock();
        // The comma goes in only when something is already there: one finger gives 1@b, two give
        // 1@b,2@b, and no finger gives the empty text seen in [|].
        out += (out.empty() ? "" : ",") + std::to_string(int(t->getIdentifier())) + "@" + idOf(target.get());
    }
    return out;
}

// A box that records what the document and the window hand it.
struct Probe : boxtest::RecordingBox {
    using RecordingBox::RecordingBox;
    // The note comes before the hook, so the click is on record whatever the hook releases.
    bool onClick(WeakPtr<H5Element> t, int x, int y) override {
        note(me() + ".click");
        if (onClickHook)
            onClickHook();
        return H5ElementTag::onClick(t, x, y);
    }
    // Answers true without calling the base class, so the box's ordinary scrolling takes no part
    // and the caller sees the wheel as handled.
    bool onMouseScroll(int a, int b) override {
        note(me() + ".scroll(" + std::to_string(a) + "," + std::to_string(b) + ")");
        return true;
    }
    // Writes touches before the bar and targetTouches after it: b.touchstart[1@b,2@a1|1@b] means
    // two fingers are down and only the first is b's.
    void touch(const char* type, const ObjectPtr<TouchEvent>& e) {
        note(me() + "." + type + "[" + touchList(e->touches) + "|" + touchList(e->targetTouches) + "]");
    }
    bool onTouchStart(const ObjectPtr<TouchEvent>& e) override {
        touch("touchstart", e);
        return H5ElementTag::onTouchStart(e);
    }
    bool onTouchMove(const ObjectPtr<TouchEvent>& e) override {
        touch("touchmove", e);
        return H5ElementTag::onTouchMove(e);
    }
    // Adds two entries, the event and then the pointer's record, with ",tap" if the window judged
    // the touch a tap. The record's key is one above the finger's id, so finger 2 ends as
    // endrecord(3).
    bool onTouchEnd(const TouchPointerCtx& p, const ObjectPtr<TouchEvent>& e, bool tap) override {
        touch("touchend", e);
        note(me() + ".endrecord(" + std::to_string(p.key) + (tap ? ",tap" : "") + ")");
        return false; // no tap mouse emulation in these tests
    }
    bool onTouchCancel(const ObjectPtr<TouchEvent>& e) override {
        touch("touchcancel", e);
        return H5ElementTag::onTouchCancel(e);
    }
    // The box's own action for a key, after the key went along its path.
    bool onKey(KeyboardEvent& event) override {
        note(me() + ".own:" + event.getType().c_str() + ":" + std::to_string(event.getKey()));
        return H5ElementTag::onKey(event);
    }
    // Empty unless a test sets it. onClick checks it first, because calling an empty std::function
    // throws.
    std::function<void()> onClickHook;
};

// The boxes of the page the builder makes: root 200x200; a (0,0,50,50) holding a1 (10,10,20,20);
// b (60,60,120,120).
struct Page {
    // These are strong references, so a test that wants a box destroyed must both remove it from
    // its parent and clear the member here.
    ObjectPtr<Probe> root, a, a1, b;
};

// One static instance serves the builder, the fixture and the tests. It outlives a single test, so
// TearDown resets it and the next SetUp fills it again.
Page& page() {
    static Page p;
    return p;
}

// Only the document is used, which lets SetUp pass null for the other arguments.
bool boxBuilder(H5Document* doc, const ObjectPtr<DataStream>&, H5Window*, const char*) {
    Page& p = page();
    p.root = new Probe(doc, "root");
    p.a = new Probe(doc, "a");
    p.a1 = new Probe(doc, "a1");
    p.b = new Probe(doc, "b");
    // The same box is root and body, which is why a key pressed with nothing focused is recorded
    // under root.
    doc->setRoot(p.root.get());
    doc->setBody(p.root.get());
    p.root->appendChild(p.a.get());
    p.root->appendChild(p.b.get());
    p.a->appendChild(p.a1.get());
    // The last two numbers are width and height. b therefore spans 60 to 180 and contains
    // (179,179), a1 spans 10 to 30 and contains (15,15), and a and b do not overlap.
    place(p.a.get(), 0, 0, 50, 50);
    place(p.a1.get(), 10, 10, 20, 20);
    place(p.b.get(), 60, 60, 120, 120);
    return true;
}

struct WindowInputTest : WindowFixture {
    std::vector<std::string> calls;
    ObjectPtr<H5Window> w;
    ObjectPtr<H5Document> doc;

    void SetUp() override {
        WindowFixture::SetUp();
        // The boxes' notes reach this fixture's list through a shared pointer. TearDown resets it
        // because the list dies with the fixture.
        recordedCalls = &calls;
        w = new H5Window(3301);
        w->initWindow(200, 200, nullptr, &host);
        // The text is only there to give the window a document and a script state; the tree it
        // produces is replaced below.
        w->loadPageFromData("page", 4, "http://input.test/");
        doc = w->getDocument();
        ASSERT_TRUE(doc);
        // The probes take the place of the page's tree.
        boxBuilder(doc.get(), nullptr, nullptr, nullptr);
        // The listeners use short words for the mouse events, so b.down in a result is a mousedown
        // that reached a script listener of b.
        for (Probe* p : {page().root.get(), page().a.get(), page().a1.get(), page().b.get()}) {
            p->record(w->scriptState()->getContext(), "mousedown", "down");
            p->record(w->scriptState()->getContext(), "mouseup", "up");
            p->record(w->scriptState()->getContext(), "keydown", "keydown");
            p->record(w->scriptState()->getContext(), "keyup", "keyup");
        }
        doc->setSize(200, 200);
        doc->updateBody(0.0f);
        // Comes last, so that nothing recorded while the page was built and laid out shows up in a
        // test.
        calls.clear();
    }
    void TearDown() override {
        // Detached first, so that nothing the boxes do while they are released is written to the
        // list.
        recordedCalls = nullptr;
        // The boxes hold script listeners: they go before the window's script state.
        page() = Page();
        doc = nullptr;
        // The window was given a pointer to the fixture's host, so it goes before the base class
        // tears down.
        w = nullptr;
        WindowFixture::TearDown();
    }
    // Reading consumes: a second call in a row returns an empty string. A test that needs the text
    // twice keeps it in a variable.
    std::string joined() {
        std::string out;
        for (auto& c : calls)
            out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }
    // pressed tells whether the button is held at this point, so repeating true at another place
    // is a drag and false is the release.
    bool mouse(int x, int y, bool pressed, MouseButton button = MouseButton_Left) {
        return w->onMouseEvent(x, y, 0, button, pressed);
    }
    bool move(int x, int y) { return w->onMouseEvent(x, y, 0, MouseButton_None, false); }
    // The elements of an initializer_list are const, so they are copied to a vector that can be
    // passed as an array. One call describes all fingers at once; a finger left out counts as
    // gone.
    bool touches(std::initializer_list<TouchData> points) {
        std::vector<TouchData> v(points);
        return w->onTouchEvents(int(v.size()), v.data());
    }
    // Phase 0 starts a touch, 1 moves it and 3 ends it. Phase 2 lists a finger without causing an
    // event for it, and 4 releases a drag as an end does.
    static TouchData pt(int id, float x, float y, int phase) { return TouchData{id, x, y, phase}; }
};

// ---- mouse ----

TEST_F(WindowInputTest, ReleaseWithinTenPixelsOfThePressClicks) {
    // The limit holds for each axis and includes ten itself. (110,90) is 10 off on both axes,
    // about 14 pixels in a straight line, and still clicks; 110.5 on one axis does not.
    struct Case {
        float x, y;
        bool click;
    } cases[] = {{110.0f, 90.0f, true}, {90.0f, 110.0f, true}, {110.5f, 100.0f, false}, {100.0f, 110.5f, false},
                 {100.0f, 100.0f, true}, {89.0f, 100.0f, false}};
    for (const Case& c : cases) {
        move(100, 100);
        mouse(100, 100, true);
        // A record carries float coordinates, which mouse() cannot, so a release half a pixel past
        // the limit can be sent.
        MouseEventRecord up;
        up.x = c.x;
        up.y = c.y;
        up.buttons = 0;
        w->onMouseEvents(up);
        const std::string got = joined();
        EXPECT_EQ(got.find("b.click") != std::string::npos, c.click) << c.x << "," << c.y << ": " << got;
        // All the points lie inside b, so the release reaches it in each case and only the click
        // depends on the distance.
        EXPECT_NE(got.find("b.up"), std::string::npos) << got;
    }
}

TEST_F(WindowInputTest, PressSendsDownThenUpAndClickOnce) {
    move(100, 100);
    EXPECT_EQ("b.over", joined());
    mouse(100, 100, true);
    EXPECT_EQ("b.down root.down", joined());
    // Holding still: no drag, no second down.
    mouse(100, 100, true);
    EXPECT_EQ("", joined());
    mouse(100, 100, false);
    // The release finishes its whole way, b then root, before the click starts from b.
    EXPECT_EQ("b.up root.up b.click root.click", joined());
    // A release of a button not held changes nothing.
    mouse(100, 100, false);
    EXPECT_EQ("", joined());
}

TEST_F(WindowInputTest, WindowMovedByScriptTurnsTheReleaseIntoAPlainRelease) {
    move(100, 100);
    mouse(100, 100, true);
    w->moveTo(5, 5);
    // Drops the entries of the press, so that the comparison below sees the release alone.
    joined();
    mouse(100, 100, false);
    EXPECT_EQ("b.up root.up", joined());
    // The next press clears the mark.
    mouse(100, 100, true);
    mouse(100, 100, false);
    EXPECT_NE(joined().find("b.click"), std::string::npos);
}

TEST_F(WindowInputTest, PointsOnOrOutsideTheWindowEdgeGoOut) {
    // Each out point also lies outside b, so b must report the pointer leaving. The last two lie
    // just within b's range of 60 to 180 and must not.
    struct Case {
        int x, y;
        bool out;
    } cases[] = {{0, 100, true}, {100, 0, true}, {200, 100, true}, {100, 200, true}, {-5, 100, true},
                 {61, 100, false}, {179, 179, false}};
    for (const Case& c : cases) {
        // Brings the pointer back into b, which the case before may have left; what the return
        // records is dropped.
        move(100, 100);
        joined();
        move(c.x, c.y);
        const std::string got = joined();
        EXPECT_EQ(got.find("b.out") != std::string::npos, c.out) << c.x << "," << c.y << ": " << got;
    }
}

TEST_F(WindowInputTest, WheelScrollsOnlyWhenNotZero) {
    move(100, 100);
    joined();
    w->onMouseEvent(100, 100, 0, MouseButton_None, false);
    EXPECT_EQ("", joined());
    EXPECT_TRUE(w->onMouseEvent(100, 100, -3, MouseButton_None, false));
    EXPECT_EQ("b.scroll(-3,0)", joined());
    MouseEventRecord r;
    r.x = r.y = 100.0f;
    r.wheel = 0.0f;
    // 7.9 arrives as 7, so the fraction is cut and not rounded. With wheel at zero, wheel2 alone
    // is enough to send a scroll.
    r.wheel2 = 7.9f;
    w->onMouseEvents(r);
    EXPECT_EQ("b.scroll(0,7)", joined());
}

TEST_F(WindowInputTest, DraggingWithTheButtonHeldDragsTheDraggableBox) {
    page().b->setAttr("draggable", "true");
    move(100, 100);
    mouse(100, 100, true);
    joined();
    // The button is still held and the point is 30 pixels further on, so this starts a drag
    // instead of a second press.
    mouse(130, 100, true);
    EXPECT_EQ("b.dragstart root.dragstart", joined());
    EXPECT_EQ(page().b.get(), doc->getDragElement().get());
    mouse(130, 100, false);
    EXPECT_NE(joined().find("b.dragend"), std::string::npos);
    EXPECT_FALSE(doc->getDragElement().isValid());
}

TEST_F(WindowInputTest, HostileCoordinatesAreHeldToTheIntRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting a NaN or an out-of-range float to int is undefined in C++, so the window has to
    // limit such values first. Each one goes in as a press and as a release.
    for (float v : {nan, 1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
        MouseEventRecord r;
        r.x = v;
        r.y = v;
        r.wheel = v;
        r.wheel2 = v;
        r.buttons = 1;
        w->onMouseEvents(r);
        r.buttons = 0;
        w->onMouseEvents(r);
    }
    // Shows that ordinary input still works afterwards: (100,100) hits the page and (500,500) is
    // outside the 200x200 window.
    EXPECT_EQ(w->hitTest(100, 100), 1);
    EXPECT_EQ(w->hitTest(500, 500), 0);
}

TEST_F(WindowInputTest, WindowDestroyedByAClickHandlerEndsTheDispatch) {
    move(100, 100);
    mouse(100, 100, true);
    // The page goes with its window, as it does for a host that destroys the view from a handler.
    page().b->onClickHook = [this]() {
        // Copying the page first means page() is already empty when the last references held here
        // go at the end of the hook.
        Page gone = page();
        page() = Page();
        doc = nullptr;
        w = nullptr;
    };
    // A raw pointer is needed because the hook clears w while the call made through it is still
    // running.
    H5Window* raw = w.get();
    raw->onMouseEvent(100, 100, 0, MouseButton_Left, false);
    EXPECT_FALSE(w);
    EXPECT_EQ(H5Window::get(3301).get(), nullptr);
}

// ---- touch ----

TEST_F(WindowInputTest, TwoFingersOnOneBoxMakeOneEventPerPhase) {
    EXPECT_TRUE(touches({pt(1, 70, 70, 0), pt(2, 80, 80, 0)}));
    EXPECT_EQ("b.touchstart[1@b,2@b|1@b,2@b]", joined());
    touches({pt(1, 72, 70, 1), pt(2, 82, 80, 1)});
    EXPECT_EQ("b.touchmove[1@b,2@b|1@b,2@b]", joined());
    // The ending finger is in neither list; the moving one is kept with its record.
    touches({pt(1, 72, 70, 1), pt(2, 85, 80, 3)});
    // Finger 1 moves and finger 2 ends in the same call, so the move comes first, then the end,
    // then the record of finger 2 under key 3.
    EXPECT_EQ("b.touchmove[1@b|1@b] b.touchend[1@b|1@b] b.endrecord(3)", joined());
    // The lookup takes the key, not the finger's id: 2 is finger 1, still down, and 3 is finger 2,
    // already dropped.
    EXPECT_NE(doc->getTouchPointer(2), nullptr);
    EXPECT_EQ(doc->getTouchPointer(3), nullptr);
    touches({pt(1, 73, 70, 3)});
    EXPECT_EQ("b.touchend[|] b.endrecord(2,tap)", joined());
    EXPECT_EQ(doc->getTouchPointer(2), nullptr);
}

TEST_F(WindowInputTest, FingersOnTwoBoxesMakeOneEventEach) {
    touches({pt(1, 70, 70, 0), pt(2, 15, 15, 0)});
    // Searched for separately, so the order of the two boxes is not fixed by the test. The first
    // list is the same for both; the second holds only the box's own finger.
    const std::string got = joined();
    EXPECT_NE(got.find("b.touchstart[1@b,2@a1|1@b]"), std::string::npos) << got;
    EXPECT_NE(got.find("a1.touchstart[1@b,2@a1|2@a1]"), std::string::npos) << got;
    // A moving finger keeps its first target even off it.
    touches({pt(1, 15, 15, 1), pt(2, 16, 15, 2)});
    // Finger 2 comes with phase 2, so a1 gets no event, yet the finger still counts in the first
    // list of b's event.
    EXPECT_EQ("b.touchmove[1@b,2@a1|1@b]", joined());
}

TEST_F(WindowInputTest, OnlyTheFirstTenPointsCount) {
    std::vector<TouchData> points;
    // Eleven points with ids 0 to 10 and x from 70 to 80, all inside b.
    for (int i = 0; i < 11; ++i)
        points.push_back(pt(i, 70.0f + float(i), 70.0f, 0));
    EXPECT_TRUE(w->onTouchEvents(11, points.data()));
    const std::string got = joined();
    EXPECT_NE(got.find("9@b|"), std::string::npos);
    EXPECT_EQ(got.find("10@b"), std::string::npos) << got;
    // With the key one above the id, key 10 is the tenth point, id 9, and key 11 would be the
    // eleventh, id 10.
    EXPECT_NE(doc->getTouchPointer(10), nullptr);
    EXPECT_EQ(doc->getTouchPointer(11), nullptr);
}

TEST_F(WindowInputTest, PointersMissingFromACallAreDropped) {
    touches({pt(1, 70, 70, 0), pt(2, 80, 80, 0)});
    touches({pt(1, 71, 70, 1)});
    EXPECT_NE(doc->getTouchPointer(2), nullptr);
    EXPECT_EQ(doc->getTouchPointer(3), nullptr);
    // With a count of 0 the array may be null. The call drops the remaining finger and answers
    // false.
    EXPECT_FALSE(w->onTouchEvents(0, nullptr));
    EXPECT_EQ(doc->getTouchPointer(2), nullptr);
}

TEST_F(WindowInputTest, TouchOfAGoneElementGetsNoEvent) {
    touches({pt(1, 15, 15, 0)});
    joined();
    page().a->removeChild(page().a1.get());
    // The member must go as well as the tree's reference, or the box would live on and remain a
    // valid target.
    page().a1 = nullptr;
    EXPECT_FALSE(touches({pt(1, 16, 15, 1)}));
    EXPECT_EQ("", joined());
    EXPECT_FALSE(touches({pt(1, 16, 15, 3)}));
    EXPECT_EQ("", joined());
}

TEST_F(WindowInputTest, SingleFingerDragsFromTheSecondMove) {
    // b is not marked draggable here, unlike in the mouse test; the touch drag takes it all the
    // same.
    touches({pt(1, 100, 100, 0)});
    EXPECT_FALSE(doc->getDragElement().isValid());
    touches({pt(1, 105, 100, 1)});
    EXPECT_FALSE(doc->getDragElement().isValid()) << "the first move follows a start";
    touches({pt(1, 110, 100, 1)});
    EXPECT_EQ(page().b.get(), doc->getDragElement().get());
    touches({pt(1, 110, 100, 3)});
    EXPECT_FALSE(doc->getDragElement().isValid()) << "the end releases the drag";
    // A vertical swipe drags too.
    touches({pt(2, 100, 100, 0)});
    touches({pt(2, 100, 104, 1)});
    touches({pt(2, 100, 110, 1)});
    EXPECT_EQ(page().b.get(), doc->getDragElement().get());
    touches({pt(2, 100, 110, 4)});
    EXPECT_FALSE(doc->getDragElement().isValid());
}

// ---- keys ----

TEST_F(WindowInputTest, KeysClimbFromTheFocusedBoxUntilStopped) {
    // Nothing focused: the body takes the key, and the host hears "not handled".
    EXPECT_FALSE(w->onKeyEvent(65, 0, true));
    EXPECT_EQ("root.keydown root.own:keydown:65", joined());
    Page& p = page();
    doc->processElementFocus(WeakPtr<H5Element>(p.a1.get()));
    // Drops whatever the change of focus recorded, so that only the keys are compared.
    joined();
    // Not stopped, the key climbs to the root; then the focused box's own action.
    EXPECT_TRUE(w->onKeyEvent(65, 0, true));
    EXPECT_TRUE(w->onKeyEvent(65, 0, false));
    EXPECT_EQ("a1.keydown a.keydown root.keydown a1.own:keydown:65 a1.keyup a.keyup root.keyup a1.own:keyup:65",
              joined());
    // A level that stops it is the last; the own action still comes.
    p.a->addEventListener("keydown", function(*w, "(function(e){ e.stopPropagation(); })"));
    EXPECT_TRUE(w->onKeyEvent(66, 0, true));
    EXPECT_EQ("a1.keydown a.keydown a1.own:keydown:66", joined());
    p.a1->addEventListener("keyup", function(*w, "(function(e){ e.stopPropagation(); })"));
    EXPECT_TRUE(w->onKeyEvent(67, 0, false));
    EXPECT_EQ("a1.keyup a1.own:keyup:67", joined());
    // A handler that prevents the default keeps the box from acting.
    p.a1->addEventListener("keydown", function(*w, "(function(e){ e.preventDefault(); })"));
    EXPECT_TRUE(w->onKeyEvent(68, 0, true));
    // The own action is missing because the default was prevented. root is missing because the
    // listener on a that stops keydown, added earlier, is still in place.
    EXPECT_EQ("a1.keydown a.keydown", joined());
    p.a->clearAllEvents();
    // Listeners of boxes that outlive the script state would keep its runtime.
    p.a1->clearAllEvents();
}

TEST_F(WindowInputTest, KeysNeedAFocusedBox) {
    ObjectPtr<H5Element> text = doc->createTextNode("t");
    page().a->appendChild(text.get());
    doc->processElementFocus(WeakPtr<H5Element>(text.get()));
    // Whether a text node can take the focus is left open. If it does, the key must go unhandled;
    // if not, the check is skipped.
    if (doc->getFocusedElement().get() == text.get()) {
        EXPECT_FALSE(w->onKeyEvent(65, 0, true));
    }
    doc->processElementFocus(WeakPtr<H5Element>(page().b.get()));
    ASSERT_EQ(doc->getFocusedElement().get(), page().b.get());
    page().root->removeChild(page().b.get());
    page().b = nullptr;
    joined();
    // The focused box is gone: the body takes the key, not handled.
    EXPECT_FALSE(w->onKeyEvent(65, 0, true));
    EXPECT_EQ("root.keydown root.own:keydown:65", joined());
}

// ---- without a document ----

TEST_F(WindowInputTest, WithoutADocumentNothingIsHandled) {
    // This window never gets a page, so each input call must return its own value for nothing
    // done: 0, false or, for keyboard text, -999.
    ObjectPtr<H5Window> bare(new H5Window(3302));
    TouchData p = pt(1, 5, 5, 0);
    EXPECT_EQ(bare->hitTest(5, 5), 0);
    EXPECT_FALSE(bare->onMouseEvent(5, 5, 1, MouseButton_Left, true));
    EXPECT_FALSE(bare->onTouchEvents(1, &p));
    EXPECT_FALSE(bare->onKeyEvent(1, 0, true));
    EXPECT_EQ(bare->onKeyBoardInput("x", true, true, false), -999);
}

} // namespace

// ---- what page scripts read of input events ----

TEST_F(WindowInputTest, ScriptsReadTheModifierBitsOfKeys) {
    Page& p = page();
    doc->processElementFocus(WeakPtr<H5Element>(p.a1.get()));
    eval(*w, "globalThis.log = [];");
    p.a1->addEventListener("keydown", function(*w, "(function(e){ globalThis.log.push([e.Key, e.metaKey, e.altKey, "
                                                   "e instanceof KeyboardEvent, 'ctrlKey' in e].join(':')); })"));
    // 0x1 shows up as altKey and 0x40 as metaKey, while 0x4 sets neither. For ctrlKey the listener
    // only checks that the property exists, so it reads true in all four entries.
    for (uint8_t bits : {uint8_t(0x4), uint8_t(0x1), uint8_t(0x40), uint8_t(0)})
        w->onKeyEvent(70, bits, true);
    EXPECT_EQ(eval(*w, "globalThis.log.join()"),
              "70:false:false:true:true,70:false:true:true:true,70:true:false:true:true,70:false:false:true:true");
    p.a1->clearAllEvents();
}

TEST_F(WindowInputTest, ScriptsReadTheTouchListsOfEachBox) {
    Page& p = page();
    eval(*w, "globalThis.log = [];");
    // An entry holds the type, the box, the sizes of both lists, whether the event is a UIEvent,
    // and the first own finger's target with its identifier, or a dash if the box has none.
    const char* listener = "(function(e){ globalThis.log.push(e.type + '@' + this.id + ':' + e.touches.length + '/' + "
                           "e.targetTouches.length + ':' + (e instanceof UIEvent) + ':' + "
                           "(e.targetTouches.length ? e.targetTouches[0].target.id + e.targetTouches[0].identifier : "
                           "'-')); })";
    for (const char* type : {"touchstart", "touchmove", "touchend"}) {
        p.a1->addEventListener(type, function(*w, listener));
        p.b->addEventListener(type, function(*w, listener));
    }
    touches({pt(1, 70, 70, 0), pt(2, 15, 15, 0)});
    eval(*w, "globalThis.log = [];");
    touches({pt(1, 72, 70, 1), pt(2, 16, 15, 1)});
    // a12 is box a1 followed by identifier 2, and b1 is box b with identifier 1. Sorting keeps the
    // order of the two boxes out of the comparison.
    EXPECT_EQ(eval(*w, "globalThis.log.sort().join()"), "touchmove@a1:2/1:true:a12,touchmove@b:2/1:true:b1");
    // The finger that ends is in neither list of the other box's event of the same call (the probes keep touch
    // ends from scripts).
    eval(*w, "globalThis.log = [];");
    touches({pt(1, 72, 70, 3), pt(2, 16, 15, 1)});
    EXPECT_EQ(eval(*w, "globalThis.log.join()"), "touchmove@a1:1/1:true:a12");
    p.a1->clearAllEvents();
    p.b->clearAllEvents();
}
