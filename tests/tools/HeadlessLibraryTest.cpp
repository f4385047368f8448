// Libraries page authors commonly use, unmodified from tests/libraries, in pages compiled by tfbs and run by the
// headless host; each page logs what it made, compared with what headless Chromium makes of the same page.
#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "support/PagePixels.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;
const std::string kLibraries = TW_LIBRARIES_DIR;

class HeadlessLibrary : public toolprocess::ToolDir {
protected:
    // Compiles the page, runs it for half a second of page time and answers the log's script lines, one per line.
    std::string runPage(const std::string& name, const std::string& html) {
        write(name + ".html", html);
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(kTwheadless, {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--times", "0,0.5",
                                    name + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(cwd / (name + ".log"));
        std::string line, out;
        const std::string tag = "[script] ";
        while (std::getline(in, line))
            if (line.rfind(tag, 0) == 0)
                out += line.substr(tag.size()) + "\n";
        return out;
    }
    static std::string script(const std::string& path) {
        return "<script src=\"" + kLibraries + "/" + path + "\"></script>\n";
    }
};

// The document's state as the page goes through its load: read in an inline script, in "DOMContentLoaded" at the
// document and in "load" at the window.
TEST_F(HeadlessLibrary, ReadyStateFollowsTheLoad) {
    EXPECT_EQ(runPage("ready", "<html><body><script>\n"
                               "var log = [document.readyState];\n"
                               "document.addEventListener('DOMContentLoaded', function () {"
                               " log.push('dcl:' + document.readyState); });\n"
                               "window.addEventListener('load', function () {"
                               " log.push('load:' + document.readyState); console.log(log.join(' ')); });\n"
                               "</script></body></html>"),
              "loading dcl:interactive load:complete\n");
}

// marked turns Markdown into the HTML text Chromium's run of it gives.
TEST_F(HeadlessLibrary, MarkedGivesChromiumsHtml) {
    const std::string out =
        runPage("marked", "<html><body>\n" + script("marked/marked.umd.js") +
                              "<script>\n"
                              "try { console.log(JSON.stringify(marked.parse('# Title\\n\\nSome *emphasis* and "
                              "**strong** text with `code` & <b>.\\n\\n- one\\n- two\\n\\n1. first\\n2. second\\n\\n"
                              "> quoted\\n\\n[link](http://x.test/ \"T\")'))); }\n"
                              "catch (e) { console.log('error ' + e.message); }\n"
                              "</script></body></html>");
    EXPECT_EQ(out, "\"<h1>Title</h1>\\n<p>Some <em>emphasis</em> and <strong>strong</strong> text with "
                   "<code>code</code> &amp; <b>.</p>\\n<ul>\\n<li>one</li>\\n<li>two</li>\\n</ul>\\n<ol>\\n"
                   "<li>first</li>\\n<li>second</li>\\n</ol>\\n<blockquote>\\n<p>quoted</p>\\n</blockquote>\\n"
                   "<p><a href=\\\"http://x.test/\\\" title=\\\"T\\\">link</a></p>\\n\"\n");
}

// Preact with htm renders a keyed list of 200 rows in its order, as in Chromium.
TEST_F(HeadlessLibrary, PreactRendersAKeyedListInOrder) {
    const std::string out = runPage(
        "preact", "<html><body><div id=\"app\"></div>\n" + script("preact/preact.umd.js") +
                      script("preact/hooks.umd.js") + script("htm/htm.umd.js") +
                      "<script>\n"
                      "try {\n"
                      "  var html = htm.bind(preact.h);\n"
                      "  var rows = []; for (var i = 0; i < 200; i++) rows.push((i * 37) % 200);\n"
                      "  preact.render(html`<ul>${rows.map(function (n) {"
                      " return html`<li key=${n} data-k=${n}>${n}</li>`; })}</ul>`, document.getElementById('app'));\n"
                      "  var lis = document.getElementById('app').firstChild.childNodes;\n"
                      "  console.log(lis.length + ' ' + lis[0].getAttribute('data-k') + ' ' +"
                      " lis[1].getAttribute('data-k') + ' ' + lis[199].getAttribute('data-k'));\n"
                      "} catch (e) { console.log('error ' + e.message); }\n"
                      "</script></body></html>");
    EXPECT_EQ(out, "200 0 37 163\n");
}

// Chart.js builds a bar and a line chart with animation off and no script error. The engine has no Intl: the page
// supplies the one number formatter Chart.js asks for, as docs/scripting.md advises.
TEST_F(HeadlessLibrary, ChartJsBuildsBarAndLineCharts) {
    const std::string out = runPage(
        "chart",
        "<html><body style=\"margin:0\">\n"
        "<canvas id=\"bar\" style=\"width:400px;height:200px\"></canvas>\n"
        "<canvas id=\"line\" style=\"width:400px;height:200px\"></canvas>\n"
        "<script>\n"
        "var Intl = { NumberFormat: function (locale, options) {\n"
        "  return { format: function (n) { return String(n); },"
        " resolvedOptions: function () { return options || {}; } }; } };\n"
        "</script>\n" +
            script("chartjs/chart.umd.min.js") +
            "<script>\n"
            "function make(id, type) {\n"
            "  try {\n"
            "    new Chart(document.getElementById(id), { type: type,\n"
            "      data: { labels: ['a', 'b', 'c'], datasets: [{ label: 'n', data: [3, 7, 5],"
            " backgroundColor: '#3366cc', borderColor: '#cc3333' }] },\n"
            "      options: { animation: false, responsive: false, plugins: { legend: { display: false } } } });\n"
            "    console.log(type + ' made');\n"
            "  } catch (e) { console.log(type + ' error ' + e.message); }\n"
            "}\n"
            "make('bar', 'bar'); make('line', 'line');\n"
            "</script></body></html>");
    EXPECT_EQ(out, "bar made\nline made\n");
    // The bars of the first chart, in its 400 x 200 box, where Chromium draws them: Chromium's bars (#3366cc) are
    // x 39-128 from y 103, x 165-254 from y 11 and x 292-381 from y 57, down to y 170 (30780 pixels).
    const pagepixels::Image im = pagepixels::load(cwd / "chart-500ms.png");
    ASSERT_EQ(im.width, 800);
    const struct { int x0, x1, y0; } kChromiumBars[] = {{39, 128, 103}, {165, 254, 11}, {292, 381, 57}};
    int blue = 0, inside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned c = im.rgb(x, y);
            const int r = int(c >> 16), g = int((c >> 8) & 255), b = int(c & 255);
            if (std::abs(r - 0x33) > 16 || std::abs(g - 0x66) > 16 || std::abs(b - 0xcc) > 16)
                continue;
            ++blue;
            for (const auto& bar : kChromiumBars)
                inside += x >= bar.x0 && x <= bar.x1 && y >= bar.y0 && y <= 170 ? 1 : 0;
        }
    EXPECT_GT(blue, 30780 * 9 / 10);
    EXPECT_LT(blue, 30780 * 11 / 10);
    EXPECT_GT(inside, blue * 9 / 10) << inside << " of " << blue;
}

} // namespace
