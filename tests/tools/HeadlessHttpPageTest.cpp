// twheadless with a page from a loopback HTTP server: the same pixels as the same page from a file.
#include "../support/LoopbackServer.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolprocess::slurp;

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

using HeadlessHttpPage = toolprocess::ToolDir;

TEST_F(HeadlessHttpPage, RendersLikeTheSamePageFromAFile) {
    auto compiled = tool(kTfbs, {"-o", "page.tov", std::string(TW_REPO_DIR) + "/samples/cards.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    netkit::Server::Options options;
    options.root = cwd.string();
    netkit::Server server(netkit::Server::Kind::kHttp, options);
    ASSERT_TRUE(server.ok());

    auto fromFile = tool(kTwheadless, {"--page", "page.tov", "--size", "320x240", "--times", "0", "file.png"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    auto fromHttp =
        tool(kTwheadless, {"--page", server.url("/page.tov"), "--size", "320x240", "--times", "0", "http.png"});
    ASSERT_EQ(fromHttp.status, 0) << fromHttp.err;
    const std::string a = slurp(cwd / "file.png");
    const std::string b = slurp(cwd / "http.png");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the page from http differs from the page from a file";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/page.tov");

    // A page the server does not have is an error of the tool.
    auto missing =
        tool(kTwheadless, {"--page", server.url("/none.tov"), "--size", "320x240", "--times", "0", "none.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load " + server.url("/none.tov")), std::string::npos) << missing.err;
}

} // namespace
