// Document creation from a compiled page ("TOV0"): verification, the built-in page for anything else, the element
// tree with its compiled handlers and scripts, the first style pass and the visibility hooks.

#include <cstring>

#include "Document_generated.h"
#include "common/private/Base64.h"
#include "core/helper/Container.h"
#include "core/helper/FbsUtil.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/helper/TaskQueue.h"
#include "core/html/H5Document.h"
#include "core/html/H5ElementText.h"
#include "core/html/H5Window.h"
#include "core/script/ScriptState.h"
#include "scriptengine/ScriptBuffer.h"
#if __has_include("core/html/H5ElementScript.h")
#include "core/html/H5ElementScript.h"
// Defined only when the script element's header exists. Otherwise setScriptData does nothing and
// pages still build, but their script code is dropped.
#define TW_HAVE_SCRIPT_ELEMENT 1
#endif

namespace tovri {

namespace fb = fbsgen;

// Tells whether the bytes can be read as a compiled page. The buffer starts with a four-byte root
// offset followed by the four-byte identifier, hence the minimum of 8 before either is touched.
bool H5Document::verifyPage(const uint8_t* data, size_t size) {
    if (!data || size < 8 || std::memcmp(data + 4, fb::DocumentIdentifier(), 4) != 0)
        return false;
    const uint32_t root = flatbuffers::ReadScalar<uint32_t>(data);
    // The root offset must land inside the buffer: neither 0 nor past the last byte.
    if (root < 1 || root > size - 1)
        return false;
    // The depth limit also protects PageBuilder::build, which recurses once per level of the page.
    flatbuffers::Verifier::Options options;
    options.max_depth = kPageMaxDepth;
    options.max_tables = kPageMaxTables;
    options.check_alignment = true;
    flatbuffers::Verifier verifier(data, size, options);
    return fb::VerifyDocumentBuffer(verifier);
}

namespace {

// The container bytes of a base64 text after its four-character marker, with "QJBC" over the first four bytes;
// empty when fewer than five bytes decode.
stringT decodeMarked(const flatbuffers::String* text) {
    if (!text || text->size() < 4)
        return stringT();
    // The marker's four characters are skipped without being compared with anything.
    stringT bytes = bxutil::base64Decode(text->c_str() + 4, text->size() - 4);
    // Four bytes are about to be overwritten, so at least one must follow them. Four unpadded
    // characters decode to 3 bytes and are refused, eight decode to 6 and pass.
    if (bytes.size() < 5)
        return stringT();
    std::memcpy(&bytes[0], "QJBC", 4);
    return bytes;
}

// The document URL cut before the first "?", then before the first "#"; a mark at position 0 cuts nothing.
stringT baseUrlOf(const stringT& url) {
    stringT base = url;
    // The second cut works on the result of the first: "p#s?q" becomes "p#s" and then "p", while
    // "a.html?x#y" is finished after the first.
    for (char mark : {'?', '#'}) {
        const char* at = std::strchr(base.c_str(), mark);
        if (at && at != base.c_str())
            base = stringT(base.c_str(), unsigned(at - base.c_str()));
    }
    return base;
}

} // namespace

// Builds the nodes of one element record and its subtree; verification has bounded the depth.
class H5Document::PageBuilder {
public:
    // Keeps plain pointers, so the document and context must outlive the builder. A null context
    // still builds the tree, but without event handlers.
    PageBuilder(H5Document* document, JSContext* context, const stringT& baseUrl)
        : mDocument(document), mContext(context), mBaseUrl(baseUrl) {}

    ObjectPtr<H5Element> build(const fb::Element* record) {
        if (!record)
            return nullptr;
        const uint8_t kind = record->kind();
        // Kind 1 is an element and kind 3 a text; any other kind gives null, which the loop over
        // children skips.
        if (kind != 1) {
            if (kind != 3)
                return nullptr;
            TW_PROFILE_SCOPE(__FUNCTION__, "createTextNode");
            const flatbuffers::String* text = record->text();
            return ObjectPtr<H5Element>(new H5ElementText(text ? text->c_str() : "", mDocument));
        }
        const flatbuffers::String* tag = record->tag();
        ObjectPtr<H5Element> element = mDocument->createElement(tag ? tag->c_str() : "");
        element->setSourceInfo(mBaseUrl, record->line());
        // Attributes are set before the children are built and before the "twskip" test below,
        // which reads one of them.
        if (const auto* attrs = record->attrs())
            for (const fb::Attr* attr : *attrs)
                addAttr(element.get(), attr);
        const auto* children = record->children();
        // A script's first child record carries its code. Its children never become nodes, so the
        // branch returns before the loop below.
        if (element->getType() & kTypeScript) {
            if (children && children->size() > 0)
                handScript(element.get(), children->Get(0));
            // Tested after handScript, so the code has been handed over even when the element
            // itself is then left out of the tree.
            if (element->getAttr("twskip", nullptr))
                return nullptr;
            return element;
        }
        if (children)
            for (const fb::Element* child : *children)
                if (ObjectPtr<H5Element> node = build(child))
                    element->appendChild(node.get());
        return element;
    }

private:
    void addAttr(H5Element* element, const fb::Attr* attr) {
        const flatbuffers::String* name = attr->name();
        const char* key = name ? name->c_str() : "";
        // Every name starting with "on" is taken as a handler and is not stored as an attribute.
        // An empty name is safe to test, as its first byte is the NUL and the second is not read.
        if (!(key[0] == 'o' && key[1] == 'n')) {
            const flatbuffers::String* value = attr->value();
            element->setAttr(key, value ? value->c_str() : "");
            return;
        }
        // Raw code bytes take precedence; the base64 text in the value is decoded only when there
        // are none.
        if (const auto* code = attr->code()) {
            listen(element, key, code->data(), code->size());
            return;
        }
        // A value that does not decode is dropped silently, leaving the element without that
        // listener.
        const stringT bytes = decodeMarked(attr->value());
        if (!bytes.empty())
            listen(element, key, reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size());
    }

    void listen(H5Element* element, const char* key, const uint8_t* bytes, size_t length) {
        if (!mContext)
            return;
        // The element's debug path, made with the attribute's name, is passed along as the name of
        // the code.
        const stringT path = element->getDebugPath(key);
        JSValue fn = script::doBuffer(mContext, reinterpret_cast<const char*>(bytes), length, path.c_str(), true);
        // A handler that fails to load does not stop the page: the listener is still set, with
        // undefined as its function.
        if (JS_IsException(fn))
            fn = JS_UNDEFINED;
        element->setEventListener(stringT(key), script::ScriptVar(mContext, fn, false));
    }

    void handScript(H5Element* element, const fb::Element* first) {
        if (!first)
            return;
        if (const auto* code = first->code()) {
            setScriptData(element, code->data(), code->size());
            return;
        }
        // The decoded bytes belong to this local string and are gone when the method returns,
        // unlike code(), which lies in the page's stream.
        const stringT bytes = decodeMarked(first->text());
        if (!bytes.empty())
            setScriptData(element, reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size());
    }

    static void setScriptData(H5Element* element, const uint8_t* bytes, size_t length) {
#ifdef TW_HAVE_SCRIPT_ELEMENT
        // The cast relies on the caller: build gets here only for elements whose type has
        // kTypeScript.
        static_cast<H5ElementScript*>(element)->setData(bytes, unsigned(length));
#else
        (void)element, (void)bytes, (void)length;
#endif
    }

    H5Document* mDocument;
    JSContext* mContext;
    stringT mBaseUrl;
};

// Adds exactly one entry to out, which is null when the root record builds nothing. A stream that
// is not a compiled page is read as HTML text, compiled by parseHTML and verified again.
void H5Document::createInternal(ObjectPtr<DataStream> stream, std::vector<ObjectPtr<H5Element>>& out) {
    const stringT base = baseUrlOf(mUrl);
    H5Window* window = getWindow();
    // Without a window or script state the builder gets a null context.
    script::ScriptState* state = window ? window->scriptState() : nullptr;
    PageBuilder builder(this, state ? state->getContext() : nullptr, base);
    if (!stream || !verifyPage(stream->data(), stream->size())) {
        const stringT text = stream ? stream->toString() : stringT();
        // Prefers the running container's converter and falls back to the shared one when there is
        // no container or it has none.
        FbsUtil* util = Container::peek() && Container::peek()->mFbsUtil ? Container::peek()->mFbsUtil.get()
                                                                         : FbsUtil::shared();
        stream = util->parseHTML(text.c_str(), -1);
        if (!stream || !verifyPage(stream->data(), stream->size())) {
            log::logV(nullptr, LG_Engine, LL_Error, "H5Document: %s is not a compiled page", mUrl.c_str());
            // A bare "html" element stands in for the page, so create still has a root to style.
            out.push_back(createElement("html"));
            return;
        }
    }
    // The records are read in place from the stream's bytes, so stream must stay referenced until
    // build returns.
    out.push_back(builder.build(fb::GetDocument(stream->data())->root()));
}

void H5Document::create(ObjectPtr<DataStream> stream, H5Window*, H5Context* context, H5StyleSheet* extraSheet,
                        const char* url) {
    // Keeps the document referenced until create returns, even if something called on the way
    // drops its last other reference.
    ObjectPtr<H5Document> hold(this);
    // Must be set before createInternal, which derives the elements' base URL from it.
    mUrl = url ? url : "";
    // Only a pointer into the context is kept, so the context must outlive its use here. A null
    // context leaves an earlier master sheet in place.
    if (context)
        mMasterSheet = &context->styleSheet;
    std::vector<ObjectPtr<H5Element>> built;
    createInternal(stream, built);
    // Cleared first so that a failed page does not keep the previous root. A text node or a null
    // entry is refused as root, since only a box will do.
    mRoot = nullptr;
    if (!built.empty() && built.back() && (built.back()->getType() & kTypeBox))
        mRoot = built.back();
    if (mRoot) {
        // Fetched before any sheet is applied, so that lengths in viewport units convert with this
        // window's size.
        if (H5Window* window = getWindow())
            window->getMediaFeatures(mMediaFeatures);
        // Style sources go in a fixed order: built-in sheet, the elements' attributes, the
        // caller's extra sheet, then the page's own. Keep this order, and keep init after all of
        // them.
        if (mMasterSheet)
            mRoot->applyStyleSheet(*mMasterSheet);
        mRoot->parseAttributes();
        if (extraSheet)
            mRoot->applyStyleSheet(*extraSheet);
        mRoot->applyStyleSheet(mDocSheet);
        init();
        mRoot->init();
    } else {
        log::logV(nullptr, LG_Engine, LL_Error, "H5Document: the page %s has no root box", mUrl.c_str());
    }
    // Runs even for a page without a root, matching the destructor, which unregisters in either
    // case.
    registerVisibilityHooks();
}

} // namespace tovri
