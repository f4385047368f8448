#pragma once
// The pages and scripts of the page-pipeline benchmark, one HTML text for both peers. Every page has a box
// "root" of 800 px whose width the relayout step changes. The engine lays divs out as flex columns by default;
// the sheets say display and direction explicitly so that Chromium lays out the same boxes.

#include <cstdio>
#include <string>
#include <vector>

namespace pipeline {

struct Scenario {
    std::string name;
    // "page": load and first frame, relayout, restyle, width change, memory; "script": a script on a small page, then
    // a frame.
    bool page = true;
    int elements = 0;
    std::string html;
    // page: the relayout script; script: the script measured.
    std::string script;
    // script: run before the measured one, not counted (builds inputs). page: the restyle script.
    std::string setup;
    // The page Chromium loads when it differs (the engine's own elements written as their HTML peers).
    std::string chromiumHtml;
    // A page measured by its frames after the load (engine only): the tick and the whole frame, per frame.
    bool frames = false;
    // page: the name of the figure of the relayout script.
    std::string scriptFigure = "relayout";
};

inline const char* kHead = "<html><head><style>"
                           "body{margin:0;font-family:'DejaVu Sans';font-size:14px}"
                           "div{display:flex;flex-direction:column}"
                           "#root{width:800px}";

// A root style change that moves every box (through the general style path), and one of an inherited colour.
inline const char* kRelayout = "document.getElementById('root').style.padding='0px 10px';";
inline const char* kRestyle = "document.getElementById('root').style.color='#334455';";
// A width change of the root (780 px first, not measured, then 700 px measured): what wraps moves, what keeps its
// constraints need not be laid out again.
inline const char* kWidenSetup = "document.getElementById('root').style.width='780px';";
inline const char* kWidth = "document.getElementById('root').style.width='700px';";
// The same width change through the style attribute (780 px first, not measured, then 700 px measured).
inline const char* kAttrWidenSetup = "document.getElementById('root').setAttribute('style','width:780px');";
inline const char* kAttrWidth = "document.getElementById('root').setAttribute('style','width:700px');";

// count copies of item (a format taking the copy's number twice) in the root, after the shared head and style.
inline std::string repeatedPage(const char* style, int count, const char* item) {
    std::string html = std::string(kHead) + style + "</style></head><body><div id=\"root\">";
    char buf[240];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, item, i, i);
        html += buf;
    }
    return html + "</div></body></html>";
}

// Rows of (row, label with text, value with text): 3 elements a row.
inline std::string listPage(int elements) {
    return repeatedPage(".row{flex-direction:row;height:20px;border-bottom:1px solid #ccd;background-color:#f4f4fa}"
                        ".label{width:200px;color:#223;font-weight:bold}.value{flex-grow:1;color:#556}",
                        elements / 3,
                        "<div class=\"row\"><div class=\"label\">Item %d</div><div class=\"value\">Value of row %d"
                        "</div></div>");
}

// Cards of (card, title with text, description with text, badge) wrapped in rows: 4 elements a card.
inline std::string cardPage(int elements) {
    return repeatedPage("#root{flex-direction:row;flex-wrap:wrap;align-content:flex-start}"
                        ".card{width:180px;height:90px;margin:4px;padding:6px;border:1px solid #bbc;border-radius:6px;"
                        "background-color:#ffffff}"
                        ".title{flex-direction:row;font-size:14px;color:#223;height:18px}"
                        ".desc{flex-direction:row;font-size:12px;color:#667;flex-grow:1}"
                        ".badge{width:24px;height:8px;border-radius:4px;background-color:#4488cc}",
                        elements / 4,
                        "<div class=\"card\"><div class=\"title\">Card %d</div><div class=\"desc\">Text of card %d"
                        "</div><div class=\"badge\"></div></div>");
}

// Cards of (card, title with text, description of 80 to 140 characters in a rich text element (for Chromium, a p
// element) that wraps over a few lines, badge) in a wrapping row: 4 elements a card. Flexible cards grow to share
// their row, so a width change of the root re-wraps every description; fixed ones only move to other rows.
inline Scenario cardTextScenario(int elements, bool flexible) {
    static const char* const kWords[] = {"layout", "of", "text",   "lines",     "with",   "words",    "that", "wrap",
                                         "inside", "a",  "column", "paragraph", "engine", "measures", "each", "glyph"};
    const int cards = elements / 4;
    std::vector<std::string> texts;
    unsigned seed = 7;
    for (int c = 0; c < cards; ++c) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = 80 + (seed >> 16) % 61;
        std::string text;
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            if (!text.empty())
                text += ' ';
            text += kWords[(seed >> 16) % 16];
        }
        texts.push_back(text);
    }
    const std::string style =
        std::string("#root{flex-direction:row;flex-wrap:wrap;align-content:flex-start;align-items:flex-start}") +
        (flexible ? ".card{flex-grow:1;flex-shrink:1;flex-basis:160px;" : ".card{width:180px;") +
        "box-sizing:border-box;margin:4px;padding:6px;border:1px solid #bbc;border-radius:6px;"
        "background-color:#ffffff}"
        ".title{flex-direction:row;font-size:14px;color:#223;height:18px}"
        ".badge{width:24px;height:8px;border-radius:4px;background-color:#4488cc}";
    auto page = [&](const std::string& tag, const char* descStyle) {
        std::string html = std::string(kHead) + style + descStyle + "</style></head><body><div id=\"root\">";
        for (int c = 0; c < cards; ++c)
            html += "<div class=\"card\"><div class=\"title\">Card " + std::to_string(c) + "</div><" + tag +
                    " class=\"desc\">" + texts[size_t(c)] + "</" + tag + "><div class=\"badge\"></div></div>";
        return html + "</div></body></html>";
    };
    Scenario s{std::string(flexible ? "cardtext-" : "cardfixed-") + std::to_string(elements / 1000) + "k",
               true,
               elements,
               page("text", ".desc{font-size:12px;color:#667;word-break:break-word;margin:2px 0}"),
               kRelayout,
               kRestyle};
    s.chromiumHtml = page("p", ".desc{font-size:12px;color:#667;overflow-wrap:break-word;margin:2px 0}");
    return s;
}

// Chains of 200 nested boxes side by side, built by the page's script (compiled pages nest less deeply).
inline std::string chainPage(int elements) {
    return std::string(kHead) + "#root{flex-direction:row}.l{padding-left:1px;border-left:1px solid #99a}" +
           "</style></head><body><div id=\"root\"></div><script>"
           "var root = document.getElementById('root');"
           "for (var c = 0; c < " +
           std::to_string(elements / 200) +
           "; c++) { var p = root; for (var d = 0; d < 200; d++) {"
           " var e = document.createElement('div'); e.className = 'l'; p.appendChild(e); p = e; } }"
           "</script></body></html>";
}

inline std::string smallPage() {
    return std::string(kHead) + "</style></head><body><div id=\"root\"></div></body></html>";
}

// Paragraphs of 200 characters in rich text elements (for Chromium, p elements) in a column of 800 px, words
// kept whole; the relayout step narrows the column to 600 px.
inline Scenario textScenario(int paragraphs) {
    static const char* const kWords[] = {"layout", "of", "text",   "lines",     "with",   "words",    "that", "wrap",
                                         "inside", "a",  "column", "paragraph", "engine", "measures", "each", "glyph"};
    std::vector<std::string> texts;
    unsigned seed = 1;
    for (int p = 0; p < paragraphs; ++p) {
        std::string text;
        while (text.size() < 200) {
            seed = seed * 1103515245u + 12345u;
            if (!text.empty())
                text += ' ';
            text += kWords[(seed >> 16) % 16];
        }
        text.resize(200);
        texts.push_back(text);
    }
    auto page = [&texts](const std::string& tag, const char* style) {
        std::string html = std::string(kHead) + style + "</style></head><body><div id=\"root\">";
        for (const auto& t : texts)
            html += "<" + tag + ">" + t + "</" + tag + ">";
        return html + "</div></body></html>";
    };
    Scenario s{"text-" + std::to_string(paragraphs / 1000) + "k",
               true,
               paragraphs,
               page("text", "text{word-break:break-word;margin-bottom:4px}"),
               "document.getElementById('root').style.width='600px';",
               kRestyle};
    s.chromiumHtml = page("p", "p{margin:0 0 4px 0;overflow-wrap:break-word}");
    return s;
}

// An article of paragraphs in standards mode (the same page for both peers): headings every 20 paragraphs,
// paragraphs of 120 to 320 characters with bold words and links, in a column of 800 px. The script changes the text
// of one paragraph in the middle (the "text" figure); then the restyle and width changes of the other pages.
inline Scenario articleScenario(int paragraphs) {
    static const char* const kWords[] = {"layout", "of", "text",   "lines",     "with",   "words",    "that", "wrap",
                                         "inside", "a",  "column", "paragraph", "engine", "measures", "each", "glyph"};
    std::string html = "<!DOCTYPE html>\n<html><head><style>body{margin:8px;font-family:'DejaVu Sans';"
                       "font-size:14px;line-height:1.4;color:#222}#root{width:800px}h2{font-size:20px}"
                       "p{margin:0 0 10px}a{color:#25a}</style></head><body><div id=\"root\">";
    unsigned seed = 3;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 20 == 0)
            html += "<h2>Part " + std::to_string(p / 20 + 1) + "</h2>";
        const size_t length = 120 + next() % 201;
        std::string text;
        while (text.size() < length) {
            if (!text.empty())
                text += ' ';
            const unsigned pick = next();
            const char* word = kWords[pick % 16];
            if (pick % 23 == 0)
                text += std::string("<b>") + word + "</b>";
            else if (pick % 31 == 0)
                text += std::string("<a href=\"#p") + std::to_string(pick % 97) + "\">" + word + " " + kWords[(pick >> 4) % 16] + "</a>";
            else
                text += word;
        }
        html += "<p id=\"p" + std::to_string(p) + "\">" + text + "</p>";
    }
    html += "</div></body></html>";
    const std::string change = "document.getElementById('p" + std::to_string(paragraphs / 2) +
                               "').firstChild.data='A changed opening of this paragraph, long enough to move its "
                               "lines: the words that follow wrap at other places now '+(window.twChanges=(window."
                               "twChanges||0)+1)+' ';";
    Scenario s{"article-" + std::to_string(paragraphs / 1000) + "k", true, paragraphs, html, change, kRestyle};
    s.scriptFigure = "text";
    return s;
}

// The 10,000-element list with one spinning box before it: a static page whose frames only one element changes.
inline Scenario animScenario() {
    std::string html = listPage(10000);
    const std::string root = "<div id=\"root\">";
    html.insert(html.find(root) + root.size(), "<div id=\"spin\"></div>");
    html.insert(html.find("</style>"), "@keyframes spin{from{transform:rotate(0deg)}to{transform:rotate(360deg)}}"
                                       "#spin{width:20px;height:20px;background-color:#48c;"
                                       "animation:spin 1s linear infinite}");
    Scenario s{"anim-10k", true, 10001, html, "", ""};
    s.frames = true;
    return s;
}

// A list of 2,000 rows (a row and four cells with their texts) under a sheet of 500 descendant rules, for the
// scripts that change one row, toggle a class on every row or match selectors.
inline std::string ruledListPage() {
    std::string html = std::string(kHead) + ".row{flex-direction:row;height:20px}.sel{background-color:#eef}";
    char buf[96];
    for (int i = 0; i < 500; ++i) {
        std::snprintf(buf, sizeof buf, ".row .k%d{color:#%06x}", i, (i * 2654435761u) & 0xffffff);
        html += buf;
    }
    html += "</style></head><body><div id=\"root\">";
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(buf, sizeof buf, "<div class=\"row\" id=\"r%d\">", i);
        html += buf;
        for (int c = 0; c < 4; ++c) {
            std::snprintf(buf, sizeof buf, "<div class=\"c%d k%d\">r%dc%d</div>", c, (i * 4 + c) % 500, i, c);
            html += buf;
        }
        html += "</div>";
    }
    return html + "</div></body></html>";
}

inline std::vector<Scenario> scenarios() {
    std::vector<Scenario> out;
    for (int n : {1000, 10000}) {
        const std::string k = n == 1000 ? "1k" : "10k";
        out.push_back({"list-" + k, true, n, listPage(n), kRelayout, kRestyle});
        out.push_back({"cards-" + k, true, n, cardPage(n), kRelayout, kRestyle});
        out.push_back({"chains-" + k, true, n, chainPage(n), kRelayout, kRestyle});
        out.push_back(cardTextScenario(n, true));
        out.push_back(cardTextScenario(n, false));
        if (n == 1000)
            out.push_back(textScenario(n));
    }
    out.push_back(articleScenario(10000));
    out.push_back(animScenario());
    for (int n : {2000, 10000})
        out.push_back({"append-" + std::to_string(n / 1000) + "k", false, n, smallPage(),
                       "var p = document.body; for (var i = 0; i < " + std::to_string(n) +
                           "; i++) { var e = document.createElement('div'); p.appendChild(e); p = e; }",
                       ""});
    // The same chain with a font size on every level: each level resolves its font from the properties above it.
    out.push_back({"append-sized-10k", false, 10000, smallPage(),
                   "var p = document.body; for (var i = 0; i < 10000; i++) { var e = document.createElement('div');"
                   " e.style.fontSize = (10 + i % 5) + 'px'; p.appendChild(e); p = e; }",
                   ""});
    out.push_back({"classlist-20k", false, 1, smallPage(),
                   "var e = document.getElementById('root'); for (var i = 0; i < 20000; i++) e.classList.add('c' + i);",
                   ""});
    out.push_back({"innerhtml-200k", false, 200000, smallPage(), "document.getElementById('root').innerHTML = bigHtml;",
                   "var parts = []; for (var i = 0; i < 200000; i++) parts.push('<div class=\"c\">' + i + '</div>');"
                   " bigHtml = parts.join('');"});
    // Script-built pages as authors write them: a table of 2,000 rows of a row and four cells with their texts
    // (10,000 elements) by createElement and appendChild, the same 10,000 elements as inner HTML, and 50,000
    // detached elements kept in an array (the memory figure is theirs).
    out.push_back({"table-2k", false, 10000, smallPage(),
                   "var root = document.getElementById('root'); for (var i = 0; i < 2000; i++) {"
                   " var row = document.createElement('div'); row.className = 'row';"
                   " for (var c = 0; c < 4; c++) { var cell = document.createElement('div'); cell.className = 'c' + c;"
                   " cell.appendChild(document.createTextNode('r' + i + 'c' + c)); row.appendChild(cell); }"
                   " root.appendChild(row); }",
                   ""});
    out.push_back(
        {"table-html-10k", false, 10000, smallPage(), "document.getElementById('root').innerHTML = tableHtml;",
         "var parts = []; for (var i = 0; i < 2000; i++) parts.push('<div class=\"row\"><div class=\"c0\">r' + i +"
         " '</div><div class=\"c1\">a</div><div class=\"c2\">b</div><div class=\"c3\">c</div></div>');"
         " tableHtml = parts.join('');"});
    out.push_back({"create-50k", false, 50000, smallPage(),
                   "keep = []; for (var i = 0; i < 50000; i++) keep.push(document.createElement('div'));", ""});
    // One row's height, then one row's colour, changed 50 times, each followed by a layout read; a class toggled on
    // every row and the layout read; a descendant selector matched 20 times (all on the ruled list).
    out.push_back({"rowheight-50", false, 10000, ruledListPage(),
                   "var s = 0; for (var i = 0; i < 50; i++) { var r = document.getElementById('r' + (i * 37 % 2000));"
                   " r.style.height = (21 + i % 7) + 'px'; s += document.getElementById('r1999')"
                   ".getBoundingClientRect().top; }",
                   ""});
    out.push_back({"rowcolor-50", false, 10000, ruledListPage(),
                   "var s = 0; for (var i = 0; i < 50; i++) { var r = document.getElementById('r' + (i * 37 % 2000));"
                   " r.style.color = i % 2 ? '#123456' : '#654321'; s += r.getBoundingClientRect().top; }",
                   ""});
    // One row's background colour changed 50 times, each value different from the last, each with a layout read.
    out.push_back({"rowbg-50", false, 10000, ruledListPage(),
                   "var s = 0; for (var i = 0; i < 50; i++) { var r = document.getElementById('r' + (i * 37 % 2000));"
                   " r.style.backgroundColor = 'rgb(' + (i * 5) + ',' + (250 - i * 3) + ',' + (i * 2 + 1) + ')';"
                   " s += r.getBoundingClientRect().top; }",
                   ""});
    out.push_back({"toggle-2k", false, 10000, ruledListPage(),
                   "var rows = document.getElementById('root').children; for (var i = 0; i < rows.length; i++)"
                   " rows[i].classList.toggle('sel'); var h = document.getElementById('r1999')"
                   ".getBoundingClientRect().top;",
                   ""});
    // A bare name that no element has, read once per edit of the ruled list (a feature test in a loop).
    out.push_back({"globalmiss-10k", false, 10000, ruledListPage(),
                   "var root = document.getElementById('root'); var n = 0; for (var i = 0; i < 10000; i++) {"
                   " root.appendChild(document.createElement('i')); if (typeof notOnThePage !== 'undefined') n++; }",
                   ""});
    out.push_back({"qsa-20", false, 10000, ruledListPage(),
                   "var n = 0; for (var i = 0; i < 20; i++) n += document.querySelectorAll('.row .c1').length;", ""});
    // 10,000 elements made, named by class and appended, without and with a text child each; 10,000 divs with a span
    // each as inner HTML.
    out.push_back({"create-10k", false, 10000, smallPage(),
                   "var root = document.getElementById('root'); for (var i = 0; i < 10000; i++) {"
                   " var e = document.createElement('div'); e.className = 'c' + (i % 4); root.appendChild(e); }",
                   ""});
    out.push_back({"create-text-10k", false, 20000, smallPage(),
                   "var root = document.getElementById('root'); for (var i = 0; i < 10000; i++) {"
                   " var e = document.createElement('div'); e.className = 'c' + (i % 4);"
                   " e.appendChild(document.createTextNode('t' + i)); root.appendChild(e); }",
                   ""});
    out.push_back({"innerhtml-span-10k", false, 20000, smallPage(),
                   "document.getElementById('root').innerHTML = spanHtml;",
                   "var parts = []; for (var i = 0; i < 10000; i++) parts.push('<div><span>' + i + '</span></div>');"
                   " spanHtml = parts.join('');"});
    // Wide parents: 20,000 elements appended to a fragment and the fragment to the page; 100,000 empty elements as
    // inner HTML; 20,000 children cleared.
    out.push_back({"append-wide-20k", false, 20000, smallPage(),
                   "var f = document.createDocumentFragment(); for (var i = 0; i < 20000; i++)"
                   " f.appendChild(document.createElement('div')); document.getElementById('root').appendChild(f);",
                   ""});
    // A wide parent's 20,000 children taken out by textContent.
    out.push_back({"clear-wide-20k", false, 20000, smallPage(), "document.getElementById('root').textContent = '';",
                   "var r = document.getElementById('root'); for (var i = 0; i < 20000; i++)"
                   " r.appendChild(document.createElement('div'));"});
    out.push_back({"innerhtml-wide-100k", false, 100000, smallPage(),
                   "document.getElementById('root').innerHTML = wideHtml;", "wideHtml = '<i></i>'.repeat(100000);"});
    // A table's data as JSON: 5,000 rows (some 330 KB of text) parsed 5 times, and the rows written 5 times.
    const char* rows = "rows = []; for (var i = 0; i < 5000; i++) rows.push({id: i, name: 'Row ' + i, price:"
                       " Math.round(i * 137) / 100, qty: i % 17, tag: 't' + (i % 7)});"
                       " rowsText = JSON.stringify(rows);";
    out.push_back({"json-parse-5k", false, 1, smallPage(),
                   "var n = 0; for (var k = 0; k < 5; k++) n += JSON.parse(rowsText).length;", rows});
    out.push_back({"json-stringify-5k", false, 1, smallPage(),
                   "var n = 0; for (var k = 0; k < 5; k++) n += JSON.stringify(rows).length;", rows});
    // The same with a mutation observer on the page (as frameworks keep one).
    out.push_back({"innerhtml-observed-10k", false, 20000, smallPage(),
                   "document.getElementById('root').innerHTML = spanHtml;",
                   "var parts = []; for (var i = 0; i < 10000; i++) parts.push('<div><span>' + i + '</span></div>');"
                   " spanHtml = parts.join(''); new MutationObserver(function () {})"
                   ".observe(document.body, {childList: true, subtree: true});"});
    return out;
}

} // namespace pipeline
