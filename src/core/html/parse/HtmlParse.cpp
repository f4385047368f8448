#include "core/html/parse/HtmlParse.h"

#include <cstring>
#include <string>

namespace tovri::html_parse {

namespace {

bool isStripped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

bool isVoidElement(utki::span<char const> name) {
    static constexpr const char* kVoid[] = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                            "input", "link", "meta", "source", "track", "wbr"};
    for (const char* v : kVoid) {
        const size_t n = strlen(v);
        if (name.size() != n)
            continue;
        size_t i = 0;
        while (i < n && (name.data()[i] | 0x20) == v[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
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

void Parser::on_element_start(utki::span<char const> name) {
    if (mOpen.size() >= kMaxDepth) {
        setError(getLine(), ("elements nested deeper than " + std::to_string(kMaxDepth)).c_str());
        return;
    }
    Node* node = new Node();
    node->name = stringT(name.data(), static_cast<unsigned>(name.size()));
    node->line = mTagLine;
    mOpen.push_back(node);
}

void Parser::on_element_end(utki::span<char const> name) {
    // A void element closed with its start tag: an end tag of its name has nothing to close.
    if (!name.empty() && isVoidElement(name))
        return;
    if (mOpen.empty()) {
        setError(getLine(), "unexpected end tag");
        return;
    }
    Node* node = mOpen.back();
    mOpen.pop_back();
    if (!name.empty() &&
        (name.size() != node->name.size() || memcmp(name.data(), node->name.c_str(), name.size()) != 0)) {
        delete node;
        setError(getLine(), "unmatched end tag");
        return;
    }
    if (mOpen.empty())
        mNodes.push_back(node);
    else
        mOpen.back()->children.push_back(node);
}

void Parser::on_attributes_end(bool isEmptyElement) {
    if (!isEmptyElement && !mOpen.empty() &&
        isVoidElement(utki::span<char const>(mOpen.back()->name.c_str(), mOpen.back()->name.size())))
        on_element_end(utki::span<char const>());
}

void Parser::on_attribute_parsed(utki::span<char const> name, utki::span<char const> value) {
    if (mOpen.empty())
        return;
    mOpen.back()->attributes[stringT(name.data(), static_cast<unsigned>(name.size()))] =
        stringT(value.data(), static_cast<unsigned>(value.size()));
}

void Parser::on_content_parsed(utki::span<char const> text) {
    if (mOpen.empty())
        return;
    const char* b = text.begin();
    const char* e = text.end();
    while (b != e && isStripped(*b))
        ++b;
    while (e != b && isStripped(e[-1]))
        --e;
    if (b == e)
        return;
    Node* node = new Node();
    node->text = stringT(b, static_cast<unsigned>(e - b));
    node->line = getLine();
    mOpen.back()->children.push_back(node);
}

void Parser::finish() {
    if (isStopped())
        return;
    switch (getState()) {
    case state::attribute_name:
    case state::attribute_seek_to_equals:
    case state::attribute_seek_to_quote:
        setError(mNameLine, "attribute without value");
        return;
    case state::attribute_value:
        setError(mNameLine, "unterminated attribute value");
        return;
    default:
        break;
    }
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
    if (parser.getState() != mikroxml::parser::state::idle)
        parser.feed(utki::span<char const>("\n", 1));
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
