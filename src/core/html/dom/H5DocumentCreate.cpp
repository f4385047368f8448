// Document creation from a compiled page ("TOV0"): verification, the built-in page for anything else, the element
// tree with its compiled handlers and scripts, the first style pass and the visibility hooks.

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Document_generated.h"
#include "common/private/Base64.h"
#include "common/private/ViewMemory.h"
#include "core/helper/Container.h"
#include "core/helper/FbsUtil.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/helper/TaskQueue.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/MarkupSizeHooks.h"
#include "core/html/style/H5Context.h"
#include "core/html/elements/H5ElementScript.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ModuleSpecifier.h"
#include "core/script/page/PageModules.h"
#include "core/script/page/ScriptState.h"
#include "scriptengine/ScriptBuffer.h"

namespace tovri {

namespace fb = fbsgen;

namespace {

// A verified page can still point many fields at one table (a subtree built a thousand times over, each time
// with its own thousand leaves) or lay strings over each other, so that the reader builds far more than the page
// holds. Every table, string and vector the reader reaches must start where no other does (the verifier has
// put each start on a 4-byte boundary), and together they must fit in the page.
class PageReach {
public:
    PageReach(const uint8_t* data, size_t size) : mData(data), mSize(size), mStarts(size / 4 / 64 + 1, 0) {}

    // Null for a page whose parts are all its own, else what is wrong.
    const char* check(const fb::Document* document) {
        if (table(document)) {
            element(document->root());
            if (vector(document->modules()))
                for (const fb::Module* module : *document->modules()) {
                    if (!table(module))
                        break;
                    string(module->name());
                    vector(module->code());
                }
            if (vector(document->imports()))
                for (const fb::ImportEntry* entry : *document->imports()) {
                    if (!table(entry))
                        break;
                    string(entry->specifier());
                    string(entry->address());
                    string(entry->scope());
                }
            string(document->site_root());
        }
        return mFault;
    }

private:
    bool claim(const void* at, uint64_t bytes) {
        if (mFault)
            return false;
        const size_t slot = size_t(static_cast<const uint8_t*>(at) - mData) / 4;
        uint64_t& word = mStarts[slot / 64];
        const uint64_t bit = uint64_t(1) << (slot % 64);
        if (word & bit) {
            mFault = "a table, string or vector is reached more than once (the page shares its parts)";
            return false;
        }
        word |= bit;
        mBytes += bytes;
        if (mBytes > mSize) {
            mFault = "its tables, strings and vectors take more bytes than the page has (they overlap)";
            return false;
        }
        return true;
    }

    // A table of the page (the verifier has checked that its vtable's bytes lie in the page): its inline bytes, at
    // least its vtable offset. A vtable shorter than its two sizes says no inline size.
    bool table(const void* t) {
        const uint8_t* at = static_cast<const uint8_t*>(t);
        const uint8_t* vtable = at - flatbuffers::ReadScalar<flatbuffers::soffset_t>(at);
        const uint16_t vtableBytes = flatbuffers::ReadScalar<uint16_t>(vtable);
        const uint16_t inlineBytes = vtableBytes >= 4 ? flatbuffers::ReadScalar<uint16_t>(vtable + 2) : 0;
        return claim(t, inlineBytes > 4 ? inlineBytes : 4);
    }

    void string(const flatbuffers::String* s) {
        if (s)
            claim(s, 5 + uint64_t(s->size()));
    }

    template <class T> bool vector(const flatbuffers::Vector<T>* v) {
        return v && claim(v, 4 + uint64_t(v->size()) * sizeof(T));
    }

    void selectors(const flatbuffers::Vector<flatbuffers::Offset<fb::Selector>>* list) {
        if (!vector(list))
            return;
        for (const fb::Selector* selector : *list) {
            if (!table(selector))
                return;
            string(selector->text());
            if (vector(selector->rules()))
                for (const fb::StyleRule* rule : *selector->rules()) {
                    if (!table(rule))
                        return;
                    string(rule->name());
                    string(rule->value());
                }
        }
    }

    void element(const fb::Element* e) {
        if (!e || !table(e))
            return;
        string(e->tag());
        string(e->text());
        vector(e->code());
        if (vector(e->attrs()))
            for (const fb::Attr* attr : *e->attrs()) {
                if (!table(attr))
                    return;
                string(attr->name());
                string(attr->value());
                vector(attr->code());
            }
        selectors(e->selectors());
        selectors(e->extra_selectors());
        if (vector(e->children()))
            for (const fb::Element* child : *e->children())
                element(child);
    }

    const uint8_t* mData;
    size_t mSize;
    std::vector<uint64_t> mStarts; // one bit for each 4-byte slot of the page
    uint64_t mBytes = 0;
    const char* mFault = nullptr;
};

// verifyPage, with the reason of a page refused because its parts are shared or overlap (else null) in fault.
bool verifyPageParts(const uint8_t* data, size_t size, const char*& fault) {
    fault = nullptr;
    if (!data || size < 8 || std::memcmp(data + 4, fb::DocumentIdentifier(), 4) != 0)
        return false;
    const uint32_t root = flatbuffers::ReadScalar<uint32_t>(data);
    if (root < 1 || root > size - 1)
        return false;
    flatbuffers::Verifier::Options options;
    options.max_depth = H5Document::kPageMaxDepth;
    options.max_tables = H5Document::kPageMaxTables;
    options.check_alignment = true;
    flatbuffers::Verifier verifier(data, size, options);
    if (!fb::VerifyDocumentBuffer(verifier))
        return false;
    fault = PageReach(data, size).check(fb::GetDocument(data));
    return fault == nullptr;
}

} // namespace

bool H5Document::verifyPage(const uint8_t* data, size_t size) {
    const char* fault = nullptr;
    return verifyPageParts(data, size, fault);
}

namespace {

// The container bytes of a base64 text after its four-character marker, with "QJBC" over the first four bytes;
// empty when fewer than five bytes decode.
stringT decodeMarked(const flatbuffers::String* text) {
    if (!text || text->size() < 4)
        return stringT();
    stringT bytes = bxutil::base64Decode(text->c_str() + 4, text->size() - 4);
    if (bytes.size() < 5)
        return stringT();
    std::memcpy(&bytes[0], "QJBC", 4);
    return bytes;
}

// The document URL cut before the first "?", then before the first "#"; a mark at position 0 cuts nothing.
stringT baseUrlOf(const stringT& url) {
    stringT base = url;
    for (char mark : {'?', '#'}) {
        const char* at = std::strchr(base.c_str(), mark);
        if (at && at != base.c_str())
            base = stringT(base.c_str(), unsigned(at - base.c_str()));
    }
    return base;
}

// The module files and import map a page carries, their names (the page's, see the page compiler) taken against the
// page's address; null when it carries neither.
std::shared_ptr<const script::PageModules> pageModulesOf(const fb::Document* page, const stringT& url) {
    const std::string base = url.c_str();
    if (!page->modules() && !page->imports())
        return nullptr;
    auto modules = std::make_shared<script::PageModules>();
    if (page->modules())
        for (const fb::Module* module : *page->modules())
            if (module->name() && module->code())
                modules->code[modspec::resolve(base, module->name()->str())] =
                    std::string(reinterpret_cast<const char*>(module->code()->data()), module->code()->size());
    if (page->imports())
        for (const fb::ImportEntry* entry : *page->imports()) {
            if (!entry->specifier() || !entry->address())
                continue;
            std::pair<std::string, std::string> item(entry->specifier()->str(),
                                                     modspec::resolve(base, entry->address()->str()));
            if (!entry->scope()) {
                modules->imports.push_back(std::move(item));
                continue;
            }
            // A scope's prefix names modules as they are named here: against the compiled page's address.
            const std::string prefix = modspec::resolve(base, entry->scope()->str());
            auto scope = std::find_if(modules->scopes.begin(), modules->scopes.end(),
                                      [&](const modspec::Scope& s) { return s.prefix == prefix; });
            if (scope == modules->scopes.end())
                scope = modules->scopes.insert(modules->scopes.end(), modspec::Scope{prefix, {}});
            scope->imports.push_back(std::move(item));
        }
    return modules;
}

} // namespace

MarkupSizeHooks& canvasMarkupSizeHooks() {
    static MarkupSizeHooks hooks;
    return hooks;
}

// Builds the nodes of one element record and its subtree; verification has bounded the depth.
class H5Document::PageBuilder {
public:
    PageBuilder(H5Document* document, JSContext* context, const stringT& baseUrl, const ViewMemory* memory)
        : mDocument(document), mContext(context), mBaseUrl(baseUrl), mMemory(memory) {}

    // Whether a node met a view budget with no room for it: the build made no node after it.
    bool spent() const { return mSpent; }

    ObjectPtr<H5Element> build(const fb::Element* record) {
        if (!record || mSpent)
            return nullptr;
        const uint8_t kind = record->kind();
        if (kind != 1 && kind != 3)
            return nullptr;
        const flatbuffers::String* text = kind == 3 ? record->text() : nullptr;
        const uint64_t markup = kind == 1 ? H5Element::markupCharge(markupBytes(record)) : 0;
        if (mMemory && mMemory->wouldPass(ViewMemory::kNodeBytes + (text ? text->size() : 0) + markup)) {
            mSpent = true;
            return nullptr;
        }
        if (kind == 3) {
            TW_PROFILE_SCOPE(__FUNCTION__, "createTextNode");
            return ObjectPtr<H5Element>(new H5ElementText(text ? text->c_str() : "", mDocument));
        }
        const flatbuffers::String* tag = record->tag();
        ObjectPtr<H5Element> element = mDocument->createElement(tag ? tag->c_str() : "");
        element->setSourceInfo(mBaseUrl, record->line());
        element->holdMarkupBytes(markup);
        // The page's first title is the document's.
        if ((element->getType() & kTypeTitle) && !mDocument->mTitle.lock()) {
            mDocument->mTitle = element.get();
            mDocument->mDetachedTitle = nullptr;
        }
        if (const auto* attrs = record->attrs()) {
            const MarkupSizeHooks& hooks = canvasMarkupSizeHooks();
            H5Element* canvas =
                (element->getType() & kTypeCanvas) && hooks.admits && hooks.ignore ? element.get() : nullptr;
            if (canvas && mMemory && !canvasSizeFits(canvas, attrs)) {
                // No half-applied size: the canvas keeps the one it has without the attributes, their texts stay.
                log::logV(nullptr, LG_Engine, LL_Error,
                          "H5Document: the canvas of %s line %d passes the view's memory budget of %llu bytes with "
                          "its markup's size: it keeps the size it has without its width and height",
                          mDocument->mUrl.c_str(), int(record->line()), (unsigned long long)ViewMemory::budget());
                hooks.ignore(canvas, true);
            }
            for (const fb::Attr* attr : *attrs)
                addAttr(element.get(), attr);
            if (canvas)
                hooks.ignore(canvas, false);
        }
        const auto* children = record->children();
        if ((element->getType() & kTypeScript) && static_cast<H5ElementScript*>(element.get())->runs()) {
            if (children && children->size() > 0)
                handScript(element.get(), children->Get(0));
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
    // The bytes an element record makes its element hold besides the node: its attributes' names and values (or
    // their compiled handlers) and a script's code or text.
    static uint64_t markupBytes(const fb::Element* record) {
        uint64_t n = 0;
        if (const auto* attrs = record->attrs())
            for (const fb::Attr* attr : *attrs) {
                n += attr->name() ? attr->name()->size() : 0;
                n += attr->value() ? attr->value()->size() : 0;
                n += attr->code() ? attr->code()->size() : 0;
            }
        const flatbuffers::String* tag = record->tag();
        const auto* children = record->children();
        if (tag && strcasecmp(tag->c_str(), "script") == 0 && children && children->size() > 0)
            if (const fb::Element* first = children->Get(0)) {
                n += first->code() ? first->code()->size() : 0;
                n += first->text() ? first->text()->size() : 0;
            }
        return n;
    }

    // Whether a canvas's width and height attributes, as one size, fit the view's budget.
    static bool canvasSizeFits(H5Element* canvas, const flatbuffers::Vector<flatbuffers::Offset<fb::Attr>>* attrs) {
        const char* width = nullptr;
        const char* height = nullptr;
        for (const fb::Attr* attr : *attrs) {
            const flatbuffers::String* name = attr->name();
            const flatbuffers::String* value = attr->value();
            if (!name || !value)
                continue;
            if (strcasecmp(name->c_str(), "width") == 0)
                width = value->c_str();
            else if (strcasecmp(name->c_str(), "height") == 0)
                height = value->c_str();
        }
        return (!width && !height) || canvasMarkupSizeHooks().admits(canvas, width, height);
    }

    void addAttr(H5Element* element, const fb::Attr* attr) {
        const flatbuffers::String* name = attr->name();
        const char* key = name ? name->c_str() : "";
        const bool handler = name != nullptr && name->size() >= 2 && name->c_str()[0] == 'o' && name->c_str()[1] == 'n';
        if (!handler) {
            const flatbuffers::String* value = attr->value();
            element->setAttr(key, value ? value->c_str() : "");
            return;
        }
        if (const auto* code = attr->code()) {
            listen(element, key, code->data(), code->size());
            return;
        }
        const stringT bytes = decodeMarked(attr->value());
        if (!bytes.empty())
            listen(element, key, reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size());
    }

    void listen(H5Element* element, const char* key, const uint8_t* bytes, size_t length) {
        if (!mContext)
            return;
        const stringT path = element->getDebugPath(key);
        JSValue fn = script::doBuffer(mContext, reinterpret_cast<const char*>(bytes), length, path.c_str(), true);
        if (JS_IsException(fn))
            fn = JS_UNDEFINED;
        // A handler compiled from an attribute has no name of its own: it takes its key (back-traces show it).
        if (JS_IsFunction(mContext, fn))
            script::setFunctionName(mContext, fn, key);
        element->setEventListener(stringT(key), script::ScriptVar(mContext, fn, false));
    }

    void handScript(H5Element* element, const fb::Element* first) {
        if (!first)
            return;
        if (const auto* code = first->code()) {
            setScriptData(element, code->data(), code->size());
            return;
        }
        const stringT bytes = decodeMarked(first->text());
        if (!bytes.empty())
            setScriptData(element, reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size());
    }

    static void setScriptData(H5Element* element, const uint8_t* bytes, size_t length) {
        static_cast<H5ElementScript*>(element)->setData(bytes, unsigned(length));
    }

    H5Document* mDocument;
    JSContext* mContext;
    stringT mBaseUrl;
    const ViewMemory* mMemory;
    bool mSpent = false;
};

void H5Document::createInternal(ObjectPtr<DataStream> stream, std::vector<ObjectPtr<H5Element>>& out) {
    const stringT base = baseUrlOf(mUrl);
    H5Window* window = getWindow();
    script::ScriptState* state = window ? window->scriptState() : nullptr;
    PageBuilder builder(this, state ? state->getContext() : nullptr, base, ViewMemory::of(window));
    const char* fault = nullptr;
    if (!stream || !verifyPageParts(stream->data(), stream->size(), fault)) {
        if (fault)
            log::logV(nullptr, LG_Engine, LL_Error, "H5Document: the compiled page %s is refused: %s", mUrl.c_str(),
                      fault);
        const stringT text = stream ? stream->toString() : stringT();
        FbsUtil* util =
            Container::peek() && Container::peek()->mFbsUtil ? Container::peek()->mFbsUtil.get() : FbsUtil::shared();
        stream = util->parseHTML(text.c_str(), -1);
        mShowsNotice = true;
        if (!stream || !verifyPage(stream->data(), stream->size())) {
            log::logV(nullptr, LG_Engine, LL_Error, "H5Document: %s is not a compiled page", mUrl.c_str());
            out.push_back(createElement("html"));
            return;
        }
    }
    const fb::Document* page = fb::GetDocument(stream->data());
    mStandardsMode = page->mode() == 1;
    if (window && window->getDocument() == this)
        window->setSiteRoot(page->site_root() ? page->site_root()->c_str() : "");
    if (state && state->getContext() && window->getDocument() == this)
        script::setPageModules(state->getContext(), pageModulesOf(page, base));
    // The built-in sheet of the mode, before any element takes its rules.
    if (mStandardsMode && mContext)
        mMasterSheet = &mContext->standardsSheet;
    ObjectPtr<H5Element> root = builder.build(page->root());
    if (builder.spent()) {
        // The part built goes whole: a page cut where the budget ran out would run half its scripts.
        log::logV(nullptr, LG_Engine, LL_Error,
                  "H5Document: the page %s passes the view's memory budget of %llu bytes, its load stops",
                  mUrl.c_str(), (unsigned long long)ViewMemory::budget());
        root = nullptr;
        mPassedMemoryBudget = true;
        out.push_back(createElement("html"));
        return;
    }
    out.push_back(root);
}

void H5Document::create(ObjectPtr<DataStream> stream, H5Window*, H5Context* context, H5StyleSheet* extraSheet,
                        const char* url) {
    ObjectPtr<H5Document> hold(this);
    mUrl = url ? url : "";
    if (context)
        mMasterSheet = &context->styleSheet;
    mContext = context;
    std::vector<ObjectPtr<H5Element>> built;
    mBuilding = true;
    mHoldImageEvents = true;
    createInternal(stream, built);
    mRoot = nullptr;
    if (!built.empty() && built.back() && (built.back()->getType() & kTypeBox))
        mRoot = built.back();
    H5Element::treeChanged(true, true);
    if (mRoot) {
        if (H5Window* window = getWindow())
            window->getMediaFeatures(mMediaFeatures);
        if (mMasterSheet)
            mRoot->applyStyleSheet(*mMasterSheet);
        mRoot->parseAttributes();
        if (extraSheet)
            mRoot->applyStyleSheet(*extraSheet);
        mBuilding = false;
        mRoot->applyStyleSheet(mDocSheet);
        init();
        mRoot->init();
    } else {
        log::logV(nullptr, LG_Engine, LL_Error, "H5Document: the page %s has no root box", mUrl.c_str());
    }
    mBuilding = false;
    registerVisibilityHooks();
    // Without scripts to wait for, the images' events go out now.
    if (mQueuedScripts.empty())
        releaseImageEvents();
}

} // namespace tovri
