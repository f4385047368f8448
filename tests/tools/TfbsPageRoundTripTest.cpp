// Pages through the page compiler and back: the compiled buffer is read the way the engine's page reader reads it
// (records by kind, on* attributes as handlers, a script's code from its first child) and the body is written out
// as HTML again; flatc decodes every compiled page with the repo's schema.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Document_generated.h"
#include "PageCompiler.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;
namespace fb = tovri::fbsgen;

namespace {

std::string escaped(const std::string& s, bool attribute) {
    std::string r;
    for (char c : s) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else if (c == '"' && attribute)
            r += "&quot;";
        else
            r += c;
    }
    return r;
}

struct Read {
    int handlers = 0;
    int scripts = 0;
};

// One record as the reader builds it, written as HTML; false when the record yields no node.
bool readRecord(const fb::Element* e, std::string& out, Read& read) {
    if (e->kind() != 1) {
        if (e->kind() != 3)
            return false;
        out += escaped(e->text() ? e->text()->str() : "", false);
        return true;
    }
    const std::string tag = e->tag()->str();
    EXPECT_NE(e->attrs(), nullptr) << tag;
    EXPECT_NE(e->children(), nullptr) << tag;
    EXPECT_GT(e->line(), 0) << tag;
    std::string open = "<" + tag;
    bool skip = false;
    for (const fb::Attr* a : *e->attrs()) {
        const std::string name = a->name()->str();
        if (name.rfind("on", 0) == 0) {
            // A handler: compiled code, never an attribute.
            EXPECT_TRUE(a->code() && a->code()->size() > 12 && memcmp(a->code()->data(), "QJBC", 4) == 0) << name;
            ++read.handlers;
            continue;
        }
        skip = skip || (tag == "script" && name == "twskip");
        open += " " + name + "=\"" + escaped(a->value() ? a->value()->str() : "", true) + "\"";
    }
    out += open + ">";
    if (tag == "script") {
        // Only the first child is read: its code goes to the script element; no child nodes are built.
        if (e->children()->size()) {
            const fb::Element* first = e->children()->Get(0);
            EXPECT_EQ(first->kind(), 3);
            EXPECT_TRUE(first->code() && first->code()->size() > 12 && memcmp(first->code()->data(), "QJBC", 4) == 0);
            ++read.scripts;
        }
    } else {
        for (const fb::Element* child : *e->children())
            readRecord(child, out, read);
    }
    out += "</" + tag + ">";
    (void)skip;
    return true;
}

struct Page {
    const char* body;     // the body as written in the page
    const char* expected; // its outer HTML after the round trip; null: the body itself
    int handlers = 0;
    int scripts = 0;
};

const Page kPages[] = {
    {"<body></body>", nullptr},
    {"<body><div>hello</div></body>", nullptr},
    {"<body id=\"main\" class=\"page dark\"><p>one</p><p>two</p></body>", nullptr},
    {"<body><div style=\"display: flex; flex-direction: row\"><div style=\"flex: 1\">a</div><div style=\"flex: "
     "2\">b</div></div></body>",
     nullptr},
    {"<body><ul><li>1</li><li>2</li><li>3</li></ul></body>", nullptr},
    {"<body><img src=\"a.png\"></img><br></br></body>", nullptr},
    {"<body><p>a &amp; b &lt; c &gt; d</p></body>", nullptr},
    {"<body><p title=\"say &quot;hi&quot; &amp; go\">x</p></body>", nullptr},
    {"<body><p>\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C</p><p>caf\xC3\xA9</p></body>", nullptr},
    {"<body><div><div><div><div><span>deep</span></div></div></div></div></body>", nullptr},
    {"<body><p>a<b>b</b>c<i>d</i>e</p></body>", nullptr},
    {"<body><input type=\"text\" value=\"v\"></input><textarea rows=\"3\">t</textarea></body>", nullptr},
    {"<body><div data-x=\"1\" data-y=\"\">z</div></body>", nullptr},
    // Normalised: lower-case names, empty elements closed, white space between tags dropped, texts trimmed,
    // references decoded, comments gone, carriage returns dropped.
    {"<BODY><DIV Class=\"A\">X</DIV></BODY>", "<body><div class=\"A\">X</div></body>"},
    {"<body><br/><hr /></body>", "<body><br></br><hr></hr></body>"},
    // Text of white space only between tags is left out; other text is kept as written.
    {"<body>\r\n  <p>  padded  </p>\n\t<p>a\r\nb</p>\n</body>", "<body><p>  padded  </p><p>a\nb</p></body>"},
    {"<body><!-- a comment --><p>&#x41;&#66;&nbsp;&copy;</p></body>", "<body><p>AB\xC2\xA0\xC2\xA9</p></body>"},
    {"<body><p a='single' b=\"x&y\">q</p></body>", "<body><p a=\"single\" b=\"x&amp;y\">q</p></body>"},
    {"<body><p ID=\"1\" class=\"c\" id=\"2\">q</p></body>", "<body><p id=\"1\" class=\"c\">q</p></body>"},
    // Handlers and scripts leave the attribute list and the child list.
    {"<body><button onclick=\"go(1)\" id=\"b\">go</button></body>", "<body><button id=\"b\">go</button></body>", 1},
    {"<body><p>x</p><script>if (a < b && c) { f('<p>'); }</script><div onmousedown=\"a()\" "
     "onmouseup=\"b()\"></div></body>",
     "<body><p>x</p><script></script><div></div></body>", 2, 1},
};

TEST(TfbsPageRoundTrip, BodiesComeBackAsWritten) {
    char tmpl[] = "/tmp/tw-page-rt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    int n = 0;
    for (const Page& p : kPages) {
        const std::string name = "page" + std::to_string(n++) + ".html";
        const std::string text = "<html>\n<head><title>t</title></head>\n" + std::string(p.body) + "\n</html>\n";
        std::vector<uint8_t> out;
        tfbs::PageDiagnostic diagnostic;
        ASSERT_TRUE(tfbs::compilePage(name, text, {}, out, &diagnostic)) << p.body << ": " << diagnostic.message;
        ASSERT_TRUE(tfbs::verifyPage(out.data(), out.size())) << p.body;
        const fb::Element* html = fb::GetDocument(out.data())->root();
        ASSERT_EQ(html->tag()->str(), "html");
        ASSERT_EQ(html->children()->size(), 2u);
        EXPECT_EQ(html->children()->Get(0)->tag()->str(), "head");
        const fb::Element* body = html->children()->Get(1);
        EXPECT_EQ(body->line(), 3) << p.body;
        std::string outer;
        Read read;
        ASSERT_TRUE(readRecord(body, outer, read));
        EXPECT_EQ(outer, p.expected ? p.expected : p.body);
        EXPECT_EQ(read.handlers, p.handlers) << p.body;
        EXPECT_EQ(read.scripts, p.scripts) << p.body;

        // An independent reader: flatc with the repo's schema.
        const fs::path bin = dir / (name + ".tov");
        std::ofstream(bin, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        auto r = toolprocess::run({TW_FLATC_PATH, "--json", "--strict-json", "--raw-binary", "-o", dir.string(),
                                   TW_PAGE_SCHEMA, "--", bin.string()},
                                  dir, dir);
        EXPECT_EQ(r.status, 0) << p.body << r.err;
        EXPECT_NE(toolprocess::slurp(dir / (name + ".json")).find("\"tag\": \"body\""), std::string::npos) << p.body;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The same page compiles to the same bytes.
TEST(TfbsPageRoundTrip, OutputIsDeterministic) {
    const std::string text = "<html><body><p onclick=\"x()\">a</p><script>var a = 1;</script></body></html>";
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(tfbs::compilePage("p.html", text, {}, a));
    ASSERT_TRUE(tfbs::compilePage("p.html", text, {}, b));
    EXPECT_EQ(a, b);
}

// Script and style texts reach their own elements, empty ones included.
TEST(TfbsPageRoundTrip, RawTextsPairWithTheirElements) {
    const std::string text = "<html><head><style/><style>a > b {}</style></head><body><script src=\"https://h/x.js\"/>"
                             "<script></script><script>var a = '</p>';</script><style>\np{}\n</style></body></html>";
    std::vector<uint8_t> out;
    tfbs::PageDiagnostic d;
    ASSERT_TRUE(tfbs::compilePage("p.html", text, {}, out, &d)) << d.message;
    const fb::Element* html = fb::GetDocument(out.data())->root();
    const fb::Element* head = html->children()->Get(0);
    const fb::Element* body = html->children()->Get(1);
    EXPECT_EQ(head->children()->Get(0)->children()->size(), 0u);
    EXPECT_EQ(head->children()->Get(1)->children()->Get(0)->text()->str(), "a > b {}");
    EXPECT_EQ(body->children()->Get(0)->children()->size(), 0u);
    EXPECT_EQ(body->children()->Get(1)->children()->size(), 0u);
    const fb::Element* code = body->children()->Get(2)->children()->Get(0);
    EXPECT_EQ(code->text()->str(), "TOV1");
    EXPECT_NE(std::string(code->code()->begin(), code->code()->end()).find("</p>"), std::string::npos);
    EXPECT_EQ(body->children()->Get(3)->children()->Get(0)->text()->str(), "\np{}\n");
}

// The script's line in the page is in its record and in the name its code is compiled under.
TEST(TfbsPageRoundTrip, ScriptsCarryThePageLine) {
    const std::string text = "<html><body>\n\n\n<script>\nvar a = 1;\n</script></body></html>";
    std::vector<uint8_t> out;
    ASSERT_TRUE(tfbs::compilePage("dir/index.html", text, {}, out));
    const fb::Element* script = fb::GetDocument(out.data())->root()->children()->Get(1)->children()->Get(0);
    EXPECT_EQ(script->tag()->str(), "script");
    EXPECT_EQ(script->line(), 4);
    const fb::Element* first = script->children()->Get(0);
    EXPECT_EQ(first->text()->str(), "TOV1");
    const std::string code(first->code()->begin(), first->code()->end());
    EXPECT_NE(code.find("dir/index.html?line=4&tag=script"), std::string::npos);
}

TEST(TfbsPageRoundTrip, VerifierRefusesWhatTheEngineRefuses) {
    std::vector<uint8_t> page;
    ASSERT_TRUE(tfbs::compilePage("p.html", "<html><body><p>x</p></body></html>", {}, page));
    EXPECT_TRUE(tfbs::verifyPage(page.data(), page.size()));
    EXPECT_FALSE(tfbs::verifyPage(page.data(), 7));
    std::vector<uint8_t> bad = page;
    bad[7] = '1';
    EXPECT_FALSE(tfbs::verifyPage(bad.data(), bad.size()));
    bad = page;
    const uint32_t past = uint32_t(bad.size());
    memcpy(bad.data(), &past, 4);
    EXPECT_FALSE(tfbs::verifyPage(bad.data(), bad.size()));
    bad = page;
    memset(bad.data(), 0, 4);
    EXPECT_FALSE(tfbs::verifyPage(bad.data(), bad.size()));
    EXPECT_FALSE(tfbs::verifyPage(page.data(), page.size() - 1));

    // Tables nested 65 deep: built directly, since the compiler refuses such pages.
    flatbuffers::FlatBufferBuilder fbb;
    auto empty = fbb.CreateVector(std::vector<flatbuffers::Offset<fb::Attr>>{});
    flatbuffers::Offset<fb::Element> e = fb::CreateElement(fbb, fbb.CreateString("text"), 3);
    // Levels: document 1, then elements 2..64 hold the text record at 65.
    for (int level = 64; level >= 2; --level) {
        std::vector<flatbuffers::Offset<fb::Element>> kids{e};
        e = fb::CreateElement(fbb, fbb.CreateString("div"), 1, 0, empty, fbb.CreateVector(kids));
    }
    fb::FinishDocumentBuffer(fbb, fb::CreateDocument(fbb, e));
    EXPECT_FALSE(tfbs::verifyPage(fbb.GetBufferPointer(), fbb.GetSize()));
}

} // namespace
