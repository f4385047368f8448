#pragma once
// One fuzz input through the HTML parser. The first byte picks the parse: a whole document, or a fragment in one of
// a table of context elements (its low bits), with or without the engine's own markup rules (its high bit); the rest
// is the text, NUL bytes and broken UTF-8 included. The builder must see every element closed once, innermost first,
// its parent the element around it, texts never two in a row, and no element deeper than the limit. The answer,
// asserted by the seed replay test: the number of nodes built.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/html/parse/Html5Parser.h"

namespace tovri::fuzz {

namespace html5parse {

class CheckingBuilder : public html_parse::TreeBuilder {
public:
    explicit CheckingBuilder(unsigned maxDepth) : mMaxDepth(maxDepth) {}

    void* openElement(utki::span<char const> name, unsigned) override {
        if (name.empty() || mOpen.size() >= mMaxDepth)
            abort();
        mOpen.push_back(++mLast);
        mLastWasText = false;
        return handle(mLast);
    }
    void setAttribute(void* element, utki::span<char const> name, utki::span<char const>) override {
        if (mOpen.empty() || element != handle(mOpen.back()) || name.empty())
            abort();
    }
    void setNamespace(void* element, uint8_t ns) override {
        if (mOpen.empty() || element != handle(mOpen.back()) || ns < 1 || ns > 2)
            abort();
    }
    void addText(void* parent, utki::span<char const> text, bool comment, unsigned) override {
        if (parent != innermost())
            abort();
        // Adjacent texts come joined.
        if (!comment && (mLastWasText || text.empty()))
            abort();
        mLastWasText = !comment;
        ++mNodes;
    }
    void closeElement(void* element, void* parent) override {
        if (mOpen.empty() || element != handle(mOpen.back()))
            abort();
        mOpen.pop_back();
        if (parent != innermost())
            abort();
        mLastWasText = false;
        ++mNodes;
    }
    void dropElement(void*) override { abort(); }
    size_t openCount() const { return mOpen.size(); }
    size_t nodes() const { return mNodes; }

private:
    static void* handle(uintptr_t id) { return reinterpret_cast<void*>(id); }
    void* innermost() const { return mOpen.empty() ? nullptr : handle(mOpen.back()); }

    unsigned mMaxDepth;
    std::vector<uintptr_t> mOpen;
    uintptr_t mLast = 0;
    size_t mNodes = 0;
    bool mLastWasText = false;
};

} // namespace html5parse

inline size_t html5ParseFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kContexts[] = {nullptr, "div",      "td",     "tr",  "table", "select", "template",
                                            "title", "textarea", "script", "svg", "math",  "html",   "my-el"};
    const size_t pick = (data[0] & 0x7F) % (sizeof kContexts / sizeof kContexts[0]);
    html_parse::ParseOptions options;
    options.context = kContexts[pick];
    if (options.context && options.context[0] == 's' && options.context[1] == 'v')
        options.contextNamespace = html_parse::kNamespaceSvg;
    if (options.context && options.context[0] == 'm' && options.context[1] == 'a')
        options.contextNamespace = html_parse::kNamespaceMathMl;
    options.engineRules = (data[0] & 0x80) != 0;
    options.maxDepth = 1 + data[size - 1] % 80;
    html5parse::CheckingBuilder builder(options.maxDepth);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const html_parse::ParseResult r = html_parse::parseHtml(text, size - 1, builder, options);
    if (builder.openCount() != 0)
        abort();
    // A document always has its html element.
    if (!options.context && builder.nodes() == 0)
        abort();
    if (r.invalidUtf8 == html_parse::isUtf8(text, size - 1))
        abort();
    return builder.nodes();
}

} // namespace tovri::fuzz
