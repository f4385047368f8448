/*
 * Turns the markup events of the mikroxml tokenizer into a tree, adding and closing elements that
 * HTML lets authors leave out. Each tag name is lower-cased and looked up once in a trait table,
 * and the traits steer the stack of open elements, mOpen. A start tag first closes what it ends,
 * may get an implied tbody or tr around it, and is then pushed. An element joins its parent when
 * it is popped, through a TreeBuilder that may be null. Callers feed the text, call finish, check
 * the error and only then use the result, as both parseInnerHTML functions do.
 */
#include "core/html/parse/HtmlParse.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tovri::html_parse {

namespace {

// What the tree builder needs to know of a tag, one bit per list below.
enum TagTrait : uint16_t {
    // Closed by on_attributes_end once its start tag is complete; an end tag of that name is
    // ignored.
    kVoid = 1 << 0,
    // Popped without an error when an outer end tag or the end of input arrives, where other open
    // elements are reported.
    kOptionalEnd = 1 << 1,
    // Ends the search for an open li, dt or dd (HTML's special elements but address, div and p).
    kListStop = 1 << 2,
    // A start tag that closes an open p.
    kClosesP = 1 << 3,
    // Hides a p from the start tags above.
    kButtonScope = 1 << 4,
    kHeading = 1 << 5,
    kTableSection = 1 << 6,
    // Bounds the search for an open tr, so that a row in a nested table leaves the outer table's
    // row open.
    kRowStop = 1 << 7,
    // The row stops plus tr: a new cell may close a cell of its own row only.
    kCellStop = 1 << 8,
    kCell = 1 << 9,
    // A line feed right after the start tag is not part of the text.
    kDropsFirstLineFeed = 1 << 10,
    // Bounds the search for the table that a new section belongs to.
    kHtml = 1 << 11,
};

// Each list ends in nullptr, which is what stops the loop in TagTable's constructor. Names must be
// lower case, since lookups compare bytes.
const char* const kVoidNames[] = {"area",  "base", "br",   "col",    "embed", "hr",  "img",
                                  "input", "link", "meta", "source", "track", "wbr", nullptr};
const char* const kListStopNames[] = {
    "applet", "area",    "article",  "aside",      "base",    "blockquote", "body",     "br",       "button", "caption",
    "center", "col",     "colgroup", "details",    "dir",     "dl",         "embed",    "fieldset", "figure", "footer",
    "form",   "h1",      "h2",       "h3",         "h4",      "h5",         "h6",       "head",     "header", "hgroup",
    "hr",     "html",    "iframe",   "img",        "input",   "main",       "menu",     "nav",      "object", "ol",
    "pre",    "section", "select",   "table",      "tbody",   "td",         "template", "textarea", "tfoot",  "th",
    "thead",  "tr",      "ul",       "figcaption", "marquee", "summary",    "li",       "dd",       "dt",     nullptr,
};
const char* const kClosesPNames[] = {
    "address", "article",  "aside",      "blockquote", "center", "details", "dialog", "dir",   "div", "dl", "dd",
    "dt",      "fieldset", "figcaption", "figure",     "footer", "form",    "h1",     "h2",    "h3",  "h4", "h5",
    "h6",      "header",   "hgroup",     "hr",         "li",     "main",    "menu",   "nav",   "ol",  "p",  "pre",
    "listing", "search",   "section",    "summary",    "table",  "ul",      "xmp",    nullptr,
};
const char* const kButtonScopeNames[] = {
    "applet", "button", "caption", "html", "marquee", "object", "table", "td", "template", "th", nullptr,
};
const char* const kHeadingNames[] = {"h1", "h2", "h3", "h4", "h5", "h6", nullptr};
const char* const kOptionalEndNames[] = {
    "body", "caption", "colgroup", "dd",  "dt",    "head", "html",  "li", "optgroup", "option", "p",
    "rb",   "rp",      "rt",       "rtc", "tbody", "td",   "tfoot", "th", "thead",    "tr",     nullptr,
};
const char* const kTableSectionNames[] = {"tbody", "tfoot", "thead", nullptr};
const char* const kRowStopNames[] = {"html", "table", "tbody", "tfoot", "thead", nullptr};
const char* const kCellStopNames[] = {"html", "table", "tbody", "tfoot", "thead", "tr", nullptr};
const char* const kCellNames[] = {"td", "th", nullptr};
const char* const kDropsFirstLineFeedNames[] = {"pre", "listing", "textarea", nullptr};
const char* const kHtmlNames[] = {"html", nullptr};

// The lists above as one table that a tag name is looked up in once (open addressing over the lower-case name).
class TagTable {
public:
    // A name in several lists shares one entry whose bits are or-ed together: "table" is in the
    // list-stop, closes-p, button-scope, row-stop and cell-stop lists, so its traits are 4 + 8 +
    // 16 + 128 + 256 = 412.
    TagTable() {
        const struct {
            const char* const* words;
            uint16_t trait;
        } lists[] = {
            {kVoidNames, kVoid},
            {kOptionalEndNames, kOptionalEnd},
            {kListStopNames, kListStop},
            {kClosesPNames, kClosesP},
            {kButtonScopeNames, kButtonScope},
            {kHeadingNames, kHeading},
            {kTableSectionNames, kTableSection},
            {kRowStopNames, kRowStop},
            {kCellStopNames, kCellStop},
            {kCellNames, kCell},
            {kDropsFirstLineFeedNames, kDropsFirstLineFeed},
            {kHtmlNames, kHtml},
        };
        for (const auto& list : lists)
            for (const char* const* w = list.words; *w; ++w)
                slot(*w, strlen(*w)).traits |= list.trait;
    }

    // Traits of a lower-case name; 0 for a name in no list.
    uint16_t find(const char* name, size_t size) const {
        if (size == 0 || size > kMaxName)
            return 0;
        // Probes onward from the hashed slot, wrapping at the end. The loop ends because the lists
        // hold far fewer names than there are slots, so a free entry always turns up.
        for (size_t i = hash(name, size);; i = (i + 1) & (kSlots - 1)) {
            const Entry& e = mEntries[i];
            if (!e.name)
                return 0;
            if (e.size == size && memcmp(e.name, name, size) == 0)
                return e.traits;
        }
    }

private:
    static constexpr size_t kSlots = 256;
    // Length of the longest listed names ("blockquote", "figcaption"). A longer name added to a
    // list would never be found unless this grows too.
    static constexpr size_t kMaxName = 10;
    // A null name marks a free entry. The name points at the string literal in the lists and is
    // not copied.
    struct Entry {
        const char* name = nullptr;
        size_t size = 0;
        uint16_t traits = 0;
    };

    // FNV-1a; the final mask works as a modulo only while kSlots is a power of two.
    static size_t hash(const char* name, size_t size) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < size; ++i)
            h = (h ^ uint8_t(name[i])) * 16777619u;
        return h & (kSlots - 1);
    }
    Entry& slot(const char* name, size_t size) {
        for (size_t i = hash(name, size);; i = (i + 1) & (kSlots - 1)) {
            Entry& e = mEntries[i];
            if (!e.name) {
                e.name = name;
                e.size = size;
                return e;
            }
            if (e.size == size && memcmp(e.name, name, size) == 0)
                return e;
        }
    }

    Entry mEntries[kSlots];
};

// Built on first use and constant afterwards.
const TagTable& tagTable() {
    static const TagTable table;
    return table;
}

// Lower-cases name into out (reused, so that no tag allocates); answers the lower-case view.
utki::span<char const> lowerInto(utki::span<char const> name, std::string& out) {
    // The view returned points into out, so it holds only until out is next changed.
    out.assign(name.data() ? name.data() : "", name.size());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return utki::span<char const>(out.data(), out.size());
}

// For names of any case, without allocating. Names of 16 bytes or more skip the copy, which keeps
// lower in bounds and loses nothing, as no listed name is that long.
uint16_t traitsOf(utki::span<char const> name) {
    char lower[16];
    if (name.size() >= sizeof lower)
        return 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name.data()[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return tagTable().find(lower, name.size());
}

// Compares exact bytes, so name must already be lower case.
bool is(utki::span<char const> name, const char* word) {
    return name.size() == strlen(word) && memcmp(name.data(), word, name.size()) == 0;
}

} // namespace

bool isVoidElement(utki::span<char const> name) {
    return traitsOf(name) & kVoid;
}

bool hasOptionalEndTag(utki::span<char const> name) {
    return traitsOf(name) & kOptionalEnd;
}

// Deletes the subtree recursively, one call level per level of nesting; for trees built by Parser,
// the kMaxDepth check in open limits that depth.
Node::~Node() {
    for (Node* child : children)
        delete child;
}

// ---- plain nodes ----

NodeBuilder::~NodeBuilder() {
    // Frees top-level nodes that are still held, such as those of a failed parse whose nodes
    // nobody took.
    for (Node* node : mNodes)
        delete node;
}

// The new node belongs to no parent yet: closeElement must link it or dropElement must delete it,
// otherwise it leaks.
void* NodeBuilder::openElement(utki::span<char const> name, unsigned line) {
    Node* node = new Node();
    node->name = stringT(name.data(), static_cast<unsigned>(name.size()));
    node->line = line;
    return node;
}

void NodeBuilder::setAttribute(void* element, utki::span<char const> name, utki::span<char const> value) {
    static_cast<Node*>(element)->attributes.insert(
        tinystl::make_pair(stringT(name.data(), static_cast<unsigned>(name.size())),
                           stringT(value.data(), static_cast<unsigned>(value.size()))));
}

// Text joins its parent at once while elements join on closing. Order is still kept, because a
// child element is closed before its parent receives anything more.
void NodeBuilder::addText(void* parent, utki::span<char const> text, bool comment, unsigned line) {
    Node* node = new Node();
    node->comment = comment;
    if (!text.empty())
        node->text = stringT(text.data(), static_cast<unsigned>(text.size()));
    node->line = line;
    if (parent)
        static_cast<Node*>(parent)->children.push_back(node);
    else
        mNodes.push_back(node);
}

void NodeBuilder::closeElement(void* element, void* parent) {
    Node* node = static_cast<Node*>(element);
    if (parent)
        static_cast<Node*>(parent)->children.push_back(node);
    else
        mNodes.push_back(node);
}

void NodeBuilder::dropElement(void* element) {
    delete static_cast<Node*>(element);
}

// ---- the tree ----

Parser::Parser(unsigned line) : mikroxml::parser(line), mBuilder(&mNodeBuilder) {}

// With a null builder the text is only checked. A builder that is given must outlive the parser,
// whose destructor may still call dropElement on it.
Parser::Parser(TreeBuilder* builder, unsigned line) : mikroxml::parser(line), mBuilder(builder) {}

// Elements are still open here after an error. None has joined a parent yet, so each handle is
// dropped on its own and nothing is deleted twice.
Parser::~Parser() {
    // Innermost first: a handle is given up before the element it would have joined.
    while (!mOpen.empty()) {
        if (mBuilder)
            mBuilder->dropElement(mOpen.back().handle);
        mOpen.pop_back();
    }
}

bool Parser::is(const Open& e, const char* word) const {
    return html_parse::is(nameOf(e), word);
}

// Pushes an element, written or implied, and creates its handle. Returns false with the error set
// when kMaxDepth elements are already open.
bool Parser::open(const char* name, size_t size, uint16_t traits) {
    if (mOpen.size() >= kMaxDepth) {
        setError(getLine(), ("elements nested deeper than " + std::to_string(kMaxDepth)).c_str());
        return false;
    }
    // Names of open elements lie end to end in mOpenNames: with html and body open it holds
    // "htmlbody", and body is offset 4, size 4. Entries keep offsets because the string may move
    // as it grows.
    Open e{uint32_t(mOpenNames.size()), uint32_t(size), traits, false, mTagLine, nullptr};
    mOpenNames.append(name, size);
    if (mBuilder)
        e.handle = mBuilder->openElement(utki::span<char const>(name, size), mTagLine);
    mOpen.push_back(e);
    return true;
}

// Cuts the element's name off mOpenNames, which works only because elements leave in reverse order
// of opening, then hands it to the new innermost element, or to the top level when none is left.
void Parser::popOpen() {
    const Open e = mOpen.back();
    mOpen.pop_back();
    mOpenNames.resize(e.nameAt);
    if (!mOpen.empty())
        mOpen.back().hasChildren = true;
    if (mBuilder)
        mBuilder->closeElement(e.handle, mOpen.empty() ? nullptr : mOpen.back().handle);
}

// Leaves exactly index elements open, so the one at index closes too; passing at + 1 keeps the
// element found at at.
void Parser::closeThrough(int index) {
    while (int(mOpen.size()) > index)
        popOpen();
}

// Makes room for a start tag by closing what it implicitly ends and opening missing table parts.
// False means the new element must not be opened.
bool Parser::beforeStart(utki::span<char const> name, uint16_t traits) {
    // Index of the nearest open element that matches, or -1. The match is tested before the stop,
    // so li is found although it is itself a list stop.
    auto findFromTop = [this](auto match, uint16_t stops) {
        for (int i = int(mOpen.size()) - 1; i >= 0; --i) {
            if (match(mOpen[size_t(i)]))
                return i;
            if (mOpen[size_t(i)].traits & stops)
                return -1;
        }
        return -1;
    };
    auto innermostIs = [this](uint16_t trait) { return !mOpen.empty() && (mOpen.back().traits & trait); };
    auto innermostNamed = [this](const char* word) { return !mOpen.empty() && is(mOpen.back(), word); };
    if (html_parse::is(name, "li") || html_parse::is(name, "dd") || html_parse::is(name, "dt")) {
        const bool li = html_parse::is(name, "li");
        // In "<ul><li>a<li>" the first li closes. In "<ul><li>a<ul><li>" the inner ul stops the
        // search and the outer li stays open.
        const int at = findFromTop(
            [this, li](const Open& e) { return li ? is(e, "li") : (is(e, "dd") || is(e, "dt")); }, kListStop);
        if (at >= 0)
            closeThrough(at);
    }
    if (traits & kClosesP) {
        // Also runs for li, dd and dt, after their own search. In "<p><button><div>" the button
        // hides the p, which stays open.
        const int at = findFromTop([this](const Open& e) { return is(e, "p"); }, kButtonScope);
        if (at >= 0)
            closeThrough(at);
        // Only a heading that is directly innermost closes: "<h1>a<h2>" gives siblings, while
        // "<h1><b><h2>" nests.
        if ((traits & kHeading) && innermostIs(kHeading))
            popOpen();
    } else if (html_parse::is(name, "option") || html_parse::is(name, "optgroup")) {
        // The option goes first, which may uncover the optgroup that a new optgroup then closes.
        if (innermostNamed("option"))
            popOpen();
        if (html_parse::is(name, "optgroup") && innermostNamed("optgroup"))
            popOpen();
    } else if (html_parse::is(name, "tr")) {
        // In "<table><tr><td>a<tr>" the stack is table, tbody, tr, td; the tr is at index 2, so td
        // and tr close and the new row joins the same tbody.
        const int at = findFromTop([this](const Open& e) { return is(e, "tr"); }, kRowStop);
        if (at >= 0)
            closeThrough(at);
        if (innermostNamed("table"))
            return open("tbody", 5, tagTable().find("tbody", 5));
    } else if (traits & kCell) {
        const int at = findFromTop([](const Open& e) { return (e.traits & kCell) != 0; }, kCellStop);
        if (at >= 0)
            closeThrough(at);
        // "<table><td>" passes through both steps: the tbody opened here becomes innermost, and
        // the next check then puts a tr inside it.
        if (innermostNamed("table") && !open("tbody", 5, tagTable().find("tbody", 5)))
            return false;
        if (innermostIs(kTableSection))
            return open("tr", 2, tagTable().find("tr", 2));
    } else if (traits & kTableSection) {
        // Closes everything inside the nearest table but keeps the table: a tbody after
        // "<table><thead><tr><td>" closes td, tr and thead.
        const int at = findFromTop([this](const Open& e) { return is(e, "table"); }, kHtml);
        if (at >= 0)
            closeThrough(at + 1);
    }
    return !isStopped();
}

void Parser::on_element_start(utki::span<char const> name) {
    mTagAttributeCount = 0;
    // The view lives in mLower and is needed until open copies the name, so beforeStart must not
    // lower-case anything into mLower.
    const utki::span<char const> lower = lowerInto(name, mLower);
    const uint16_t traits = tagTable().find(lower.data(), lower.size());
    if (!beforeStart(lower, traits))
        return;
    open(lower.data(), lower.size(), traits);
}

// Records the error by default; the arguments, unused here, are the innermost open element's name
// and line and the end tag's name as written.
void Parser::onUnmatchedEndTag(utki::span<char const>, unsigned, utki::span<char const>) {
    setError(getLine(), "unmatched end tag");
}

void Parser::on_element_end(utki::span<char const> name) {
    if (name.empty()) {
        // "/>" closes the element it ends, whatever its kind.
        if (!mOpen.empty())
            popOpen();
        return;
    }
    // A void element closed with its start tag: an end tag of its name has nothing to close.
    const utki::span<char const> lower = lowerInto(name, mLower);
    if (tagTable().find(lower.data(), lower.size()) & kVoid)
        return;
    // Compares against the name stored in mOpenNames, so "</DIV>" matches an open div.
    auto matches = [this, lower](const Open& e) {
        return e.nameSize == lower.size() && memcmp(mOpenNames.data() + e.nameAt, lower.data(), lower.size()) == 0;
    };
    // Elements whose end tag is optional close before the end tag of an element around them.
    while (!mOpen.empty() && !matches(mOpen.back()) && (mOpen.back().traits & kOptionalEnd))
        popOpen();
    // Every open element had an optional end tag and none matched, so the loop above emptied the
    // stack.
    if (mOpen.empty()) {
        setError(getLine(), "unexpected end tag");
        return;
    }
    // In "<div><b></div>" the b needs its own end tag, so the div is not closed past it.
    if (!matches(mOpen.back())) {
        onUnmatchedEndTag(nameOf(mOpen.back()), mOpen.back().line, name);
        return;
    }
    popOpen();
}

void Parser::on_attributes_end(bool isEmptyElement) {
    // A void element written "<br>" closes here. For "<br/>" the empty-name end event does it
    // instead; popping in both places would close the parent as well.
    if (!isEmptyElement && !mOpen.empty() && (mOpen.back().traits & kVoid))
        popOpen();
}

void Parser::on_attribute_parsed(utki::span<char const> name, utki::span<char const> value) {
    if (mOpen.empty())
        return;
    // As in HTML, names are lower case and the first of a repeated attribute holds.
    const utki::span<char const> lower = lowerInto(name, mLower);
    const std::string_view key(lower.data() ? lower.data() : "", lower.size());
    // Few attributes are compared one by one against strings reused from tag to tag; from
    // kLinearAttributes on, a set takes over so that a tag with very many attributes does not cost
    // quadratic time.
    if (mTagAttributeCount < kLinearAttributes) {
        for (size_t i = 0; i < mTagAttributeCount; ++i)
            if (mTagAttributes[i] == key)
                return;
        if (mTagAttributes.size() <= mTagAttributeCount)
            mTagAttributes.emplace_back();
        mTagAttributes[mTagAttributeCount].assign(key);
        if (++mTagAttributeCount == kLinearAttributes) {
            // Clearing at this point is enough, since the set is not consulted before the count
            // reaches the limit. By now mTagAttributes holds exactly this tag's names.
            mTagAttributeSet.clear();
            mTagAttributeSet.insert(mTagAttributes.begin(), mTagAttributes.end());
        }
    } else if (!mTagAttributeSet.insert(std::string(key)).second) {
        return;
    }
    if (mBuilder)
        mBuilder->setAttribute(mOpen.back().handle, lower, value);
}

void Parser::addText(utki::span<char const> text, bool comment) {
    // Comments count as well, so a line feed after "<pre><!---->" is kept.
    if (!mOpen.empty())
        mOpen.back().hasChildren = true;
    if (mBuilder)
        mBuilder->addText(mOpen.empty() ? nullptr : mOpen.back().handle, text, comment, getLine());
}

// "<pre>\n\nabc" yields "\nabc": only the first line feed goes, and only while the element has no
// content.
void Parser::on_content_parsed(utki::span<char const> text) {
    // A line feed right after <pre>, <listing> or <textarea> is not part of the text.
    if (!text.empty() && text[0] == '\n' && !mOpen.empty() && !mOpen.back().hasChildren &&
        (mOpen.back().traits & kDropsFirstLineFeed))
        text = utki::span<char const>(text.data() + 1, text.size() - 1);
    if (text.empty())
        return;
    addText(text, false);
}

void Parser::on_comment_parsed(utki::span<char const> text) {
    addText(text, true);
}

// Reports input that ended too early through the parser's error, so getError must be checked after
// this call.
void Parser::finish() {
    end();
    if (isStopped())
        return;
    // Only idle and content are valid places to end; in other states the text ran out inside a
    // construct, and the error names the line where that began.
    switch (getState()) {
    case state::attribute_value:
        setError(mNameLine, "unterminated attribute value");
        return;
    case state::idle:
    case state::content:
        break;
    default:
        setError(mTagLine, "unterminated tag");
        return;
    }
    // Lets "<p>text" or "<ul><li>a" end without end tags as far as the rules allow; the ul in the
    // latter still counts as unclosed.
    while (!mOpen.empty() && (mOpen.back().traits & kOptionalEnd))
        popOpen();
    if (!mOpen.empty()) {
        // Only the innermost unclosed element is reported, at the line of its start tag.
        const utki::span<char const> name = nameOf(mOpen.back());
        std::string message = "unclosed element <";
        message.append(name.data(), name.size());
        message += ">";
        setError(mOpen.back().line, message.c_str());
    }
}

// On failure nodes is left untouched and the partial tree is freed with the parser. Null text
// parses as empty.
bool parseInnerHTML(const char* text, tinystl::vector<Node*, Qallocator>& nodes, tinystl::stringT<Qallocator>& error) {
    Parser parser(1);
    if (text)
        parser.feed(utki::span<char const>(text, strlen(text)));
    parser.finish();
    if (!parser.getError().empty()) {
        error = stringT(parser.getError().data(), static_cast<unsigned>(parser.getError().size()));
        return false;
    }
    // Appended, so that whatever the caller already held stays its own.
    tinystl::vector<Node*, Qallocator> built;
    parser.takeNodes(built);
    for (Node* node : built)
        nodes.push_back(node);
    return true;
}

bool parseInnerHTML(const char* text, size_t size, TreeBuilder& builder, tinystl::stringT<Qallocator>& error) {
    const utki::span<char const> all(text, text ? size : 0);
    // The first pass has no builder and only looks for errors; the second repeats the same parse
    // into builder. Markup with an error therefore never reaches the builder, at the cost of
    // parsing good text twice.
    for (TreeBuilder* target : {static_cast<TreeBuilder*>(nullptr), &builder}) {
        Parser parser(target, 1);
        parser.feed(all);
        parser.finish();
        if (!parser.getError().empty()) {
            error = stringT(parser.getError().data(), static_cast<unsigned>(parser.getError().size()));
            return false;
        }
    }
    return true;
}

} // namespace tovri::html_parse
