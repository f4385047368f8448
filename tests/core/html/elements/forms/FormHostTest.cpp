// The editable elements' test host: the fixed font reaches the window's measurements, the clipboard modes answer
// as a host's would, the clock drives the engine's seconds, and input reaches a page through the exported
// functions.
#include <gtest/gtest.h>

#include "../../../../support/FormHost.h"

namespace {

using formhost::RecordingHostWindow;

// Widths must count code points, not bytes, or the caret and selection positions built on them
// would drift on non-ASCII text.
TEST(FormHost, FixedFontMeasuresEightPixelsPerCodePoint) {
    formhost::View view("<html><body><div id='d'>x</div></body></html>");
    ASSERT_TRUE(view.started);
    ASSERT_TRUE(view.loaded);
    tovri::H5Window* w = view.window();
    ASSERT_NE(w, nullptr);
    unsigned int* font = &view.draw.fontHandle;
    struct Case {
        const char* text;
        float width;
    };
    // The third text is five UTF-8 bytes but three code points, so 3 * 8 = 24; the last is four
    // bytes but one code point, so 8.
    const Case kCases[] = {{"", 0}, {"abc", 24}, {"\xC3\xA9t\xC3\xA9", 24}, {"\xF0\x9F\x98\x80", 8}};
    for (const Case& c : kCases)
        EXPECT_EQ(w->textWidth(c.text, font), c.width) << c.text;
    EXPECT_GT(view.draw.fontsMade, 0);
    EXPECT_FALSE(view.draw.of("text").empty());
}

TEST(FormHost, ClipboardModes) {
    RecordingHostWindow host;
    host.setClipboardText("kept");
    EXPECT_STREQ(host.getClipboardText(), "kept");
    host.clipboardMode = RecordingHostWindow::Clipboard::kNull;
    EXPECT_EQ(host.getClipboardText(), nullptr);
    // A set made in the null mode must not be stored: the memory mode below still reads "kept".
    host.setClipboardText("dropped");
    host.clipboardMode = RecordingHostWindow::Clipboard::kDefault;
    EXPECT_STREQ(host.getClipboardText(), "noClipboard");
    host.clipboardMode = RecordingHostWindow::Clipboard::kMemory;
    EXPECT_STREQ(host.getClipboardText(), "kept");
    // Reads count in whatever mode they are made, the null answer included: one kept, one null,
    // one default, one kept again; the two sets add nothing.
    EXPECT_EQ(host.clipboardReads, 4);
}

TEST(FormHost, ClockAndPointerReachThePage) {
    formhost::TestClock clock(20.0f);
    // With no body margin the div covers (0, 0) to (100, 50), so the click at (10, 10) lands
    // inside it.
    formhost::View view("<html><body style='margin:0'><div id='d' style='width:100px;height:50px'></div>"
                        "<script>var log = []; document.getElementById('d').addEventListener('click', "
                        "e => log.push(e.type));</script></body></html>");
    ASSERT_TRUE(view.loaded);
    EXPECT_DOUBLE_EQ(bxutil::getTimeInSecond(), 20.0);
    clock.advance(0.25f);
    // 20 and 0.25 are exact in binary, so the float sum carries no rounding into the double.
    EXPECT_DOUBLE_EQ(bxutil::getTimeInSecond(), double(20.25f));
    view.click(10, 10);
    view.frame(&clock);
    EXPECT_EQ(view.eval("log.join(',')"), "click");
}

} // namespace
