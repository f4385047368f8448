#pragma once
// Parser of the markup that scripts assign as inner HTML and that pages are written in: builds a tree of plain nodes,
// or hands the tree to a builder of the caller's own as it is read (the inner-HTML setter makes its elements so).
// Elements whose end tag HTML leaves optional (li, p, dt, dd, option, tr, td, th, ...) close where HTML closes them;
// any other element must be closed.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
    tinystl::unordered_map<stringT, stringT> attributes;
    tinystl::vector<Node*, Qallocator> children;
    // Line of the start tag (of the text's end for a text node).
    unsigned line = 0;
    // 0 HTML, 1 SVG, 2 MathML (Html5Parser.h's Namespace).
    uint8_t ns = 0;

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

// Receives the tree as the parser finds it, in document order: an element opens, takes its attributes (the first of
// each name), its children, and closes; a text or comment comes whole. Handles are the receiver's own.
class TreeBuilder {
public:
    virtual ~TreeBuilder() = default;
    // A new element of this lower-case name; answers its handle.
    virtual void* openElement(utki::span<char const> name, unsigned line) = 0;
    virtual void setAttribute(void* element, utki::span<char const> name, utki::span<char const> value) = 0;
    // A text or comment of parent (null: the top level).
    virtual void addText(void* parent, utki::span<char const> text, bool comment, unsigned line) = 0;
    // The element is complete and joins parent (null: the top level).
    virtual void closeElement(void* element, void* parent) = 0;
    // The parse ended with the element still open: it is given up.
    virtual void dropElement(void* element) = 0;
    // The element (just opened, before its attributes) is of a foreign namespace: 1 SVG, 2 MathML.
    virtual void setNamespace(void* element, uint8_t ns) {
        (void)element;
        (void)ns;
    }
};

// The builder of plain nodes (the parser's own unless it is given another).
class NodeBuilder : public TreeBuilder {
public:
    NodeBuilder() = default;
    NodeBuilder(const NodeBuilder&) = delete;
    NodeBuilder& operator=(const NodeBuilder&) = delete;
    ~NodeBuilder() override;

    void* openElement(utki::span<char const> name, unsigned line) override;
    void setAttribute(void* element, utki::span<char const> name, utki::span<char const> value) override;
    void addText(void* parent, utki::span<char const> text, bool comment, unsigned line) override;
    void closeElement(void* element, void* parent) override;
    void dropElement(void* element) override;
    void setNamespace(void* element, uint8_t ns) override { static_cast<Node*>(element)->ns = ns; }

    // Moves the top-level nodes out (the caller deletes them).
    void takeNodes(tinystl::vector<Node*, Qallocator>& nodes) { nodes.swap(mNodes); }

private:
    tinystl::vector<Node*, Qallocator> mNodes;
};

class Parser : public mikroxml::parser {
public:
    // Builds plain nodes (takeNodes).
    explicit Parser(unsigned line = 1);
    // Hands the tree to builder; with a null builder nothing is built (the markup is only checked).
    Parser(TreeBuilder* builder, unsigned line);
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
    // Moves the top-level nodes out (the caller deletes them); only for a parser that builds plain nodes.
    void takeNodes(tinystl::vector<Node*, Qallocator>& nodes) { mNodeBuilder.takeNodes(nodes); }
    // Keeps newlines inside comments in the line count.
    void countAnnotationLines(bool on) { mCountAnnotationLines = on; }

protected:
    // An end tag that meets an open element of another name (whose end tag is not optional); open is that element's
    // name and line is where it started.
    virtual void onUnmatchedEndTag(utki::span<char const> open, unsigned line, utki::span<char const> name);

private:
    // An element whose end tag has not come yet.
    struct Open {
        uint32_t nameAt;
        uint32_t nameSize;
        uint16_t traits;
        bool hasChildren;
        unsigned line;
        void* handle;
    };

    utki::span<char const> nameOf(const Open& e) const {
        return utki::span<char const>(mOpenNames.data() + e.nameAt, e.nameSize);
    }
    bool is(const Open& e, const char* word) const;
    // Pushes a new element; false when that would nest too deep.
    bool open(const char* name, size_t size, uint16_t traits);
    // Closes the innermost element and attaches it to its parent (or the top level).
    void popOpen();
    void closeThrough(int index);
    // The implied end tags that a start tag of this (lower-case) name brings, and the tbody and tr it implies.
    bool beforeStart(utki::span<char const> name, uint16_t traits);
    void addText(utki::span<char const> text, bool comment);

    NodeBuilder mNodeBuilder;
    TreeBuilder* mBuilder;
    std::vector<Open> mOpen;
    // The open elements' names, one after the other.
    std::string mOpenNames;
    // Lower-case names are made here, so that no tag allocates.
    std::string mLower;
    // The attribute names of the tag being read (the first of a name holds).
    static constexpr size_t kLinearAttributes = 16;
    std::vector<std::string> mTagAttributes;
    size_t mTagAttributeCount = 0;
    // All of them once there are many.
    std::unordered_set<std::string> mTagAttributeSet;
};

// Parses the zero-terminated text. On success moves the top-level nodes into nodes (the caller owns them) and
// answers true; on failure sets error to the message (ending in " line: N"), leaves nodes as they were and answers
// false.
bool parseInnerHTML(const char* text, tinystl::vector<Node*, Qallocator>& nodes, tinystl::stringT<Qallocator>& error);
// The same parse into builder, which is called only for markup that parses: a first pass checks the text without
// building anything, so that a builder whose calls have effects never sees a fragment that fails.
bool parseInnerHTML(const char* text, size_t size, TreeBuilder& builder, tinystl::stringT<Qallocator>& error);

} // namespace tovri::html_parse
