// A page script talks to a loopback WebSocket echo peer and paints what comes back: the bar's width is the echoed
// number of pixels.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "../support/LoopbackServer.h"
#include "../support/PagePixels.h"
#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(HeadlessWebSocketPage, PaintsTheEchoedAnswer) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    const testsupport::ScratchDir folder("tw-ws-page");
    ASSERT_TRUE(folder.ok());
    const fs::path& dir = folder.path();
    {
        std::ofstream html(dir / "page.html");
        html << "<html><body style=\"margin:0; background-color:#ffffff\">"
                "<div id=\"bar\" style=\"height:20px; width:1px; background-color:#0000ff\"></div>"
                "<script>"
                "var ws = new WebSocket('"
             << server.url("/echo")
             << "');"
                "ws.onopen = function() { ws.send('80'); };"
                "ws.onmessage = function(e) {"
                "  document.getElementById('bar').style.width = e.data + 'px';"
                "  ws.close();"
                "};"
                "</script></body></html>";
    }
    // Frames run back to back; the echo arrives within the first few hundred on a loopback connection.
    const auto im = pagepixels::render(dir / "page.html", "200x50", {"--frames", "2000"}, dir);
    ASSERT_EQ(im.width, 200);
    EXPECT_EQ(im.rgb(2, 10), 0x0000FFu);
    EXPECT_EQ(im.rgb(77, 10), 0x0000FFu);
    EXPECT_EQ(im.rgb(83, 10), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(2, 30), 0xFFFFFFu);
}

} // namespace
