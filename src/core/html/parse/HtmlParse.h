#pragma once
// Parser of the markup that scripts assign as inner HTML and that pages are written in: builds a tree of plain nodes
// that the caller turns into elements through the document's factory. Elements whose end tag HTML leaves optional
// (li, p, dt, dd, option, tr, td, th, ...) close where HTML closes them; any other element must be closed.

#include <cstdint>
#include <string>

#include "common/private/stringT.h"
#include "core/html/parse/MikroxmlParser.h"
#include "tinystl/unordered_map.h"
#include "tinystl/vector.h"

namespace tovri::html_parse {

// Deeper nesting is refused, so that no walk over a parsed tree can run out of stack.
constexpr unsigned kMaxDepth = 256;

// An element node when its name is not empty (names of elements and attributes in lower case), else a text or
// comment node. Owns its children.
struct Node {
    tinystl::stringT<Qallocator> name;
    tinystl::stringT<Qallocator> text;
    bool comment = false;
    // What the tree builder knows of the tag (void, end tag optional, ...), looked up once.
    uint16_t traits = 0;
    tinystl::unordered_map<stringT, stringT> attributes;
    tinystl::vector<Node*, Qallocator> children;
    // Line of the start tag (of the text's end for a text node).
    unsigned line = 0;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    bool isElement() const { return !name.empty(); }
    bool isComment() const { return comment; }
};

// An HTML void element (br, img, input, meta, ...): it has no content and no end tag, with or without "/>".
bool isVoidElement(utki::span<char const> name);
// An element whose end tag HTML leaves optional (li, p, td, ...): it closes by itself.
bool hasOptionalEndTag(utki::span<char const> name);

class Parser : public mikroxml::parser {
public:
    explicit Parser(unsigned line = 1);
    ~Parser() override;

    void on_element_start(utki::span<char const> name) override;
    void on_element_end(utki::span<char const> name) override;
    void on_attributes_end(bool isEmptyElement) override;
    void on_attribute_parsed(utki::span<char const> name, utki::span<char const> value) override;
    void on_content_parsed(utki::span<char const> text) override;
    void on_comment_parsed(utki::span<char const> text) override;

    // After the last feed: a tag or attribute value left half-written, or an element left open whose end tag is not
    // optional, is an error.
    void finish();
    // Moves the top-level nodes out (the caller deletes them).
    void takeNodes(tinystl::vector<Node*, Qallocator>& nodes);
    // The innermost element whose end tag has not come yet, or null.
    const Node* innermostOpen() const { return mOpen.empty() ? nullptr : mOpen.back(); }
    // Keeps newlines inside comments in the line count.
    void countAnnotationLines(bool on) { mCountAnnotationLines = on; }

protected:
    // An end tag that meets an open element of another name (whose end tag is not optional).
    virtual void onUnmatchedEndTag(const Node* open, utki::span<char const> name);

private:
    // Pushes a new element; false when that would nest too deep.
    bool open(const char* name, size_t size, uint16_t traits);
    // Closes the innermost element and attaches it to its parent (or the top level).
    void popOpen();
    // Index in the open elements of the innermost element named name, searched from the top down to a stop
    // element; -1 when none.
    int findOpen(const char* name, const char* const* stops) const;
    void closeThrough(int index);
    // The implied end tags that a start tag of this (lower-case) name brings, and the tbody and tr it implies.
    bool beforeStart(utki::span<char const> name, uint16_t traits);

    tinystl::vector<Node*, Qallocator> mNodes;
    tinystl::vector<Node*, Qallocator> mOpen;
    // Lower-case names are made here, so that no tag allocates.
    std::string mLower;
};

// Parses the zero-terminated text. On success moves the top-level nodes into nodes (the caller owns them) and
// answers true; on failure sets error to the message (ending in " line: N"), leaves nodes as they were and answers
// false.
bool parseInnerHTML(const char* text, tinystl::vector<Node*, Qallocator>& nodes, tinystl::stringT<Qallocator>& error);

} // namespace tovri::html_parse
