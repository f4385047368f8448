// Specificity and media-query results compared with headless Chromium on the standard cases. Skipped when no
// Chromium is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/html/H5CssLength.h"
#include "core/html/H5CssSelector.h"
#include "core/html/H5MediaQuery.h"

using namespace tovri;

namespace {

// Takes the first executable path in this order. An empty string means none was found, and both
// tests then skip.
std::string findChromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (access(p, X_OK) == 0)
            return p;
    return {};
}

// Loads a page headless and returns the text of its <pre id="o"> element.
std::string runPage(const std::string& chromium, const std::string& html, int width, int height) {
    // Only the width goes into the file name, so two runs of the same width share one file and the
    // later one overwrites it.
    std::string path = std::string(TW_TEST_BINARY_DIR) + "/chromium_oracle_" + std::to_string(width) + ".html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // page before Chromium opens it.
    std::ofstream(path) << html;
    // --dump-dom prints the document after its scripts have run, so the pre element already holds
    // the result. Stderr is dropped to keep log lines out of the test output.
    std::string cmd = chromium + " --headless --no-sandbox --disable-gpu --window-size=" + std::to_string(width) + "," +
                      std::to_string(height) + " --dump-dom file://" + path + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    // The pipe is drained until end of file before pclose, since a child still writing a large
    // dump would otherwise not finish normally.
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    size_t b = out.find("<pre id=\"o\">");
    // When the opening tag is missing, b is npos and this search gives npos too. Both are checked
    // before any arithmetic on them.
    size_t e = out.find("</pre>", b);
    if (b == std::string::npos || e == std::string::npos)
        return {};
    // Steps over the 12 characters of the opening tag, so that only the text inside is returned.
    b += 12;
    return out.substr(b, e - b);
}

// Converts lengths for the media queries without a real document. Results are cut towards zero:
// 40em at font size 16 gives 640, and 50 percent of base 801 gives 400.
class UnitDoc : public IH5DocumentUnits {
public:
    int cvtUnits(H5CssLength& length, int fontSize, int base) const override {
        if (length.isKeyword())
            return 0;
        switch (length.unit()) {
        case H5CssLength::kUnitPercent:
            return (int)(length.mValue * base / 100);
        case H5CssLength::kUnitEm:
        case H5CssLength::kUnitRem:
            return (int)(length.mValue * fontSize);
        // The remaining units are taken as plain pixels, which is enough for the px values in the
        // queries below.
        default:
            return (int)length.mValue;
        }
    }
    int getDefaultFontSize() const override { return 16; }
};

// Every selector matches the span #t of the fixture. Left out on purpose, being the engine's own rules: "[id=x]"
// (counted as an id), "[class~=x]" (counted by its class words), and ":not()", ":is()" and ":where()" with id or
// compound arguments (each counted as one pseudo-class).
const char* const kSelectors[] = {
    "span",
    "*",
    "#t",
    ".a",
    ".a.b",
    "span.a",
    "span.a.b",
    "p span",
    "p > span",
    "section span",
    "section > p > span",
    "#s span",
    "#s #t",
    ".c .a",
    "[title]",
    "[title=x]",
    "span[title]",
    "[lang|=en]",
    "[data-k^=v]",
    "[data-k$=w]",
    "[data-k*=\"-\"]",
    "#pp > .a",
    "#pp span.b",
    "div section p span",
    ".d > #t",
    "p#pp span",
    "b + span",
    "b ~ span",
    ".pre ~ #t",
    ".pre + .a.b",
    "span:nth-child(2)",
    "span:not(.z)",
    "span:last-of-type",
    "p :nth-child(2)",
    "div p > span.a[title]",
    "#s > p > #t.a",
    "section#s .d span",
    "div > section > p > span",
    "div #t",
    "* #t",
    "* > span",
    ".c > .d > .a",
    "section .a.b[title]",
    "#s .d #t",
    "#s #pp #t",
    "p.d > span.a.b",
    "[title^=x]",
    "span[data-k]",
    "div [title=x]",
    ".b:nth-of-type(1)",
    "p > b + span",
    "section span:not(.q)",
    "#pp > b ~ span",
};

// Lets Chromium decide each pair of selectors and checks that the parsed specificities name the
// same winner. The 53 selectors give 53 * 52 / 2 = 1378 pairs, all put in one page so that the
// browser starts only once.
TEST(ChromiumOracle, SpecificityDecidesLikeChromium) {
    std::string chromium = findChromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    const int n = sizeof(kSelectors) / sizeof(kSelectors[0]);
    ASSERT_GE(n, 50);
    std::ostringstream css, body;
    int pair = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j, ++pair) {
            // The class prefix keeps a pair's rules inside its own block and adds the same weight
            // to both sides, so it can't change the winner. Rule i is written before rule j, so j
            // wins a tie.
            css << ".p" << pair << " " << kSelectors[i] << "{--w:i}\n.p" << pair << " " << kSelectors[j] << "{--w:j}\n";
            // The second div is needed because the prefix uses up the outer one: a selector such
            // as "div > section > p > span" must find its div below the prefixed element.
            body << "<div class=\"p" << pair << "\"><div><section id=\"s\" class=\"c\"><p class=\"d\" id=\"pp\">"
                 << "<b class=\"pre\"></b><span id=\"t\" class=\"a b\" title=\"x\" lang=\"en-US\" data-k=\"v-w\">"
                 << "</span><em></em></p></section><i></i></div></div>";
        }
    // The script adds one character per pair, i or j, or a dash when neither rule applied. A
    // character's position is therefore its pair number.
    std::string html = "<!doctype html><html><head><style>" + css.str() + "</style></head><body>" + body.str() +
                       "<pre id=\"o\"></pre><script>let r='';for(let k=0;k<" + std::to_string(pair) +
                       ";k++){const e=document.querySelector('.p'+k+' #t');"
                       "r+=getComputedStyle(e).getPropertyValue('--w').trim()||'-';}"
                       "document.getElementById('o').textContent=r;</script></body></html>";
    std::string winners = runPage(chromium, html, 800, 600);
    // Stops before winners is indexed when the browser failed and the string is empty or short.
    ASSERT_EQ((int)winners.size(), pair) << "chromium gave no result";

    std::vector<H5CssSelector> parsed(n);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(parsed[i].parse(kSelectors[i])) << kSelectors[i];
        parsed[i].calcSpecificity();
    }
    pair = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j, ++pair) {
            // The first differing component decides, from index 0 on. If all four are equal the
            // later rule wins, so "span" against "p span" is settled by the counts, but ".a"
            // against "[title]" by order.
            bool laterWins = true;
            for (int k = 0; k < 4; ++k)
                if (parsed[i].specificity[k] != parsed[j].specificity[k]) {
                    laterWins = parsed[j].specificity[k] > parsed[i].specificity[k];
                    break;
                }
            EXPECT_EQ(winners[pair], laterWins ? 'j' : 'i') << kSelectors[i] << " vs " << kSelectors[j];
        }
}

TEST(ChromiumOracle, MediaQueriesMatchLikeChromium) {
    std::string chromium = findChromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    const char* const kQueries[] = {
        "screen",
        "print",
        "all",
        "tv, screen",
        "not print",
        "not screen",
        "screen and (min-width: 500px)",
        "(max-width: 40em)",
        "(min-width: 700px)",
        "(max-width: 699px)",
        "(orientation: portrait)",
        "(orientation: landscape)",
        "(min-height: 300px)",
        "(max-height: 500px)",
        "(color)",
        "(min-color: 8)",
        "(monochrome)",
        "(min-width: 20em) and (max-width: 60em)",
        "print and (min-width: 0px)",
        "only screen and (min-width: 100px)",
        "only print",
        "(min-aspect-ratio: 1/1)",
        "(max-aspect-ratio: 1/1)",
        "(min-device-width: 500px)",
        "(max-device-height: 700px)",
        "not screen and (min-width: 10px)",
    };
    std::ostringstream js;
    // Queries are pasted between single quotes, so a new one must not contain a single quote.
    js << "const q=[";
    for (const char* q : kQueries)
        js << "'" << q << "',";
    js << "];document.getElementById('o').textContent=innerWidth+' '+innerHeight+' '+screen.width+' '+"
          "screen.height+' '+q.map(x=>matchMedia(x).matches?1:0).join('');";
    std::string html = "<!doctype html><html><body><pre id=\"o\"></pre><script>" + js.str() + "</script></body></html>";
    UnitDoc doc;
    // Two landscape sizes and one portrait size make the orientation and aspect-ratio queries
    // change their answer, and 600 and 1024 lie on either side of the 699/700 limits.
    for (auto [w, h] : {std::pair{600, 400}, std::pair{1024, 768}, std::pair{400, 900}}) {
        // The engine is fed the sizes the page reports, not w and h, because the browser's
        // viewport can differ from the window size asked for.
        std::string out = runPage(chromium, html, w, h);
        std::istringstream in(out);
        MediaFeatures f;
        std::string bits;
        in >> f.width >> f.height >> f.deviceWidth >> f.deviceHeight >> bits;
        // Failed reads leave bits empty, so a missing result stops here. The bits are read as a
        // string, which keeps leading zeros.
        ASSERT_EQ(bits.size(), sizeof(kQueries) / sizeof(kQueries[0])) << "chromium gave no result";
        // The page doesn't report type and color, so they are fixed for all three sizes.
        f.type = 2;
        f.color = 32;
        for (size_t i = 0; i < bits.size(); ++i) {
            // A new list is parsed for each query and size, so no matched state carries over from
            // an earlier round.
            ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(kQueries[i], &doc);
            list->applyMediaFeatures(f);
            EXPECT_EQ(list->matched, bits[i] == '1') << kQueries[i] << " at " << f.width << "x" << f.height;
        }
    }
}

} // namespace
