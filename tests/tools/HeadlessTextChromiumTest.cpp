// Paragraphs of mixed spans (sizes, colours, bold) in rich text elements 300 px wide, compiled by tfbs and laid out
// by the headless host, beside headless Chromium laying the same paragraphs out as blocks in the same font: the
// line count of each paragraph and the first word of each line agree. The text is plain ASCII; the engine keeps
// words whole (break-word) as Chromium does, and span boundaries sit next to punctuation, where the engine's
// trimmed text nodes lose no space (a text node boundary is also a place where the engine may break, so none sits at
// a line's end), and no line's words fill the width to the last pixel (a space that does not fit starts the next
// line in the engine, where Chromium lets it hang). The font is Liberation Mono at sizes where its advance (0.6001 em)
// is a whole number of pixels to within a few thousandths: the built-in renderer rounds every glyph advance to a whole
// pixel and Chromium does not, so a proportional face would drift by pixels along a line. Skipped when no Chromium is
// installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Chromium.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const char kFontFile[] = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

const char* const kParagraphs[] = {
    "The quick brown fox jumps over the lazy dog while the careful reader counts every line of this paragraph, "
    "one word after another, until the very end.",
    "Mixed spans (<span class=\"big\">larger words here</span>) change the look, and the colour "
    "(<span class=\"red\">red words follow</span>) changes too; the line breaks stay where the words fit.",
    "Bold text is wider (<b>several bold words appear in the middle of this sentence</b>), and plain words follow "
    "them to the end of the paragraph.",
    "Small print (<span class=\"small\">tiny words fit more on each line than the others do</span>); then normal "
    "size returns for a few more words and stops.",
    "Numbers 12345 and 67890 mix with words, commas, dots. Sentences end; others begin, and the column keeps its "
    "width of three hundred pixels throughout.",
};

std::string page(const char* extraStyle) {
    std::string html = "<html><head><style>"
                       "body{margin:0;font-family:'Liberation Mono';font-size:15px;color:#222}"
                       "text{width:300px;margin-bottom:10px}"
                       ".big{font-size:20px}.red{color:#c02020}.small{font-size:10px}";
    html += extraStyle;
    html += "</style></head><body>";
    for (const char* p : kParagraphs)
        html += std::string("<text>") + p + "</text>";
    return html;
}

// Lines as "paragraph line text" records: paragraph -> its lines.
std::map<int, std::vector<std::string>> parseLines(const std::string& text) {
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        int p = 0, l = 0, used = 0;
        if (std::sscanf(row.c_str(), "%d %d %n", &p, &l, &used) < 2 || p <= 0 || l <= 0)
            continue;
        auto& lines = out[p];
        if (lines.size() < size_t(l))
            lines.resize(size_t(l));
        lines[size_t(l) - 1] = row.substr(size_t(used));
    }
    return out;
}

std::string firstWord(const std::string& line) {
    std::istringstream in(line);
    std::string w;
    in >> w;
    return w;
}

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    return s;
}

class HeadlessTextChromium : public toolprocess::FolderTest {
protected:
    HeadlessTextChromium() : FolderTest("tw-text-lines") {}
};

} // namespace

TEST_F(HeadlessTextChromium, LineBreaksAgreeOnPlainText) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "no Chromium installed";
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";

    // The engine: compiled by tfbs, laid out by the headless host.
    std::ofstream(dir / "page.html") << page("text{word-break:break-word}") << "</body></html>";
    auto compiled = toolprocess::run({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()},
                                     dir, dir / "scratch");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto rendered = toolprocess::run({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size", "400x600",
                                      "--font", std::string("Liberation Mono=") + kFontFile, "--text-lines",
                                      (dir / "lines.txt").string(), (dir / "page.png").string()},
                                     dir, dir / "scratch");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto engine = parseLines(toolprocess::slurp(dir / "lines.txt"));

    // Chromium: the same paragraphs as blocks; a character left of the one before starts a line.
    const std::string script =
        "<pre id=\"o\"></pre><script>const out=[];const r=document.createRange();"
        "document.querySelectorAll('text').forEach((t,ti)=>{const w=document.createTreeWalker(t,NodeFilter.SHOW_TEXT);"
        "let top=null,cur='',n=0;for(let node=w.nextNode();node;node=w.nextNode()){const s=node.data;"
        "for(let i=0;i<s.length;i++){r.setStart(node,i);r.setEnd(node,i+1);const b=r.getClientRects();"
        "if(!b.length)continue;const x=b[0].left;if(top===null||x<top-1){if(top!==null)out.push((ti+1)+' '+(++n)+' "
        "'+cur);"
        "cur='';}top=x;cur+=s[i];}}out.push((ti+1)+' '+(++n)+' '+cur);});"
        "document.getElementById('o').textContent=out.join('\\n');</script>";
    const std::string dom = chromium::dumpDom(
        program,
        page("text{display:block;font-kerning:none;font-variant-ligatures:none;text-rendering:optimizeSpeed}") +
            script + "</body></html>",
        400, 600);
    const size_t open = dom.find("<pre id=\"o\">");
    const size_t close = dom.find("</pre>", open);
    ASSERT_NE(open, std::string::npos) << dom.substr(0, 400);
    const auto reference = parseLines(unescape(dom.substr(open + 12, close - open - 12)));

    ASSERT_EQ(reference.size(), std::size(kParagraphs));
    ASSERT_EQ(engine.size(), std::size(kParagraphs));
    for (const auto& [p, lines] : reference) {
        const auto& ours = engine.at(p);
        std::string both;
        for (size_t l = 0; l < std::max(ours.size(), lines.size()); ++l)
            both += "\n  [" + (l < ours.size() ? ours[l] : "") + "] [" + (l < lines.size() ? lines[l] : "") + "]";
        ASSERT_EQ(ours.size(), lines.size()) << "paragraph " << p << both;
        for (size_t l = 0; l < lines.size(); ++l)
            EXPECT_EQ(firstWord(ours[l]), firstWord(lines[l]))
                << "paragraph " << p << " line " << l + 1 << ": " << ours[l] << " | " << lines[l];
    }
}
