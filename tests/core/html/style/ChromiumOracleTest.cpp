// Specificity, media-query results and declaration splitting compared with headless Chromium. Skipped when no
// Chromium is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <set>
#include <vector>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/H5CssSelector.h"
#include "core/html/style/H5MediaQuery.h"

#include "../../../support/Chromium.h"

using namespace tovri;

namespace {

std::string findChromium() {
    return chromium::find();
}

// Loads a page headless (in a throw-away profile) and returns the text of its <pre id="o"> element.
std::string runPage(const std::string& chromium, const std::string& html, int width, int height) {
    std::string out = chromium::dumpDom(chromium, html, width, height);
    size_t b = out.find("<pre id=\"o\">");
    size_t e = out.find("</pre>", b);
    // A page without the result element gives an empty string; the callers notice it by the length
    // or number of results they expect.
    if (b == std::string::npos || e == std::string::npos)
        return {};
    // Skips the opening tag, which is 12 characters long.
    b += 12;
    return out.substr(b, e - b);
}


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

// Puts every pair of selectors, i before j, into two rules that set --w to the letter "i" or "j"
// on the same span. The letter Chromium computes is then compared with the winner that the
// engine's specificity gives. As j always comes later, it must also win every tie.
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
            // The class in front ties both rules to their own copy of the fixture. It adds the
            // same weight to each, so it does not change which one wins.
            css << ".p" << pair << " " << kSelectors[i] << "{--w:i}\n.p" << pair << " " << kSelectors[j] << "{--w:j}\n";
            // The inner div is there for selectors such as "div #t", which need a div below the
            // one with the class. The b before the span makes the span a second child and gives
            // the sibling selectors their match.
            body << "<div class=\"p" << pair << "\"><div><section id=\"s\" class=\"c\"><p class=\"d\" id=\"pp\">"
                 << "<b class=\"pre\"></b><span id=\"t\" class=\"a b\" title=\"x\" lang=\"en-US\" data-k=\"v-w\">"
                 << "</span><em></em></p></section><i></i></div></div>";
        }
    // One character is written per pair, "-" if neither rule matched. This keeps the position in
    // the string equal to the pair number, and a "-" fails the comparison because it is neither
    // "i" nor "j".
    std::string html = "<!doctype html><html><head><style>" + css.str() + "</style></head><body>" + body.str() +
                       "<pre id=\"o\"></pre><script>let r='';for(let k=0;k<" + std::to_string(pair) +
                       ";k++){const e=document.querySelector('.p'+k+' #t');"
                       "r+=getComputedStyle(e).getPropertyValue('--w').trim()||'-';}"
                       "document.getElementById('o').textContent=r;</script></body></html>";
    std::string winners = runPage(chromium, html, 800, 600);
    ASSERT_EQ((int)winners.size(), pair) << "chromium gave no result";

    std::vector<H5CssSelector> parsed(n);
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(parsed[i].parse(kSelectors[i])) << kSelectors[i];
        parsed[i].calcSpecificity();
    }
    // Counts the pairs again in the same nested order as above, so that winners[pair] belongs to
    // the same i and j.
    pair = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j, ++pair) {
            // The first of the four places that differs decides, and a full tie leaves the later
            // rule as winner. "span" before "*" expects "i", as the type selector weighs more;
            // ".a" before "[title]" weigh the same, so "j" is expected.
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
    // The page reports the window and screen sizes it really has, then one digit per query in
    // table order, 1 for a match. The engine is fed these reported sizes rather than the requested
    // ones, so both sides judge the same numbers.
    std::ostringstream js;
    js << "const q=[";
    for (const char* q : kQueries)
        js << "'" << q << "',";
    js << "];document.getElementById('o').textContent=innerWidth+' '+innerHeight+' '+screen.width+' '+"
          "screen.height+' '+q.map(x=>matchMedia(x).matches?1:0).join('');";
    std::string html = "<!doctype html><html><body><pre id=\"o\"></pre><script>" + js.str() + "</script></body></html>";
    ObjectPtr<H5Document> doc(new H5Document());
    // The sizes cover both orientations and fall on either side of limits in the table: a width of
    // 600 meets "(min-width: 500px)" but not "(min-width: 700px)".
    for (auto [w, h] : {std::pair{600, 400}, std::pair{1024, 768}, std::pair{400, 900}}) {
        std::string out = runPage(chromium, html, w, h);
        std::istringstream in(out);
        MediaFeatures f;
        std::string bits;
        in >> f.width >> f.height >> f.deviceWidth >> f.deviceHeight >> bits;
        // If Chromium gave nothing, the reads above fail and bits stays empty, so the test stops
        // here.
        ASSERT_EQ(bits.size(), sizeof(kQueries) / sizeof(kQueries[0])) << "chromium gave no result";
        // The page does not report type and color, so they are set by hand.
        f.type = 2;
        f.color = 32;
        for (size_t i = 0; i < bits.size(); ++i) {
            ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(kQueries[i], doc);
            // matched is read only after the features have been applied to the list.
            list->applyMediaFeatures(f);
            EXPECT_EQ(list->matched, bits[i] == '1') << kQueries[i] << " at " << f.width << "x" << f.height;
        }
    }
}

// Declaration blocks made of custom properties (Chromium keeps any value of those) mixing quoted strings with ";", "!"
// and escapes, parentheses, comments, "!important" and bad strings (a quote left open at a line break). Chromium
// drops a declaration holding a bad string, which the engine keeps: those are named "--b*" and left out of the
// comparison; every other declaration must be found by both, with the same important flag. Left out on purpose, being
// the engine's own rules: "! important" (not important here), a quote left open at the end of the block (a plain
// byte here, a string to the end there), comments inside strings (removed first here).
class BlockMaker {
    // The sizes of these three arrays are repeated as numbers in the pick() calls that index them
    // (5, 6 and 8), so a new entry needs its number raised as well.
    static constexpr const char* kSeparators[] = {";", "; ", " ;\n", ";/* a;b */", ";\n  "};
    static constexpr const char* kWords[] = {"a", "red", "1px", "x-y", "10%", "b c"};
    // The last two bodies hold an escaped backslash, which must not escape the closing quote, and
    // a backslash before a line break, which continues the string instead of breaking it.
    static constexpr const char* kStringBodies[] = {"a;b", "x", "(", ")", "!", "k: v; w: u", "\\\\", "a\\\nb"};

public:
    explicit BlockMaker(uint64_t seed) : mState(seed) {}

    // Builds one block: perhaps a leading comment, then two to five declarations, about one in six
    // of them bad, with a separator between neighbours, and at times an unfinished end.
    std::string block() {
        std::string out;
        // The counters start again with each block. Within a block every name is new, so no
        // declaration overrides another and each must show up by itself.
        mNext = 0;
        mBad = 0;
        if (pick(5) == 0)
            out += "/* lead; 'x' */ ";
        const int count = 2 + pick(4);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += kSeparators[pick(5)];
            out += pick(6) == 0 ? badDeclaration() : declaration();
        }
        switch (pick(6)) {
        case 0:
            out += ";";
            break;
        case 1:
            // The open comment runs to the end of the block, so --z must not be found.
            out += "; /* unclosed; --z: 1";
            break;
        case 2:
            // The parenthesis is never closed, so the ";" after it stays inside the value: the new
            // --p name is declared, and --y is not.
            out += "; --p" + std::to_string(mNext++) + ": f(a; --y: 2";
            break;
        default:
            break;
        }
        return out;
    }

private:
    // Steps a linear congruential generator, whose 64-bit overflow is intended, and returns a
    // number from 0 to n - 1; n must not be 0. The upper bits are used because the low bits of
    // such a generator repeat after a short period.
    uint32_t pick(uint32_t n) {
        mState = mState * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(mState >> 33) % n;
    }
    std::string word() { return kWords[pick(6)]; }
    std::string quoted() {
        const char q = pick(2) ? '\'' : '"';
        std::string body = kStringBodies[pick(8)];
        // One string in four also gets its own quote in escaped form and the other kind unescaped;
        // neither may end the string.
        if (pick(4) == 0)
            body += q == '\'' ? "it\\'s \"" : "say \\\"hi\\\" '";
        return q + body + q;
    }
    // Joins one to three parts, some without a space between them. The first part is a string or a
    // word; later ones may also be comments or, at depth 0 and 1, parentheses holding further
    // values. At depth 2 only the first three choices are left, which ends the recursion.
    std::string value(int depth) {
        std::string out;
        const int parts = 1 + pick(3);
        for (int i = 0; i < parts; ++i) {
            if (i > 0)
                out += pick(3) ? " " : "";
            // A value never starts with a comment: a value of comments only is empty here but kept there.
            switch (i == 0 ? 2 * pick(2) : pick(depth < 2 ? 5 : 3)) {
            case 0:
                out += quoted();
                break;
            case 1:
                out += "/* c;'\" */";
                break;
            case 3:
                // The ";" that may stand between the two inner values is inside parentheses and
                // must not end the declaration.
                out += "f(" + value(depth + 1) + (pick(2) ? "; " + value(depth + 1) : "") + ")";
                break;
            case 4:
                out += "(" + value(depth + 1) + ")";
                break;
            default:
                out += word();
                break;
            }
        }
        return out;
    }
    std::string declaration() {
        std::string out = "--p" + std::to_string(mNext++) + (pick(2) ? ": " : ":") + value(0);
        // Three of the five outcomes mark the declaration important: in lower case, in capitals
        // without a space before the "!", and with a comment after it.
        switch (pick(5)) {
        case 0:
            out += " !important";
            break;
        case 1:
            out += "!IMPORTANT ";
            break;
        case 2:
            out += " !important /* x */";
            break;
        default:
            break;
        }
        return out;
    }
    // Gives, for example, --b0: red 'open; --q: 1 and a line break. The quote is still open at the
    // break, so --q lies within the bad string and must not be found as a property. The separate
    // counter leaves the --p numbers without gaps.
    std::string badDeclaration() {
        const char q = pick(2) ? '\'' : '"';
        return "--b" + std::to_string(mBad++) + ": " + word() + " " + q + "open; --q: 1\n" + (pick(2) ? " tail" : "");
    }
    uint64_t mState;
    int mNext = 0;
    int mBad = 0;
};

std::string jsString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        // Escaped so that no text can form a tag such as the closing script tag, which would end
        // the script in the middle of the literal.
        case '<':
            out += "\\x3c";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

TEST(ChromiumOracle, DeclarationsSplitLikeChromium) {
    std::string chromium = findChromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium not installed (apt-get install chromium): oracle comparison skipped";
    NameString::init();
    BlockMaker maker(20261214);
    std::vector<std::string> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(maker.block());
    std::string list;
    for (const auto& b : blocks)
        list += jsString(b) + ",";
    // For each block the page gives one line: the property names with "!" after the important
    // ones, without the --b names, sorted and joined by commas.
    std::string html = "<!doctype html><html><body><pre id=\"o\"></pre><script>const blocks=[" + list +
                       "];const d=document.createElement('div');document.getElementById('o').textContent=blocks.map("
                       "b=>{d.style.cssText=b;const r=[];for(let i=0;i<d.style.length;i++){const n=d.style[i];"
                       "if(!n.startsWith('--b'))r.push(n+(d.style.getPropertyPriority(n)?'!':''));}"
                       "return r.sort().join(',');}).join('\\n');</script></body></html>";
    std::string out = runPage(chromium, html, 800, 600);
    std::vector<std::string> lines;
    // Splits by hand so that empty lines count, the last one included: a block may have no
    // property left to list, and every line must keep the index of its block.
    for (size_t start = 0;;) {
        size_t nl = out.find('\n', start);
        lines.push_back(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), blocks.size()) << "chromium gave no result";
    int nonEmpty = 0, important = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        H5Style style;
        style.parse(blocks[i].c_str(), nullptr);
        // The set sorts the names by their bytes, which for these ASCII names is the order of
        // sort() in the page. The "!" is added before sorting on both sides.
        std::set<std::string> names;
        for (const auto& e : style.properties) {
            std::string name = e.first.getString().c_str();
            // The name test matches only at the start, as startsWith does in the page.
            if (name.rfind("--b", 0) != 0)
                names.insert(name + (e.second.important ? "!" : ""));
        }
        std::string ours;
        for (const auto& n : names)
            ours += (ours.empty() ? "" : ",") + n;
        EXPECT_EQ(ours, lines[i]) << "block " << i << ": " << blocks[i];
        // Counted from Chromium's lines, so the totals below judge the generated blocks and not
        // the engine.
        nonEmpty += !lines[i].empty();
        important += lines[i].find('!') != std::string::npos;
    }
    // The generator reaches what it is meant to.
    EXPECT_GT(nonEmpty, 180);
    EXPECT_GT(important, 50);
}

} // namespace
