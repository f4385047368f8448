/*
 * Turns UTF-8 XML into a flat list of steps by driving libxml2's push parser with SAX handlers of
 * its own. parse feeds the text in chunks, and the handlers find the State of that call through
 * the context's _private pointer and append to its Result. The first error sets State::failed,
 * which ends the feeding and makes the step handlers ignore later callbacks. The elements still
 * open then get their ends, so starts and ends balance. Subset and entity declarations still go to
 * libxml2's default handlers, which keep them in a document that parse frees at the end.
 */
#include "core/html/parse/XmlParse.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace tovri::xml_parse {
namespace {

// Lives on the stack of parse for one call. depth counts the starts that have no end yet, so it
// serves both as the nesting check and as the number of ends to add after an error.
struct State {
    Result* out;
    xmlParserCtxtPtr ctxt = nullptr;
    unsigned depth = 0;
    bool failed = false;
};

std::string str(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

Step endStep() {
    Step st;
    st.kind = kEnd;
    return st;
}

State* stateOf(void* ctx) {
    return static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Keeps the first error only: a later call returns before it touches the result. libxml2 ends its
// messages with a newline, hence the trimming. The context must still be alive here, because the
// parser is told to give up on the rest of its input.
void fail(State* s, int line, int column, std::string message) {
    if (s->failed)
        return;
    s->failed = true;
    s->out->ok = false;
    s->out->line = line;
    s->out->column = column;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    s->out->message = std::move(message);
    xmlStopParser(s->ctxt);
}

// The parser hands its context (its user data) to the error handler.
void onError(void* user, xmlErrorPtr e) {
    State* s = stateOf(user);
    // Warnings rank below XML_ERR_ERROR and are dropped. Recoverable errors, such as an undeclared
    // namespace prefix, stop the parse just as fatal ones do. For parser errors int2 holds the
    // column.
    if (!e || e->level < XML_ERR_ERROR)
        return;
    fail(s, e->line, e->int2, e->message ? e->message : "error");
}

void onStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nbNs,
                    const xmlChar** namespaces, int nbAttrs, int, const xmlChar** attributes) {
    State* s = stateOf(ctx);
    if (s->failed)
        return;
    // Checked before anything is counted or appended, so the element that is too deep leaves no
    // step: the 513th nested start fails, and 512 ends are added later.
    if (s->depth >= kMaxDepth) {
        fail(s, xmlSAX2GetLineNumber(ctx), xmlSAX2GetColumnNumber(ctx), "Excessive depth in document");
        return;
    }
    ++s->depth;
    Result& r = *s->out;
    Step st;
    st.kind = kStart;
    st.name = str(local);
    st.prefix = str(prefix);
    st.hasNs = uri != nullptr;
    st.ns = str(uri);
    // Taken before both loops append, so the range covers the namespace declarations first and
    // then the ordinary attributes. With 5 attributes stored already, one declaration and two
    // attributes give firstAttr 5 and attrCount 3.
    st.firstAttr = uint32_t(r.attrs.size());
    // Namespace declarations are attributes of the xmlns namespace in the tree.
    for (int i = 0; i < nbNs; ++i) {
        Attribute a;
        a.ns = "http://www.w3.org/2000/xmlns/";
        // The array holds pairs of prefix and URI; a null prefix marks a default namespace
        // declaration.
        if (namespaces[2 * i]) {
            a.prefix = "xmlns";
            a.local = str(namespaces[2 * i]);
        } else {
            a.local = "xmlns";
        }
        a.value = str(namespaces[2 * i + 1]);
        r.attrs.push_back(std::move(a));
    }
    // Each attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < nbAttrs; ++i) {
        const xmlChar** at = attributes + 5 * i;
        Attribute a;
        a.local = str(at[0]);
        a.prefix = str(at[1]);
        a.ns = str(at[2]);
        // The value is not null-terminated, so its length comes from the two pointers.
        if (at[3] && at[4] && at[4] >= at[3])
            a.value.assign(reinterpret_cast<const char*>(at[3]), size_t(at[4] - at[3]));
        r.attrs.push_back(std::move(a));
    }
    st.attrCount = uint32_t(r.attrs.size()) - st.firstAttr;
    r.steps.push_back(std::move(st));
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    State* s = stateOf(ctx);
    // The zero test also keeps the unsigned depth from wrapping round.
    if (s->failed || s->depth == 0)
        return;
    --s->depth;
    s->out->steps.push_back(endStep());
}

// Text outside the root element is not kept. Only plain text merges: "a&amp;b" arrives in pieces
// and becomes one step "a&b", while each CDATA callback gets a step of its own and text after it
// starts a new one.
void addText(State* s, StepKind kind, const xmlChar* ch, int len) {
    if (s->failed || s->depth == 0 || len <= 0)
        return;
    std::vector<Step>& steps = s->out->steps;
    // libxml2 hands long text in pieces: one text node, as in the tree.
    if (kind == kText && !steps.empty() && steps.back().kind == kText) {
        steps.back().text.append(reinterpret_cast<const char*>(ch), size_t(len));
        return;
    }
    Step st;
    st.kind = kind;
    st.text.assign(reinterpret_cast<const char*>(ch), size_t(len));
    steps.push_back(std::move(st));
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    addText(stateOf(ctx), kText, ch, len);
}

void onCdata(void* ctx, const xmlChar* ch, int len) {
    addText(stateOf(ctx), kCdata, ch, len);
}

// There is no depth test here or in onPi, so comments and processing instructions before and after
// the root element are kept.
void onComment(void* ctx, const xmlChar* text) {
    State* s = stateOf(ctx);
    if (s->failed)
        return;
    Step st;
    st.kind = kComment;
    st.text = str(text);
    s->out->steps.push_back(std::move(st));
}

void onPi(void* ctx, const xmlChar* target, const xmlChar* data) {
    State* s = stateOf(ctx);
    if (s->failed)
        return;
    Step st;
    st.kind = kPi;
    st.name = str(target);
    st.text = str(data);
    s->out->steps.push_back(std::move(st));
}

void onInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    State* s = stateOf(ctx);
    // The default handler records the subset so that its entities expand.
    xmlSAX2InternalSubset(ctx, name, externalId, systemId);
    if (s->failed)
        return;
    Step st;
    st.kind = kDoctype;
    st.name = str(name);
    st.ns = str(externalId);
    st.text = str(systemId);
    s->out->steps.push_back(std::move(st));
}

// External subsets and entities are never read: an external entity is declared as an empty internal one (browsers
// expand it to nothing), so that substitution never opens its address.
void onExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
    static xmlChar kEmpty[] = "";
    if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY)
        xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, kEmpty);
    else if (type == XML_EXTERNAL_PARAMETER_ENTITY)
        xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, kEmpty);
    else
        xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}

} // namespace

Result parse(std::string_view utf8) {
    static std::once_flag once;
    // libxml2's global set-up must happen once, even when several threads make their first call
    // together.
    std::call_once(once, [] { xmlInitParser(); });
    Result r;
    if (utf8.size() > size_t(INT_MAX)) {
        r.ok = false;
        r.line = 1;
        r.column = 1;
        r.message = "Document too large";
        return r;
    }
    xmlSAXHandler sax;
    // Starts from libxml2's default handlers. Those not replaced below still run, such as the one
    // that creates the document holding the entity declarations.
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    // Whitespace between elements is kept as ordinary text.
    sax.ignorableWhitespace = onCharacters;
    sax.cdataBlock = onCdata;
    sax.comment = onComment;
    sax.processingInstruction = onPi;
    sax.internalSubset = onInternalSubset;
    sax.externalSubset = onExternalSubset;
    sax.resolveEntity = onResolveEntity;
    sax.entityDecl = onEntityDecl;
    sax.serror = onError;
    sax.error = nullptr;
    sax.warning = nullptr;
    sax.fatalError = nullptr;

    State state{&r};
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) {
        r.ok = false;
        r.message = "out of memory";
        return r;
    }
    state.ctxt = ctxt;
    // Must be set before the first chunk, since the handlers look here for their State. The user
    // data stays the context itself, because the default SAX2 handlers expect that.
    ctxt->_private = &state;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOWARNING);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    const char* data = utf8.data();
    size_t left = utf8.size();
    // In chunks, so that an int length always holds.
    constexpr size_t kChunk = size_t(1) << 20;
    while (left > 0 && !state.failed) {
        const size_t n = left < kChunk ? left : kChunk;
        xmlParseChunk(ctxt, data, int(n), 0);
        data += n;
        left -= n;
    }
    // The empty closing chunk tells libxml2 that the input has ended; an unclosed root or an empty
    // document is reported here.
    if (!state.failed)
        xmlParseChunk(ctxt, nullptr, 0, 1);
    // Catches a document marked as not well-formed without an error having reached onError.
    if (!state.failed && !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        fail(&state, e ? e->line : 1, e ? e->int2 : 1, e && e->message ? e->message : "Document is not well-formed");
    }
    // Freeing the context does not free its document, so that goes first.
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    // Close what the error left open.
    for (; state.depth > 0; --state.depth)
        r.steps.push_back(endStep());
    return r;
}

} // namespace tovri::xml_parse
