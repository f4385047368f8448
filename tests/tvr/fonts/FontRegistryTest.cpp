// The registry, selection by family, weight and style, and the default face.
#include "FontTestUtil.h"

using namespace tovri;
using namespace fonttest;

// Registers fonts from memory or from files and checks which face is handed out for a family,
// weight and style. addFontByData and loadFont put faces into a registry under
// "family-weight-style"; getFontInfo looks there and ends at the default face when nothing fits.
// Registry and default are shared state, so the FontMgrTest cases call start first, and those that
// loop over setups call unInit before each round. Adding a font does not choose a default, which
// is why setDefaultFontName follows the additions. The FontNames cases test helpers that need no
// registry.
TEST(FontNames, WeightTables) {
    struct Case {
        const char* name;
        int number;
    };
    // The match is exact and minds case: "Bold" and "semibold" are unknown and give 400, as the
    // empty name does.
    const Case kNames[] = {{"thin", 200},   {"light", 350}, {"regular", 400},  {"medium", 600}, {"bold", 800},
                           {"black", 2000}, {"Bold", 400},  {"semibold", 400}, {"", 400}};
    for (const Case& c : kNames)
        EXPECT_EQ(fontmgr::weightToNumber(c.name), c.number) << c.name;

    // Each range includes its lower bound: 349 is light and 350 regular. This table does not undo
    // the one above: thin becomes 200 there, but 200 is light here, and medium becomes 600, which
    // is bold here. Turning a name into a number and back can therefore change the weight.
    const Case kBuckets[] = {{"thin", -5},     {"thin", 199},   {"light", 200},  {"light", 349}, {"regular", 350},
                             {"regular", 449}, {"medium", 450}, {"medium", 599}, {"bold", 600},  {"bold", 799},
                             {"bold", 800},    {"bold", 900},   {"bold", 100000}};
    for (const Case& c : kBuckets)
        EXPECT_STREQ(fontmgr::weightNameOf(c.number), c.name) << c.number;
}

TEST(FontNames, Keys) {
    EXPECT_STREQ(FontInfo::makeFontKey("PingFang SC", "regular", "normal").c_str(), "PingFang SC-regular-normal");
    // A family may itself contain a hyphen, so a key cannot be split at its first one; weight and
    // style have to be taken from the end.
    ObjectPtr<FontInfo> f(new FontInfo("Semi-Sans", "bold", font_style_italic));
    EXPECT_STREQ(f->key().c_str(), "Semi-Sans-bold-italic");
    // The custom family takes over the key, while mFontName keeps the name from the constructor.
    f->resetCustomFamily("Mine");
    EXPECT_STREQ(f->key().c_str(), "Mine-bold-italic");
    EXPECT_STREQ(f->mFontName.c_str(), "Semi-Sans");
}

TEST_F(FontMgrTest, CollectionSharesOneStream) {
    std::vector<FaceSpec> specs(3);
    specs[0].names = winNames("Trio", "Regular");
    specs[1].names = winNames("Trio", "Bold");
    specs[2].names = winNames("Trio", "Italic");
    auto stream = streamOf(buildCollection(specs));
    start(false);
    // An empty family argument keeps the name inside the font, so one call registers three faces
    // under three keys.
    EXPECT_TRUE(FontMgr::addFontByData("", stream, "", false));
    ObjectPtr<FontInfo> faces[3] = {FontMgr::getFontInfo("Trio", 400, font_style_normal),
                                    FontMgr::getFontInfo("Trio", 700, font_style_normal),
                                    FontMgr::getFontInfo("Trio", 400, font_style_italic)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(faces[i]);
        EXPECT_EQ(faces[i]->mFaceIndex, i);
        // All three faces point at the same stream object; the collection's bytes are not held
        // three times.
        EXPECT_EQ(faces[i]->mData.get(), stream.get()); // an empty path: the faces hold the bytes
    }
    EXPECT_FALSE(FontMgr::addFontByData("", streamOf("junk"), "", false));
}

// Two files with the same key leave one face. Loading the second still returns true, so true means
// that the file gave a face, not that the registry changed.
TEST_F(FontMgrTest, FirstRegistrationWinsAndPathOnlyFaceGetsBytes) {
    const std::string a = addFontFile("a.ttf", face("Dup", "Regular"));
    const std::string b = addFontFile("b.ttf", face("Dup", "Regular"));
    start(false);
    EXPECT_TRUE(fontmgr::loadFont(a.c_str(), "", false));
    EXPECT_TRUE(fontmgr::loadFont(b.c_str(), "", false));
    ObjectPtr<FontInfo> f = FontMgr::getFontInfo("Dup", 400, font_style_normal);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->mPath.c_str(), a.c_str());
    EXPECT_FALSE(f->mData); // scanned faces do not keep their bytes

    auto bytes = streamOf(face("Dup", "Regular"));
    // The key is already taken, but its face has no bytes yet, so the existing object receives
    // them and keeps its path. Code that already holds the face sees the bytes too, as the pointer
    // comparison below shows.
    EXPECT_TRUE(FontMgr::addFontByData("", bytes, "", false));
    ObjectPtr<FontInfo> again = FontMgr::getFontInfo("Dup", 400, font_style_normal);
    EXPECT_EQ(again.get(), f.get());
    EXPECT_EQ(f->mData.get(), bytes.get());
    EXPECT_STREQ(f->mPath.c_str(), a.c_str());
}

TEST_F(FontMgrTest, LoadDataKeepsBytesAndSharesThemByPath) {
    const std::string a = addFontFile("lazy.ttf", face("Lazy", "Regular"));
    start(false);
    ASSERT_TRUE(fontmgr::loadFont(a.c_str(), "", false));
    ObjectPtr<FontInfo> f = FontMgr::getFontInfo("Lazy", 400, font_style_normal);
    ASSERT_TRUE(f);
    // Reset after the scan, so that the count of 1 below covers just the loads that follow: the
    // first loadData reads the file, the second returns the kept stream, and loadFontData finds
    // that stream by path.
    fontmgr::resetStats();
    ObjectPtr<DataStream> data = f->loadData();
    ASSERT_TRUE(data);
    EXPECT_EQ(f->mData.get(), data.get());
    EXPECT_EQ(f->loadData().get(), data.get());
    EXPECT_EQ(fontmgr::loadFontData(a.c_str()).get(), data.get()); // found in the registry, not read again
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 1);

    // A face whose file is missing gives null and stays without bytes. The caller of loadData must
    // check the result.
    ObjectPtr<FontInfo> lost(new FontInfo("Gone", "regular", font_style_normal));
    lost->mPath = fontPath("missing.ttf").c_str();
    EXPECT_FALSE(lost->loadData());
    EXPECT_FALSE(lost->mData);
    EXPECT_FALSE(fontmgr::loadFont(lost->mPath, "", false));
}

TEST_F(FontMgrTest, CustomFamilyFromMemory) {
    start(false);
    auto bytes = streamOf(face("Inner Name", "Bold"));
    EXPECT_TRUE(FontMgr::addFontByData("Outer", bytes, "", false));
    ObjectPtr<FontInfo> f = FontMgr::getFontInfo("Outer", 700, font_style_normal);
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->key().c_str(), "Outer-bold-normal");
    EXPECT_STREQ(f->mFontName.c_str(), "Inner Name");
    EXPECT_EQ(f->mData.get(), bytes.get());
    // No default has been set, so a miss gives null here. With a default face this lookup would
    // return that face and prove nothing.
    EXPECT_FALSE(FontMgr::getFontInfo("Inner Name", 700, font_style_normal));
}

// A face from memory has an empty path, so a search by path for "" would match it and hand its
// bytes to another family. The test tries this through loadFontData, loadFont, a custom font, a
// page font and a cached line, and the final key list shows that none of them added a face.
TEST_F(FontMgrTest, EmptyPathNeverBorrowsTheBytesOfAMemoryFace) {
    writeFile(cacheFile(), "Lined-regular-normal|\n");
    start(false);
    ASSERT_TRUE(FontMgr::addFontByData("Mem", streamOf(face("Mem", "Regular")), "", false));
    EXPECT_FALSE(fontmgr::loadFontData(""));
    EXPECT_FALSE(fontmgr::loadFont("", "Borrowed", false));
    FontMgr::addCustomFont("Custom", "", false);
    // The start value -1 tells "not called" from "called with false". The check right after the
    // call also requires the callback to have run before registerPageFont returned.
    int answer = -1; // 1 true, 0 false
    FontMgr::registerPageFont(1, "Page", "", &answer, [](void* user, bool ok) { *static_cast<int*>(user) = ok; });
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(FontMgr::getFontInfo("Lined", 400, font_style_normal)); // a cached line without a path
    EXPECT_EQ(fontmgr::registeredKeys(), std::vector<stringT>{stringT("Mem-regular-normal")});
}

// A cache line is the key, a bar, the path and a newline. A bar or a line break inside a family
// would make the line read back as something else.
TEST_F(FontMgrTest, FamiliesThatBreakTheCacheFormatAreRefused) {
    start(false);
    const char* kBad[] = {"Bar|Family", "Line\nFamily", "Cr\rFamily"};
    for (const char* family : kBad) {
        FontMgr::addFontByData(family, streamOf(face("Ok", "Regular")), "", false);
        EXPECT_FALSE(FontMgr::getFontInfo(family, 400, font_style_normal)) << family;
    }
    // The rule also covers a name that comes from the font itself, not just one given by the
    // caller.
    FontMgr::addFontByData("", streamOf(face("Own|Bar", "Regular")), "", false);
    EXPECT_TRUE(fontmgr::registeredKeys().empty());
}

TEST_F(FontMgrTest, SelectionIsExactElseDefault) {
    start(false);
    FontMgr::addFontByData("", streamOf(face("Base", "Regular")), "", false);
    FontMgr::addFontByData("", streamOf(face("OnlyItalic", "Italic")), "", false);
    FontMgr::addFontByData("", streamOf(face("Base", "Bold")), "", false);
    // An exact match works before any default has been set.
    EXPECT_FALSE(FontMgr::getFontInfo("Base", 400, font_style_normal).get() == nullptr);
    EXPECT_FALSE(FontMgr::getDefaultFont()); // adding fonts never picks the default

    FontMgr::setDefaultFontName("Base");
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "Base-regular-normal");
    // The family exists, but just in italic. The lookup does not settle for another style of it
    // and goes to the default face.
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("OnlyItalic", 400, font_style_normal)), "Base-regular-normal");
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("OnlyItalic", 400, font_style_italic)), "OnlyItalic-regular-italic");
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("base", 400, font_style_normal)), "Base-regular-normal");
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("Base", 900, font_style_normal)), "Base-bold-normal");
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("Base", 300, font_style_normal)), "Base-regular-normal");
}

// A generic word stands for the default family, not for the default face, so weight and style
// still count: 700 gives Base bold although the default face is regular.
TEST_F(FontMgrTest, GenericFamiliesTakeTheDefaultFamilyAtTheAskedWeight) {
    start(false);
    FontMgr::addFontByData("", streamOf(face("Base", "Regular")), "", false);
    FontMgr::addFontByData("", streamOf(face("Base", "Bold")), "", false);
    FontMgr::addFontByData("", streamOf(face("Base", "Bold Italic")), "", false);
    FontMgr::setDefaultFontName("Base");
    struct Case {
        const char* family;
        int weight;
        font_style style;
        const char* key;
    };
    const Case kCases[] = {
        {"sans-serif", 700, font_style_normal, "Base-bold-normal"},
        {"serif", 800, font_style_italic, "Base-bold-italic"},
        {"Monospace", 400, font_style_normal, "Base-regular-normal"},
        {"sans-serif", 200, font_style_normal, "Base-regular-normal"}, // no light face: the default face
    };
    for (const Case& c : kCases)
        EXPECT_EQ(keyOf(FontMgr::getFontInfo(c.family, c.weight, c.style)), c.key) << c.family;

    // The default family is not installed: generic families use the default face's family.
    FontMgr::setDefaultFontName("Not Installed");
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "Base-regular-normal");
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("sans-serif", 700, font_style_normal)), "Base-bold-normal");
    // The name stays as it was asked for even though the face in use belongs to another family. To
    // learn the actual family, ask the default face.
    EXPECT_STREQ(FontMgr::getCurrentDefaultFontName().c_str(), "Not Installed");
}

// Commas split the list except inside quotes, runs of spaces in an unquoted name shrink to one,
// and empty entries are dropped, quoted or not. A quote that is never closed runs to the end of
// the text. The quoted flag is kept because it decides whether a word like serif can be generic.
TEST(FontNames, FamilyListsSplitAndUnquote) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, bool>> names;
    };
    const Case kCases[] = {
        {"\"Liberation Serif\"", {{"Liberation Serif", true}}},
        {"'Liberation Mono'", {{"Liberation Mono", true}}},
        {"\"Liberation Sans\", sans-serif", {{"Liberation Sans", true}, {"sans-serif", false}}},
        {"  Liberation   Sans ,serif,,", {{"Liberation Sans", false}, {"serif", false}}},
        {"'A, B' , \"C\\\"D\"", {{"A, B", true}, {"C\"D", true}}},
        {"\"unclosed", {{"unclosed", true}}},
        {"\"\", x", {{"x", false}}},
        {"", {}},
    };
    for (const Case& c : kCases) {
        const fontmgr::FamilyList got = fontmgr::splitFamilyList(c.text);
        ASSERT_EQ(got.size(), c.names.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_STREQ(got[i].name.c_str(), c.names[i].first.c_str()) << c.text;
            EXPECT_EQ(got[i].quoted, c.names[i].second) << c.text;
        }
    }
}

// A quoted name or a list of families: the first installed family of the list, then its first generic family,
// then the default face. A single unquoted family keeps its exact key.
TEST_F(FontMgrTest, FamilyListsTakeTheFirstInstalledFamily) {
    start(false);
    FontMgr::addFontByData("", streamOf(face("Base", "Regular")), "", false);
    FontMgr::addFontByData("", streamOf(face("Base", "Bold")), "", false);
    FontMgr::addFontByData("", streamOf(face("Serif Face", "Regular")), "", false);
    FontMgr::addFontByData("", streamOf(face("Mono", "Bold")), "", false);
    // A family really named serif, so that the quoted word has a face of its own to find and
    // cannot be mistaken for the generic one.
    FontMgr::addFontByData("", streamOf(face("serif", "Regular")), "", false);
    FontMgr::setDefaultFontName("Base");
    struct Case {
        const char* family;
        int weight;
        const char* key;
    };
    // A listed family counts as installed when it has the asked weight and style. Mono has just a
    // bold face, so the same list finds it at 700 and passes over it at 400.
    const Case kCases[] = {
        {"\"Serif Face\"", 400, "Serif Face-regular-normal"},
        {"'Serif Face'", 400, "Serif Face-regular-normal"},
        {"Missing, \"Serif Face\", Base", 400, "Serif Face-regular-normal"},
        {"'Missing', Mono", 700, "Mono-bold-normal"},
        {"'Missing', Mono", 400, "Base-regular-normal"},                      // no regular Mono face: the default face
        {"Missing, monospace, Serif Face", 400, "Serif Face-regular-normal"}, // named families come first
        {"Missing, monospace", 700, "Base-bold-normal"}, // then the generic family at the asked weight
        {"\"serif\"", 400, "serif-regular-normal"},      // a quoted generic word is a family
        {"Serif   Face", 400, "Base-regular-normal"},    // one unquoted name: its key as it is
        {"\"Not There\"", 400, "Base-regular-normal"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(keyOf(FontMgr::getFontInfo(c.family, c.weight, font_style_normal)), c.key) << c.family;
}

// Style is weighed before weight. With regular as 400, light as 350 and medium as 600, the light
// italic is nearer by 50 against 200, yet the medium normal face wins. Among italics alone
// distance decides: light at 50 beats bold at 400.
TEST_F(FontMgrTest, PickDefaultFontPreferences) {
    struct Case {
        const char* what;
        std::vector<std::string> subfamilies;
        const char* expected;
    };
    const Case kCases[] = {
        {"regular normal", {"Bold", "Regular", "Light Italic"}, "Def-regular-normal"},
        {"normal beats nearer italic", {"Light Italic", "Medium"}, "Def-medium-normal"},
        {"nearest weight within italics", {"Bold Italic", "Light Italic"}, "Def-light-italic"},
        {"a Book face is the regular one", {"Light", "Book"}, "Def-regular-normal"},
        {"regular before bold oblique, in any order",
         {"Bold Oblique", "Oblique", "Book", "Bold"},
         "Def-regular-normal"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Without this, faces of an earlier case would stay registered, and Def-regular-normal
        // from the first would win the later ones.
        FontMgr::unInit();
        start(false);
        for (const std::string& sub : c.subfamilies)
            FontMgr::addFontByData("", streamOf(face("Def", sub)), "", false);
        // A regular face of another family, which must not be picked while the default family has
        // any face at all.
        FontMgr::addFontByData("", streamOf(face("Other", "Regular")), "", false);
        FontMgr::setDefaultFontName("Def");
        EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), c.expected);
    }
}

// The registered faces are ranked first and the key breaks ties. Alpha has the smallest keys but
// no regular face, so Mid and Zed remain, and Mid sorts first.
TEST_F(FontMgrTest, DefaultWithoutItsFamilyIsDeterministic) {
    // Registered in two orders, the same face is picked: a regular normal one, the smallest key first.
    const char* kOrders[2][3] = {{"Zed", "Alpha", "Mid"}, {"Mid", "Zed", "Alpha"}};
    for (auto& order : kOrders) {
        FontMgr::unInit();
        start(false);
        for (const char* family : order) {
            FontMgr::addFontByData("", streamOf(face(family, "Bold Italic")), "", false);
            FontMgr::addFontByData("", streamOf(face(family, std::string(family) == "Alpha" ? "Bold" : "Regular")), "",
                                   false);
        }
        FontMgr::setDefaultFontName("Missing");
        EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "Mid-regular-normal");
    }
}

TEST_F(FontMgrTest, DefaultWithoutItsFamilyTakesARegisteredFaceBeforeTheCache) {
    const std::string cached = addFontFile("cached.ttf", face("Cached", "Regular"));
    writeFile(cacheFile(), "Cached-regular-normal|" + cached + "\n");
    struct Case {
        bool hostFace;
        const char* expected;
    };
    // The host's bold face wins although the cached one is regular and would suit better: the
    // cache is consulted when no face is registered.
    const Case kCases[] = {{true, "Host-bold-normal"}, {false, "Cached-regular-normal"}};
    for (const Case& c : kCases) {
        FontMgr::unInit();
        start(false);
        if (c.hostFace)
            FontMgr::addFontByData("", streamOf(face("Host", "Bold")), "", false);
        FontMgr::setDefaultFontName("Missing");
        EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), c.expected) << c.hostFace;
    }
}

// With no face registered or cached, both the default and a lookup are null, so callers have to
// allow for a null face even after setting a default name.
TEST_F(FontMgrTest, NoFaceKeepsThePreviousDefault) {
    start(false);
    FontMgr::setDefaultFontName("Nothing");
    EXPECT_FALSE(FontMgr::getDefaultFont());
    EXPECT_FALSE(FontMgr::getFontInfo("Nothing", 400, font_style_normal));
}

TEST_F(FontMgrTest, DefaultNameIsACopy) {
    start(false);
    FontMgr::setDefaultFontName("First Family Name That Is Long");
    // Held across the next change of the default: the returned text must not follow the manager's
    // own string.
    stringT name = FontMgr::getCurrentDefaultFontName();
    FontMgr::setDefaultFontName("Second");
    EXPECT_STREQ(name.c_str(), "First Family Name That Is Long");
    EXPECT_STREQ(FontMgr::getCurrentDefaultFontName().c_str(), "Second");
}

TEST_F(FontMgrTest, FallbackList) {
    start(false);
    // The list may already have entries, so the test compares with the size before and expects the
    // new name at the end.
    const size_t before = FontMgr::getFallBackFonts().size();
    FontMgr::addFallBackFont("Extra");
    auto list = FontMgr::getFallBackFonts();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_STREQ(list.back().c_str(), "Extra");
}
