// Applet configuration slots under the writable path: the tagged slot, the MD5 list's own check and the entry of
// the configuration file; group and name stay single path components.
#include <gtest/gtest.h>

#include "PluginTestUtil.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/MD5.h"

#include <fstream>
#include <string>
#include <sys/stat.h>

using tovri::HtmlMgr;

namespace {

// Returns the digest in the letter case sumBuffer produces, or folded to lower case on request, so
// tests can write either form.
std::string md5(const std::string& text, bool lower = false) {
    tovri::stringT out;
    MD5::sumBuffer(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), out, true);
    std::string s = out.c_str();
    if (lower)
        for (char& c : s)
            c = char(std::tolower(c));
    return s;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it. Existing content is replaced; the directory must already exist.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool isDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class AppletConfig : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = plugintest::scratchDir();
        ASSERT_FALSE(mRoot.empty());
        HtmlMgr::startupSimple(mRoot.c_str(), "");
        ASSERT_TRUE(HtmlMgr::isStartup());
    }
    void TearDown() override { HtmlMgr::shutdown(); }

    // A slot with the tag, the configuration file and a list vouching for it.
    void makeSlot(const std::string& slot, const std::string& config, bool lowerCheck = false) {
        ::mkdir((mRoot + "/grp").c_str(), 0755);
        ::mkdir((mRoot + "/grp/" + slot).c_str(), 0755);
        // The results of mkdir are ignored, so a second slot can reuse the group directory made
        // for the first.
        const std::string dir = mRoot + "/grp/" + slot;
        // The tag is an empty file: its presence marks the slot, not its content.
        write(dir + "/currentloadingtag", "");
        write(dir + "/app.config", config);
        // The configuration's entry stands second, so the loader has to look past the first line.
        // Its digest is in lower case here whatever lowerCheck says; that flag changes only the
        // check on the last line.
        const std::string body = "other.js|00\napp.config|" + md5(config, true);
        // The check covers the body followed by the verification text, without the line break that
        // separates body and check in the file.
        write(dir + "/md5list", body + "\n" + md5(body + tovri::hf_cacheVerifyText().c_str(), lowerCheck));
    }

    std::string load(const char* group = "grp", const char* name = "app") {
        return HtmlMgr::loadAppletConfg(group, name).c_str();
    }

    std::string mRoot;
};

TEST_F(AppletConfig, VerificationTextHasFifteenCharacters) {
    EXPECT_EQ(tovri::hf_cacheVerifyText().size(), 15u);
}

// app_a does not exist beforehand, so finding it afterwards shows that loading creates the missing
// slot directory even when the other slot supplies the configuration.
TEST_F(AppletConfig, SlotBWhenOnlyItCarriesTheTag) {
    makeSlot("app_b", "{\"b\":1}");
    EXPECT_EQ(load(), "{\"b\":1}");
    EXPECT_TRUE(isDir(mRoot + "/grp/app_a"));
    EXPECT_STREQ(twLoadAppletConfig("grp", "app"), "{\"b\":1}");
}

// Both slots are valid and hold different texts, so the result tells which one was read.
TEST_F(AppletConfig, SlotAWinsAndLowerCaseCheckIsAccepted) {
    makeSlot("app_a", "A", true);
    makeSlot("app_b", "B");
    EXPECT_EQ(load(), "A");
}

// Not even the group directory exists here; the load returns empty text but leaves both slots
// behind.
TEST_F(AppletConfig, NoTaggedSlotCreatesBothDirectories) {
    EXPECT_EQ(load(), "");
    EXPECT_TRUE(isDir(mRoot + "/grp/app_a"));
    EXPECT_TRUE(isDir(mRoot + "/grp/app_b"));
}

TEST_F(AppletConfig, BrokenListsAndFilesYieldNothing) {
    makeSlot("app_a", "A");
    const std::string dir = mRoot + "/grp/app_a";
    const std::string body = "app.config|" + md5("A");
    struct Case {
        const char* what;
        std::string list;
        std::string config;
    };
    // Each case spoils one thing, and "good" proves that the setup loads when nothing is spoiled.
    // "file changed" keeps a valid list for "A" but stores "B", so only the entry's digest can
    // reject it. "no bar" carries a correct check over a body without a digest, so only the
    // entry's form is wrong.
    const Case kCases[] = {
        {"good", body + "\n" + md5(body + tovri::hf_cacheVerifyText().c_str()), "A"},
        {"break at 0", "\n" + md5(tovri::hf_cacheVerifyText().c_str()), "A"},
        {"ends with break", body + "\n", "A"},
        {"wrong check", body + "\n" + md5(body), "A"},
        {"no bar", "app.config\n" + md5(std::string("app.config") + tovri::hf_cacheVerifyText().c_str()), "A"},
        {"file changed", body + "\n" + md5(body + tovri::hf_cacheVerifyText().c_str()), "B"},
        {"empty file", body + "\n" + md5(body + tovri::hf_cacheVerifyText().c_str()), ""},
        {"empty list", "", "A"},
    };
    // The slot and its tag stay from makeSlot; both files are rewritten each time, so no case
    // depends on the one before.
    for (const Case& c : kCases) {
        write(dir + "/md5list", c.list);
        write(dir + "/app.config", c.config);
        EXPECT_EQ(load(), std::string(c.what) == "good" ? "A" : "") << c.what;
    }
}

TEST_F(AppletConfig, GroupAndNameMustBeSingleComponents) {
    // With this slot in place, "grp/../grp" and "../grp/app" would resolve to a loadable
    // configuration. Empty results therefore come from refusing the names, not from missing files.
    makeSlot("app_a", "A");
    for (auto [g, n] : {std::pair{"", "app"}, {"grp", ""}, {"..", "app"}, {"grp/../grp", "app"}, {"grp", "../grp/app"},
                        {".", "app"}, {"grp", "a/b"}})
        EXPECT_EQ(load(g, n), "") << g << " " << n;
    // Nothing was created outside the writable path.
    EXPECT_FALSE(isDir(mRoot + "/../grp"));
    // EXPECT_STREQ tells a null pointer from "", so null arguments must still give an empty
    // string.
    EXPECT_STREQ(twLoadAppletConfig(nullptr, nullptr), "");
}

} // namespace
