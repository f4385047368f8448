// A page script fetches a JSON list from a loopback HTTP server with XMLHttpRequest and renders one bar per item:
// the bars' widths and colours come from the answer.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "../support/LoopbackServer.h"
#include "../support/PagePixels.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(HeadlessXhrPage, RendersTheFetchedList) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route list;
    list.headers = {{"Content-Type", "application/json"}};
    list.body = R"([{"w":40,"c":"#ff0000"},{"w":120,"c":"#00ff00"},{"w":70,"c":"#0000ff"}])";
    server.route("/list.json", list);

    const fs::path dir = netkit::makeTempDir("xhr-page");
    {
        std::ofstream html(dir / "page.html");
        html << "<html><body style=\"margin:0; background-color:#ffffff\">"
                "<div id=\"list\" style=\"display:flex; flex-direction:column\"></div>"
                "<script>"
                "var xhr = new XMLHttpRequest();"
                "xhr.open('GET', '"
             << server.url("/list.json")
             << "');"
                "xhr.responseType = 'json';"
                "xhr.onload = function() {"
                "  var list = document.getElementById('list');"
                "  xhr.response.forEach(function(item) {"
                "    var bar = document.createElement('div');"
                "    bar.style.height = '10px';"
                "    bar.style.width = item.w + 'px';"
                "    bar.style.backgroundColor = item.c;"
                "    list.appendChild(bar);"
                "  });"
                "};"
                "xhr.send();"
                "</script></body></html>";
    }
    const auto im = pagepixels::render(dir / "page.html", "200x50", {"--frames", "2000"}, dir);
    netkit::removeTempDir(dir.string());
    ASSERT_EQ(im.width, 200);
    // Row by row: red 40 px, green 120 px, blue 70 px, then the white page.
    EXPECT_EQ(im.rgb(2, 5), 0xFF0000u);
    EXPECT_EQ(im.rgb(37, 5), 0xFF0000u);
    EXPECT_EQ(im.rgb(43, 5), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(117, 15), 0x00FF00u);
    EXPECT_EQ(im.rgb(123, 15), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(67, 25), 0x0000FFu);
    EXPECT_EQ(im.rgb(73, 25), 0xFFFFFFu);
    EXPECT_EQ(im.rgb(2, 35), 0xFFFFFFu);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

} // namespace
