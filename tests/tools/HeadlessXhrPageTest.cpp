// A page script fetches a JSON list from a loopback HTTP server with XMLHttpRequest and renders one bar per item:
// the bars' widths and colours come from the answer. Synchronous requests from the page's script return with their
// outcome, and a request used twice carries only its second answer.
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

namespace {

// Compiles the page and runs it in twheadless for a few frames, killed after a bound; answers the log.
std::string runPage(const fs::path& dir, const std::string& html, int& status) {
    std::ofstream(dir / "page.html") << html;
    fs::create_directories(dir / "scratch");
    auto compiled = toolprocess::run({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()},
                                     dir, dir / "scratch");
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    auto r = toolprocess::run({"/usr/bin/timeout", "-s", "KILL", "60", TW_TWHEADLESS_PATH, "--page",
                               (dir / "page.tov").string(), "--size", "40x20", "--no-text", "--writable",
                               (dir / "writable").string(), "--frames", "3", "--log", (dir / "page.log").string(), "--",
                               (dir / "out.png").string()},
                              dir, dir / "scratch");
    status = r.status;
    return toolprocess::slurp(dir / "page.log");
}

// A synchronous request from the page's own script (which runs inside the view's tick) returns with its outcome:
// the error of a refused connection within a second, then the body of a loopback answer.
TEST(HeadlessXhrPage, ASynchronousRequestReturnsWithItsOutcome) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route r;
    r.body = "hello";
    server.route("/sync", r);
    const fs::path dir = netkit::makeTempDir("xhr-sync-page");
    int status = -1;
    const std::string log = runPage(dir,
                                    "<html><body><script>"
                                    "var x = new XMLHttpRequest();"
                                    "x.onerror = function(e) { console.log('error ' + e.message); };"
                                    "x.open('GET', 'http://127.0.0.1:" +
                                        std::to_string(netkit::refusedPort()) +
                                        "/', false);"
                                        "var t0 = Date.now(); x.send();"
                                        "console.log('returned within a second: ' + (Date.now() - t0 < 1000));"
                                        "var y = new XMLHttpRequest();"
                                        "y.open('GET', '" +
                                        server.url("/sync") +
                                        "', false); y.send();"
                                        "console.log('answer ' + y.status + ' ' + y.responseText);"
                                        "</script></body></html>",
                                    status);
    netkit::removeTempDir(dir.string());
    ASSERT_EQ(status, 0) << log;
    const size_t error = log.find("error {\"curlcode\":\"7\"");
    const size_t returned = log.find("returned within a second: true");
    const size_t answer = log.find("answer 200 hello");
    ASSERT_NE(error, std::string::npos) << log;
    ASSERT_NE(returned, std::string::npos) << log;
    ASSERT_NE(answer, std::string::npos) << log;
    EXPECT_LT(error, returned);
    EXPECT_LT(returned, answer);
}

// One request object used twice: the second answer carries only its own body and headers, and the server sees
// only the second request's headers on the second request.
TEST(HeadlessXhrPage, AReusedRequestCarriesOnlyTheSecondResponse) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    server.route("/first", netkit::Route::withBody("first-body", {{"X-First", "1"}}));
    server.route("/second", netkit::Route::withBody("2nd", {{"X-Second", "2"}}));
    const fs::path dir = netkit::makeTempDir("xhr-reuse-page");
    int status = -1;
    const std::string log =
        runPage(dir,
                "<html><body><script>"
                "var x = new XMLHttpRequest();"
                "x.open('GET', '" +
                    server.url("/first") +
                    "', false); x.setRequestHeader('X-Asked', 'one'); x.send();"
                    "x.open('GET', '" +
                    server.url("/second") +
                    "', false); x.send();"
                    "console.log('second ' + x.status + ' [' + x.responseText + '] first header [' +"
                    "  x.getResponseHeader('X-First') + '] second header [' +"
                    "  x.getResponseHeader('X-Second') + ']');"
                    "</script></body></html>",
                status);
    netkit::removeTempDir(dir.string());
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("second 200 [2nd] first header [] second header [2]"), std::string::npos) << log;
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("X-Asked"), "one");
    EXPECT_EQ(seen[1].header("X-Asked"), "");
}

} // namespace
