// The document's fonts (cache keys, weights, decorations, handles given back), custom fonts, length units through
// the window, media and language changes, and pseudo-element styles.
#include "../support/ElementTestSupport.h"

#include "core/html/css/H5CssLength.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

#include <algorithm>

using namespace tovri;
using namespace elementtest;

namespace {

// A drawing interface that hands out numbered font handles and records what happens to them.
struct FontDraw : windowtest::RecordingDraw {
    // One createFont call as it arrived. The family is copied into a string, so it can be compared
    // after the caller's text is gone, and a null family is kept as "(null)" instead of being
    // passed to std::string.
    struct Made {
        std::string family;
        int size, weight;
        unsigned flags;
        int style;
    };
    // Just the addresses matter, as the values are not read here. The nth request gets
    // &handles[n], so an index into made is also the index of its handle. This holds for 64
    // requests; after that the addresses repeat and a search in deleted could find an older
    // handle.
    unsigned int handles[64] = {};
    int next = 0;
    std::vector<Made> made;
    std::vector<unsigned int*> deleted;
    std::vector<std::string> registered;
    // A copy of the last registration, so a test can play the host and answer it later, or not at
    // all.
    RegisterFontArg pending;
    bool answerAtOnce = false;
    // The caller has to pass metrics with a preset height of 1. The 20 written here shows a test
    // that an item's metrics came from this call: an item that made no request cannot have it.
    unsigned int* createFont(const char* family, int size, int weight, unsigned int flags, font_style style,
                             FontMetrics* out) override {
        made.push_back(Made{family ? family : "(null)", size, weight, flags, int(style)});
        EXPECT_EQ(out->height, 1);
        out->height = 20;
        return &handles[(next++) % 64];
    }
    // Nothing is freed, so a pointer stays valid for comparisons after it was given back.
    void delFont(unsigned int* font) override { deleted.push_back(font); }
    int getDefaultFontSize() override { return 18; }
    const char* getDefaultFontName() override { return "DefaultFace"; }
    // With answerAtOnce the callback runs inside the document's own addCustomFont call, before
    // that has returned. The argument is stored first, so pending is already set by then.
    void registerFont(RegisterFontArg& arg) override {
        registered.push_back(std::string(arg.family) + "|" + arg.url + "|" + arg.weight + "|" + arg.style);
        pending = arg;
        if (answerAtOnce)
            arg.callback(arg.userData, true);
    }
};

struct DocumentResourcesTest : PageFixture {
    FontDraw fonts;
    // A document in a window that draws through fonts.
    H5Document* openWithFonts(int id) {
        window = new H5Window(id);
        window->initWindow(200, 100, &fonts, &host);
        const std::vector<uint8_t> page = windowtest::compiledPage("<html><head></head><body></body></html>");
        window->loadPageFromData(page.data(), page.size(), "http://page.test/index.tov");
        H5Document* doc = window->getDocument();
        // Without a document the tree is skipped and the caller gets the null.
        if (doc)
            buildStructuralTree(doc, nullptr);
        return doc;
    }
};

TEST_F(DocumentResourcesTest, FontRequestsUseTheWindowDefaultsAndAreCachedPerKey) {
    H5Document* doc = openWithFonts(4701);
    // Opening the page may already have requested fonts, so the counts are relative to this one.
    // It is also the index of the next entry in made and of the next handle.
    const size_t before = fonts.made.size();
    // The null family has to arrive as DefaultFace. The decoration text has two blanks and a
    // capital letter on purpose: underline is 1 and overline is 4, so both together give 5.
    FontItem* item = doc->getFont(nullptr, doc->getDefaultFontSize(), "bold", "italic", "underline  Overline");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(fonts.made.size(), before + 1);
    EXPECT_EQ(fonts.made[before].family, "DefaultFace");
    EXPECT_EQ(fonts.made[before].size, 18);
    EXPECT_EQ(fonts.made[before].weight, 700);
    EXPECT_EQ(fonts.made[before].flags, 5u);
    EXPECT_EQ(fonts.made[before].style, 1);
    EXPECT_EQ(item->size, 18);
    EXPECT_EQ(item->weight, 700);
    EXPECT_EQ(item->style, font_style_italic);
    EXPECT_EQ(item->decoration, 5u);
    EXPECT_EQ(item->font, &fonts.handles[before]);
    EXPECT_EQ(item->metrics.height, 20);
    // The same values again: the cached item, no second request; "inherit" in any case is the default family.
    EXPECT_EQ(doc->getFont("INHERIT", 18, "bold", "italic", "underline  Overline"), item);
    EXPECT_EQ(fonts.made.size(), before + 1);
    // The spelled-out name finds the same item, so the cache key holds the resolved family and not
    // the text that was asked for.
    EXPECT_EQ(doc->getFont("DefaultFace", 18, "bold", "italic", "underline  Overline"), item);
    EXPECT_EQ(fonts.made.size(), before + 1);
    // Size 0 (font-size: 0) is a font of no size: no handle is asked for, and its text takes no room.
    FontItem* none = doc->getFont(nullptr, 0, "bold", "italic", "none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->size, 0);
    EXPECT_EQ(none->font, nullptr);
    EXPECT_EQ(none->metrics.height, 0);
    EXPECT_EQ(fonts.made.size(), before + 1);
}

TEST_F(DocumentResourcesTest, WeightsStylesAndDecorations) {
    H5Document* doc = openWithFonts(4702);
    struct Case {
        const char* weight;
        const char* style;
        const char* decoration;
        int expectWeight;
        int expectStyle;
        unsigned expectFlags;
    };
    // Relative weights count from 400: "bolder" gives 600 and "lighter" 300. Weights that are not
    // understood fall back to 400, among them "50", "abc" and the capitalised "Bold". Style names
    // are matched by case too, so "Italic" gives 0 where "italic" gives 1, while "LINE-THROUGH"
    // still gives 2. "oblique" counts as normal, and an unknown, empty or null decoration gives no
    // flags.
    const Case kCases[] = {
        {"normal", "normal", "none", 400, 0, 0},
        {"bolder", "oblique", "line-through", 600, 0, 2},
        {"lighter", "Italic", "LINE-THROUGH", 300, 0, 2},
        {"50", "normal", nullptr, 400, 0, 0},
        {"800", "italic", "underline", 800, 1, 1},
        {"Bold", "normal", "blink", 400, 0, 0},
        {"100", "normal", "overline underline", 100, 0, 5},
        {"700", "normal", "", 700, 0, 0},
        {"abc", "normal", "none", 400, 0, 0},
    };
    for (const auto& c : kCases) {
        FontItem* item = doc->getFont("F", 12, c.weight, c.style, c.decoration);
        ASSERT_NE(item, nullptr) << c.weight;
        EXPECT_EQ(item->weight, c.expectWeight) << c.weight;
        EXPECT_EQ(int(item->style), c.expectStyle) << c.style;
        EXPECT_EQ(item->decoration, c.expectFlags) << (c.decoration ? c.decoration : "(null)");
    }
}

TEST_F(DocumentResourcesTest, DroppedFontHandlesAreDeleted) {
    // This reference is dropped by hand further down, so that the document can end when the window
    // loads the blank page.
    ObjectPtr<H5Document> doc(openWithFonts(4703));
    FontItem* a = doc->getFont("A", 10, "normal", "normal", "none");
    doc->getFont("B", 10, "normal", "normal", "none");
    // The handle is copied out now because the item belongs to the cache that refreshFonts
    // empties.
    unsigned int* first = a->font;
    const size_t cached = doc->getFontCacheSize();
    // A and B are certain to be there; the body's fonts may add more, hence a lower bound.
    ASSERT_GE(cached, 2u);
    doc->refreshFonts();
    // Every handle of the emptied cache went back; the body's fonts were resolved again.
    EXPECT_EQ(fonts.deleted.size(), cached);
    EXPECT_NE(std::find(fonts.deleted.begin(), fonts.deleted.end(), first), fonts.deleted.end());
    const size_t made = fonts.made.size();
    doc->getFont("A", 10, "normal", "normal", "none");
    EXPECT_EQ(fonts.made.size(), made + 1);
    // The document's end gives back what it still holds.
    const size_t held = doc->getFontCacheSize();
    const size_t deleted = fonts.deleted.size();
    doc = nullptr;
    window->loadBlank();
    EXPECT_EQ(fonts.deleted.size(), deleted + held);
    // Handles made minus handles deleted are the ones still out, and these must be exactly what
    // the blank page's document has cached. A leaked or doubly deleted handle would break the
    // balance.
    EXPECT_EQ(fonts.made.size() - fonts.deleted.size(), window->getDocument()->getFontCacheSize());
}

TEST_F(DocumentResourcesTest, CustomFontsRegisterOnceAndRefreshFontsWhenLoaded) {
    H5Document* doc = openWithFonts(4704);
    doc->addCustomFont("Face", "http://page.test/f.ttf", "bold", "normal");
    // The family alone decides: a second source for "Face" is dropped although its URL and weight
    // differ.
    doc->addCustomFont("Face", "http://page.test/other.ttf", "normal", "normal");
    ASSERT_EQ(fonts.registered, (std::vector<std::string>{"Face|http://page.test/f.ttf|bold|normal"}));
    ASSERT_EQ(doc->getCustomFonts().size(), 1u);
    unsigned int* before = doc->getFont("Face", 10, "normal", "normal", "none")->font;
    // The load answer (success or not) empties the cache and gives the handles back.
    fonts.pending.callback(fonts.pending.userData, false);
    EXPECT_NE(std::find(fonts.deleted.begin(), fonts.deleted.end(), before), fonts.deleted.end());
    const size_t made = fonts.made.size();
    doc->getFont("Face", 10, "normal", "normal", "none");
    EXPECT_EQ(fonts.made.size(), made + 1);
    // An answer for a document that is gone does nothing.
    IHostDraw::RegisterFontArg stale = fonts.pending;
    window->loadBlank();
    // Counted after loadBlank, since the old document's end gives back handles itself.
    const size_t deleted = fonts.deleted.size();
    stale.callback(stale.userData, true);
    EXPECT_EQ(fonts.deleted.size(), deleted);
    // Synchronous answers are fine too.
    fonts.answerAtOnce = true;
    window->getDocument()->addCustomFont("Now", "now.ttf", "normal", "normal");
    // One registration for "Face" and one for "Now"; the answer given during the call did not
    // register the font again.
    EXPECT_EQ(fonts.registered.size(), 2u);
}

TEST_F(DocumentResourcesTest, CustomFontsWithoutADrawingInterfaceAreOnlyRecorded) {
    // A document made without a window has no drawing interface to ask.
    ObjectPtr<H5Document> doc(new H5Document());
    doc->addCustomFont("Face", "f.ttf", "normal", "normal");
    EXPECT_EQ(doc->getCustomFonts().size(), 1u);
    EXPECT_TRUE(fonts.registered.empty());
    FontItem* item = doc->getFont(nullptr, 16, "bold", "normal", "none");
    ASSERT_NE(item, nullptr);
    // The item still carries the requested size, but its handle is null, so users of a FontItem
    // have to allow for that.
    EXPECT_EQ(item->font, nullptr);
    EXPECT_EQ(item->size, 16);
}

TEST_F(DocumentResourcesTest, UnitsConvertThroughTheWindow) {
    H5Document* doc = openWithFonts(4705);
    // These differ from the 200 by 100 window on purpose: 10vw must give 40, from the width set
    // here, where the window's own width would give 20.
    doc->getMediaFeatures().width = 400;
    doc->getMediaFeatures().height = 200;
    // font is the font size that em and ex refer to, reference is what a percentage is taken of,
    // and becomesPx tells whether the call rewrites the length itself to pixels. Fractions are cut
    // off: 10mm is 37.8 px and gives 37. An ex is half the font size, so 2.5ex at 16 gives 20.
    struct Case {
        const char* text;
        int font, reference, px;
        bool becomesPx;
    };
    // Points become pixels as the drawing interface says (4/3 by default).
    const Case kCases[] = {
        {"2em", 15, 0, 30, true},    {"50%", 16, 0, 0, false},  {"50%", 16, 300, 150, false}, {"1in", 16, 0, 96, true},
        {"10mm", 16, 0, 37, true},   {"1cm", 16, 0, 37, true},  {"12pt", 16, 0, 16, true},    {"10vh", 16, 0, 20, true},
        {"10vmax", 16, 0, 40, true}, {"10vw", 16, 0, 40, true}, {"10vmin", 16, 0, 20, true},  {"3pc", 16, 0, 48, true},
        {"2.5ex", 16, 0, 20, true},  {"auto", 16, 0, 0, false},
    };
    for (const auto& c : kCases) {
        H5CssLength length;
        H5CssLength::create(length, c.text);
        EXPECT_EQ(doc->cvtUnits(length, c.font, c.reference), c.px) << c.text;
        if (c.becomesPx) {
            EXPECT_EQ(length.unit(), H5CssLength::kUnitPx) << c.text;
            // A converted length must not be scaled again: 2em at 15 has become 30px and stays 30.
            // Percentages keep their unit, because the next call may bring another reference.
            EXPECT_EQ(doc->cvtUnits(length, c.font, c.reference), c.px) << c.text << " twice";
        }
    }
}

TEST_F(DocumentResourcesTest, MediaAndLanguageChangesNeedMediaLists) {
    H5Document* doc = open(4706, nullptr);
    doc->setLanguage("en", "GB");
    // Without a media list the window's language is not taken over, so en-GB survives this call;
    // the same call further down, with a list present, empties it.
    EXPECT_FALSE(doc->langChanged());
    EXPECT_STREQ(doc->getLanguageRegion().c_str(), "en-GB");
    EXPECT_FALSE(doc->mediaChanged());
    ObjectPtr<H5MediaQueryList> none;
    doc->getDocStyleSheet().parseStyleSheet("@media (max-width: 300px) { .t { color: red } }", "", doc, none);
    ASSERT_EQ(doc->getMediaLists().size(), 1u);
    // The window is 200 wide: the list matches once evaluated with the window's features.
    EXPECT_TRUE(doc->mediaChanged());
    EXPECT_TRUE(doc->getMediaLists()[0]->matched);
    // The result is about a change, not about a match: the list still matches, but nothing differs
    // from the call before.
    EXPECT_FALSE(doc->mediaChanged());
    // The window reports no language: language and locale become empty.
    EXPECT_TRUE(doc->langChanged());
    EXPECT_STREQ(doc->getLanguage().c_str(), "");
    EXPECT_STREQ(doc->getLanguageRegion().c_str(), "");
}

TEST_F(DocumentResourcesTest, PseudoElementStylesByName) {
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5MediaQueryList> none;
    doc->getDocStyleSheet().parseStyleSheet(
        "input::placeholder{color:#111111} .x::selection{color:#222222} div{color:#333333}", "", doc.get(), none);
    struct Case {
        const char* names;
        const char* color;
    };
    // Names are separated by semicolons, and names without a rule, such as "caret", are passed
    // over. When several have one, the later name wins whatever the order in the sheet:
    // "selection;placeholder" gives #111111 although the selection rule comes last there. "div"
    // has a rule, but not for a pseudo-element, so it finds nothing.
    const Case kCases[] = {
        {"placeholder", "#111111"},
        {"caret;selection", "#222222"},
        {"selection;placeholder", "#111111"},
        {"div", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : kCases) {
        ObjectPtr<H5Style> style = doc->getPseudoStyle(c.names);
        if (!c.color) {
            EXPECT_FALSE(style) << (c.names ? c.names : "(null)");
            continue;
        }
        ASSERT_TRUE(style) << c.names;
        EXPECT_STREQ(style->getValue(NameString("color")), c.color) << c.names;
    }
}

TEST_F(DocumentResourcesTest, ElementFontsComeFromTheDocumentCache) {
    H5Document* doc = openWithFonts(4707);
    ObjectPtr<H5MediaQueryList> none;
    doc->getDocStyleSheet().parseStyleSheet(
        "p { font-family: Face; font-weight: bold; font-size: 20px } span { font-style: italic }", "", doc, none);
    // The rules were added after the page was loaded, so sorting them and applying them to the
    // tree is done by hand here.
    doc->getDocStyleSheet().sortSelectors();
    ObjectPtr<H5Element> body = doc->getBody();
    ASSERT_TRUE(body);
    std::vector<ObjectPtr<H5ElementTag>> ps, spans;
    for (int i = 0; i < 2; ++i) {
        ObjectPtr<H5ElementTag> p(new H5ElementTag(doc, "p")), span(new H5ElementTag(doc, "span"));
        body->appendChild(p.get());
        p->appendChild(span.get());
        ps.push_back(p);
        spans.push_back(span);
    }
    doc->getRoot()->applyStyleSheet(doc->getDocStyleSheet());
    // Elements get their fonts while the window ticks. The wait looks at the second pair, the last
    // one in the tree.
    ASSERT_TRUE(tickUntil([&]() { return ps[1]->getFont()->font && spans[1]->getFont()->font; }));
    auto count = [&](const char* family, int weight, int style) {
        return std::count_if(fonts.made.begin(), fonts.made.end(), [&](const FontDraw::Made& m) {
            return m.family == family && m.size == 20 && m.weight == weight && m.style == style;
        });
    };
    // One handle per font for every element that uses it; the span inherits family, weight and size.
    EXPECT_EQ(count("Face", 700, 0), 1);
    EXPECT_EQ(count("Face", 700, 1), 1);
    // These requests hit the cache and return the items the elements should share. Both pointers
    // are good until refreshFonts, which is why the last check asks for the item again.
    const FontItem* bold = doc->getFont("Face", 20, "bold", "normal", "none");
    const FontItem* italic = doc->getFont("Face", 20, "bold", "italic", "none");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ps[i]->getFont()->font, bold->font);
        EXPECT_EQ(spans[i]->getFont()->font, italic->font);
        EXPECT_EQ(spans[i]->getFontSize(), 20);
        EXPECT_EQ(spans[i]->getFont()->metrics.height, 20);
    }
    // A font refresh gives the handles back and no element keeps one of them.
    doc->refreshFonts();
    // No tick comes between, so refreshFonts itself must have given each element a new handle.
    for (const auto& e : {ps[0], ps[1], spans[0], spans[1]}) {
        ASSERT_NE(e->getFont()->font, nullptr);
        EXPECT_EQ(std::find(fonts.deleted.begin(), fonts.deleted.end(), e->getFont()->font), fonts.deleted.end());
    }
    EXPECT_EQ(ps[0]->getFont()->font, doc->getFont("Face", 20, "bold", "normal", "none")->font);
}

} // namespace
