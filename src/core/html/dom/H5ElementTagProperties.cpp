// The box's properties: tag name, pseudo classes, inner and outer HTML, text, inline style, style lookup, scroll
// offsets and sizes, edges, and the ::before and ::after boxes.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/private/BxUtil.h"
#include "core/helper/Log.h"
#include "core/helper/Profiler.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/parse/Html5Parser.h"
#include "core/html/window/H5Window.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptContext.h"

namespace tovri {

namespace {

float lengthNumber(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.mValue;
}

// Escapes as browsers serialise: '&', '<', '>' and no-break spaces in text and values, '"' in values too.
void appendEscaped(stringT& out, const stringT& text, bool attribute) {
    const char* s = text.c_str();
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        size_t width = 1;
        switch (s[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = attribute ? "&quot;" : nullptr;
            break;
        case '\xC2':
            if (i + 1 < text.size() && s[i + 1] == '\xA0') {
                entity = "&nbsp;";
                width = 2;
            }
            break;
        default:
            break;
        }
        if (!entity)
            continue;
        out.appendBytes(s + run, i - run);
        out.append(entity);
        run = i + width;
        i += width - 1;
    }
    out.appendBytes(s + run, text.size() - run);
}

// The elements that serialise without an end tag.
bool isVoid(const stringT& tag) {
    static const char* const kVoid[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",
                                        "embed", "frame", "hr",       "img",     "input", "keygen",
                                        "link",  "meta",  "param",    "source",  "track", "wbr"};
    for (const char* v : kVoid)
        if (tag == v)
            return true;
    return false;
}

// Elements whose text is serialised as it is.
bool holdsRawText(H5Element* e) {
    static const char* const kRaw[] = {"script",  "style",    "xmp",       "iframe",
                                       "noembed", "noframes", "plaintext", "noscript"};
    for (const char* tag : kRaw)
        if (e->getTagName() == tag)
            return true;
    return false;
}

void appendStartTag(H5Element* e, stringT& out) {
    out.append("<");
    out.append(e->getTagName());
    for (const auto& kv : e->getAttributes()) {
        out.append(" ");
        out.append(kv.first);
        out.append("=\"");
        appendEscaped(out, kv.second, true);
        out.append("\"");
    }
    out.append(">");
}

void appendEndTag(H5Element* e, stringT& out) {
    if (isVoid(e->getTagName()))
        return;
    out.append("</");
    out.append(e->getTagName());
    out.append(">");
}

bool serializable(H5Element* e) {
    return e && !e->getTagName().empty() && e->getTagName() != "H5Element";
}

} // namespace

void H5ElementTag::setTagName(const char* name) {
    if (!name)
        name = "";
    const char* c = name;
    while (*c && !(*c >= 'A' && *c <= 'Z'))
        ++c;
    if (!*c) {
        assignTagName(name);
        return;
    }
    stringT t(name);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<char>(tolower(static_cast<unsigned char>(t[i])));
    assignTagName(t.c_str());
}

// ---- inner and outer HTML ----

stringT H5ElementTag::getInnerHtml() {
    stringT out;
    getElementHtmlStr(this, out, false);
    return out;
}

stringT H5ElementTag::getOuterHtml() {
    stringT out;
    getElementHtmlStr(this, out, true);
    return out;
}

void H5ElementTag::getElementHtmlStr(H5Element* element, stringT& out, bool withTags) {
    if (!serializable(element))
        return;
    // An explicit stack: a tree of any depth serializes without deepening the call stack.
    struct Frame {
        ObjectPtr<H5Element> element;
        int next;
        bool tags;
    };
    std::vector<Frame> stack;
    if (withTags)
        appendStartTag(element, out);
    stack.push_back(Frame{ObjectPtr<H5Element>(element), 0, withTags});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.element->getChildrenCount()) {
            // A script keeps its text as its own, not as a child.
            if (top.next == 0 && (top.element->getType() & kTypeScript))
                out.append(top.element->getText());
            if (top.tags)
                appendEndTag(top.element.get(), out);
            stack.pop_back();
            continue;
        }
        ObjectPtr<H5Element> child = top.element->getChild(top.next++);
        if (!child)
            continue;
        if (child->getType() & kTypeText) {
            if (holdsRawText(top.element.get()))
                out.append(child->getText());
            else
                appendEscaped(out, child->getText(), false);
            continue;
        }
        if (child->getType() & kTypeComment) {
            out.append("<!--");
            out.append(child->getText());
            out.append("-->");
            continue;
        }
        if (!serializable(child.get()))
            continue;
        appendStartTag(child.get(), out);
        stack.push_back(Frame{child, 0, true});
    }
}

namespace {

// Makes the elements of a fragment as the parser finds them, detached: an element takes its attributes when they
// are read and its children as they come, and joins its parent when it closes. No tree holds them yet, so nothing
// is matched, initialised or observed until the caller inserts the top-level nodes.
class FragmentBuilder : public html_parse::TreeBuilder {
public:
    FragmentBuilder(H5Document* doc, const ViewMemory* memory) : mDoc(doc), mMemory(memory) {}

    // Past the view's budget nothing more is made; the caller drops what was.
    bool spent() {
        if (!mSpent && mMemory && mMemory->wouldPass(ViewMemory::kNodeBytes))
            mSpent = true;
        return mSpent;
    }

    void* openElement(utki::span<char const> name, unsigned) override {
        if (spent()) {
            mOpen.emplace_back();
            return nullptr;
        }
        ObjectPtr<H5Element> e = mDoc->createElement(zeroEnded(mName, name));
        // Scripts of parsed markup never run, so they are not fetched either.
        if (e)
            e->markAlreadyStarted();
        H5Element* handle = e.get();
        mOpen.push_back(std::move(e));
        return handle;
    }
    void setAttribute(void* element, utki::span<char const> name, utki::span<char const> value) override {
        if (element)
            static_cast<H5Element*>(element)->setAttr(zeroEnded(mName, name), zeroEnded(mValue, value));
    }
    void addText(void* parent, utki::span<char const> text, bool comment, unsigned) override {
        if (spent())
            return;
        const char* t = zeroEnded(mValue, text);
        ObjectPtr<H5Element> node = comment ? mDoc->createComment(t) : mDoc->createTextNode(t);
        if (!node)
            return;
        if (parent)
            static_cast<H5Element*>(parent)->appendChild(node.get());
        else
            mTop.push_back(std::move(node));
    }
    void closeElement(void* element, void* parent) override {
        // The parser closes the innermost element, the last one opened.
        ObjectPtr<H5Element> e = std::move(mOpen.back());
        mOpen.pop_back();
        if (!e || e.get() != element)
            return;
        if (parent)
            static_cast<H5Element*>(parent)->appendChild(e.get());
        else
            mTop.push_back(std::move(e));
    }
    void dropElement(void*) override {
        if (!mOpen.empty())
            mOpen.pop_back();
    }

    std::vector<ObjectPtr<H5Element>>& top() { return mTop; }

private:
    static const char* zeroEnded(std::string& buf, utki::span<char const> text) {
        buf.assign(text.data() ? text.data() : "", text.size());
        return buf.c_str();
    }

    H5Document* mDoc;
    const ViewMemory* mMemory;
    bool mSpent = false;
    std::vector<ObjectPtr<H5Element>> mOpen;
    std::vector<ObjectPtr<H5Element>> mTop;
    std::string mName;
    std::string mValue;
};

// Whether a document keeps the engine's own rules for markup written before it had HTML's parser: "<x/>" closes a
// non-void element where it is written. Pages with <!DOCTYPE html> (standards mode) parse as HTML alone.
bool keepsEngineMarkupRules(const H5Document* doc) {
    return !doc || !doc->isStandardsMode();
}

// The fragment's top-level nodes, parsed with the rules of context (the element whose children they become) and
// built detached: nothing of the document changes until the caller inserts them. HTML's parser reads any text.
// False, with nothing built, when the nodes would take the view past its memory budget: markup whose tags alone
// (one node each, as an estimate) would pass it is not parsed at all.
bool buildFragment(H5Element* context, const char* html, std::vector<ObjectPtr<H5Element>>& out) {
    ObjectPtr<H5Document> doc = context ? context->getDocument() : nullptr;
    if (!doc || !html || !*html)
        return true;
    const ViewMemory* memory = context->viewMemory();
    const size_t length = strlen(html);
    if (memory) {
        const uint64_t tags = uint64_t(std::count(html, html + length, '<'));
        if (memory->wouldPass(tags * ViewMemory::kNodeBytes))
            return false;
    }
    FragmentBuilder builder(doc.get(), memory);
    html_parse::ParseOptions options;
    const stringT& tag = context->getTagName();
    options.context = tag.empty() ? "div" : tag.c_str();
    options.contextNamespace = tag == "svg"    ? html_parse::kNamespaceSvg
                               : tag == "math" ? html_parse::kNamespaceMathMl
                                               : html_parse::kNamespaceHtml;
    options.engineRules = keepsEngineMarkupRules(doc.get());
    html_parse::parseHtml(html, length, builder, options);
    if (builder.spent())
        return false;
    const H5Element* outer = H5Element::tFragmentContext;
    H5Element::tFragmentContext = context;
    for (ObjectPtr<H5Element>& e : builder.top()) {
        if (!(e->getType() & (H5Element::kTypeText | H5Element::kTypeComment)))
            e->parseAttributes();
        out.push_back(std::move(e));
    }
    H5Element::tFragmentContext = outer;
    return true;
}

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

} // namespace

bool H5ElementTag::setInnerHtml(const char* html, stringT* errorOut) {
    if (!html || !*html) {
        clearRecursive();
        return true;
    }
    std::vector<ObjectPtr<H5Element>> built;
    if (!buildFragment(this, html, built)) {
        if (errorOut)
            *errorOut = kViewMemorySpent;
        return false;
    }
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(this);
    clearRecursive();
    for (const ObjectPtr<H5Element>& e : built)
        appendChild(e.get());
    return true;
}

bool H5ElementTag::setOuterHtml(const char* html, stringT* errorOut) {
    ObjectPtr<H5Element> parent = getParent();
    if (!parent || !(parent->getType() & kTypeBox))
        return true;
    std::vector<ObjectPtr<H5Element>> built;
    // The parent's rules: the markup takes this element's place.
    if (!buildFragment(parent.get(), html, built)) {
        if (errorOut)
            *errorOut = kViewMemorySpent;
        return false;
    }
    H5ElementTag* box = static_cast<H5ElementTag*>(parent.get());
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(box);
    ObjectPtr<H5Element> self(this);
    for (const ObjectPtr<H5Element>& e : built)
        box->insertBefore(e.get(), this);
    box->removeChild(this);
    return true;
}

int H5ElementTag::insertAdjacentHtml(const char* position, const char* html, stringT* errorOut) {
    const char* where = position ? position : "";
    const bool before = equalsNoCase(where, "beforebegin"), after = equalsNoCase(where, "afterend");
    if (!before && !after && !equalsNoCase(where, "afterbegin") && !equalsNoCase(where, "beforeend"))
        return -2;
    ObjectPtr<H5Element> parent = getParent();
    if ((before || after) && (!parent || !(parent->getType() & kTypeBox)))
        return -3;
    std::vector<ObjectPtr<H5Element>> built;
    if (!buildFragment(before || after ? parent.get() : this, html, built)) {
        if (errorOut)
            *errorOut = kViewMemorySpent;
        return -4;
    }
    ObjectPtr<H5Element> self(this);
    if (before || after) {
        H5ElementTag* box = static_cast<H5ElementTag*>(parent.get());
        ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(box);
        ObjectPtr<H5Element> reference = before ? self : ObjectPtr<H5Element>(getNextSibling().get());
        for (const ObjectPtr<H5Element>& e : built)
            box->insertBefore(e.get(), reference.get());
        return 0;
    }
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(this);
    ObjectPtr<H5Element> first = equalsNoCase(where, "afterbegin") && !mChildren.empty() ? mChildren.front() : nullptr;
    for (const ObjectPtr<H5Element>& e : built)
        insertBefore(e.get(), first.get());
    return 0;
}

// ---- text and style ----

void H5ElementTag::setText(const stringT& text) {
    H5Element::setText(text);
    // A single text child takes a new text; the empty text leaves no child, as in browsers.
    if (!text.empty() && mChildren.size() == 1 && (mChildren[0]->getType() & kTypeText)) {
        mChildren[0]->setText(text);
        return;
    }
    ObjectPtr<ChildListMutationScope> scope = hf_getMutationObserverMgr()->getChildListMutationScope(this);
    while (!mChildren.empty()) {
        ObjectPtr<H5Element> first = mChildren.front();
        if (!removeChild(first.get())) {
            mChildren.erase(mChildren.begin());
            childMarksChanged();
        }
    }
    if (!text.empty()) {
        ObjectPtr<H5Element> node(new H5ElementText(text.c_str(), getDocument().get()));
        appendChild(node.get());
    }
}

void H5ElementTag::setStyle(const stringT& text) {
    TW_PROFILE_SCOPE(__FUNCTION__, "setStyle");
    setAttr("style", text.c_str());
}

stringT H5ElementTag::getStyle() {
    return stringT(getAttr("style", ""));
}

int H5ElementTag::setStyleJS(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    if (stack.argc < 1) {
        script::throwException(ctx, "expect object or string as agument");
        return 0;
    }
    JSValueConst arg = stack.argv[0];
    if (script::isString(arg)) {
        setStyle(script::tostring(ctx, arg));
        return 0;
    }
    if (!script::isObject(arg) || script::isFunction(ctx, arg)) {
        script::throwException(ctx, "expect object or string as agument");
        return 0;
    }
    script::ObjectIterator* it = script::iterObject(ctx, arg);
    if (!it) {
        script::throwException(ctx, "get keys failed from object");
        return 0;
    }
    stringT key;
    JSValue value = JS_UNDEFINED;
    while (script::iterNext(ctx, it, arg, key, value)) {
        if (JS_IsException(value))
            break;
        const stringT text = script::tostring(ctx, value);
        script::freeval(ctx, value);
        value = JS_UNDEFINED;
        const stringT old = getStyle();
        getInlineStyle().addProperty(NameString::find(key), text.c_str(), nullptr, false);
        hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("style"), old);
    }
    script::iterClose(ctx, it);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    // Each entry was reported above.
    inlineStyleWritten(false);
    return 0;
}

void H5ElementTag::inlineStyleWritten(bool report) {
    stringT text;
    if (mInlineStyle) {
        // Each declaration ends in ";", as browsers write the attribute back.
        for (const auto& kv : mInlineStyle->properties) {
            if (!text.empty())
                text.append(" ");
            text.append(kv.first.getString());
            text.append(": ");
            text.append(kv.second.text);
            if (kv.second.important)
                text.append(" !important");
            text.append(";");
        }
    }
    stringT& stored = mAttributes[stringT("style")];
    const stringT old = stored;
    stored = text;
    if (report)
        hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("style"), old);
    refreshStyleAttributeRules();
}

void H5ElementTag::addStyleProperty(const NameString& name, const char* value) {
    const stringT v(value ? value : "");
    getInlineStyle().addParsedProperty(name, v, false);
    ownRuleStyle().addParsedProperty(name, v, false);
    inlineStyleWritten();
}

// ---- scroll ----

int H5ElementTag::getScrollTop() const {
    return scrollPart() && scrollPart()->getObjectID() ? bxutil::truncToInt(scrollPart()->scrollY()) : 0;
}

int H5ElementTag::getScrollLeft() const {
    return scrollPart() && scrollPart()->getObjectID() ? bxutil::truncToInt(scrollPart()->scrollX()) : 0;
}

void H5ElementTag::setScrollTop(int value) {
    // Against the content's extent now, as a page that just filled the box expects.
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    if (scrollPart())
        scrollPart()->scrollY(static_cast<float>(value));
}

void H5ElementTag::setScrollLeft(int value) {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    if (scrollPart())
        scrollPart()->scrollX(static_cast<float>(value));
}

// The content's extent, at least the box's own size, for every box (one that does not scroll, or hides its
// overflow, included).
int H5ElementTag::getScrollHeight() {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    size content;
    getLayoutSize(content);
    const int inner = bxutil::truncToInt(content.height), own = bxutil::truncToInt(height());
    return inner > own ? inner : own;
}

int H5ElementTag::getScrollWidth() {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    size content;
    getLayoutSize(content);
    const int inner = bxutil::truncToInt(content.width), own = bxutil::truncToInt(width());
    return inner > own ? inner : own;
}

float H5ElementTag::getClientWidth() {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    return width();
}

float H5ElementTag::getClientHeight() {
    if (ObjectPtr<H5Document> doc = getDocument())
        doc->updateLayoutForRead();
    return height();
}

// ---- edges and other getters ----

namespace {

// Four edges; in standards mode their percentages are of the containing block's width (the engine's own model reads
// the number).
template <class Edges> edges edgeLengths(const H5ElementTag& box, const Edges& l) {
    edges e;
    e.left = lengthNumber(l.left);
    e.right = lengthNumber(l.right);
    e.top = lengthNumber(l.top);
    e.bottom = lengthNumber(l.bottom);
    if (l.left.isPercent() || l.right.isPercent() || l.top.isPercent() || l.bottom.isPercent()) {
        ObjectPtr<H5Document> doc = box.getDocument();
        if (doc && doc->isStandardsMode()) {
            const float base = box.percentBase();
            auto of = [base](const H5CssLength& v, float& out) {
                if (v.isPercent())
                    out = v.value() * base / 100.0f;
            };
            of(l.left, e.left);
            of(l.right, e.right);
            of(l.top, e.top);
            of(l.bottom, e.bottom);
        }
    }
    return e;
}

} // namespace

edges H5ElementTag::getPaddings() const {
    return edgeLengths(*this, styles().paddings);
}

edges H5ElementTag::getMargins() const {
    return edgeLengths(*this, styles().margins);
}

edges H5ElementTag::getBorders() const {
    edges e;
    if (const H5CssBorders* b = styles().borders) {
        e.left = lengthNumber(b->sides[0].width);
        e.top = lengthNumber(b->sides[1].width);
        e.right = lengthNumber(b->sides[2].width);
        e.bottom = lengthNumber(b->sides[3].width);
    }
    return e;
}

BackGround* H5ElementTag::getBackground(bool) {
    BackGround* b = styles().background;
    if (!b)
        return nullptr;
    if ((b->mImage && b->mImage->isValid()) || b->mGradient || b->mLayers || b->mColor.a != 0)
        return b;
    return nullptr;
}

} // namespace tovri
