// The slot element as page scripts see it: its source, its attachment views and the class's receiver checks.
#include "../support/ImageTestSupport.h"

#include "core/html/elements/H5ElementSlot.h"

using namespace tovri;
using namespace imagetest;

namespace {

// Scripts run in the fixture's window and their globals last between calls, so a later run() can
// use the s, a and b that an earlier one declared.
struct SlotScriptTest : ImageWindowTest {
    std::string run(const std::string& source) { return eval(*window, source); }
    // Gives 'ok' when the source runs through, or else the message of what it threw. The source
    // sits inside a function, so a var declared in it would not reach later calls.
    std::string error(const std::string& source) {
        return run("(function () { try { " + source + "; return 'ok'; } catch (e) { return e.message; } })()");
    }
};

TEST_F(SlotScriptTest, SourceAndAttachmentsFromAPageScript) {
    open(4451);
    ASSERT_NE(doc(), nullptr);
    // Before the page's load the slot only keeps its source.
    EXPECT_EQ(run("var s = document.createElement('tovslot'); s.__name + '|' + String(s) + '|' + String(H5ElementSlot)"),
              "H5ElementSlot|[H5ElementSlot object]|[H5ElementSlot class]");
    EXPECT_EQ(run("Object.getPrototypeOf(H5ElementSlot.prototype) === H5ElementTag.prototype"), "true");
    EXPECT_EQ(run("s.attachment"), "null");
    // The two ways of reading differ before the load: the src property is still empty while the
    // attribute already holds "map", hence the empty first field in "|map|null".
    EXPECT_EQ(run("s.src = 'map'; s.src + '|' + s.getAttribute('src') + '|' + s.attachment"), "|map|null");
    // A load time of 0 means the page has not loaded. The loop gives it at most four frames, and
    // the assertion below ends the test if that was not enough.
    for (int i = 0; i < 4 && doc()->getLoadTime() == 0.0f; ++i)
        window->tick();
    ASSERT_NE(doc()->getLoadTime(), 0.0f);
    // Each read of attachment makes a new view, so a and b differ as objects but carry the same
    // handle.
    EXPECT_EQ(run("var a = s.attachment, b = s.attachment;"
                  "(a !== b) + '|' + a.src + '|' + (a.handle === b.handle) + '|' + a.__name"),
              "true|map|true|SlotAttachmentScriptBinding");
    EXPECT_EQ(run("String(a) + '|' + String(SlotAttachmentScriptBinding)"),
              "[SlotAttachmentScriptBinding object]|[SlotAttachmentScriptBinding class]");
    // Writes to a view's fields are dropped without an exception, unlike the write to s.attachment
    // below, which throws.
    EXPECT_EQ(run("a.src = 'x'; a.handle = 1; a.src + '|' + (a.handle === b.handle)"), "map|true");
    EXPECT_EQ(error("s.attachment = {}"), "method not implemented");
    // A view keeps the source it was made with: a was read while the slot showed "map", so it
    // still says "map" after the slot moves on to "video".
    EXPECT_EQ(run("s.src = 'video'; s.attachment.src + '|' + a.src"), "video|map");
    EXPECT_EQ(run("s.src = ''; s.attachment + '|' + s.getAttribute('src')"), "null|");
    // Own property names come back in the order they were defined, so this fixes the order as well
    // as the set. Names inherited from the base prototype do not appear.
    EXPECT_EQ(run("Object.getOwnPropertyNames(H5ElementSlot.prototype).filter(n => n !== 'constructor').join()"),
              "src,attachment,toString,__name");
    EXPECT_EQ(run("Object.getOwnPropertyNames(SlotAttachmentScriptBinding.prototype)"
                  ".filter(n => n !== 'constructor').join()"),
              "src,handle,toString,__name");
}

TEST_F(SlotScriptTest, ReceiverChecksAndConstructors) {
    open(4452);
    ASSERT_NE(doc(), nullptr);
    // Taking the accessors off the prototype lets them be called with a receiver of another kind,
    // which a plain property access on a slot could not do.
    run("var d = document.createElement('div'); var src = Object.getOwnPropertyDescriptor(H5ElementSlot.prototype, "
        "'src'); var att = Object.getOwnPropertyDescriptor(H5ElementSlot.prototype, 'attachment');");
    // "src" reads on any box, writes on slots only; "attachment" reads on slots only.
    EXPECT_EQ(run("src.get.call(d)"), "");
    // Only the fact that it throws is checked here and in the next two lines, not the wording of
    // the message.
    EXPECT_NE(error("src.set.call(d, 'map')"), "ok");
    EXPECT_NE(error("att.get.call(d)"), "ok");
    EXPECT_NE(error("src.get.call(document.createTextNode('t'))"), "ok");
    EXPECT_EQ(error("new H5ElementSlot()"), "Illegal constructor");
    EXPECT_EQ(error("new SlotAttachmentScriptBinding()"), "Illegal constructor");
}

} // namespace
