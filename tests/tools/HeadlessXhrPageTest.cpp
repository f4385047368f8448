// A page script fetches a JSON list from a loopback HTTP server with XMLHttpRequest and renders one bar per item:
// the bars' widths and colours come from the answer. Synchronous requests from the page's script return with their
// outcome, a request used twice carries only its second answer, and with --wait-network the page's clock waits for
// a late answer.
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

namespace {

// Renders page.tov (compiled from html in dir) with twheadless and the extra arguments into out.png; answers the run.
toolprocess::Result renderRun(const fs::path& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "/usr/bin/timeout",          "-s",     "KILL",  "120",       TW_TWHEADLESS_PATH, "--page",
        (dir / "page.tov").string(), "--size", "60x20", "--no-text", "--writable",       (dir / "writable").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--");
    args.push_back((dir / "out.png").string());
    return toolprocess::run(args, dir, dir / "scratch");
}

void compilePage(const fs::path& dir, const std::string& html) {
    std::ofstream(dir / "page.html") << html;
    fs::create_directories(dir / "scratch");
    auto compiled = toolprocess::run({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()},
                                     dir, dir / "scratch");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
}

// The page asks for a colour at load and paints a box with it when it comes; a second bar, 10 px plus 4 px for
// each 10 ms timer that fired before the answer, shows the page time at which the answer arrived.
std::string colourPage(const std::string& url) {
    return "<html><body style=\"margin:0; background-color:#ffffff\">"
           "<div id=\"box\" style=\"width:20px; height:10px\"></div>"
           "<div id=\"bar\" style=\"width:0px; height:10px; background-color:#ff0000\"></div>"
           "<script>"
           "var ticks = 0; setInterval(function() { ticks++; }, 10);"
           "var xhr = new XMLHttpRequest();"
           "xhr.open('GET', '" +
           url +
           "');"
           "xhr.onload = function() {"
           "  document.getElementById('box').style.backgroundColor = xhr.responseText;"
           "  document.getElementById('bar').style.width = (10 + 4 * ticks) + 'px';"
           "};"
           "xhr.send();"
           "</script></body></html>";
}

// With --wait-network the clock stands still while the page's request is in flight: an answer sent 300 ms late
// is drawn at page time 0.2 s, and five runs give the same picture.
TEST(HeadlessXhrPage, WaitNetworkHoldsTheClockForTheAnswer) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route late = netkit::Route::withBody("#00ff00");
    late.delayMs = 300;
    server.route("/colour", late);
    const fs::path dir = netkit::makeTempDir("xhr-wait-page");
    compilePage(dir, colourPage(server.url("/colour")));
    std::string first;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const auto r = renderRun(dir, {"--wait-network", "--times", "0.2"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string png = toolprocess::slurp(dir / "out.png");
        if (run == 0) {
            first = png;
            const auto im = pagepixels::load(dir / "out.png");
            ASSERT_EQ(im.width, 60);
            EXPECT_EQ(im.rgb(5, 5), 0x00FF00u);
            EXPECT_EQ(im.rgb(25, 5), 0xFFFFFFu);
            // The answer came while the clock stood at 0: no timer had fired, the bar is 10 px.
            EXPECT_EQ(im.rgb(8, 15), 0xFF0000u);
            EXPECT_EQ(im.rgb(12, 15), 0xFFFFFFu);
        } else {
            EXPECT_EQ(png, first);
        }
        fs::remove(dir / "out.png");
    }
    EXPECT_EQ(server.requests().size(), 5u);
    netkit::removeTempDir(dir.string());
}

// A wait ends after --timeout with a warning line, and the run goes on without waiting for that request again.
TEST(HeadlessXhrPage, WaitNetworkGivesUpAfterTheTimeout) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    netkit::Route never = netkit::Route::withBody("#00ff00");
    never.delayMs = 5000;
    server.route("/colour", never);
    const fs::path dir = netkit::makeTempDir("xhr-wait-timeout");
    compilePage(dir, colourPage(server.url("/colour")));
    const auto r = renderRun(dir, {"--wait-network", "--timeout", "0.5", "--times", "0.2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One warning: the clock did not wait for that request again at each of the later steps.
    EXPECT_EQ(r.err, "twheadless: warning: 1 request(s) still in flight after 0.5 s at page time 0 s; the clock goes "
                     "on\n");
    const auto im = pagepixels::load(dir / "out.png");
    ASSERT_EQ(im.width, 60);
    EXPECT_EQ(im.rgb(5, 5), 0xFFFFFFu);
    netkit::removeTempDir(dir.string());
}

// An open WebSocket is a connection, not a request: the clock does not wait for it.
TEST(HeadlessXhrPage, WaitNetworkDoesNotWaitForAnOpenWebSocket) {
    netkit::Server server(netkit::Server::Kind::kWs);
    ASSERT_TRUE(server.ok());
    const fs::path dir = netkit::makeTempDir("ws-wait-page");
    compilePage(dir, "<html><body style=\"margin:0; background-color:#ffffff\">"
                     "<div id=\"box\" style=\"width:20px; height:10px\"></div><script>"
                     "var ws = new WebSocket('" +
                         server.url("/echo") +
                         "');"
                         "ws.onopen = function() {"
                         "  document.getElementById('box').style.backgroundColor = '#00ff00'; };"
                         "</script></body></html>");
    const auto r = renderRun(dir, {"--wait-network", "--timeout", "30", "--times", "0,1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A wait for the connection would end only after the timeout, with a warning.
    EXPECT_EQ(r.err, "");
    netkit::removeTempDir(dir.string());
}

// XML answers give responseXML (a document of the answer's type, null when not well-formed or not XML), and
// responseType 'document' gives HTML and XML documents as response; other types make responseXML throw.
TEST(HeadlessXhrPage, XmlAndHtmlAnswersGiveDocuments) {
    netkit::Server server(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(server.ok());
    const auto route = [&](const char* path, const char* type, const char* body) {
        netkit::Route r;
        r.headers = {{"Content-Type", type}};
        r.body = body;
        server.route(path, r);
    };
    route("/a.xml", "text/xml; charset=utf-8", "<r xmlns='urn:r'><i n='1'/><i n='2'>\xc3\xa9</i></r>");
    route("/bad.xml", "application/xml", "<r><i></r>");
    route("/feed", "application/atom+xml", "<feed xmlns='http://www.w3.org/2005/Atom'><title>T</title></feed>");
    route("/p.html", "text/html", "<!DOCTYPE html><title>P</title><p id=x>hi");
    route("/t.txt", "text/plain", "<r/>");
    const fs::path dir = netkit::makeTempDir("xhr-xml-page");
    int status = -1;
    const std::string log = runPage(
        dir,
        "<html><body><script>"
        "function get(path, type) { var x = new XMLHttpRequest(); x.open('GET', '" + server.url("") +
            "' + path, false); if (type) x.responseType = type; x.send(); return x; }"
        "var a = get('/a.xml'), d = a.responseXML;"
        "console.log('xml ' + [d.documentElement.localName, d.documentElement.namespaceURI, "
        "d.getElementsByTagName('i').length, d.getElementsByTagName('i')[1].textContent, d.contentType, "
        "a.responseXML === d, a.responseText.length].join(' '));"
        "console.log('bad ' + get('/bad.xml').responseXML + ' ' + get('/t.txt').responseXML + ' ' + "
        "get('/p.html').responseXML);"
        "console.log('atom ' + get('/feed').responseXML.querySelector('title').textContent);"
        "var h = get('/p.html', 'document').response;"
        "console.log('html ' + [h.title, h.getElementById('x').textContent, h.compatMode].join(' '));"
        "var x2 = get('/a.xml', 'document');"
        "console.log('doc ' + (x2.response === x2.responseXML) + ' ' + x2.response.documentElement.localName);"
        "try { get('/a.xml', 'json').responseXML; } catch (e) { console.log('json ' + e.name); }"
        "</script></body></html>",
        status);
    netkit::removeTempDir(dir.string());
    ASSERT_EQ(status, 0) << log;
    for (const char* line : {"xml r urn:r 2 \xc3\xa9 text/xml true", "bad null null null", "atom T", "html P hi CSS1Compat",
                             "doc true r", "json InvalidStateError"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
