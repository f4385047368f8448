// Documents built from compiled pages: verification and the built-in page, the tree, handlers and scripts.
#include "../support/H5WindowTestSupport.h"

#include "../../../support/LogCapture.h"
#include "core/html/dom/H5ElementText.h"

#include <cstring>
#include <string>
#include <vector>

#include "Document_generated.h"
#include "common/private/Base64.h"
#include "core/helper/FbsUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/H5ElementFactory.h"

using namespace tovri;
using namespace windowtest;
namespace fb = tovri::fbsgen;

namespace {

// The div starts on the fourth line of this text, after three newlines, which is the number the
// debug path test expects. Its onclick adds one to window.hits, so a test can tell one run from
// two. The attribute named button has "on" inside its name, not at the start, and must stay an
// ordinary attribute.
const char kPage[] =
    "<html>\n<head><title>page</title></head>\n<body>\n"
    "<div id=\"a\" class=\"x y\" data-k=\"v\" button=\"on\" onclick=\"window.hits = (window.hits || 0) + 1\">"
    "  hello   world \n</div>\n"
    "</body>\n</html>\n";

// Gives each test a 320 by 240 window and two ways to feed it: page text put through the compiler,
// or records built by hand with buildPage for shapes the tests want to set exactly. Both end as a
// byte vector handed to load, which returns the document the window then holds.
class DocumentCreateTest : public WindowFixture {
protected:
    // The base fixture is set up first, because the window is given the addresses of draw and
    // host, which come from it.
    void SetUp() override {
        WindowFixture::SetUp();
        w = new H5Window(3401);
        w->initWindow(320, 240, &draw, &host);
    }
    // The reference to the window is dropped before the base fixture is torn down, the reverse of
    // SetUp, since the window was given pointers to draw and host.
    void TearDown() override {
        w = nullptr;
        WindowFixture::TearDown();
    }
    // Returns whatever document the window holds after the load, which for refused bytes is the
    // built-in page and not null. The pointer is a plain one, so a test that loads again takes the
    // new result and stops using the old one.
    H5Document* load(const std::vector<uint8_t>& bytes, const char* url = "file:///p/index.tov") {
        w->loadPageFromData(bytes.data(), bytes.size(), url);
        return w->getDocument();
    }
    // A page whose body holds the records made by fill.
    template <class Fill> std::vector<uint8_t> buildPage(Fill fill, const char* rootTag = "html") {
        flatbuffers::FlatBufferBuilder b;
        std::vector<flatbuffers::Offset<fb::Element>> bodyKids;
        // A FlatBuffer is written from the leaves up: a table has to be finished before a parent
        // can refer to it, and two tables cannot be open at once. So fill writes the body's
        // children first, then come body, root and document.
        fill(b, bodyKids);
        std::vector<flatbuffers::Offset<fb::Attr>> none;
        auto body = fb::CreateElementDirect(b, "body", 1, nullptr, &none, &bodyKids, nullptr, nullptr, 3);
        std::vector<flatbuffers::Offset<fb::Element>> rootKids{body};
        std::vector<flatbuffers::Offset<fb::Attr>> none2;
        auto root = fb::CreateElementDirect(b, rootTag, 1, nullptr, &none2, &rootKids, nullptr, nullptr, 1);
        // Finish writes the root offset into bytes 0 to 3 and the identifier into bytes 4 to 7.
        // Without the identifier the page would be refused before its records were looked at.
        b.Finish(fb::CreateDocument(b, root), fb::DocumentIdentifier());
        // The bytes are copied out because the builder owns its buffer and frees it when this
        // function returns.
        return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    }
    // The attribute offsets must come from the same builder b, as an offset means nothing in
    // another buffer. The empty kids vector is passed by address, so the record has a child vector
    // of length zero; a null pointer would leave the field out.
    static flatbuffers::Offset<fb::Element> element(flatbuffers::FlatBufferBuilder& b, const char* tag,
                                                    std::vector<flatbuffers::Offset<fb::Attr>> attrs = {}) {
        std::vector<flatbuffers::Offset<fb::Element>> kids;
        return fb::CreateElementDirect(b, tag, 1, nullptr, &attrs, &kids, nullptr, nullptr, 7);
    }
    // The marker and the base64 of a handler container whose first four bytes are replaced.
    static std::string markedHandler(const std::string& source, size_t keep) {
        // The container is compiled whole, then its first four bytes are overwritten, so it can
        // load only if the reader puts the right ones back. The cut to keep bytes comes last: with
        // keep 4 just "XXXX" is left and the result is "TOV1WFhYWA==", while with 1 << 20 the
        // smaller real size wins and nothing is cut.
        std::vector<uint8_t> code = scripttest::compile(source, "h.js", tfbs::ScriptKind::Script);
        std::memcpy(code.data(), "XXXX", 4);
        code.resize(std::min(code.size(), keep));
        stringT text = bxutil::base64Encode(reinterpret_cast<const char*>(code.data()), code.size());
        return std::string("TOV1") + text.c_str();
    }
    // Answers null when there is no body or i is past the last child, so a test can assert on the
    // result instead of reading outside the list. A negative i is not checked for.
    ObjectPtr<H5Element> bodyChild(H5Document* doc, int i) {
        ObjectPtr<H5Element> body = doc->getBody();
        return body && i < body->getChildrenCount() ? body->getChild(i) : nullptr;
    }
    ObjectPtr<H5Window> w;
};

TEST_F(DocumentCreateTest, BrokenBuffersShowTheBuiltinPage) {
    const std::vector<uint8_t> good = compiledPage(kPage);
    // The undamaged page has to pass first; otherwise the refusals below would prove nothing about
    // the damage done to each copy.
    ASSERT_TRUE(H5Document::verifyPage(good.data(), good.size()));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Seven bytes is one less than the root offset and the identifier need together.
    cases.push_back({"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)});
    std::vector<uint8_t> ident = good;
    // The identifier fills bytes 4 to 7, so index 7 is its last character; everything else in this
    // copy stays valid.
    ident[7] = '1';
    cases.push_back({"identifier TOV1", ident});
    std::vector<uint8_t> past = good;
    const uint32_t size = uint32_t(past.size());
    // The root offset counts from the start of the buffer, so an offset equal to the size points
    // just past the last byte.
    std::memcpy(past.data(), &size, 4);
    cases.push_back({"root offset at the end", past});
    std::vector<uint8_t> zero = good;
    std::memset(zero.data(), 0, 4);
    cases.push_back({"root offset 0", zero});
    // The offset and the identifier at the front survive this cut, so the refusal has to come from
    // checking what they lead to.
    cases.push_back({"first half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
    // The - 1 leaves out the terminating zero of the array. Bytes 4 to 7 are then ordinary markup
    // characters, not an identifier.
    cases.push_back({"html text", std::vector<uint8_t>(kPage, kPage + sizeof(kPage) - 1)});
    // An empty vector may give a null data pointer, so this case also covers a null address with
    // size 0.
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        EXPECT_FALSE(H5Document::verifyPage(c.bytes.data(), c.bytes.size())) << c.what;
        // All the cases load into the same window one after another, so the built-in page also has
        // to replace an earlier built-in page.
        H5Document* doc = load(c.bytes);
        ASSERT_NE(doc, nullptr) << c.what;
        EXPECT_EQ(doc->getTitle(), "tfbs not found") << c.what;
        ASSERT_TRUE(doc->getRoot()) << c.what;
        EXPECT_TRUE(doc->getBody()) << c.what;
    }
}

TEST_F(DocumentCreateTest, BuiltinPageTreeAndItsTwoMessageLines) {
    // Empty bytes are the shortest way to the built-in page, whose tree is checked from here on.
    H5Document* doc = load({});
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getHead()->getChildrenCount(), 3);
    ObjectPtr<H5Element> body = doc->getBody();
    ASSERT_EQ(body->getChildrenCount(), 3);
    std::vector<ObjectPtr<H5Element>> texts{body->getChild(0), body->getChild(1)};
    EXPECT_STREQ(texts[1]->getTagName().c_str(), "text");
    EXPECT_STREQ(body->getChild(2)->getTagName().c_str(), "script");
    // The first message holds two text nodes with a br between them, which makes the two lines;
    // the second element starts empty and is found by its id.
    ASSERT_EQ(texts[0]->getChildrenCount(), 3);
    EXPECT_NE(std::strstr(texts[0]->getChild(0)->getText().c_str(), "tfbs"), nullptr);
    EXPECT_STREQ(texts[0]->getChild(1)->getTagName().c_str(), "br");
    EXPECT_NE(std::strstr(texts[0]->getChild(2)->getText().c_str(), "tfbs:"), nullptr);
    EXPECT_EQ(doc->getElementById("searchList").get(), texts[1].get());
    EXPECT_EQ(texts[1]->getChildrenCount(), 0);
    EXPECT_STREQ(doc->getElementsByTagName("meta")[0]->getAttr("flex", ""), "default");
}

TEST_F(DocumentCreateTest, TreeKeepsAttributesLinesAndTextAsWritten) {
    H5Document* doc = load(compiledPage(kPage), "http://a.test/dir/index.tov?x=1#frag");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getTitle(), "page");
    EXPECT_STREQ(doc->getRoot()->getTagName().c_str(), "html");
    ObjectPtr<H5Element> div = bodyChild(doc, 0);
    ASSERT_TRUE(div);
    EXPECT_STREQ(div->getTagName().c_str(), "div");
    EXPECT_STREQ(div->getAttr("class", ""), "x y");
    EXPECT_STREQ(div->getAttr("data-k", ""), "v");
    EXPECT_STREQ(div->getAttr("button", ""), "on");
    // The compiled onclick is taken out of the attributes and kept as a listener, so reading it as
    // an attribute gives the default passed in, here null.
    EXPECT_EQ(div->getAttr("onclick", nullptr), nullptr);
    EXPECT_EQ(doc->getElementById("a").get(), div.get());
    ASSERT_EQ(div->getChildrenCount(), 1);
    // The node keeps the text exactly as written, and the collapsing of white space shows just in
    // the paint text: runs become one space and both ends are trimmed, giving "hello world".
    EXPECT_EQ(div->getChild(0)->getText(), "  hello   world \n");
    EXPECT_EQ(static_cast<H5ElementText*>(div->getChild(0).get())->getPaintText(), "hello world");
    // The debug path drops the page's own query and fragment and puts the element's source line
    // and tag in their place: "?x=1#frag" becomes "?line=4&tag=div".
    EXPECT_EQ(div->getDebugPath(nullptr), "http://a.test/dir/index.tov?line=4&tag=div");
    EXPECT_EQ(doc->getURL(), "http://a.test/dir/index.tov?x=1#frag");
}

TEST_F(DocumentCreateTest, CompiledHandlerBecomesAListener) {
    H5Document* doc = load(compiledPage(kPage));
    ObjectPtr<H5Element> div = bodyChild(doc, 0);
    ASSERT_TRUE(div);
    ASSERT_TRUE(div->isEventListenerValid("onclick"));
    // The event is invoked directly, with no mouse input or frame. window.hits starts undefined,
    // so the handler computes (undefined || 0) + 1, and a result of 1 means it ran exactly once.
    div->invokeEvent(stringT("onclick"), ObjectPtr<ElementEvent>(new ElementEvent(div.get(), "click")));
    EXPECT_EQ(eval(*w, "window.hits"), "1");
}

TEST_F(DocumentCreateTest, Base64HandlersNeedFiveBytesAndGetTheContainerMagic) {
    // The limit of 1 << 20 is far above the container's size, so this handler is whole apart from
    // its overwritten start; the next one decodes to four bytes and has nothing after them.
    const std::string five = markedHandler("window.got = 5", 1 << 20);
    const std::string four = markedHandler("window.got = 4", 4);
    H5Document* doc = load(buildPage([&](flatbuffers::FlatBufferBuilder& b, auto& kids) {
        // Four children, four outcomes: a whole handler, one that is too short, a whole handler
        // under the bare name "on", and two names that do not begin with "on". The last two stay
        // plain attributes, which shows that the start of the name decides and not a match further
        // in.
        kids.push_back(element(b, "div", {fb::CreateAttrDirect(b, "onclick", five.c_str())}));
        kids.push_back(element(b, "div", {fb::CreateAttrDirect(b, "onclick", four.c_str())}));
        kids.push_back(element(b, "div", {fb::CreateAttrDirect(b, "on", five.c_str())}));
        kids.push_back(element(b, "div", {fb::CreateAttrDirect(b, "o", "1"), fb::CreateAttrDirect(b, "won", "2")}));
    }));
    ASSERT_NE(doc, nullptr);
    ObjectPtr<H5Element> a = bodyChild(doc, 0), b = bodyChild(doc, 1), c = bodyChild(doc, 2), d = bodyChild(doc, 3);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_TRUE(a->isEventListenerValid("onclick"));
    // The short handler makes no listener, and its text is not left behind as an attribute either.
    EXPECT_FALSE(b->isEventListenerValid("onclick"));
    EXPECT_EQ(b->getAttr("onclick", nullptr), nullptr);
    EXPECT_TRUE(c->isEventListenerValid("on"));
    EXPECT_EQ(c->getAttr("on", nullptr), nullptr);
    EXPECT_STREQ(d->getAttr("o", ""), "1");
    EXPECT_STREQ(d->getAttr("won", ""), "2");
    // Being registered does not prove the code can load. Running it does, since the container was
    // stored with "XXXX" at its start.
    a->invokeEvent(stringT("onclick"), ObjectPtr<ElementEvent>(new ElementEvent(a.get(), "click")));
    EXPECT_EQ(eval(*w, "window.got"), "5");
}

TEST_F(DocumentCreateTest, RecordKindsDecideTheNode) {
    H5Document* doc = load(buildPage([](flatbuffers::FlatBufferBuilder& b, auto& kids) {
        std::vector<flatbuffers::Offset<fb::Attr>> none;
        std::vector<flatbuffers::Offset<fb::Element>> empty;
        // Kinds 0 and 2 make no node at all, so of the seven records five become children and the
        // indexes below are shifted by two: child 0 is the third record.
        kids.push_back(fb::CreateElementDirect(b, "p", 0, nullptr, &none, &empty));
        kids.push_back(fb::CreateElementDirect(b, "p", 2, nullptr, &none, &empty));
        kids.push_back(fb::CreateElementDirect(b, "text", 3, "  a  b "));
        kids.push_back(element(b, "span"));
        // A record without attribute or child vectors is an element all the same.
        kids.push_back(fb::CreateElementDirect(b, "em"));
        // A record without a tag name still makes an element, with an empty name, and a text
        // record without text makes a node with empty text. Neither may be read through a null
        // pointer.
        kids.push_back(fb::CreateElementDirect(b, nullptr));
        kids.push_back(fb::CreateElementDirect(b, "text", 3));
    }));
    ASSERT_NE(doc, nullptr);
    ObjectPtr<H5Element> body = doc->getBody();
    ASSERT_EQ(body->getChildrenCount(), 5);
    EXPECT_EQ(body->getChild(0)->getText(), "  a  b ");
    EXPECT_STREQ(body->getChild(1)->getTagName().c_str(), "span");
    EXPECT_STREQ(body->getChild(2)->getTagName().c_str(), "em");
    EXPECT_STREQ(body->getChild(3)->getTagName().c_str(), "");
    EXPECT_EQ(body->getChild(4)->getText(), "");
}

TEST_F(DocumentCreateTest, NestingDeeperThanTheLimitFailsVerification) {
    // Builds a page that is one straight line of nested elements, from the innermost outwards.
    // Each round wraps the element made before it, and the last one made is named html because it
    // becomes the root.
    auto chain = [](int elements) {
        flatbuffers::FlatBufferBuilder b;
        flatbuffers::Offset<fb::Element> inner;
        for (int i = 0; i < elements; ++i) {
            std::vector<flatbuffers::Offset<fb::Element>> kids;
            if (i)
                kids.push_back(inner);
            std::vector<flatbuffers::Offset<fb::Attr>> none;
            inner = fb::CreateElementDirect(b, i + 1 == elements ? "html" : "div", 1, nullptr, &none, &kids);
        }
        b.Finish(fb::CreateDocument(b, inner), fb::DocumentIdentifier());
        return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    };
    // The document table takes a level of its own, so 63 elements are 64 nested tables and 64
    // elements are 65. The limit falls between the two, and a change to it or to the nesting of
    // the format moves this pair.
    const std::vector<uint8_t> ok = chain(63), deep = chain(64);
    EXPECT_TRUE(H5Document::verifyPage(ok.data(), ok.size()));
    EXPECT_FALSE(H5Document::verifyPage(deep.data(), deep.size()));
    H5Document* doc = load(deep);
    EXPECT_EQ(doc->getTitle(), "tfbs not found");
}

// A page whose body lists one subtree `fanOut` times, the subtree listing one leaf `fanOut` times: at 999 about
// 8 kB that would build a million elements.
std::vector<uint8_t> sharedTablesPage(int fanOut) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::Attr>> none;
    std::vector<flatbuffers::Offset<fb::Element>> noKids;
    auto leaf = fb::CreateElementDirect(b, "i", 1, nullptr, &none, &noKids);
    // The vector repeats one offset, which the format allows, and an entry costs four bytes. With
    // fanOut 999 the two vectors take 2 * 999 * 4 = 7992 bytes, yet a walk from the body meets 999
    // divs and 999 * 999 = 998,001 leaves. With document, html and body that is 999,003 tables,
    // just under the million that the FlatBuffers verifier allows by default, so a count of tables
    // alone need not stop it.
    std::vector<flatbuffers::Offset<fb::Element>> leaves(size_t(fanOut), leaf);
    auto subtree = fb::CreateElementDirect(b, "div", 1, nullptr, &none, &leaves);
    std::vector<flatbuffers::Offset<fb::Element>> subtrees(size_t(fanOut), subtree);
    auto body = fb::CreateElementDirect(b, "body", 1, nullptr, &none, &subtrees);
    std::vector<flatbuffers::Offset<fb::Element>> rootKids{body};
    auto root = fb::CreateElementDirect(b, "html", 1, nullptr, &none, &rootKids);
    b.Finish(fb::CreateDocument(b, root), fb::DocumentIdentifier());
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

// A page with two text nodes whose second text starts four bytes into the first: each string is whole, but
// together they take twice the bytes they lie in.
std::vector<uint8_t> overlappingStringsPage(uint32_t length) {
    flatbuffers::FlatBufferBuilder b;
    std::string first(length, 'a');
    // A FlatBuffers string is a four-byte length, the characters and a zero. Writing length - 4
    // into the first four characters makes the rest of the text a valid string of its own that
    // ends at the same zero: for 4000 the inner length is 3996. The length must be at least 4.
    const uint32_t inner = length - 4;
    std::memcpy(first.data(), &inner, 4);
    std::vector<flatbuffers::Offset<fb::Attr>> none;
    auto firstText = b.CreateString(first.data(), first.size()); // holds zero bytes
    // The text goes in as a ready offset, because the Direct form takes a C string and would stop
    // at the first zero byte of the inner length.
    auto t1 = fb::CreateElement(b, b.CreateString("text"), 3, firstText);
    // The short text "b" is there so that this table has a text field to redirect; a field that
    // was never written has no place in the table.
    auto t2 = fb::CreateElementDirect(b, "text", 3, "b");
    std::vector<flatbuffers::Offset<fb::Element>> texts{t1, t2};
    auto body = fb::CreateElementDirect(b, "body", 1, nullptr, &none, &texts);
    std::vector<flatbuffers::Offset<fb::Element>> rootKids{body};
    auto root = fb::CreateElementDirect(b, "html", 1, nullptr, &none, &rootKids);
    b.Finish(fb::CreateDocument(b, root), fb::DocumentIdentifier());
    std::vector<uint8_t> bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    // Point the second text node's text field at the first string's fifth byte.
    const fb::Element* html = fb::GetDocument(bytes.data())->root();
    const fb::Element* body2 = html->children()->Get(0);
    const auto* s1 = reinterpret_cast<const uint8_t*>(body2->children()->Get(0)->text());
    const fb::Element* second = body2->children()->Get(1);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(second);
    // A table starts with a signed distance to its vtable, which is subtracted to reach it. The
    // vtable opens with two 16-bit sizes, four bytes in all, followed by one 16-bit entry per
    // field, so the entry of field 2 is at byte 8 and says where in the table the field lies.
    const uint8_t* vtable = table - flatbuffers::ReadScalar<int32_t>(table);
    const uint16_t field = flatbuffers::ReadScalar<uint16_t>(vtable + 4 + 2 * 2); // field 2: text
    uint8_t* at = bytes.data() + (table - bytes.data()) + field;
    // A stored offset is unsigned and counts forward from the field that holds it. The builder
    // fills its buffer from the end towards the front, so the first string, made earlier, lies
    // after this table and the distance is positive. The change is made in the table and not in
    // the vtable, which both text nodes may share.
    const uint32_t to = uint32_t((s1 + 4) - (table + field));
    std::memcpy(at, &to, 4);
    return bytes;
}

TEST_F(DocumentCreateTest, PagesThatReachAPartTwiceAreRefused) {
    logcapture::LogCapture sink;
    tovri::log::regLogImplement(&sink);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    // The fault text is part of each case, so a page refused for some other reason fails the test.
    const Case kCases[] = {
        {"a million elements from one shared subtree", sharedTablesPage(999), "reached more than once"},
        {"two children that are one table", sharedTablesPage(2), "reached more than once"},
        {"a string laid over another", overlappingStringsPage(4000), "overlap"},
    };
    for (const Case& c : kCases) {
        // The pages are small in bytes, so their size gives no reason to refuse them; what counts
        // is how much they unfold to.
        EXPECT_LT(c.bytes.size(), 9000u) << c.what;
        EXPECT_FALSE(H5Document::verifyPage(c.bytes.data(), c.bytes.size())) << c.what;
        // The reader shows the built-in page and says why; the next page loads in the same window.
        sink.lines.clear();
        H5Document* doc = load(c.bytes, "file:///p/shared.tov");
        ASSERT_NE(doc, nullptr) << c.what;
        EXPECT_EQ(doc->getTitle(), "tfbs not found") << c.what;
        EXPECT_EQ(sink.count("the compiled page file:///p/shared.tov is refused: "), 1u) << c.what;
        EXPECT_TRUE(sink.contains(c.fault)) << c.what;
        // The log is checked before this load, which could add lines of its own.
        doc = load(compiledPage(kPage));
        EXPECT_EQ(doc->getTitle(), "page") << c.what;
    }
    // The sink is a local of this test, so the logger must not keep its address after the test
    // ends.
    tovri::log::regLogImplement(nullptr);
    // Pages written by the compiler, and the built-in page, share nothing.
    for (const std::vector<uint8_t>& page :
         {compiledPage(kPage), std::vector<uint8_t>(kBuiltinPage, kBuiltinPage + kBuiltinPageSize)})
        EXPECT_TRUE(H5Document::verifyPage(page.data(), page.size()));
}

TEST_F(DocumentCreateTest, RootThatIsNoBoxLeavesTheDocumentWithoutRoot) {
    flatbuffers::FlatBufferBuilder b;
    // The page is well formed and passes verification, so the built-in page does not step in. The
    // document exists but has no root, because a text record cannot be one.
    b.Finish(fb::CreateDocument(b, fb::CreateElementDirect(b, "text", 3, "only text")), fb::DocumentIdentifier());
    std::vector<uint8_t> bytes(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    H5Document* doc = load(bytes);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getRoot(), nullptr);
    // With no root, a frame has nothing to do: update and tick answer false, painting returns, and
    // a search for the element under the mouse finds null.
    EXPECT_FALSE(doc->update(0.016f));
    doc->paint();
    EXPECT_EQ(doc->findFirstMouseResponser(1, 1), nullptr);
    EXPECT_FALSE(w->tick());
    // A document without a root element record is empty too.
    flatbuffers::FlatBufferBuilder e;
    // Here the root field itself is left out, which has to end the same way as a root of the wrong
    // kind.
    e.Finish(fb::CreateDocument(e), fb::DocumentIdentifier());
    doc = load(std::vector<uint8_t>(e.GetBufferPointer(), e.GetBufferPointer() + e.GetSize()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getRoot(), nullptr);
}

TEST_F(DocumentCreateTest, SkippedScriptIsAbsentFromTheTree) {
    // Two scripts go in and the one marked twskip is left out. The missing twskip attribute on the
    // survivor shows that it is the second one.
    H5Document* doc =
        load(compiledPage("<html><head></head><body><div></div><script twskip=\"1\">window.ran = 1</script>"
                          "<script>window.kept = 1</script></body></html>"));
    ASSERT_NE(doc, nullptr);
    std::vector<ObjectPtr<H5Element>> scripts = doc->getElementsByTagName("script");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0]->getAttr("twskip", nullptr), nullptr);
    // An ordinary script's source is not kept as a child text node, unlike the data blocks of the
    // next test.
    EXPECT_EQ(scripts[0]->getChildrenCount(), 0);
}

// Scripts of a type that is not JavaScript are data: their text stays (textContent, text) and never runs; a
// JavaScript MIME type runs as a classic script.
TEST_F(DocumentCreateTest, DataBlocksKeepTheirTextAndNeverRun) {
    // The last script gathers what the earlier blocks left behind, so it must stay last in the
    // body. The type with capitals and spaces around it checks that the comparison ignores both.
    H5Document* doc = load(
        compiledPage("<html><head><script type=\"importmap\">{\"imports\": {\"a\": \"./a.js\"}}</script></head><body>"
                     "<script type=\"application/json\" id=\"j\">{\"n\": [1, 2]}</script>"
                     "<script type=\"text/x-template\" id=\"t\"><div v-if=\"ok\">{{ msg }}</div></script>"
                     "<script type=\"text/plain\">window.ranPlain = 1</script>"
                     "<script type=\" TEXT/JavaScript \">window.ranJs = 1</script>"
                     "<script>window.seen = [JSON.parse(document.getElementById('j').textContent).n[1],"
                     " document.getElementById('t').text, document.getElementById('t').textContent.length,"
                     " typeof window.ranPlain, window.ranJs].join('|')</script></body></html>"));
    ASSERT_NE(doc, nullptr);
    w->tick();
    // The parts in order: n[1] of the JSON is 2; the template's markup comes back as text and not
    // as a div; its length is 15 + 9 + 6 = 30; the text/plain block never set its variable; the
    // JavaScript one set its to 1.
    EXPECT_EQ(eval(*w, "window.seen"), "2|<div v-if=\"ok\">{{ msg }}</div>|30|undefined|1");
    // Made by script, a data block does not run either.
    EXPECT_EQ(eval(*w, "var s = document.createElement('script'); s.type = 'text/template';"
                       " s.textContent = 'window.ranMade = 1'; document.body.appendChild(s); typeof window.ranMade"),
              "undefined");
}

} // namespace

namespace {

// The page's style text, met while the tree is built, is parsed then, and the tree is matched against each sheet
// once after (the page's sheet was matched twice, with a layout-style pass of the whole tree between).
TEST_F(DocumentCreateTest, StyleTextOfThePageIsMatchedOnceAtLoad) {
    // One rule matches on the class alone and the other needs an ancestor, so the size read at the
    // end shows that both kinds were matched in the single pass.
    std::string html = "<html><head><style>.x { width: 3px } .y .x { height: 4px }</style></head><body>";
    for (int i = 0; i < 10; ++i)
        html += "<div class=\"y\"><div class=\"x\"></div></div>";
    html += "</body></html>";
    const std::vector<uint8_t> page = compiledPage(html);
    // The counters are static and so shared by all documents of the process; the test compares
    // differences from here and not absolute values.
    const uint32_t matches = H5ElementTag::sStylePasses.matches.load();
    const uint32_t layout = H5ElementTag::sStylePasses.layout.load();
    H5Document* doc = load(page);
    ASSERT_NE(doc, nullptr);
    // html, body and 20 divs against the page's sheet (this window has no built-in one); the layout-style pass
    // waits for the first frame.
    EXPECT_EQ(H5ElementTag::sStylePasses.matches.load() - matches, 22u);
    EXPECT_EQ(H5ElementTag::sStylePasses.layout.load() - layout, 0u);
    // The window is settled only after the counters are read, since the frames it runs do the
    // layout-style pass that the check above expects not to have happened yet.
    settleWindow(*w);
    ObjectPtr<H5Element> inner = bodyChild(doc, 0)->getChild(0);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getLayoutRectangle().width, 3.0f);
    EXPECT_EQ(inner->getLayoutRectangle().height, 4.0f);
}

} // namespace
