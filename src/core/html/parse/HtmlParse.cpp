#include "core/html/parse/HtmlParse.h"

#include <cstring>
#include <string>

namespace tovri::html_parse {

namespace {

bool equalsNoCase(utki::span<char const> name, const char* word) {
    const size_t n = strlen(word);
    if (name.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name.data()[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

bool among(utki::span<char const> name, const char* const* words) {
    for (; *words; ++words)
        if (equalsNoCase(name, *words))
            return true;
    return false;
}

bool among(const tinystl::stringT<Qallocator>& name, const char* const* words) {
    return among(utki::span<char const>(name.c_str(), name.size()), words);
}

bool is(const Node* node, const char* word) {
    return node->name.size() == strlen(word) && memcmp(node->name.c_str(), word, node->name.size()) == 0;
}

std::string lowered(utki::span<char const> name) {
    std::string out(name.data() ? name.data() : "", name.size());
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Elements that end the search for an open li, dt or dd (HTML's special elements but address, div and p).
const char* const kListStops[] = {
    "applet", "area",    "article",  "aside",      "base",    "blockquote", "body",     "br",       "button", "caption",
    "center", "col",     "colgroup", "details",    "dir",     "dl",         "embed",    "fieldset", "figure", "footer",
    "form",   "h1",      "h2",       "h3",         "h4",      "h5",         "h6",       "head",     "header", "hgroup",
    "hr",     "html",    "iframe",   "img",        "input",   "main",       "menu",     "nav",      "object", "ol",
    "pre",    "section", "select",   "table",      "tbody",   "td",         "template", "textarea", "tfoot",  "th",
    "thead",  "tr",      "ul",       "figcaption", "marquee", "summary",    "li",       "dd",       "dt",     nullptr,
};
// Start tags that close an open p.
const char* const kClosesP[] = {
    "address", "article",  "aside",      "blockquote", "center", "details", "dialog", "dir",   "div", "dl", "dd",
    "dt",      "fieldset", "figcaption", "figure",     "footer", "form",    "h1",     "h2",    "h3",  "h4", "h5",
    "h6",      "header",   "hgroup",     "hr",         "li",     "main",    "menu",   "nav",   "ol",  "p",  "pre",
    "listing", "search",   "section",    "summary",    "table",  "ul",      "xmp",    nullptr,
};
// Elements that hide a p from the start tags above.
const char* const kButtonScope[] = {
    "applet", "button", "caption", "html", "marquee", "object", "table", "td", "template", "th", nullptr,
};
const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6", nullptr};
const char* const kOptionalEnd[] = {
    "body", "caption", "colgroup", "dd",  "dt",    "head", "html",  "li", "optgroup", "option", "p",
    "rb",   "rp",      "rt",       "rtc", "tbody", "td",   "tfoot", "th", "thead",    "tr",     nullptr,
};
const char* const kTableSections[] = {"tbody", "tfoot", "thead", nullptr};
const char* const kRowStops[] = {"html", "table", "tbody", "tfoot", "thead", nullptr};
const char* const kCellStops[] = {"html", "table", "tbody", "tfoot", "thead", "tr", nullptr};
const char* const kCells[] = {"td", "th", nullptr};

} // namespace

bool isVoidElement(utki::span<char const> name) {
    static const char* const kVoid[] = {"area",  "base", "br",   "col",    "embed", "hr",  "img",
                                        "input", "link", "meta", "source", "track", "wbr", nullptr};
    return among(name, kVoid);
}

bool hasOptionalEndTag(utki::span<char const> name) {
    return among(name, kOptionalEnd);
}

Node::~Node() {
    for (Node* child : children)
        delete child;
}

Parser::Parser(unsigned line) : mikroxml::parser(line) {}

Parser::~Parser() {
    for (Node* node : mNodes)
        delete node;
    for (Node* node : mOpen)
        delete node;
}

bool Parser::open(const char* name, size_t size) {
    if (mOpen.size() >= kMaxDepth) {
        setError(getLine(), ("elements nested deeper than " + std::to_string(kMaxDepth)).c_str());
        return false;
    }
    Node* node = new Node();
    node->name = stringT(name, static_cast<unsigned>(size));
    node->line = mTagLine;
    mOpen.push_back(node);
    return true;
}

void Parser::popOpen() {
    Node* node = mOpen.back();
    mOpen.pop_back();
    if (mOpen.empty())
        mNodes.push_back(node);
    else
        mOpen.back()->children.push_back(node);
}

void Parser::closeThrough(int index) {
    while (int(mOpen.size()) > index)
        popOpen();
}

bool Parser::beforeStart(const std::string& name) {
    const utki::span<char const> n(name.data(), name.size());
    auto findFromTop = [this](auto match, const char* const* stops) {
        for (int i = int(mOpen.size()) - 1; i >= 0; --i) {
            if (match(mOpen[size_t(i)]))
                return i;
            if (among(mOpen[size_t(i)]->name, stops))
                return -1;
        }
        return -1;
    };
    if (name == "li" || name == "dd" || name == "dt") {
        const bool li = name == "li";
        const int at =
            findFromTop([li](const Node* e) { return li ? is(e, "li") : (is(e, "dd") || is(e, "dt")); }, kListStops);
        if (at >= 0)
            closeThrough(at);
    }
    if (among(n, kClosesP)) {
        const int at = findFromTop([](const Node* e) { return is(e, "p"); }, kButtonScope);
        if (at >= 0)
            closeThrough(at);
        if (among(n, kHeadings) && !mOpen.empty() && among(mOpen.back()->name, kHeadings))
            popOpen();
    } else if (name == "option" || name == "optgroup") {
        if (!mOpen.empty() && is(mOpen.back(), "option"))
            popOpen();
        if (name == "optgroup" && !mOpen.empty() && is(mOpen.back(), "optgroup"))
            popOpen();
    } else if (name == "tr") {
        const int at = findFromTop([](const Node* e) { return is(e, "tr"); }, kRowStops);
        if (at >= 0)
            closeThrough(at);
        if (!mOpen.empty() && is(mOpen.back(), "table"))
            return open("tbody", 5);
    } else if (name == "td" || name == "th") {
        const int at = findFromTop([](const Node* e) { return among(e->name, kCells); }, kCellStops);
        if (at >= 0)
            closeThrough(at);
        if (!mOpen.empty() && is(mOpen.back(), "table") && !open("tbody", 5))
            return false;
        if (!mOpen.empty() && among(mOpen.back()->name, kTableSections))
            return open("tr", 2);
    } else if (among(n, kTableSections)) {
        const char* const stops[] = {"html", nullptr};
        const int at = findFromTop([](const Node* e) { return is(e, "table"); }, stops);
        if (at >= 0)
            closeThrough(at + 1);
    }
    return !isStopped();
}

void Parser::on_element_start(utki::span<char const> name) {
    const std::string lower = lowered(name);
    if (!beforeStart(lower))
        return;
    open(lower.data(), lower.size());
}

void Parser::onUnmatchedEndTag(const Node*, utki::span<char const>) {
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
    if (isVoidElement(name))
        return;
    const std::string lower = lowered(name);
    auto matches = [&lower](const Node* e) {
        return e->name.size() == lower.size() && memcmp(e->name.c_str(), lower.data(), lower.size()) == 0;
    };
    // Elements whose end tag is optional close before the end tag of an element around them.
    while (!mOpen.empty() && !matches(mOpen.back()) &&
           hasOptionalEndTag(utki::span<char const>(mOpen.back()->name.c_str(), mOpen.back()->name.size())))
        popOpen();
    if (mOpen.empty()) {
        setError(getLine(), "unexpected end tag");
        return;
    }
    if (!matches(mOpen.back())) {
        onUnmatchedEndTag(mOpen.back(), name);
        return;
    }
    popOpen();
}

void Parser::on_attributes_end(bool isEmptyElement) {
    if (!isEmptyElement && !mOpen.empty() &&
        isVoidElement(utki::span<char const>(mOpen.back()->name.c_str(), mOpen.back()->name.size())))
        popOpen();
}

void Parser::on_attribute_parsed(utki::span<char const> name, utki::span<char const> value) {
    if (mOpen.empty())
        return;
    // As in HTML, names are lower case and the first of a repeated attribute holds.
    const std::string lower = lowered(name);
    const stringT key(lower.data(), static_cast<unsigned>(lower.size()));
    auto& attributes = mOpen.back()->attributes;
    if (attributes.find(key) != attributes.end())
        return;
    attributes[key] = stringT(value.data(), static_cast<unsigned>(value.size()));
}

void Parser::on_content_parsed(utki::span<char const> text) {
    // A line feed right after <pre>, <listing> or <textarea> is not part of the text.
    if (!text.empty() && text[0] == '\n' && !mOpen.empty() && mOpen.back()->children.empty()) {
        const char* const kDropsFirstLineFeed[] = {"pre", "listing", "textarea", nullptr};
        if (among(mOpen.back()->name, kDropsFirstLineFeed))
            text = utki::span<char const>(text.data() + 1, text.size() - 1);
    }
    if (text.empty())
        return;
    Node* node = new Node();
    node->text = stringT(text.data(), static_cast<unsigned>(text.size()));
    node->line = getLine();
    if (mOpen.empty())
        mNodes.push_back(node);
    else
        mOpen.back()->children.push_back(node);
}

void Parser::on_comment_parsed(utki::span<char const> text) {
    Node* node = new Node();
    node->comment = true;
    if (!text.empty())
        node->text = stringT(text.data(), static_cast<unsigned>(text.size()));
    node->line = getLine();
    if (mOpen.empty())
        mNodes.push_back(node);
    else
        mOpen.back()->children.push_back(node);
}

void Parser::finish() {
    end();
    if (isStopped())
        return;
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
    while (!mOpen.empty() &&
           hasOptionalEndTag(utki::span<char const>(mOpen.back()->name.c_str(), mOpen.back()->name.size())))
        popOpen();
    if (!mOpen.empty()) {
        std::string message = "unclosed element <";
        message.append(mOpen.back()->name.c_str(), mOpen.back()->name.size());
        message += ">";
        setError(mOpen.back()->line, message.c_str());
    }
}

void Parser::takeNodes(tinystl::vector<Node*, Qallocator>& nodes) {
    nodes.swap(mNodes);
}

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

} // namespace tovri::html_parse
