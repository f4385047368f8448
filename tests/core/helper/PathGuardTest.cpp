// Page-given paths kept inside allowed directories: folding, links, relative paths and look-alike prefixes.
#include "core/helper/PathGuard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh tree. Inside root are a folder and two links, one leading out of root
// and one staying in it; beside it lies root2, whose name merely begins like root.
struct PathGuard : ::testing::Test {
    fs::path base;
    std::string root;
    void SetUp() override {
        base = fs::temp_directory_path() / ("pathguard_" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left, since making a link
        // fails when its name exists.
        fs::remove_all(base);
        fs::create_directories(base / "root/sub");
        fs::create_directories(base / "root2");
        fs::create_directories(base / "outside");
        fs::create_directory_symlink(base / "outside", base / "root/out-link");
        fs::create_directory_symlink(base / "root/sub", base / "root/in-link");
        root = (base / "root").string();
    }
    void TearDown() override { fs::remove_all(base); }
    // The canonical answer, or "refused".
    std::string confine(const std::string& path) {
        stringT out;
        return tovri::hf_confinePath(stringT(path.c_str()), stringT(root.c_str()), out) ? std::string(out.c_str())
                                                                                        : "refused";
    }
};

TEST_F(PathGuard, PathsInsideAndOutsideTheRoot) {
    // The expected answers start from the canonical root, because the temporary folder may itself
    // be reached through a link.
    const std::string r = fs::canonical(base / "root").string();
    struct Case {
        std::string path;
        std::string answer;
    };
    // Names that do not exist yet are accepted, as in sub/new/deeper. A bare prefix test would let
    // root + "2/x" through, since its text starts with root. Links count by their target: out-link
    // is refused even with nothing after it, while in-link/x becomes sub/x.
    const Case kCases[] = {
        {root, r},
        {root + "/", r},
        {root + "/sub/new/deeper", r + "/sub/new/deeper"},
        {"sub/x", r + "/sub/x"},
        {"", "refused"},
        {".", r},
        {"a/../b", r + "/b"},
        {"..", "refused"},
        {"../root2/x", "refused"},
        {root + "/../root2", "refused"},
        {(base / "root2").string(), "refused"},
        {root + "2/x", "refused"},
        {root + "/sub/../../outside", "refused"},
        {root + "/out-link/x", "refused"},
        {"out-link", "refused"},
        {root + "/in-link/x", r + "/sub/x"},
        {"/", "refused"},
        {std::string(2000, 'a'), "refused"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.answer, confine(c.path)) << c.path;
}

TEST_F(PathGuard, RootThatIsALinkAndTextWithANul) {
    fs::create_directory_symlink(base / "root", base / "root-link");
    stringT out;
    EXPECT_TRUE(tovri::hf_confinePath(stringT("sub"), stringT((base / "root-link").c_str()), out));
    // The answer lies under the real folder, not under root-link, so both sides have to be
    // resolved before they are compared.
    EXPECT_EQ(fs::canonical(base / "root/sub").string(), std::string(out.c_str()));
    // The length 12 takes in the bytes after the zero. Text cut at the zero would be just "sub",
    // which lies inside root and would be accepted.
    const stringT withNul("sub\0/../../x", 12);
    EXPECT_FALSE(tovri::hf_confinePath(withNul, stringT(root.c_str()), out));
    // With an empty base there is nothing to resolve a relative path against, so it is refused.
    EXPECT_FALSE(tovri::hf_canonicalPath(stringT("relative"), stringT(), out));
}

} // namespace
