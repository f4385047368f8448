// The layout mode the page compiler records: block and inline flow for a source that opens with the HTML document
// type declaration, the engine's own model for anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Document_generated.h"
#include "PageCompiler.h"

namespace fb = tovri::fbsgen;

namespace {

int modeOf(const std::string& text) {
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    EXPECT_TRUE(tfbs::compilePage("p.html", text, {}, out, &d)) << text << ": " << d.message;
    if (out.empty())
        return -1;
    return fb::GetDocument(out.data())->mode();
}

} // namespace

TEST(TfbsPageMode, DoctypeOpensStandardsMode) {
    const std::string page = "<html><head></head><body><p>a</p></body></html>";
    struct Case {
        const char* before;
        int mode;
    } cases[] = {
        {"", 0},
        {"<!DOCTYPE html>", 1},
        {"<!doctype html>", 1},
        {"<!DoCtYpE HTML>\n", 1},
        {"\xEF\xBB\xBF<!DOCTYPE html>", 1},
        {"\n  \t<!DOCTYPE html>", 1},
        {"<!-- a comment -->\n<!DOCTYPE html>", 1},
        {"<!-- one --><!-- two -->  <!DOCTYPE html>", 1},
        {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", 1},
        {"<!DOCTYPE htmlx>", 0},
        {"<!DOCTYPEhtml>", 0},
        {"<!DOCTYPE svg>", 0},
        {"<!-- <!DOCTYPE html> -->", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modeOf(std::string(c.before) + page), c.mode) << c.before;
    }
}

// A page compiled without the field (before it existed) reads the engine's own mode.
TEST(TfbsPageMode, PagesWithoutTheFieldReadTheEngineMode) {
    flatbuffers::FlatBufferBuilder b;
    auto tag = b.CreateString("html");
    fb::ElementBuilder e(b);
    e.add_tag(tag);
    auto root = e.Finish();
    fb::DocumentBuilder d(b);
    d.add_root(root);
    fb::FinishDocumentBuffer(b, d.Finish());
    EXPECT_EQ(fb::GetDocument(b.GetBufferPointer())->mode(), 0);
}
