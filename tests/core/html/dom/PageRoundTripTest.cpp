// Pages through the page compiler and the engine's page reader: each page is compiled, loaded into a window as
// its document, and the body's outer HTML is compared with the body as written.
//
// The engine's normalisation (what may differ from the source):
// - tag and attribute names are lower case;
// - a void element is written without an end tag ("<br/>" and "<br></br>" come back as "<br>");
// - text of white space only between tags is dropped; other text is kept as written;
// - character references are decoded and written back escaped as browsers write them ("&amp;", "&lt;", "&gt;",
//   "&nbsp;", and "&quot;" in an attribute);
// - comments are dropped; carriage returns are dropped;
// - an attribute written twice keeps its first value;
// - on* attributes become listeners and leave the attribute list;
// - a script element keeps its attributes but no child nodes (its code went to the element).
#include "../support/H5WindowTestSupport.h"

#include <string>
#include <vector>

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"

using namespace tovri;
using namespace windowtest;

namespace {

class PageRoundTripTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3471);
        w->initWindow(320, 240, &draw, &host);
    }
    void TearDown() override {
        w = nullptr;
        WindowFixture::TearDown();
    }
    ObjectPtr<H5Window> w;
};

struct Page {
    const char* body;     // the body as written in the page
    const char* expected; // its outer HTML in the engine; null: the body itself
    int listeners = 0;    // on* attributes that became listeners in the body's subtree
};

const Page kPages[] = {
    {"<body></body>", nullptr},
    {"<body><div>hello</div></body>", nullptr},
    {"<body id=\"main\" class=\"page dark\"><p>one</p><p>two</p></body>", nullptr},
    {"<body><div style=\"display: flex; flex-direction: row\"><div style=\"flex: 1\">a</div><div style=\"flex: "
     "2\">b</div></div></body>",
     nullptr},
    {"<body><ul><li>1</li><li>2</li><li>3</li></ul></body>", nullptr},
    {"<body><img src=\"a.png\"></img><br></br></body>", "<body><img src=\"a.png\"><br></body>"},
    {"<body><p>\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C</p><p>caf\xC3\xA9</p></body>", nullptr},
    {"<body><div><div><div><div><span>deep</span></div></div></div></div></body>", nullptr},
    {"<body><p>a<b>b</b>c<i>d</i>e</p></body>", nullptr},
    // No attribute that the page never set; void elements read back without an end tag.
    {"<body><input type=\"text\" value=\"v\"></input><textarea rows=\"3\">t</textarea></body>",
     "<body><input type=\"text\" value=\"v\"><textarea rows=\"3\">t</textarea></body>"},
    {"<body><div data-x=\"1\" data-y=\"\">z</div></body>", nullptr},
    {"<body><a href=\"https://link.example/?a=1\" target=\"_blank\">link</a><span>s</span></body>", nullptr},
    // Normalised as the header says.
    {"<BODY><DIV Class=\"A\">X</DIV></BODY>", "<body><div class=\"A\">X</div></body>"},
    {"<body><br/><hr /></body>", "<body><br><hr></body>"},
    // Text of white space only between tags is left out of a compiled page; other text is kept as written.
    {"<body>\r\n  <p>  padded  </p>\n\t<p>a\r\nb</p>\n</body>", "<body><p>  padded  </p><p>a\nb</p></body>"},
    {"<body><!-- a comment --><p>&#x41;&#66;&nbsp;&copy;</p></body>", "<body><p>AB&nbsp;\xC2\xA9</p></body>"},
    {"<body><p>a &amp; b &lt; c &gt; d</p></body>", nullptr},
    {"<body><p title=\"say &quot;hi&quot;\" a='single'>x</p></body>",
     "<body><p title=\"say &quot;hi&quot;\" a=\"single\">x</p></body>"},
    {"<body><ul><li>a<li>b</ul><p title=x checked>Tom & Jerry &eacute;</body>",
     "<body><ul><li>a</li><li>b</li></ul><p title=\"x\" checked=\"\">Tom &amp; Jerry \xC3\xA9</p></body>"},
    {"<body><p ID=\"1\" class=\"c\" id=\"2\">q</p></body>", "<body><p id=\"1\" class=\"c\">q</p></body>"},
    {"<body><button onclick=\"go(1)\" id=\"b\">go</button></body>", "<body><button id=\"b\">go</button></body>", 1},
    {"<body><p>x</p><script>if (a < b && c) { f('<p>'); }</script><div onmousedown=\"a()\" "
     "onmouseup=\"b()\"></div></body>",
     "<body><p>x</p><script></script><div></div></body>", 2},
};

int listenerCount(H5Element* root) {
    int n = 0;
    H5Document::forEachElement(root, [&](H5Element* e) {
        for (const char* name : {"onclick", "onmousedown", "onmouseup"})
            n += e->isEventListenerValid(stringT(name)) ? 1 : 0;
    });
    return n;
}

TEST_F(PageRoundTripTest, BodiesComeBackFromTheEngineAsWritten) {
    static_assert(sizeof(kPages) / sizeof(kPages[0]) >= 20, "at least twenty pages");
    int n = 0;
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.body);
        const std::string text =
            "<html>\n<head><title>t" + std::to_string(n) + "</title></head>\n" + std::string(p.body) + "\n</html>\n";
        const std::vector<uint8_t> bytes = compiledPage(text, "page" + std::to_string(n++) + ".html");
        ASSERT_TRUE(H5Document::verifyPage(bytes.data(), bytes.size()));
        w->loadPageFromData(bytes.data(), bytes.size(), "file:///pages/index.tov");
        H5Document* doc = w->getDocument();
        ASSERT_NE(doc, nullptr);
        // The page itself, not the built-in page.
        EXPECT_EQ(std::string(doc->getTitle().c_str()), "t" + std::to_string(n - 1));
        ObjectPtr<H5Element> body = doc->getBody();
        ASSERT_TRUE(body);
        const stringT outer = static_cast<H5ElementTag*>(body.get())->getOuterHtml();
        EXPECT_EQ(std::string(outer.c_str()), std::string(p.expected ? p.expected : p.body));
        EXPECT_EQ(listenerCount(body.get()), p.listeners);
    }
}

} // namespace
