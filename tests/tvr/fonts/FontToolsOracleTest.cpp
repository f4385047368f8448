// Faces read from fonts that an independent font builder (fontTools, through make_fonts.py) writes at test time.
#include "FontTestUtil.h"

#include <cstdlib>

using namespace tovri;
using namespace fonttest;

namespace {

// The folder of the built fonts, or empty when python3 with fontTools is not there.
std::string buildFonts() {
    // The folder is wiped first, so that a three.ttc from an earlier run cannot pass for a
    // successful build.
    const std::filesystem::path out = std::filesystem::path(TW_TEST_BINARY_DIR) / "fonttmp" / "fonttools";
    std::filesystem::remove_all(out);
    const std::string script = std::string(TW_TEST_SOURCE_DIR) + "/make_fonts.py";
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        // The single quotes keep paths with spaces in one piece for the shell.
        const std::string command = std::string(python) + " '" + script + "' '" + out.string() + "' > /dev/null 2>&1";
        // Needs both a zero exit status and the collection on disk. If the first interpreter
        // fails, for instance for want of fontTools, the next one is tried.
        if (std::system(command.c_str()) == 0 && std::filesystem::exists(out / "three.ttc"))
            return out.string();
    }
    return std::string();
}

} // namespace

TEST(FontParse, FontsOfAnIndependentBuilder) {
    const std::string dir = buildFonts();
    if (dir.empty())
        GTEST_SKIP() << "python3 with fontTools not installed (Debian package python3-fonttools)";
    struct Case {
        const char* file;
        // One key for each face returned, in order, with its index at the same place in indexes.
        // In mac.ttf one face has two family names, so both entries have index 0, while three.ttc
        // holds three faces, 0 to 2.
        std::vector<std::string> keys;
        std::vector<int> indexes;
    };
    const Case kCases[] = {
        {"win-bold-italic.ttf", {"Helvetica Neue-bold-italic"}, {0}},
        {"mac.ttf", {"Mac Roman-light-italic", "Mac Wide-light-italic"}, {0, 0}},
        {"both.ttf", {"Win Side-bold-italic"}, {0}},
        {"cjk.ttf", {"\xE6\x96\x87\xE6\xB3\x89\xE9\xA9\xBF-regular-normal"}, {0}},
        {"cff.otf", {"Otf Face-medium-italic"}, {0}},
        {"three.ttc", {"Coll-regular-normal", "Coll-bold-normal", "Coll-regular-italic"}, {0, 1, 2}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = readFile(dir + "/" + c.file);
        ASSERT_FALSE(bytes.empty());
        auto faces = FontMgr::parseFontByBuff(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        std::vector<std::string> keys;
        std::vector<int> indexes;
        for (const auto& f : faces) {
            // Built with the explicit size, so that a zero byte inside a key would show in the
            // comparison and not cut it short.
            keys.push_back(std::string(f->key().c_str(), f->key().size()));
            indexes.push_back(f->mFaceIndex);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(indexes, c.indexes);
    }
}
