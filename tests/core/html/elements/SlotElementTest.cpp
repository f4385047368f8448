// The slot element: attachments made once the document has loaded, errors for refused sources, script views.
#include "../support/ImageTestSupport.h"

#include "core/html/elements/H5ElementSlot.h"

using namespace tovri;
using namespace imagetest;

namespace {

// Counts its errors and still runs the base handler, so the element behaves as it would without
// the counter. The count belongs to the object, which lets one test tell its accepted slot from
// its refused one.
class CountingSlot : public H5ElementSlot {
public:
    explicit CountingSlot(H5Document* doc) : H5ElementSlot(doc) {}
    void onError() override {
        ++errors;
        H5ElementSlot::onError();
    }
    int errors = 0;
};

// The fixture makes a second document directly on the window. Nothing in the fixture loads it, so
// each test calls onLoad() itself and can look at the slot on either side of that call.
struct SlotTest : ImageWindowTest {
    ObjectPtr<H5Document> page;
    void make(int id) {
        open(id);
        page = new H5Document(window.get());
    }
    void TearDown() override {
        // The document was built on the fixture's window, so it is let go before the base teardown
        // runs.
        page = nullptr;
        ImageWindowTest::TearDown();
    }
    // Matches whole recorded strings: "createSlot:map" does not count a "createSlot:video".
    int count(const std::string& call) const { return int(std::count(idraw.calls.begin(), idraw.calls.end(), call)); }
};

TEST_F(SlotTest, AttachesWhenTheDocumentLoads) {
    make(4401);
    ObjectPtr<CountingSlot> slot(new CountingSlot(page.get())), refused(new CountingSlot(page.get()));
    // One source comes in through the attribute and the other through the setter, and both must
    // wait for the load.
    slot->setAttr("src", "map");
    refused->setSrc("refused");
    EXPECT_FALSE(slot->isReady());
    EXPECT_EQ(slot->getSlotAttachment().get(), nullptr);
    EXPECT_EQ(count("createSlot:map"), 0);
    EXPECT_EQ(refused->errors, 0);
    page->onLoad();
    EXPECT_TRUE(slot->isReady());
    ASSERT_NE(slot->getSlotAttachment().get(), nullptr);
    EXPECT_EQ(count("createSlot:map"), 1);
    EXPECT_EQ(slot->errors, 0);
    EXPECT_TRUE(slot->hasVisibleChildren());
    // The refused source reports its error at the load, not before.
    EXPECT_EQ(refused->errors, 1);
    EXPECT_FALSE(refused->hasVisibleChildren());
    EXPECT_EQ(slot->getType(), 0x800003u);
    EXPECT_STREQ(slot->SCRIPT_typename(), "H5ElementSlot");
}

TEST_F(SlotTest, SameSourceTwiceAttachesOnceAndEmptyDropsWithError) {
    make(4402);
    page->onLoad();
    ObjectPtr<CountingSlot> slot(new CountingSlot(page.get()));
    EXPECT_TRUE(slot->isReady());
    // The same value by setter, setter and attribute: only the first is a change, so one
    // createSlot is recorded.
    slot->setSrc("map");
    slot->setSrc("map");
    slot->setAttr("src", "map");
    EXPECT_EQ(count("createSlot:map"), 1);
    EXPECT_STREQ(slot->getAttr("src", ""), "map");
    slot->setSrc("");
    EXPECT_EQ(slot->errors, 1);
    EXPECT_EQ(slot->getSlotAttachment().get(), nullptr);
    EXPECT_EQ(count("deleteSlot"), 1);
    // Null is taken as the empty source. Since the source is already empty there is no change, and
    // the error count stays at 1.
    slot->setSrc(nullptr); // still empty: nothing
    EXPECT_EQ(slot->errors, 1);
}

TEST_F(SlotTest, AttachmentObjectsAreFreshCopies) {
    make(4403);
    page->onLoad();
    ObjectPtr<CountingSlot> slot(new CountingSlot(page.get()));
    EXPECT_EQ(slot->getAttachment().get(), nullptr);
    slot->setSrc("video");
    // Both objects are held at the same time, so different addresses prove two live objects and
    // not one address used again.
    ObjectPtr<SlotAttachmentScriptBinding> a = slot->getAttachment(), b = slot->getAttachment();
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->getSrc(), stringT("video"));
    EXPECT_EQ(a->getHandle(), b->getHandle());
    // The handle is the address narrowed to int. The expected value goes through the same cast, so
    // the two agree even where pointers are wider than int.
    EXPECT_EQ(a->getHandle(), int(reinterpret_cast<uintptr_t>(&idraw.slotHandle)));
}

TEST_F(SlotTest, DestroyedSlotLeavesTheLoadHooks) {
    make(4404);
    {
        // The only reference the test holds ends with this block, before the load. A hook left
        // behind would make onLoad() reach a destroyed slot.
        ObjectPtr<CountingSlot> gone(new CountingSlot(page.get()));
        gone->setSrc("map");
    }
    page->onLoad();
    EXPECT_EQ(count("createSlot:map"), 0);
}

// A document that goes before it loads takes its slots with it, and is destroyed once: the slot's hook goes with it.
TEST_F(SlotTest, DocumentGoneBeforeItsLoadIsDestroyedOnce) {
    // The counter lives in the test and not in the document, because it has to be read after the
    // document is gone.
    struct CountedDocument : H5Document {
        CountedDocument(H5Window* window, int* gone) : H5Document(window), gone(gone) {}
        ~CountedDocument() override { ++*gone; }
        int* gone;
    };
    make(4405);
    int gone = 0;
    // A weak reference lets the test see the slot's end without keeping it alive.
    WeakPtr<H5Element> weakSlot;
    {
        ObjectPtr<H5Document> doc(new CountedDocument(window.get(), &gone));
        ObjectPtr<CountingSlot> slot(new CountingSlot(doc.get()));
        slot->setSrc("map");
        // The document now holds a slot that was itself built on that document. At the end of the
        // block both local references go, the slot's first, and the whole pair must come down with
        // one destructor run.
        doc->setRoot(slot.get());
        weakSlot = slot.get();
    }
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(weakSlot.isValid());
    EXPECT_EQ(count("createSlot:map"), 0);
}

} // namespace
