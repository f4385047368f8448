#include "core/html/parse/Html5Parser.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <cstddef>
#include <vector>

#include <gumbo.h>

namespace tovri::html_parse {

namespace {

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

bool isTextNode(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// The element's name: lower case, SVG's mixed-case names as HTML adjusts them.
void elementName(const GumboElement& e, std::string& out) {
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        out = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        out.assign(piece.data ? piece.data : "", piece.length);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        if (const char* adjusted = piece.length ? gumbo_normalize_svg_tagname(&piece) : nullptr)
            out = adjusted;
    }
}

bool writtenSelfClosing(const GumboElement& e) {
    const GumboStringPiece& t = e.original_tag;
    return t.length >= 2 && t.data[t.length - 1] == '>' && t.data[t.length - 2] == '/';
}

bool isVoidTag(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_FRAME:
        return true;
    default:
        return false;
    }
}

GumboTag contextTag(const char* name, Namespace ns) {
    if (ns != kNamespaceHtml)
        return gumbo_tag_enum(name);
    const GumboTag tag = gumbo_tag_enum(name);
    // An element the parser has no rules for parses its content as a div does.
    return tag == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_DIV : tag;
}

size_t utf8Length(const unsigned char* s, size_t n);

// Appends s with every byte that is not part of a UTF-8 sequence replaced by U+FFFD (the parser leaves such a byte
// behind for a numeric reference beyond U+10FFFF).
void appendUtf8(std::string& out, const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const size_t n = strlen(s);
    size_t run = 0, i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = utf8Length(p + i, n - i);
        if (len) {
            i += len;
            continue;
        }
        out.append(s + run, i - run);
        out.append("\xEF\xBF\xBD");
        run = ++i;
    }
    out.append(s + run, n - run);
}

class Walker {
public:
    Walker(TreeBuilder& builder, const ParseOptions& options)
        : mBuilder(builder), mOptions(options),
          mMaxDepth(options.maxDepth < kMaxDepth ? (options.maxDepth ? options.maxDepth : 1) : kMaxDepth) {}

    // Hands the children of root to the builder under parent, depth first, without recursion.
    void walk(const GumboVector& roots) {
        struct Frame {
            const GumboVector* children;
            unsigned next;
            void* handle; // the element whose children these are (null: the top level)
            bool opened;  // whether the frame's element is closed when the frame ends
            void* parent; // where the element joins
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{&roots, 0, nullptr, false, nullptr});
        unsigned depth = 0;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next >= top.children->length) {
                const Frame done = top;
                stack.pop_back();
                // Content laid into its ancestor may go on with text of the ancestor's own.
                if (done.opened || stack.empty())
                    flushText(done.handle);
                if (done.opened) {
                    mBuilder.closeElement(done.handle, done.parent);
                    --depth;
                }
                continue;
            }
            const GumboNode* n = static_cast<const GumboNode*>(top.children->data[top.next++]);
            if (isTextNode(n)) {
                if (mText.empty())
                    mTextLine = n->v.text.start_pos.line;
                appendUtf8(mText, n->v.text.text);
                continue;
            }
            if (n->type == GUMBO_NODE_COMMENT) {
                flushText(top.handle);
                mComment.clear();
                appendUtf8(mComment, n->v.text.text);
                mBuilder.addText(top.handle, utki::span<char const>(mComment.data(), mComment.size()), true,
                                 n->v.text.start_pos.line);
                continue;
            }
            if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE)
                continue;
            const GumboElement& e = n->v.element;
            if (mOptions.engineRules && (n->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) &&
                e.tag == GUMBO_TAG_BR)
                continue;
            if (depth >= mMaxDepth) {
                // Too deep: the element's content joins the innermost element that may hold it.
                stack.push_back(Frame{&e.children, 0, top.handle, false, nullptr});
                continue;
            }
            void* parent = top.handle;
            flushText(parent);
            void* handle = openElement(e, (n->parse_flags & GUMBO_INSERTION_IMPLIED) ? 0 : e.start_pos.line);
            if (mOptions.engineRules && e.tag_namespace == GUMBO_NAMESPACE_HTML && !isVoidTag(e.tag) &&
                writtenSelfClosing(e)) {
                // Closed where it was written: what HTML put inside follows it.
                mBuilder.closeElement(handle, parent);
                stack.push_back(Frame{&e.children, 0, parent, false, nullptr});
                continue;
            }
            ++depth;
            stack.push_back(Frame{&e.children, 0, handle, true, parent});
        }
    }

private:
    void* openElement(const GumboElement& e, unsigned line) {
        elementName(e, mName);
        void* handle = mBuilder.openElement(utki::span<char const>(mName.data(), mName.size()), line);
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
            mBuilder.setNamespace(handle, e.tag_namespace == GUMBO_NAMESPACE_SVG ? kNamespaceSvg : kNamespaceMathMl);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            // The parser can leave a name empty (a NUL where the name starts): no element has such an attribute.
            if (!a->name || !*a->name)
                continue;
            mAttr.clear();
            switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                mAttr = "xlink:";
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                mAttr = "xml:";
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (strcmp(a->name, "xmlns") != 0)
                    mAttr = "xmlns:";
                break;
            default:
                break;
            }
            appendUtf8(mAttr, a->name);
            mValue.clear();
            appendUtf8(mValue, a->value);
            mBuilder.setAttribute(handle, utki::span<char const>(mAttr.data(), mAttr.size()),
                                  utki::span<char const>(mValue.data(), mValue.size()));
        }
        return handle;
    }

    void flushText(void* parent) {
        if (mText.empty())
            return;
        mBuilder.addText(parent, utki::span<char const>(mText.data(), mText.size()), false, mTextLine);
        mText.clear();
    }

    TreeBuilder& mBuilder;
    const ParseOptions& mOptions;
    unsigned mMaxDepth;
    std::string mName;
    std::string mAttr;
    std::string mValue;
    std::string mText;
    std::string mComment;
    unsigned mTextLine = 0;
};

// The parser's memory for one parse: blocks taken in order from large chunks and all given back at once when the
// parse ends, so that its many small allocations cost a pointer move and its output (however deep) needs no walk to
// be freed. A block the parser frees stays taken until then: its growing buffers waste at most what they hold.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (void* chunk : mChunks)
            free(chunk);
    }
    void* take(size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (kOwnBlocks || size > kChunk / 4) {
            // A large block gets a chunk of its own; the current one stays in use.
            void* block = malloc(size);
            if (block)
                mChunks.push_back(block);
            return block;
        }
        if (size > mLeft) {
            char* chunk = static_cast<char*>(malloc(kChunk));
            if (!chunk)
                return nullptr;
            mChunks.push_back(chunk);
            mNext = chunk;
            mLeft = kChunk;
        }
        void* block = mNext;
        mNext += size;
        mLeft -= size;
        return block;
    }

private:
    // Under the address sanitizer every block is its own allocation, so that an overrun of one is seen.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kOwnBlocks = true;
#elif defined(__has_feature)
    static constexpr bool kOwnBlocks = __has_feature(address_sanitizer);
#else
    static constexpr bool kOwnBlocks = false;
#endif
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kChunk = size_t(1) << 20;
    std::vector<void*> mChunks;
    char* mNext = nullptr;
    size_t mLeft = 0;
};

void* gumboAlloc(void* arena, size_t size) {
    return static_cast<Arena*>(arena)->take(size);
}

void gumboFree(void*, void*) {}

// Decodes one UTF-8 sequence at s (n bytes left); answers its length, 0 when it is not valid UTF-8.
size_t utf8Length(const unsigned char* s, size_t n) {
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

} // namespace

ScriptType scriptTypeOf(bool hasType, std::string type, bool hasLanguage, const std::string& language) {
    if (!hasType) {
        if (!hasLanguage || language.empty())
            return ScriptType::Classic;
        type = "text/" + language;
    }
    const size_t first = type.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos)
        return hasType ? ScriptType::Classic : ScriptType::Data;
    type = type.substr(first, type.find_last_not_of(" \t\n\r\f") - first + 1);
    for (char& c : type)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    static const char* const kJavaScript[] = {
        "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
        "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
        "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
        "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript"};
    for (const char* js : kJavaScript)
        if (type == js)
            return ScriptType::Classic;
    if (type == "module")
        return ScriptType::Module;
    if (type == "importmap")
        return ScriptType::ImportMap;
    return ScriptType::Data;
}

bool Doctype::isHtml() const {
    return present && equalsNoCase(name.c_str(), "html") && publicId.empty() &&
           (systemId.empty() || systemId == "about:legacy-compat");
}

bool isUtf8(const char* text, size_t size) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < size;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t len = utf8Length(s + i, size - i);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

ParseResult parseHtml(const char* text, size_t size, TreeBuilder& builder, const ParseOptions& options) {
    ParseResult result;
    Arena arena;
    GumboOptions go = kGumboDefaultOptions;
    go.allocator = gumboAlloc;
    go.deallocator = gumboFree;
    go.userdata = &arena;
    const bool fragment = options.context && *options.context;
    if (fragment) {
        go.fragment_context = contextTag(options.context, options.contextNamespace);
        go.fragment_namespace = options.contextNamespace == kNamespaceSvg      ? GUMBO_NAMESPACE_SVG
                                : options.contextNamespace == kNamespaceMathMl ? GUMBO_NAMESPACE_MATHML
                                                                               : GUMBO_NAMESPACE_HTML;
        if (go.fragment_context == GUMBO_TAG_UNKNOWN) {
            // A foreign element the parser does not know: its content parses as that of any foreign element.
            go.fragment_context = options.contextNamespace == kNamespaceMathMl ? GUMBO_TAG_MATH : GUMBO_TAG_SVG;
        }
    }
    result.invalidUtf8 = !isUtf8(text, size);
    GumboOutput* out = gumbo_parse_with_options(&go, text ? text : "", text ? size : 0);
    if (!out)
        return result;
    result.errors = out->errors.length;
    // A document without a doctype starts with one error: pages written for the engine have none, it is not counted.
    if (!fragment && !out->document->v.document.has_doctype && result.errors > 0)
        --result.errors;
    const GumboDocument& doc = out->document->v.document;
    result.doctype.present = doc.has_doctype;
    if (doc.has_doctype) {
        result.doctype.name = doc.name ? doc.name : "";
        result.doctype.publicId = doc.public_identifier ? doc.public_identifier : "";
        result.doctype.systemId = doc.system_identifier ? doc.system_identifier : "";
    }
    // The parser leaves the mode unset in a fragment parse.
    if (!fragment)
        result.doctype.quirks = doc.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    Walker walker(builder, options);
    if (fragment) {
        // The fragment is the content of the html element that stands for the context.
        walker.walk(out->root->v.element.children);
    } else {
        walker.walk(doc.children);
    }
    // The arena frees the output whole.
    return result;
}

ParseResult parseHtmlNodes(const char* text, size_t size, tinystl::vector<Node*, Qallocator>& nodes,
                           const ParseOptions& options) {
    NodeBuilder builder;
    const ParseResult result = parseHtml(text, size, builder, options);
    builder.takeNodes(nodes);
    return result;
}

} // namespace tovri::html_parse
