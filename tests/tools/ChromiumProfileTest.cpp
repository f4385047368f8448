// The Chromium oracle runs in a throw-away profile: its scripts run, and afterwards nothing is left in the
// home folder or the temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/Chromium.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mOld = old;
            mHad = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (mHad)
            setenv(mName, mOld.c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    const char* mName;
    std::string mOld;
    bool mHad = false;
};

TEST(ChromiumProfile, RunsThePageAndLeavesNothingBehind) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "chromium not installed (Debian package chromium)";
    char tmpl[] = "/tmp/tw-chromium-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    std::string dom;
    {
        ScopedEnv home("HOME", (root / "home").string());
        ScopedEnv tmp("TMPDIR", (root / "tmp").string());
        dom = chromium::dumpDom(program,
                                "<!doctype html><pre id=\"o\"></pre><script>document.getElementById('o')"
                                ".textContent = String(6 * 7) + ':' + innerWidth;</script>",
                                640, 480);
    }
    EXPECT_NE(dom.find("<pre id=\"o\">42:640</pre>"), std::string::npos) << dom;
    EXPECT_TRUE(toolprocess::listDir(root / "home").empty());
    EXPECT_TRUE(toolprocess::listDir(root / "tmp").empty());
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
