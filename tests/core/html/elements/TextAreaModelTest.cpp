// The text area's model: blocks and their rows at the content width, the code-point string helpers, the value
// string and the mapping of points to text positions, on a font of 8 px per code point and 16 px lines.
#include "../support/ElementTestSupport.h"
#include "../../../support/FormHost.h"

#include "core/html/elements/H5ElementTextArea.h"

using namespace tovri;

namespace {

struct TextAreaModelTest : elementtest::PageFixture {
    formhost::FixedFontDraw font;
    H5ElementTextArea* ta = nullptr;

    // A page with one text area of the given inline style, laid out.
    void openArea(const std::string& style = "width:40px;height:64px;padding:0;border:0") {
        window = new H5Window(76);
        window->initWindow(200, 200, &font, &host);
        const std::vector<uint8_t> page = windowtest::compiledPage(
            "<html><head></head><body><textarea id='ta' style='" + style + "'></textarea></body></html>");
        window->loadPageFromData(page.data(), page.size(), stringT("http://page.test/ta.tov"));
        ASSERT_TRUE(window->getDocument());
        windowtest::settleWindow(*window);
        ta = static_cast<H5ElementTextArea*>(window->getDocument()->getElementById("ta").get());
        ASSERT_TRUE(ta);
    }
    std::vector<std::string> rows(int line) const {
        std::vector<std::string> out;
        for (const stringT& r : ta->getBlocks()[size_t(line)]->rows)
            out.emplace_back(r.c_str());
        return out;
    }
    void frame() {
        window->tick();
        window->paint(1);
    }
};

using Rows = std::vector<std::string>;

TEST_F(TextAreaModelTest, FactoryMakesTheElementWithOneEmptyBlock) {
    openArea();
    EXPECT_EQ(ta->getType(), 0x1000003u);
    EXPECT_STREQ(ta->SCRIPT_typename(), "H5ElementTextArea");
    // Scrolls without feedback unless the page sets it; no attribute appears that the page never set.
    EXPECT_EQ(ta->getAttribute("feedback"), nullptr);
    ASSERT_EQ(ta->getBlocks().size(), 1u);
    EXPECT_EQ(rows(0), Rows{""});
    EXPECT_EQ(ta->getBlocks()[0]->rowCount, 1);
    EXPECT_EQ(ta->getValue(), "");
    EXPECT_EQ(ta->getLineHeight(), 16.0f);
}

TEST_F(TextAreaModelTest, RowsBreakBetweenCodePointsAtTheContentWidth) {
    struct Case {
        const char* style;
        const char* text;
        Rows rows;
    };
    const Case kCases[] = {
        {"width:40px;padding:0;border:0", "abcdefghij", {"abcde", "fghij"}},
        {"width:40px;padding:0;border:0", "abcde", {"abcde"}},
        {"width:40px;padding:0;border:0", "abcdef", {"abcde", "f"}},
        {"width:0px;padding:0;border:0", "ab", {"", "a", "b"}},
        {"width:20px;padding:0;border:0",
         "h\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
         {"h\xC3\xA9", "\xE2\x82\xAC\xF0\x9D\x84\x9E"}},
        // A 1 px border and 5 px side paddings leave 40 px of a 52 px box.
        {"width:52px;border:1px solid black;padding:0 5px", "a word too long", {"a wor", "d too", " long"}},
    };
    for (const Case& c : kCases) {
        openArea(c.style);
        ta->setValue(c.text);
        EXPECT_EQ(rows(0), c.rows) << c.text;
        EXPECT_EQ(ta->getBlocks()[0]->rowCount, int(c.rows.size())) << c.text;
        EXPECT_EQ(ta->getValue(), c.text);
    }
}

TEST_F(TextAreaModelTest, LinesAreBlocksNumberedByRowsAndJoinedIntoTheValue) {
    openArea();
    ta->setValue("abcdefg\n\nxy");
    ASSERT_EQ(ta->getBlocks().size(), 3u);
    EXPECT_EQ(rows(0), (Rows{"abcde", "fg"}));
    EXPECT_EQ(rows(1), Rows{""});
    EXPECT_EQ(rows(2), Rows{"xy"});
    EXPECT_EQ(ta->getBlocks()[1]->firstRow, 2);
    EXPECT_EQ(ta->getBlocks()[2]->firstRow, 3);
    EXPECT_EQ(ta->totalRows(), 4);
    ta->updateValue();
    EXPECT_EQ(ta->getValue(), "abcdefg\n\nxy");
    frame();
    EXPECT_EQ(ta->getTextHeight(), 64.0f);
}

TEST_F(TextAreaModelTest, StringHelpersCountAndCutCodePoints) {
    openArea();
    const stringT text("a\xC3\xA9\xF0\x9D\x84\x9E"
                       "b"); // a, e-acute, a four-byte clef, b
    EXPECT_EQ(ta->getPosByStr(text), 4);
    EXPECT_EQ(ta->getLineSubStrByPos(text, 2, false), "a\xC3\xA9");
    EXPECT_EQ(ta->getLineSubStrByPos(text, 2, true), "\xF0\x9D\x84\x9E"
                                                     "b");
    EXPECT_EQ(ta->getLineSubStrByRange(text, 1, 3), "\xC3\xA9\xF0\x9D\x84\x9E");
    EXPECT_EQ(ta->getLineSubStrByRange(text, 2, 99), "\xF0\x9D\x84\x9E"
                                                     "b");
    EXPECT_EQ(ta->getLineSubStrByRange(text, 9, 12), "");
    EXPECT_EQ(ta->getTextWidth(text, -1, 0), 32.0f);
    EXPECT_EQ(ta->getTextWidth(text, 1, 2), 16.0f);
    EXPECT_EQ(ta->getLastLineEndPosByStr("abcdefg"), 2);
    EXPECT_EQ(ta->getLastLineEndPosByStr("abcde"), 5);
    EXPECT_EQ(ta->getLastLineEndPosByStr(""), 0);
}

TEST_F(TextAreaModelTest, BlocksAreMadeAndRemovedWithRowNumbersKept) {
    openArea();
    ta->setValue("ab\ncd");
    ta->setCursor(H5ElementTextArea::Position{1, 0, 0});
    ta->createBlock("abcdefgh", 1);
    ASSERT_EQ(ta->getBlocks().size(), 3u);
    EXPECT_EQ(rows(1), (Rows{"abcde", "fgh"}));
    EXPECT_EQ(ta->getBlocks()[1]->firstRow, 1);
    // The caller adds the extra row of a wrapped new block to the later blocks.
    EXPECT_EQ(ta->getBlocks()[2]->firstRow, 2);
    ta->deleteBlock(0);
    EXPECT_EQ(ta->getBlocks()[0]->firstRow, 0);
    EXPECT_EQ(ta->getBlocks()[1]->firstRow, 1);
    ta->getBlocks()[0]->rows[1] = "xyz";
    ta->updateBlockContentByLine(0);
    EXPECT_EQ(ta->getBlocks()[0]->text, "abcdexyz");
}

TEST_F(TextAreaModelTest, PointsMapToPositions) {
    openArea("width:40px;height:64px;padding:0;border:0;overflow:hidden");
    ta->setValue("abcdefg\nxy");
    frame();
    struct Case {
        float x, y;
        H5ElementTextArea::Position pos;
    };
    const Case kCases[] = {
        {-5.0f, 4.0f, {0, 0, 0}},  // left of the content: column 0
        {11.0f, 4.0f, {0, 0, 1}},  // left half of "b": before it
        {13.0f, 4.0f, {0, 0, 2}},  // right half of "b": after it
        {12.0f, 4.0f, {0, 0, 1}},  // on the midpoint: before it
        {39.0f, 16.0f, {0, 1, 2}}, // on a row boundary: the lower row; past its text: its end
        {3.0f, -20.0f, {0, 0, 0}}, // above the text: the first row
        {5.0f, 40.0f, {1, 0, 1}},  // second line
        {5.0f, 48.0f, {1, 0, 2}},  // at the bottom of the text: its end
        {0.0f, 300.0f, {1, 0, 2}}, // below the text: its end
    };
    for (const Case& c : kCases) {
        H5ElementTextArea::Position pos{9, 9, 9};
        ta->getLatestCursorPos(point{c.x, c.y}, pos);
        EXPECT_EQ(pos, c.pos) << c.x << "," << c.y;
    }
    // While the text status is dirty a point leaves the position as it was.
    ta->setValue("zz");
    H5ElementTextArea::Position kept{0, 1, 1};
    ta->getLatestCursorPos(point{0.0f, 0.0f}, kept);
    EXPECT_EQ(kept, (H5ElementTextArea::Position{0, 1, 1}));
}

TEST_F(TextAreaModelTest, PositionPointsAreRowBottomsAfterTheLeftPadding) {
    openArea("width:52px;border:1px solid black;padding:3px 5px 0 5px");
    ta->setValue("abcdefg\nxy");
    frame();
    const point p = ta->pointOf(H5ElementTextArea::Position{1, 0, 2});
    EXPECT_EQ(p.x, 5.0f + 16.0f);
    EXPECT_EQ(p.y, 3.0f + 3.0f * 16.0f);
}

} // namespace
