// The font-information cache file: reading, writing, loading by key and by family.
#include "FontTestUtil.h"

#include <algorithm>
#include <map>
#include <random>

using namespace tovri;
using namespace fonttest;

namespace {

// Puts font files and a cache file on disk, starts and stops the font manager, and checks what it
// knows, what it wrote and how many font files it opened. A cache line is key|path, with a key of
// family, weight and style. entries() shows the manager's table and lines() the text on disk, so a
// test can tell memory from file. The usual order is unInit, change the disk, start, because the
// cache file is read at start; resetStats goes directly before the step whose loads are counted.
std::map<std::string, std::string> entries() {
    std::map<std::string, std::string> out;
    for (const auto& e : fontmgr::cacheEntries())
        out[std::string(e.first.c_str(), e.first.size())] = std::string(e.second.c_str(), e.second.size());
    return out;
}

// The cache file's lines as a sorted list (the file's line order is not fixed).
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed ends at the end of the text; a closing line feed adds no
        // empty line.
        if (end == std::string::npos)
            end = text.size();
        // The folders line is not an entry.
        if (text.compare(start, 9, "@folders ") != 0)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(FontMgrTest, CacheFileLines) {
    struct Case {
        const char* what;
        std::string text;
        std::map<std::string, std::string> expected;
    };
    // Texts and the entries they leave. The zero-byte row passes its length, 45, because the
    // literal would otherwise end at the zero: 25 bytes for the damaged line and 20 for the sound
    // one.
    const Case kCases[] = {
        {"last line without a line feed counts",
         "A-regular-normal|/f/a.ttf\nB-bold-normal|/f/b.ttf",
         {{"A-regular-normal", "/f/a.ttf"}, {"B-bold-normal", "/f/b.ttf"}}},
        {"two bars, no bar and a blank line are skipped",
         "x|y|z\nnobar\n\nK-regular-normal|/k.ttf\n",
         {{"K-regular-normal", "/k.ttf"}}},
        {"empty path and empty key", "K-regular-normal|\n|/p.ttf\n", {{"K-regular-normal", ""}, {"", "/p.ttf"}}},
        {"later line wins", "K-regular-normal|/1.ttf\nK-regular-normal|/2.ttf\n", {{"K-regular-normal", "/2.ttf"}}},
        {"carriage return stays in the path", "K-regular-normal|/k.ttf\r\n", {{"K-regular-normal", "/k.ttf\r"}}},
        {"a line with a zero byte is damaged",
         std::string("Z-regular-normal|/z\0.ttf\nK-regular-normal|/k\n", 45),
         {{"K-regular-normal", "/k"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Drops the entries of the row before; without it they could mix with the new file's.
        FontMgr::unInit();
        writeFile(cacheFile(), c.text);
        start(false);
        EXPECT_EQ(entries(), c.expected);
        // Also covers the empty path, which counts as known once a line names it.
        for (const auto& e : c.expected)
            EXPECT_TRUE(fontmgr::isKnownFontFile(e.second.c_str()));
    }
    EXPECT_EQ(std::string(fontmgr::cacheFilePath().c_str()), cacheFile());
}

TEST_F(FontMgrTest, GarbageCacheFileNeverCrashes) {
    std::mt19937 rng(7);
    const std::string good = "A-regular-normal|/a.ttf\nB-bold-italic|/b.ttf\n";
    for (int round = 0; round < 40; ++round) {
        std::string text = good;
        if (round % 2) {
            // Keeps 0 to size - 1 bytes, so the cut can fall inside a key, inside a path or
            // between them.
            text.resize(rng() % good.size()); // truncated
        } else {
            text.clear();
            // The literal holds seven characters, its zero byte included; each fifth one is
            // shifted by a random byte, which brings in values outside the set.
            for (int i = 0; i < 300; ++i) // garbage, bars and line feeds included
                text.push_back(char("|\n\r\0ab-"[rng() % 7] + (i % 5 == 0 ? char(rng()) : 0)));
        }
        FontMgr::unInit();
        writeFile(cacheFile(), text);
        start(false);
        // The bar ends a key, so no key may contain one.
        for (const auto& e : fontmgr::cacheEntries())
            EXPECT_EQ(e.first.find('|'), stringT::npos);
        EXPECT_FALSE(FontMgr::getFontInfo("A", 400, font_style_normal)); // nothing on disk behind the lines
    }
}

TEST_F(FontMgrTest, ScanWritesEveryKeyAndRestartKeepsTheFile) {
    const std::string a = addFontFile("A.ttf", face("Alpha", "Regular"));
    const std::string b = addFontFile("B.ttf", face("Alpha", "Bold"));
    // Two faces in one collection file: they get separate keys that share a path.
    std::vector<FaceSpec> specs(2);
    specs[0].names = winNames("Coll", "Regular");
    specs[1].names = winNames("Coll", "Italic");
    const std::string c = addFontFile("C.ttc", buildCollection(specs));
    start(true);
    const std::string written = readFile(cacheFile());
    EXPECT_EQ(lines(written), (std::vector<std::string>{"Alpha-bold-normal|" + b, "Alpha-regular-normal|" + a,
                                                        "Coll-regular-italic|" + c, "Coll-regular-normal|" + c}));
    const std::string firstDefault = keyOf(FontMgr::getDefaultFont());
    EXPECT_EQ(firstDefault, "Alpha-regular-normal");

    // The second round shows that the first left the file and the default as they were.
    for (int restart = 0; restart < 2; ++restart) {
        FontMgr::unInit();
        fontmgr::resetStats();
        start(true);
        EXPECT_EQ(readFile(cacheFile()), written);
        EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), firstDefault);
        // The one file of the chosen default face is read; nothing else.
        EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 1);
        EXPECT_EQ(fontmgr::getStats().cacheWrites, 0);
    }
    // A request for a cached key loads its file then.
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("Coll", 400, font_style_italic)), "Coll-regular-italic");
    EXPECT_EQ(readFile(cacheFile()), written);
}

TEST_F(FontMgrTest, WarmStartReadsOnlyTheDefaultFamily) {
    addFontFile("D1.ttf", face("Deff", "Regular"));
    addFontFile("D2.ttf", face("Deff", "Bold"));
    addFontFile("O1.ttf", face("Other", "Regular"));
    addFontFile("O2.ttf", face("Deff Wide", "Regular"));
    FontMgr::setDefaultFontName("Deff");
    FontMgr::unInit();
    start(true);
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 4);
    FontMgr::unInit();
    // Clears the 4 loads of the first start, so that the 2 below belong to the warm one.
    fontmgr::resetStats();
    start(true);
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 2); // "Deff Wide" is another family
    EXPECT_TRUE(hasKey("Deff-bold-normal"));
    EXPECT_FALSE(hasKey("Deff Wide-regular-normal"));
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "Deff-regular-normal");
}

TEST_F(FontMgrTest, StaleKeyIsRemovedAndFileRewritten) {
    const std::string now = addFontFile("changed.ttf", face("NewFace", "Regular"));
    // The first line names a key that the file does not contain; the second names a file that does
    // not exist.
    writeFile(cacheFile(), "OldFace-regular-normal|" + now + "\nKeep-regular-normal|/nowhere/keep.ttf\n");
    start(false);
    // Base comes from memory and gives the requests something to fall back on; having no path, it
    // stays out of the cache file.
    FontMgr::addFontByData("", streamOf(face("Base", "Regular")), "", false);
    FontMgr::setDefaultFontName("Base");
    // The request opens the file, finds another family in it, drops the old key and records the
    // face's real one.
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("OldFace", 400, font_style_normal)), "Base-regular-normal");
    EXPECT_EQ(lines(readFile(cacheFile())),
              (std::vector<std::string>{"Keep-regular-normal|/nowhere/keep.ttf", "NewFace-regular-normal|" + now}));
    EXPECT_TRUE(hasKey("NewFace-regular-normal"));

    // A file that is gone loses its lines when a request tries it.
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("Keep", 400, font_style_normal)), "Base-regular-normal");
    EXPECT_EQ(lines(readFile(cacheFile())), (std::vector<std::string>{"NewFace-regular-normal|" + now}));
}

TEST_F(FontMgrTest, LoadByFamilyMatchesTheFamilyExactly) {
    const std::string arial = addFontFile("arial.ttf", face("Arial", "Regular"));
    const std::string black = addFontFile("arialblack.ttf", face("Arial Black", "Regular"));
    writeFile(cacheFile(), "Arial-regular-normal|" + arial + "\nArial Black-regular-normal|" + black + "\n");
    start(false);
    // Set to zero here because naming the default family is what loads its file.
    fontmgr::resetStats();
    FontMgr::setDefaultFontName("Arial");
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 1);
    EXPECT_TRUE(hasKey("Arial-regular-normal"));
    EXPECT_FALSE(hasKey("Arial Black-regular-normal"));
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "Arial-regular-normal");
}

TEST_F(FontMgrTest, HostFontsAreCachedUnderTheirFamilyPageFontsNever) {
    const std::string hostFile = addFontFile("host.ttf", face("Inner", "Regular"));
    const std::string pageFile = addFontFile("page.ttf", face("Inner Page", "Bold"));
    start(false);
    // The key takes the family name given here, not the Inner stored in the font.
    FontMgr::addCustomFont("HostFam", hostFile.c_str(), true);
    bool ok = false;
    // The callback gets the address of ok back as its first argument and writes the result through
    // it. ok is read right after, so the result has to arrive before the call returns.
    FontMgr::registerPageFont(0, "PageFam", pageFile.c_str(), &ok, [](void* u, bool r) { *(bool*)u = r; });
    EXPECT_TRUE(ok);
    // The file is compared next, so pending entries have to be written first.
    fontmgr::flushFontInfoCache(true);
    EXPECT_EQ(lines(readFile(cacheFile())), (std::vector<std::string>{"HostFam-regular-normal|" + hostFile}));
    EXPECT_TRUE(hasKey("PageFam-bold-normal"));
}

TEST_F(FontMgrTest, UnwritableCacheStaysInMemory) {
    addFontFile("x.ttf", face("Xface", "Regular"));
    // Without its directory the cache file cannot be created, while the one scanned face must
    // still be in memory.
    std::filesystem::remove_all(mRoot / "writable" / ".cache");
    start(true);
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(FontMgrTest, DuplicateFileYieldsToTheCachedOneOnEveryStart) {
    // Both files carry the same face and so the same key; the folder listed first supplies the
    // path.
    const std::string first = addFontFile("a/dup.ttf", face("Dup", "Regular"));
    addFontFile("b/dup.ttf", face("Dup", "Regular"));
    FontMgr::StringList folders;
    folders.push_back(fontPath("a").c_str());
    folders.push_back(fontPath("b").c_str());
    FontMgr::setSystemFontFolders(folders);
    for (int start = 0; start < 3; ++start) {
        FontMgr::unInit();
        // The loop counter hides the fixture's start, hence this->.
        this->start(true);
        ObjectPtr<FontInfo> f = FontMgr::getFontInfo("Dup", 400, font_style_normal);
        ASSERT_TRUE(f);
        EXPECT_STREQ(f->mPath.c_str(), first.c_str()) << start;
    }
    EXPECT_EQ(lines(readFile(cacheFile())), (std::vector<std::string>{"Dup-regular-normal|" + first}));
}

// The cache file is the scan of its folders: a start on other folders scans them and finds none of the faces the
// first folders gave.
TEST_F(FontMgrTest, ACacheOfOtherFoldersIsNotUsed) {
    const std::string a = addFontFile("a.ttf", face("OnlyInFirst", "Regular"));
    start(true);
    ASSERT_EQ(entries().count("OnlyInFirst-regular-normal"), 1u);
    const std::string written = readFile(cacheFile());
    // rfind from position 0 matches only at the very beginning, so this asks whether the folders
    // line comes first.
    EXPECT_EQ(written.rfind("@folders " + (mRoot / "fonts").string() + "\n", 0), 0u) << written;
    FontMgr::unInit();

    std::filesystem::create_directories(mRoot / "other");
    writeFile(mRoot / "other" / "b.ttf", face("OnlyInSecond", "Regular"));
    FontMgr::StringList other;
    other.push_back(stringT((mRoot / "other").c_str()));
    FontMgr::setSystemFontFolders(other);
    start(true);
    EXPECT_EQ(entries().count("OnlyInFirst-regular-normal"), 0u);
    EXPECT_EQ(entries().count("OnlyInSecond-regular-normal"), 1u);
    const ObjectPtr<FontInfo> gone = FontMgr::getFontInfo("OnlyInFirst", 400, font_style_normal);
    // A fallback to some other family is fine; only the face of the first folders must not come
    // back.
    EXPECT_TRUE(!gone || gone->mFamily != "OnlyInFirst");
    EXPECT_EQ(readFile(cacheFile()).rfind("@folders " + (mRoot / "other").string() + "\n", 0), 0u);

    // Back on the first folders, a cache without the folders line (an older file) is read as before.
    FontMgr::unInit();
    FontMgr::StringList first;
    first.push_back(stringT((mRoot / "fonts").c_str()));
    FontMgr::setSystemFontFolders(first);
    writeFile(cacheFile(), "OnlyInFirst-regular-normal|" + a + "\n");
    start(false);
    EXPECT_EQ(entries().count("OnlyInFirst-regular-normal"), 1u);
}
