// Reading faces and their names out of font bytes.
#include "FontTestUtil.h"

#include <filesystem>

using namespace tovri;
using namespace fonttest;

namespace {

// Builds fonts in memory, has the parser read their bytes and checks the faces that come back:
// family, weight, style, index and how many there are. parse is the usual way in; the damage tests
// also call parseFontByBuff directly, on a heap copy of the bytes. Many checks compare key(),
// which joins family, weight and style with hyphens, so one string shows all three choices. The
// UTF-16 converter is tested by itself, and the last test reads installed fonts or skips.
FontMgr::FontInfoList parse(const std::string& bytes) {
    return FontMgr::parseFontByBuff(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

} // namespace

// The weight word is found among other words and whatever the spacing: "Condensed Black" is bold,
// " Medium  Italic" is medium and italic. Finer grades fold into the few weight names, as
// ExtraLight into light and Semibold, Heavy and Black into bold. A word that is not known, such as
// "Fancy", leaves regular and normal.
TEST(FontParse, WithoutAnOs2TableTheSubfamilyGivesWeightAndStyle) {
    struct Case {
        const char* subfamily;
        const char* weight;
        font_style style;
    };
    const Case kCases[] = {
        {"Bold Italic", "bold", font_style_italic},
        {"Italic", "regular", font_style_italic},
        {"Regular", "regular", font_style_normal},
        {"Book", "regular", font_style_normal},
        {"Oblique", "regular", font_style_italic},
        {"Bold Oblique", "bold", font_style_italic},
        {"Light Oblique", "light", font_style_italic},
        {"ExtraLight", "light", font_style_normal},
        {"Thin", "thin", font_style_normal},
        {" Medium  Italic", "medium", font_style_italic},
        {" Medium ", "medium", font_style_normal},
        {"Semibold Italic", "bold", font_style_italic},
        {"SemiBold", "bold", font_style_normal},
        {"Heavy", "bold", font_style_normal},
        {"Condensed Black", "bold", font_style_normal},
        {"", "regular", font_style_normal},
        {"italic", "regular", font_style_italic},
        {"Fancy", "regular", font_style_normal},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.subfamily);
        auto faces = parse(buildFace(winNames("Helvetica Neue", c.subfamily)));
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_STREQ(faces[0]->mFamily.c_str(), "Helvetica Neue");
        EXPECT_STREQ(faces[0]->mFontName.c_str(), "Helvetica Neue");
        EXPECT_STREQ(faces[0]->mWeight.c_str(), c.weight);
        EXPECT_EQ(faces[0]->mStyle, c.style);
        EXPECT_EQ(faces[0]->mFaceIndex, 0);
        // The parser attaches neither bytes nor a path to a face; those are set when a face is
        // registered.
        EXPECT_FALSE(faces[0]->mData);
        EXPECT_TRUE(faces[0]->mPath.empty());
    }
    auto faces = parse(buildFace(winNames("Helvetica Neue", "Bold Italic")));
    EXPECT_STREQ(faces[0]->key().c_str(), "Helvetica Neue-bold-italic");
}

// Weight and style are settled separately. A weight class from 1 to 1000 goes through the same
// ranges as a requested weight, so 500 gives medium and 900 gives bold; 0 and 1200 fall back to
// the name. For style, any one of fsSelection 0x1, fsSelection 0x200 or macStyle 0x2 makes the
// face italic. With none of them set the face is normal even if its subfamily says "Bold Italic".
TEST(FontParse, TheFontsOwnTablesGiveWeightAndStyleBeforeItsSubfamilyName) {
    struct Case {
        const char* what;
        const char* subfamily;
        int os2Weight;
        uint16_t fsSelection;
        uint16_t macStyle;
        const char* key;
    };
    const Case kCases[] = {
        {"DejaVu's Book", "Book", 400, 0x40, 0, "F-regular-normal"},
        {"DejaVu's Oblique: the italic bit", "Oblique", 400, 0x1, 0x2, "F-regular-italic"},
        {"DejaVu's Bold Oblique", "Bold Oblique", 700, 0x21, 0x3, "F-bold-italic"},
        {"DejaVu's ExtraLight", "ExtraLight", 200, 0, 0, "F-light-normal"},
        {"the oblique bit alone", "Regular", 400, 0x200, 0, "F-regular-italic"},
        {"the head table's italic bit", "Regular", 400, 0, 0x2, "F-regular-italic"},
        {"a name the tables contradict", "Bold Italic", 400, 0, 0, "F-regular-normal"},
        {"a weight class the name lacks", "Custom", 500, 0, 0, "F-medium-normal"},
        {"black is bold", "Black", 900, 0, 0, "F-bold-normal"},
        {"weight class 0: the name", "Bold", 0, 0, 0, "F-bold-normal"},
        {"weight class past 1000: the name", "Light", 1200, 0, 0, "F-light-normal"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FaceSpec spec;
        spec.names = winNames("F", c.subfamily);
        spec.os2Weight = c.os2Weight;
        spec.fsSelection = c.fsSelection;
        spec.macStyle = c.macStyle;
        auto faces = parse(buildFace(spec));
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_STREQ(faces[0]->key().c_str(), c.key);
    }
}

// One font can give several faces, one for each reading of its names that succeeds. A Windows
// Unicode reading ends the search, so the Mac names beside it add nothing, while a Mac Roman or
// symbol reading lets the search go on. The keys are compared as an ordered list, so the order of
// the readings is checked too.
TEST(FontParse, NameRecordsInPlatformOrder) {
    struct Case {
        const char* what;
        std::vector<NameRecord> names;
        std::vector<std::string> keys;
    };
    auto concat = [](std::vector<NameRecord> a, const std::vector<NameRecord>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The same platform and encoding in two storage forms. "Sym" in UTF-16BE is 00 53 00 79 00 6D:
    // taken as bytes, it begins with a zero and so counts as an empty family.
    const std::vector<NameRecord> symbolUtf16{{3, 0, 1033, 1, utf16be(u"Sym")}, {3, 0, 1033, 2, utf16be(u"Bold")}};
    const std::vector<NameRecord> symbolBytes{{3, 0, 1033, 1, "Sym"}, {3, 0, 1033, 2, "Bold"}};
    const std::vector<NameRecord> macUtf16{{1, 1, 0, 1, utf16be(u"MacWide")}, {1, 1, 0, 2, utf16be(u"Italic")}};
    // In the last case the family is a single zero byte, half a UTF-16 unit. The record exists but
    // yields no character, and the Mac names that would have made a face are not tried.
    const Case kCases[] = {
        {"windows unicode wins over mac",
         concat(macNames("MacName", "Bold"), winNames("WinName", "Regular")),
         {"WinName-regular-normal"}},
        {"mac roman only, then mac utf-16",
         concat(macNames("MacName", "Bold"), macUtf16),
         {"MacName-bold-normal", "MacWide-regular-italic"}},
        {"mac roman only", macNames("Roman", "Light"), {"Roman-light-normal"}},
        {"symbol as bytes makes a face, reading goes on",
         concat(symbolBytes, winNames("Win", "Bold")),
         {"Sym-bold-normal", "Win-bold-normal"}},
        {"symbol stored as utf-16 starts with 0 and makes nothing",
         concat(symbolUtf16, winNames("Win", "Bold")),
         {"Win-bold-normal"}},
        {"windows family without subfamily", winNames("Solo", ""), {"Solo-regular-normal"}},
        {"other languages are not read", {{3, 1, 1041, 1, utf16be(u"Japanese")}}, {}},
        {"empty windows family ends the readings",
         concat({{3, 1, 1033, 1, std::string("\0", 1)}}, macNames("Mac", "Bold")),
         {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto faces = parse(buildFace(c.names));
        std::vector<std::string> keys;
        for (const auto& f : faces)
            keys.push_back(std::string(f->key().c_str(), f->key().size()));
        EXPECT_EQ(keys, c.keys);
    }
}

// U+6587 is 0110 010110 000111 in binary, which fills the three-byte form as E6 96 87.
TEST(FontParse, WideNamesBecomeUtf8) {
    auto faces = parse(buildFace(winNames(u"\u6587\u6cc9\u9a7f", u"Bold")));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_STREQ(faces[0]->mFamily.c_str(), "\xE6\x96\x87\xE6\xB3\x89\xE9\xA9\xBF");
}

TEST(FontParse, CollectionGivesFaceIndexes) {
    std::vector<FaceSpec> specs(4);
    const char* subs[] = {"Regular", "Bold", "Italic", "Light"};
    for (int i = 0; i < 4; ++i)
        specs[i].names = winNames("Coll", subs[i]);
    auto faces = parse(buildCollection(specs));
    ASSERT_EQ(faces.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(faces[i]->mFaceIndex, i);
    EXPECT_STREQ(faces[3]->key().c_str(), "Coll-light-normal");

    specs[2].noCmap = true; // the third face cannot be set up: reading stops there
    // Two, not three: the fourth face is intact, but it stands behind the broken one and is never
    // reached. The two faces read before the stop are kept.
    EXPECT_EQ(parse(buildCollection(specs)).size(), 2u);
}

TEST(FontParse, CffFaceIsRead) {
    FaceSpec spec;
    spec.cff = true;
    spec.names = winNames("Otf Face", "Bold");
    auto faces = parse(buildFace(spec));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_STREQ(faces[0]->key().c_str(), "Otf Face-bold-normal");

    // A face whose outlines the glyph stash cannot read would draw nothing: it is not registered.
    spec.badCff = true;
    EXPECT_TRUE(parse(buildFace(spec)).empty());
}

TEST(FontParse, DamagedBytesGiveNoFaceAndStayInside) {
    const std::string good = buildFace(winNames("Good", "Regular"));
    FaceSpec badCount;
    badCount.names = winNames("Bad", "Regular");
    badCount.badNameCount = true;
    std::string offsetPastEnd = good;
    // The file header takes 12 bytes and the first directory entry follows, with a 4-byte tag and
    // a 4-byte checksum ahead of its offset. The offset field is therefore at byte 20.
    put32(offsetPastEnd, 12 + 8, uint32_t(good.size())); // first table starts at the end
    std::string nameStringPastEnd = good;
    std::vector<std::string> cases = {
        "",
        "ttcf",
        "ttcf\x00\x01\x00\x00\x7f\xff\xff\xff",
        std::string("\x00\x01\x00\x00", 4),
        "not a font at all, just text",
        buildFace(badCount),
        offsetPastEnd,
    };
    // Steps of 7 cut at 1, 8, 15, 22 and so on, which falls on all four positions within a 4-byte
    // field, so numbers are cut in the middle as well as between fields.
    for (size_t cut = 1; cut < good.size(); cut += 7)
        cases.push_back(good.substr(0, cut));
    for (const std::string& bytes : cases) {
        // A heap copy of exactly the bytes, so that the sanitizer sees any read past them.
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        auto faces = FontMgr::parseFontByBuff(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()));
        EXPECT_TRUE(faces.empty()) << bytes.size();
    }
    // A null pointer must be refused even when the size claims there are bytes.
    EXPECT_TRUE(FontMgr::parseFontByBuff(nullptr, 100).empty());
    // The control: the undamaged font does give a face, so the empty results above come from the
    // damage and not from the builder.
    EXPECT_EQ(parse(good).size(), 1u);
}

TEST(FontParse, NameStringOutsideTheBytesIsSkipped) {
    std::string bytes = buildFace(winNames("Fam", "Regular"));
    // The family record's length field: after the 6-byte header, platform, encoding, language and name id.
    const std::string tag = "name";
    // The directory stands ahead of the table data, so the first match is the table's entry; its
    // offset field is 8 bytes further on.
    const size_t dir = bytes.find(tag);
    ASSERT_NE(dir, std::string::npos);
    // Each byte is made unsigned before it is shifted. Where char is signed, a byte of 0x80 or
    // more would otherwise be extended with ones and spoil the higher bytes.
    const uint32_t tableOffset = uint32_t(uint8_t(bytes[dir + 8])) << 24 | uint32_t(uint8_t(bytes[dir + 9])) << 16 |
                                 uint32_t(uint8_t(bytes[dir + 10])) << 8 | uint32_t(uint8_t(bytes[dir + 11]));
    // 0xFFF0 claims 65520 bytes for the family string, far past the end of this small font. The
    // record is passed over, and without a family there is no face.
    put16(bytes, tableOffset + 6 + 8, 0xFFF0);
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    EXPECT_TRUE(FontMgr::parseFontByBuff(copy.data(), uint32_t(copy.size())).empty());
}

TEST(FontParse, Ucs2ToUtf8) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    // U+07FF is the last code point that fits two bytes and U+0800 the first that needs three. The
    // embedded zero shows that the count decides the length, not a terminator.
    const Case kCases[] = {
        {u"A", "A"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xED\xA0\xBD"}, // a lone surrogate half: three bytes
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : kCases) {
        // The old text must be gone afterwards: the converter replaces the output and does not
        // append to it.
        stringT out("old");
        fontmgr::ucS2ToUtF8(reinterpret_cast<const uint16_t*>(c.units.data()), uint32_t(c.units.size()), out);
        EXPECT_EQ(std::string(out.c_str(), out.size()), c.utf8);
    }
    // A null input with count 0 leaves the output as it was, while null with a count above 0
    // empties it. A caller that converts nothing must not expect a cleared string.
    stringT kept("kept");
    fontmgr::ucS2ToUtF8(nullptr, 0, kept);
    EXPECT_STREQ(kept.c_str(), "kept");
    fontmgr::ucS2ToUtF8(nullptr, 3, kept);
    EXPECT_TRUE(kept.empty());
}

TEST(FontParse, InstalledFonts) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    if (!std::filesystem::exists(dejavu) || !std::filesystem::exists(wqy))
        GTEST_SKIP() << "fonts not installed (Debian packages fonts-dejavu-core, fonts-wqy-microhei)";
    auto faces = parse(readFile(dejavu));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_STREQ(faces[0]->key().c_str(), "DejaVu Sans-bold-normal");
    // The four faces of the family, whatever their subfamily names ("Book", "Oblique", "Bold Oblique").
    const struct {
        const char* file;
        const char* key;
    } kFaces[] = {{"DejaVuSans.ttf", "DejaVu Sans-regular-normal"},
                  {"DejaVuSans-Oblique.ttf", "DejaVu Sans-regular-italic"},
                  {"DejaVuSans-BoldOblique.ttf", "DejaVu Sans-bold-italic"}};
    for (const auto& f : kFaces) {
        faces = parse(readFile("/usr/share/fonts/truetype/dejavu/" + std::string(f.file)));
        ASSERT_EQ(faces.size(), 1u) << f.file;
        EXPECT_STREQ(faces[0]->key().c_str(), f.key);
    }
    // The collection gives one entry per face, numbered by its position in the file.
    faces = parse(readFile(wqy));
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0]->mFaceIndex, 0);
    EXPECT_EQ(faces[1]->mFaceIndex, 1);
}
