#pragma once
// One fuzz input through the inner-HTML parser. The first byte picks where the text is split in two feeds; the rest
// is the markup, NUL bytes included. The whole parse and the split one must agree, and no tree may be deeper than
// the nesting limit. The answer, asserted by the seed replay test: the number of nodes on success, or 1,000,000 plus
// the length of the error text on failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/html/parse/HtmlParse.h"

namespace tovri::fuzz {

namespace htmlparse {

inline void dump(const html_parse::Node* node, std::string& out, unsigned depth, unsigned& count) {
    if (depth > html_parse::kMaxDepth)
        abort();
    ++count;
    if (node->isComment()) {
        out += "<!";
        out.append(node->text.c_str(), node->text.size());
        out += '>';
        return;
    }
    if (!node->isElement()) {
        out += '"';
        out.append(node->text.c_str(), node->text.size());
        out += '"';
        return;
    }
    out.append(node->name.c_str(), node->name.size());
    for (const auto& kv : node->attributes) {
        out += ' ';
        out.append(kv.first.c_str(), kv.first.size());
        out += '=';
        out.append(kv.second.c_str(), kv.second.size());
    }
    out += '(';
    for (const html_parse::Node* child : node->children)
        dump(child, out, depth + 1, count);
    out += ')';
}

// Feeds text in one or two pieces and answers the dumped tree or the error.
inline std::string parse(const char* text, size_t size, size_t split, unsigned& count) {
    html_parse::Parser parser(1);
    if (split > size)
        split = size;
    parser.feed(utki::span<char const>(text, split));
    parser.feed(utki::span<char const>(text + split, size - split));
    parser.finish();
    if (!parser.getError().empty())
        return "error " + parser.getError();
    tinystl::vector<html_parse::Node*, Qallocator> nodes;
    parser.takeNodes(nodes);
    std::string out;
    for (const html_parse::Node* node : nodes) {
        dump(node, out, 1, count);
        delete node;
    }
    return out;
}

// Holds the parser to its builder's contract: every element opened is closed or dropped once, innermost first, its
// parent the element around it; attributes and texts go to the innermost open element. Builds nothing.
class CheckingBuilder : public html_parse::TreeBuilder {
public:
    void* openElement(utki::span<char const>, unsigned) override {
        mOpen.push_back(++mLast);
        return handle(mLast);
    }
    void setAttribute(void* element, utki::span<char const>, utki::span<char const>) override {
        if (mOpen.empty() || element != handle(mOpen.back()))
            abort();
    }
    void addText(void* parent, utki::span<char const>, bool, unsigned) override {
        if (parent != innermost())
            abort();
        ++mNodes;
    }
    void closeElement(void* element, void* parent) override {
        if (mOpen.empty() || element != handle(mOpen.back()))
            abort();
        mOpen.pop_back();
        if (parent != innermost())
            abort();
        ++mNodes;
    }
    void dropElement(void* element) override {
        if (mOpen.empty() || element != handle(mOpen.back()))
            abort();
        mOpen.pop_back();
    }
    size_t openCount() const { return mOpen.size(); }
    unsigned nodes() const { return mNodes; }

private:
    static void* handle(uintptr_t id) { return reinterpret_cast<void*>(id); }
    void* innermost() const { return mOpen.empty() ? nullptr : handle(mOpen.back()); }

    std::vector<uintptr_t> mOpen;
    uintptr_t mLast = 0;
    unsigned mNodes = 0;
};

} // namespace htmlparse

inline size_t htmlParseFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    unsigned countWhole = 0, countSplit = 0;
    const std::string whole = htmlparse::parse(text, n, n, countWhole);
    const std::string split = htmlparse::parse(text, n, n ? data[0] % (n + 1) : 0, countSplit);
    if (whole != split || countWhole != countSplit)
        abort();

    // The entry point stops at the first NUL byte.
    const std::string zero(text, strnlen(text, n));
    tinystl::vector<html_parse::Node*, Qallocator> nodes;
    stringT error;
    const bool ok = html_parse::parseInnerHTML(zero.c_str(), nodes, error);
    unsigned count = 0;
    std::string dumped;
    for (const html_parse::Node* node : nodes) {
        htmlparse::dump(node, dumped, 1, count);
        delete node;
    }
    if (ok != error.empty())
        abort();
    if (zero.size() == n && (ok ? dumped != whole : whole != "error " + std::string(error.c_str(), error.size())))
        abort();

    // The checking pass (no builder) and the building pass through a builder answer as the node parser does.
    {
        html_parse::Parser check(nullptr, 1);
        check.feed(utki::span<char const>(text, n));
        check.finish();
        htmlparse::CheckingBuilder builder;
        {
            html_parse::Parser build(&builder, 1);
            build.feed(utki::span<char const>(text, n));
            build.finish();
            // A failed parse dumps as "error ..." with no node (a tree may start with an element named "error").
            const bool wholeFailed = countWhole == 0 && whole.rfind("error ", 0) == 0;
            if (check.getError() != build.getError() || wholeFailed != !check.getError().empty())
                abort();
            if (check.getError().empty() && (builder.openCount() != 0 || builder.nodes() != countWhole))
                abort();
        }
        if (builder.openCount() != 0)
            abort();
    }
    return ok ? count : 1000000 + error.size();
}

} // namespace tovri::fuzz
