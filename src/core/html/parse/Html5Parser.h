#pragma once
// The HTML parser of whole pages and of fragments (inner HTML and the like): HTML's tokenizer and tree construction,
// which read any text and never fail. Parse errors are counted, as browsers log them, and mended as HTML mends them.
// The tree goes to a TreeBuilder (HtmlParse.h) in document order, or into plain nodes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/html/parse/HtmlParse.h"

namespace tovri::html_parse {

// The namespace of an element: HTML, or the foreign content that svg and math open.
enum Namespace : uint8_t { kNamespaceHtml = 0, kNamespaceSvg = 1, kNamespaceMathMl = 2 };

struct Doctype {
    bool present = false;
    std::string name;
    std::string publicId;
    std::string systemId;
    // The doctype puts the document in quirks mode (a missing doctype does too).
    bool quirks = false;
    // <!DOCTYPE html> (any case, no public or system id beyond the legacy-compat one): standards mode as written.
    bool isHtml() const;
};

struct ParseOptions {
    // The engine's own rules for markup written before it had HTML's parser: a non-void element written "<x/>" is
    // closed at once, and "</br>" closes a br (HTML makes another br of it), as they always did.
    bool engineRules = false;
    // The element whose inner HTML is parsed (its local name, lower case; empty: a whole document).
    const char* context = nullptr;
    Namespace contextNamespace = kNamespaceHtml;
    // Elements nest at most this deep (at most kMaxDepth): deeper content joins the element at that depth.
    unsigned maxDepth = kMaxDepth;
};

struct ParseResult {
    Doctype doctype;
    // Parse errors that the parser mended (browsers log them; none of them stops the parse). A missing doctype is
    // not counted.
    size_t errors = 0;
    // Whether the input had bytes that are not UTF-8 (each became U+FFFD).
    bool invalidUtf8 = false;
};

// Parses text (UTF-8; any byte sequence) as a document, or with options.context set, as that element's fragment.
// A document hands its top-level nodes (comments, the html element) to builder; a fragment its top-level nodes.
// Elements nest at most options.maxDepth deep. Elements that the parser implied (not written) have line 0.
// Element names are lower
// case (SVG's camel-case names as HTML adjusts them); attributes of the XLink, XML and XMLNS namespaces are named
// with their prefix ("xlink:href"). Text nodes come whole (adjacent texts are joined).
ParseResult parseHtml(const char* text, size_t size, TreeBuilder& builder, const ParseOptions& options = {});

// The same parse into plain nodes (Node::ns is the namespace); the caller owns the nodes.
ParseResult parseHtmlNodes(const char* text, size_t size, tinystl::vector<Node*, Qallocator>& nodes,
                           const ParseOptions& options = {});

enum class ScriptType { Classic, Module, ImportMap, Data };

// HTML's script types: no type (or an empty one) and the JavaScript MIME types are classic scripts, "module" and
// "importmap" are what they say, any other type is a data block (its text is kept and never run). The language
// attribute counts only without a type.
ScriptType scriptTypeOf(bool hasType, std::string type, bool hasLanguage, const std::string& language);

// True when text is UTF-8 throughout (the decoding a page needs to be read at all).
bool isUtf8(const char* text, size_t size);

} // namespace tovri::html_parse
