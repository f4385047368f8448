// The global document of a page window as its scripts see it.
#include "../support/H5WindowTestSupport.h"

using namespace tovri;
using namespace windowtest;

namespace {

struct DocumentWindowScriptTest : WindowFixture {};

TEST_F(DocumentWindowScriptTest, DocumentOfTheWindow) {
    ObjectPtr<H5Window> w(new H5Window(3801));
    w->initWindow(320, 240, &draw, &host);
    // Fatal checks here and below end the test before any script runs without a page or document.
    ASSERT_EQ(w->loadPageFromUrl(Uri("about:blank")), 0);
    ASSERT_NE(w->getDocument(), nullptr);
    // Strict equality needs the very same global object, not an equivalent wrapper.
    EXPECT_EQ(eval(*w, "document.defaultView === globalThis"), "true");
    EXPECT_EQ(eval(*w, "document.nodeType + '|' + document.__name"), "9|H5Document");
    // The div is never inserted, so its owner must come from createElement, not from a parent.
    EXPECT_EQ(eval(*w, "var d = document.createElement('div'); d.ownerDocument === document"), "true");
    EXPECT_EQ(eval(*w, "document.documentElement.tagName"), "HTML");
    w->close();
}

} // namespace
