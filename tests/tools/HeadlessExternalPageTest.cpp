// A page script downloads a zip from a loopback HTTP server through the external object, unpacks it under the
// writable directory and shows a picture from it: the picture's pixels are on the page.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "../support/ImageFixtures.h"
#include "../support/LoopbackServer.h"
#include "../support/PagePixels.h"
#include "../support/ScratchDir.h"
#include "../support/ZipFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(HeadlessExternalPage, ShowsAPictureFromADownloadedZip) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    const imagefixtures::Bytes png = imagefixtures::makePng(8, 8, 0xFF0000FF);
    netkit::Route r;
    r.body = zipfixtures::make({{"pics/", ""}, {"pics/red.png", std::string(png.begin(), png.end())}});
    server.route("/pack.zip", r);
    const testsupport::ScratchDir folder("tw-ext-page");
    ASSERT_TRUE(folder.ok());
    const fs::path& dir = folder.path();
    {
        // A failure paints the page black, so that its message is not needed to tell the cases apart.
        std::ofstream html(dir / "page.html");
        html << "<html><body style=\"margin:0; background-color:#ffffff\">"
                "<img id=\"pic\" style=\"width:40px; height:20px\"/>"
                "<script>"
                "external.downloadAndUnzip('"
             << server.url("/pack.zip")
             << "', false, 'pack', 'pack', 'zips').then(function () {"
                "  document.getElementById('pic').src = 'file://' + external.writeablePath + '/pack/pics/red.png';"
                "}, function (e) { document.body.style.backgroundColor = '#000000'; });"
                "</script></body></html>";
    }
    const auto im = pagepixels::render(dir / "page.html", "100x40", {"--frames", "3000"}, dir);
    const bool unpacked = fs::exists(dir / "writable/pack/pics/red.png");
    ASSERT_EQ(im.width, 100);
    EXPECT_TRUE(unpacked);
    EXPECT_EQ(im.rgb(2, 2), 0xFF0000u);
    EXPECT_EQ(im.rgb(37, 17), 0xFF0000u);
    EXPECT_EQ(im.rgb(60, 10), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(10, 30), 0xFFFFFFu);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/pack.zip");
}

} // namespace
