// Pages the page fuzzer found through the headless host (sanitizer build): each loads, renders and exits cleanly,
// within a bound of time and memory beside a plain page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

class HeadlessFuzzFindings : public toolprocess::ToolDir {
protected:
    std::string page(const std::string& name, const std::string& html) {
        write(name + ".html", html);
        auto r = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(r.status, 0) << r.err;
        return name + ".tov";
    }
    toolprocess::Result render(const std::string& tov, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--no-text", "--size", "64x48", "--verbose", "--timeout", "10", "--writable",
                                   (root / "writable").string()});
        args.insert(args.end(), {"--page", tov, "out.png"});
        return tool(kTwheadless, args);
    }
};

// Loads that never finished: a failed background written again each frame asked for the image again each time
// (and each request held the load event), and images that frame callbacks ask for after the content loaded held
// it too. The load event fires once the page's own images are answered.
TEST_F(HeadlessFuzzFindings, ImagesAskedForByFrameCallbacksDoNotHoldTheLoad) {
    struct Case {
        const char* name;
        const char* write;
    };
    const Case kCases[] = {
        {"same", "document.body.style.backgroundImage = 'url(nothere.png)';"},
        {"other", "document.body.style.backgroundImage = 'url(nothere' + n + '.png)';"},
        {"property", "document.body.style.setProperty('background-image', 'url(nothere.png)');"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string tov =
            page(c.name, std::string("<html><body><img src=\"x.png\"><script>var n = 0;"
                                     "window.onload = function () { console.log('loaded at ' + n); };"
                                     "function f() { n++; ") +
                             c.write + " requestAnimationFrame(f); } requestAnimationFrame(f);</script></body></html>");
        auto r = render(tov, {"--frames", "20"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("loaded at"), std::string::npos) << r.err;
    }
}

// A background text that names no image asks for nothing (it asked for the page itself as an image).
TEST_F(HeadlessFuzzFindings, BackgroundTextsWithoutAnImageAskForNothing) {
    const std::string tov = page("none", "<html><body><div id=\"d\"></div><script>var d = document.getElementById('d');"
                                         "['red', 'contain', 'url()', 'none'].forEach(function (v) {"
                                         " d.style.setProperty('background-image', v); d.style.backgroundImage = v; });"
                                         "</script></body></html>");
    auto r = render(tov, {"--frames", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("none.tov"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("image"), std::string::npos) << r.err;
}

// A removal from a detached parent under a page that observes the body left the removed child's siblings in the
// thread's storage until its exit, where an image's handler trapped off its thread.
TEST_F(HeadlessFuzzFindings, ARemovalFromADetachedParentLeavesNothingForTheExit) {
    const std::string tov =
        page("detach", "<html><body><script>new MutationObserver(function () {}).observe(document.body,"
                       " { childList: true, subtree: true });"
                       "var d = document.createElement('div');"
                       "d.innerHTML = '<img src=\"missing.png\"><span></span>'; d.removeChild(d.lastChild);"
                       "console.log('removed');</script></body></html>");
    auto r = render(tov, {"--frames", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("removed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("debugBreak"), std::string::npos) << r.err;
}

// click() inside the element's own click handler is ignored, as in browsers (it recursed some 545 levels and logged
// an empty error); a click of another element inside it still runs.
TEST_F(HeadlessFuzzFindings, ClickInsideItsOwnClickIsIgnored) {
    const std::string tov = page("click", "<html><body><div id=\"a\"></div><div id=\"b\"></div><script>"
                                          "var a = document.getElementById('a'), b = document.getElementById('b');"
                                          "var n = 0, m = 0;"
                                          "a.addEventListener('click', function () { n++; a.click(); b.click(); });"
                                          "b.addEventListener('click', function () { m++; a.click(); b.click(); });"
                                          "a.click(); console.log('clicks ' + n + ' ' + m);"
                                          "</script></body></html>");
    auto r = render(tov, {"--frames", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("clicks 1 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[jserr]"), std::string::npos) << r.err;
}

// A detached label's click with a link, text areas and a button inside: the page stays loaded, and the host hears
// of no other load.
TEST_F(HeadlessFuzzFindings, ADetachedLabelClickKeepsThePage) {
    const std::string tov =
        page("label", "<html><body><div>kept</div><script>var l = document.createElement('label');"
                      "l.innerHTML = '<a href=\"missing.html#y\">y</a><textarea>t</textarea><textarea></textarea>"
                      "<button><img src=\"missing.png\"></button>';"
                      "l.click(); l.firstChild.click(); console.log('clicked');</script></body></html>");
    auto r = render(tov, {"--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("clicked"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot load"), std::string::npos) << r.err;
}

// Huge dashed and dotted borders cost what the view shows, and a canvas's drawing surface is its content area,
// never its border box: each page stays within 150 MiB of a plain page.
TEST_F(HeadlessFuzzFindings, HugeBordersAndBorderedCanvasesCostWhatIsVisible) {
    auto plain = render(page("plain", "<html><body><div style=\"width:10px;height:10px\"></div></body></html>"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const char* kStyles[] = {
        "<div style=\"border: 2147483647vh dashed red\"></div>",
        "<div style=\"border: 10000000px dotted red\"></div>",
        "<div style=\"border: 1000000000px dotted red\"></div>",
        "<div style=\"border: 3px dotted red; width: 10000000px; height: 10000000px\"></div>",
        "<div style=\"border: 2px dashed red; width: 1e9px; height: 50px\"></div>",
        "<div style=\"overflow: hidden; border-width: 4294967296pt; border-style: solid\"></div>",
        "<canvas style=\"width:10px;height:10px;border-width:100cm\"></canvas>"
        "<script>var x = document.getElementsByTagName('canvas')[0].getContext('2d');"
        "x.fillStyle = 'red'; x.fillRect(0, 0, 5, 5);</script>",
    };
    int i = 0;
    for (const char* body : kStyles) {
        SCOPED_TRACE(body);
        auto r = render(page("huge" + std::to_string(i++), std::string("<html><body>") + body + "</body></html>"),
                        {"--frames", "3"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.maxRssKiB, plain.maxRssKiB + 150 * 1024) << "plain: " << plain.maxRssKiB << " KiB";
        EXPECT_LT(r.cpuSeconds, plain.cpuSeconds + 2.0) << "plain: " << plain.cpuSeconds;
    }
}

} // namespace
