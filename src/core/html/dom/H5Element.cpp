#include "core/html/dom/H5Element.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bx/debug.h"
#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "common/private/ViewMemory.h"
#include "core/helper/Profiler.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5FrameScope.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/script/runtime/ScriptBinding.h"

namespace tovri {

InstanceCounter H5Element::sCounter;
constinit thread_local H5Element::TreeEditCounter H5Element::sTreeEdits;
constinit thread_local size_t H5Element::sClassStylesPending = 0;
constinit thread_local uint32_t H5Element::sRestyleDepth = 0;
constinit thread_local uint32_t H5Element::sClassStyleFlushes = 0;
constinit thread_local uint32_t H5Element::sMarkEpoch = 1;
constinit thread_local uint64_t H5Element::sChangeCount = 0;
std::atomic<int> H5Element::sFrameScopes{0};
constinit thread_local uint32_t H5Element::sStyleMarkEpoch = 1;
constinit thread_local uint64_t H5Element::sStyleMarkSteps = 0;
constinit thread_local uint64_t H5Element::sStepWalks = 0;
constinit thread_local uint32_t H5Element::sTreeEpoch = 1;
constinit thread_local uint32_t H5Element::sLastInsertion = 1;
constinit thread_local uint32_t H5Element::sLastRemoval = 1;

struct H5Element::ClassIndex {
    std::unordered_set<const H5ClassName*> names;
};

H5Element::RareRecord::RareRecord() = default;
H5Element::RareRecord::~RareRecord() = default;

namespace {

// The first of the known tag names.
constexpr const char* kDefaultTagName = "H5Element";

// Tag names most elements carry, as texts that every element with one of them shares: the engine's own and the
// common HTML ones. Fixed, made once and kept to the process's end (elements may outlive any other owner).
// Space-separated; the empty name is added after them.
constexpr const char* kKnownTagNames =
    "H5Element #document text html head link script style meta body div img br a video audio input textarea canvas "
    "tovslot lottie tovri-lottie title span p ul ol li dl dt dd button label form select option section article aside "
    "header footer nav main figure figcaption h1 h2 h3 h4 h5 h6 table thead tbody tfoot tr td th caption em strong b i "
    "u s small sub sup code pre blockquote hr iframe svg path template slot xmp noembed noframes plaintext noscript "
    "picture source mark abbr time progress details summary dialog fieldset legend";

const std::vector<stringT>& knownTagNames() {
    static const std::vector<stringT>* names = [] {
        auto* out = new std::vector<stringT>();
        for (const char* at = kKnownTagNames; *at;) {
            const char* end = strchr(at, ' ');
            const size_t size = end ? size_t(end - at) : strlen(at);
            out->emplace_back(at, unsigned(size));
            at += end ? size + 1 : size;
        }
        out->emplace_back("");
        return out;
    }();
    return *names;
}

const stringT* findKnownTagName(const char* name, size_t size) {
    for (const stringT& known : knownTagNames())
        if (known.size() == size && memcmp(known.c_str(), name, size) == 0)
            return &known;
    return nullptr;
}

const stringT& knownTagName(const char* name) {
    return *findKnownTagName(name, strlen(name));
}

constexpr float kMatrixEpsilon = 1.1920929e-7f; // 2^-23

bool sameMatrix(const matrix& x, const matrix& y) {
    return std::fabs(x.a - y.a) < kMatrixEpsilon && std::fabs(x.b - y.b) < kMatrixEpsilon &&
           std::fabs(x.c - y.c) < kMatrixEpsilon && std::fabs(x.d - y.d) < kMatrixEpsilon &&
           std::fabs(x.tx - y.tx) < kMatrixEpsilon && std::fabs(x.ty - y.ty) < kMatrixEpsilon && x.turns == y.turns;
}

// p * l: l applied first; the turn counts add up.
// The inverse of an affine matrix; all zero when it has none.
matrix inverseOf(const matrix& g) {
    const float det = g.a * g.d - g.b * g.c;
    matrix inv;
    if (std::fabs(det) >= kMatrixEpsilon) {
        inv.a = g.d / det;
        inv.b = -g.b / det;
        inv.c = -g.c / det;
        inv.d = g.a / det;
        inv.tx = (g.c * g.ty - g.d * g.tx) / det;
        inv.ty = (g.b * g.tx - g.a * g.ty) / det;
    } else {
        inv.a = inv.b = inv.c = inv.d = inv.tx = inv.ty = 0.0f;
    }
    inv.turns = 0;
    return inv;
}

matrix multiply(const matrix& p, const matrix& l) {
    matrix r;
    r.a = p.a * l.a + p.c * l.b;
    r.b = p.b * l.a + p.d * l.b;
    r.c = p.a * l.c + p.c * l.d;
    r.d = p.b * l.c + p.d * l.d;
    r.tx = p.a * l.tx + p.c * l.ty + p.tx;
    r.ty = p.b * l.tx + p.d * l.ty + p.ty;
    r.turns = p.turns + l.turns;
    return r;
}

stringT lowerCased(const char* name) {
    stringT key(name);
    return key.toLowerCase();
}

// Lists shorter than this are searched in place.
constexpr size_t kClassIndexFrom = 16;

// An element with appended class names and what the names' rules reach.
struct PendingClassStyle {
    WeakPtr<H5Element> element;
    H5RestyleReach reach;
};

// Per thread, as the count of them (sClassStylesPending): each view matches its own elements.
std::vector<PendingClassStyle>& pendingClassStyles() {
    static thread_local std::vector<PendingClassStyle> sPending;
    return sPending;
}

bool isClassSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Whether name is one of the words of text between whitespace.
bool hasWord(std::string_view text, const stringT& name) {
    if (name.empty())
        return true;
    size_t at = 0;
    while ((at = text.find(std::string_view(name.c_str(), name.size()), at)) != std::string_view::npos) {
        const size_t end = at + name.size();
        if ((at == 0 || isClassSpace(text[at - 1])) && (end == text.size() || isClassSpace(text[end])))
            return true;
        at = end;
    }
    return false;
}

// A name the attribute's split would keep whole, so that appending it keeps the text the joined names.
bool appendsWhole(const stringT& name) {
    if (name.empty())
        return false;
    for (const char c : name.view())
        if (isClassSpace(c) || c == '"')
            return false;
    return true;
}

bool isJoinedText(const H5ClassList& names, const stringT& text) {
    size_t at = 0;
    const std::string_view t(text.c_str(), text.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const stringT& n = names[i];
        if (!appendsWhole(n))
            return false;
        if (i) {
            if (at >= t.size() || t[at] != ' ')
                return false;
            ++at;
        }
        if (t.substr(at, n.size()) != std::string_view(n.c_str(), n.size()))
            return false;
        at += n.size();
    }
    return at == t.size();
}

void assertMainThread() {
    if (!hf_isMainThread())
        bx::debugBreak();
}

} // namespace

H5Element::H5Element(H5Document* document, bool withLayout)
    : mWantsLayout(withLayout), mTagName(&knownTagName(kDefaultTagName)),
      mDocument(document ? document->getObjectID() : 0), mRuleStyle(H5Style::sharedEmpty()) {
    sCounter.live.fetch_add(1, std::memory_order_relaxed);
    sCounter.created.fetch_add(1, std::memory_order_relaxed);
    mMemory = document ? ViewMemory::of(document->getWindow()) : nullptr;
    if (mMemory) {
        mMemory->retain();
        mMemory->charge(ViewMemory::kNodeBytes);
    }
}

void H5Element::assignTagName(const char* name) {
    const size_t size = strlen(name);
    const stringT* known = findKnownTagName(name, size);
    if (known && known == mTagName)
        return;
    // Made before the old text goes: name may be that text.
    const stringT* text = known ? known : new stringT(name, unsigned(size));
    if (mOwnsTagName)
        delete mTagName;
    mTagName = text;
    mOwnsTagName = !known;
}

const stringT& H5Element::emptyText() {
    static const stringT empty;
    return empty;
}

H5CssLayout* H5Element::makeLayout() const {
    mLayout = H5CssLayout::create(*const_cast<H5Element*>(this));
    // The geometry set before the node was made moves into its wrapper.
    if (mLayout && mRare && mRare->geometry) {
        mLayout->geometry() = *mRare->geometry;
        mRare->geometry.reset();
    }
    if (mLayout && (mFlags & kFlagMeasure))
        mLayout->setMeasureFunc();
    return mLayout;
}

void H5Element::clearRuleStyle() {
    if (mRuleStyle->refCount() == 1) {
        mRuleStyle->clear();
        return;
    }
    if (mRuleStyle->size() == 0)
        return;
    ObjectPtr<H5Style> fresh(new H5Style());
    fresh->flags = mRuleStyle->flags;
    mRuleStyle = fresh;
}

H5Element::~H5Element() {
    if (mRare && mRare->frame)
        sFrameScopes.fetch_sub(1, std::memory_order_relaxed);
    if (mRare && !mRare->id.empty())
        if (H5Document* doc = liveDocument())
            doc->idChanged(mRare->id, stringT(), this);
    if (mOwnsTagName)
        delete mTagName;
    H5CssLayout::release(mLayout);
    mLayout = nullptr;
    sCounter.live.fetch_sub(1, std::memory_order_relaxed);
    if (mMemory) {
        mMemory->give(ViewMemory::kNodeBytes + heldMarkupBytes());
        mMemory->release();
    }
}

void H5Element::holdMarkupBytes(uint64_t bytes) {
    if (!mMemory || bytes == 0)
        return;
    mMemory->charge(bytes);
    rareRecord().markupBytes += bytes;
}

bool H5Element::reachable() {
    for (H5Element* e = this; e;) {
        if (e->getType() & kTypeHtml)
            return true;
        // A kept answer of shouldInit: the document's root is above e (the collector asks every element in turn).
        if (e->mDocument == mDocument && (e->mFlags & kFlagUnderRoot) && e->underRootKnown()) {
            H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
            H5Element* root = doc ? doc->getRoot() : nullptr;
            if (root && (root->getType() & kTypeHtml))
                return true;
        }
        e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent));
    }
    return false;
}

namespace {

// A node whose wrapper's collector hook marks: a strong wrapper of rt that the node alone may hold.
bool inWrapperRing(H5Element* e, JSRuntime* rt) {
    const JSValue& v = e->scriptValue();
    JSContext* ctx = e->getScriptContext();
    if (!JS_IsObject(v) || !ctx || JS_GetRuntime(ctx) != rt)
        return false;
    const auto* ud = static_cast<const script::UserData*>(JS_GetOpaque(v, JS_GetClassID(v)));
    constexpr int kHeld = script::UserData::kOwned | script::UserData::kStrong;
    if (!ud || (ud->flags & kHeld) != kHeld || static_cast<script::UDHolder*>(ud->ptr)->binding() != e)
        return false;
    return e->wrapperCollectable();
}

H5Element* parentOf(const H5Element* e) {
    return static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()));
}

// The ring of each tree out of the document, made once per pass of the collector (each pass marks with its own
// function; nothing changes the trees during one): every ring node and the next one. A node of a tree whose walk
// does not reach it (its parent does not hold it: a move half done) keeps its own wrapper. Plain pointers: a
// counted one would change the reference counts the ring test reads.
struct WrapperRings {
    JS_MarkFunc* mark = nullptr;
    JSRuntime* rt = nullptr;
    std::unordered_map<const H5Element*, H5Element*> next;
    std::vector<H5Element*> ring;
};
thread_local WrapperRings tRings;

// The ring nodes of root's tree in tree order, following only children whose parent link names their parent.
void collectRing(H5Element* root, JSRuntime* rt, std::vector<H5Element*>& out) {
    if (inWrapperRing(root, rt))
        out.push_back(root);
    struct Level {
        H5Element* node;
        int next;
    };
    std::vector<Level> stack{{root, 0}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= top.node->getChildrenCount()) {
            stack.pop_back();
            continue;
        }
        H5Element* child = top.node->getChild(top.next++).get();
        if (!child || child->getParentID() != top.node->getObjectID())
            continue;
        if (inWrapperRing(child, rt))
            out.push_back(child);
        if (child->getChildrenCount() > 0)
            stack.push_back({child, 0});
    }
}

} // namespace

const JSValue& H5Element::markedWrapper(JSRuntime* rt, JS_MarkFunc* mark) {
    WrapperRings& rings = tRings;
    if (rings.mark != mark || rings.rt != rt) {
        rings.next.clear();
        rings.mark = mark;
        rings.rt = rt;
    }
    auto it = rings.next.find(this);
    if (it == rings.next.end()) {
        // Not a ring node (its wrapper is unbound, of another runtime): its own reference, which no walk reports.
        if (!inWrapperRing(this, rt))
            return mScriptValue;
        H5Element* root = this;
        for (H5Element* up = parentOf(root); up; up = parentOf(up))
            root = up;
        rings.ring.clear();
        collectRing(root, rt, rings.ring);
        const size_t n = rings.ring.size();
        for (size_t i = 0; i < n; ++i)
            rings.next[rings.ring[i]] = rings.ring[(i + 1) % n];
        it = rings.next.find(this);
        if (it == rings.next.end())
            it = rings.next.emplace(this, this).first;
    }
    return it->second->mScriptValue;
}

size H5Element::onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) {
    return size();
}

float H5Element::onGetBaseline(float, float) {
    return 0.0f;
}

void H5Element::onLayoutDirty() {
    TW_PROFILE_SCOPE(__FUNCTION__, "onLayoutDirty");
    // A fixed box is a layout root of its own that only its update lays out: the walk must reach it.
    needUpdate(isPositionFixed());
}

void H5Element::needUpdate(bool up) {
    ++sChangeCount;
    if (!up) {
        mFlags |= kFlagNeedUpdate;
        return;
    }
    // Walks up iteratively: a deep tree must not deepen the stack.
    const uint32_t epoch = sMarkEpoch;
    H5Element* top = nullptr;
    for (H5Element* e = this; e; e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent))) {
        if ((e->mFlags & kFlagNeedUpdate) && e->mMarkEpoch == epoch)
            return;
        e->mFlags |= kFlagNeedUpdate;
        e->mMarkEpoch = epoch;
        top = e;
    }
    // A frame's tree is updated by the iframe that shows it.
    if (top && top->mRare && top->mRare->frame)
        if (H5Element* iframe = top->mRare->frame->iframe.get())
            iframe->needUpdate(true);
}

constinit thread_local const H5Element* H5Element::tFragmentContext = nullptr;

bool H5Element::inMadeDocument() const {
    const H5Element* top = this;
    while (const H5Element* up = static_cast<const H5Element*>(ThreadSafeObjectLifeSet::get(top->mParent)))
        top = up;
    // A fragment being built hangs nowhere yet: it goes into the context's tree.
    if (tFragmentContext && top != tFragmentContext && !ThreadSafeObjectLifeSet::get(top->mParent) &&
        !(top->getType() & kTypeDocument)) {
        const H5Element* context = tFragmentContext;
        tFragmentContext = nullptr;
        const bool made = context->inMadeDocument();
        tFragmentContext = context;
        return made;
    }
    if (!top->mTagName || (top->getType() & kTypeDocument))
        return false;
    const stringT& tag = top->getTagName();
    return tag == "#document" || tag == "#xml-document";
}

H5FrameScope* H5Element::frameScope() const {
    if (sFrameScopes.load(std::memory_order_relaxed) == 0)
        return nullptr;
    const H5Element* top = this;
    while (const H5Element* up = static_cast<const H5Element*>(ThreadSafeObjectLifeSet::get(top->mParent)))
        top = up;
    return top->mRare ? top->mRare->frame.get() : nullptr;
}

const H5StyleSheet& H5Element::ruleSheet(const H5Document& doc) const {
    if (H5FrameScope* scope = frameScope())
        return scope->sheet;
    return const_cast<H5Document&>(doc).getDocStyleSheet();
}

void H5Element::setFrameScope(std::shared_ptr<H5FrameScope> scope) {
    if (!scope && !(mRare && mRare->frame))
        return;
    std::shared_ptr<H5FrameScope>& slot = rareRecord().frame;
    if (slot && !scope)
        sFrameScopes.fetch_sub(1, std::memory_order_relaxed);
    else if (!slot && scope)
        sFrameScopes.fetch_add(1, std::memory_order_relaxed);
    slot = std::move(scope);
}

void H5Element::rematchTree() {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    RestylePass pass;
    std::vector<H5Element*> stack{this};
    while (!stack.empty()) {
        H5Element* e = stack.back();
        stack.pop_back();
        e->setFlag(kFlagClassStylePending, false);
        e->clearRuleStyle();
        e->mMatchedRules.clear();
        for (int i = e->getChildrenCount(); i-- > 0;)
            if (H5Element* c = e->getChild(i).get())
                stack.push_back(c);
    }
    if (const H5StyleSheet* master = doc->getMasterStyleSheet())
        applyStyleSheet(*master);
    applyStyleSheet(ruleSheet(*doc));
    setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
}

void H5Element::markStylesUp(uint32_t flag) {
    const uint32_t bits = (flag << kDirtyShift) & kStyleMarkBits;
    // Only a walk that sets both bits leaves marks a later walk may trust.
    const bool trusting = bits == kStyleMarkBits;
    const uint32_t epoch = sStyleMarkEpoch;
    for (H5Element* e = this; e; e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent))) {
        ++sStyleMarkSteps;
        if (e->styleMarksTrusted())
            break;
        e->mFlags |= bits;
        if (trusting)
            e->mStyleMarkEpoch = epoch;
    }
    needUpdate(true);
}

constinit thread_local std::vector<WeakPtr<H5Element>>* H5Element::tEachFrameLayout = nullptr;
constinit thread_local bool H5Element::tLayoutStepWalk = false;
constinit thread_local bool H5Element::tReadPass = false;
constinit thread_local uint32_t H5Element::tLayoutPass = 0;
constinit thread_local uint64_t H5Element::tLayoutReads = 0;
constinit thread_local uint64_t H5Element::tLayoutVisits = 0;

void H5Element::layout(float) {
    ++tLayoutReads;
    if (getLayout() && !mFlowPlaced)
        getLayout()->layout(*this);
}

void H5Element::doSetAttributeText(const stringT& name, const stringT& value) {
    // Looked up, not interned: a name the engine does not know means nothing to the handlers, and a page's own
    // names must not fill the process's table.
    doSetAttribute(NameString::find(name), value);
}

void H5Element::doSetAttribute(const NameString&, const stringT&) {}

// ---- geometry ----

const H5ElementGeometry& H5Element::noGeometry() {
    static const H5ElementGeometry none;
    return none;
}

H5ElementGeometry& H5Element::ownGeometry() {
    if (mLayout)
        return mLayout->geometry();
    std::unique_ptr<H5ElementGeometry>& g = rareRecord().geometry;
    if (!g)
        g = std::make_unique<H5ElementGeometry>();
    return *g;
}

void H5Element::setLayoutRectangle(const position& r) {
    // Exact comparison; NaN compares unequal and so counts as a change.
    const position& now = geometry().layoutRect;
    if (r.x == now.x && r.y == now.y && r.width == now.width && r.height == now.height)
        return;
    ownGeometry().layoutRect = r;
    // The boxes below move with it: a read of one of them before the next paint sees the new place.
    matrixDirty(true);
}

bool H5Element::isClipCondition() const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->isClipCondition() : false;
}

position H5Element::getClipRectangle() {
    ObjectPtr<H5Element> parent = getParent();
    if (parent)
        return parent->getClipRectangle();
    validateMatrix();
    const position& rect = geometry().layoutRect;
    return position{0.0f, 0.0f, rect.width, rect.height};
}

const matrix& H5Element::getClipMatrix() {
    ObjectPtr<H5Element> parent = getParent();
    if (parent)
        return parent->getClipMatrix();
    validateMatrix();
    return geometry().globalMatrix;
}

const position& H5Element::getBoundingBox() {
    validateMatrix();
    return geometry().boundingBox;
}

void H5Element::getTransformMatrix(matrix& out) {
    out = matrix();
}

void H5Element::validateMatrix() {
    if (mFlags & kFlagMatrixValid)
        return;
    // Stale ancestors are brought up to date from the top down, without recursion: a deep chain whose leaf is
    // read first costs one pass and no stack per level.
    if (!isPositionFixed()) {
        ObjectPtr<H5Element> parent = getParent();
        if (parent && !(parent->mFlags & kFlagMatrixValid)) {
            thread_local std::vector<H5Element*> stale;
            const size_t base = stale.size();
            for (H5Element* e = parent.get(); e && !(e->mFlags & kFlagMatrixValid);) {
                stale.push_back(e);
                if (e->isPositionFixed())
                    break;
                e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent));
            }
            while (stale.size() > base) {
                H5Element* e = stale.back();
                stale.pop_back();
                e->validateOwnMatrix();
            }
        }
    }
    validateOwnMatrix();
}

void H5Element::validateOwnMatrix() {
    if (mFlags & kFlagMatrixValid)
        return;
    const H5ElementGeometry& geo = geometry();
    matrix m;
    getTransformMatrix(m);
    m.tx += geo.layoutRect.x;
    m.ty += geo.layoutRect.y;
    MatrixRecord* matrices = mRare ? mRare->matrices.get() : nullptr;
    if (matrices)
        matrices->local = m;

    matrix global = m;
    if (!isPositionFixed()) {
        if (H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent))) {
            global = multiply(parent->geometry().globalMatrix, m);
        }
    }
    if (!sameMatrix(global, geo.globalMatrix)) {
        ownGeometry().globalMatrix = global;
        matrixDirty(true);
    }

    const matrix& g = global;
    if (matrices)
        matrices->globalInverse = inverseOf(g);

    const float w = geo.layoutRect.width, h = geo.layoutRect.height;
    const float xs[4] = {0.0f, w, 0.0f, w};
    const float ys[4] = {0.0f, 0.0f, h, h};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const point q = g.apply(xs[i], ys[i]);
        const float px = q.x, py = q.y;
        if (i == 0 || px < minX)
            minX = px;
        if (i == 0 || py < minY)
            minY = py;
        if (i == 0 || px > maxX)
            maxX = px;
        if (i == 0 || py > maxY)
            maxY = py;
    }
    const position box{minX, minY, maxX - minX, maxY - minY};
    const position& was = geometry().boundingBox;
    if (box.x != was.x || box.y != was.y || box.width != was.width || box.height != was.height)
        ownGeometry().boundingBox = box;
    mFlags |= kFlagMatrixValid;
}

void H5Element::matrixDirty(bool) {
    mFlags &= ~kFlagMatrixValid;
}

position H5Element::getLocalRectangle() {
    validateMatrix();
    const position& rect = geometry().layoutRect;
    return position{0.0f, 0.0f, rect.width, rect.height};
}

H5Element::MatrixRecord& H5Element::matrixRecord() {
    std::unique_ptr<MatrixRecord>& matrices = rareRecord().matrices;
    if (!matrices) {
        matrices = std::make_unique<MatrixRecord>();
        mFlags &= ~kFlagMatrixValid;
    }
    validateMatrix();
    return *matrices;
}

point H5Element::toLocal(float x, float y) const {
    return inverseOf(geometry().globalMatrix).apply(x, y);
}

const matrix& H5Element::getLocalMatrix() {
    return matrixRecord().local;
}

const matrix& H5Element::getGlobalMatrix() {
    validateMatrix();
    return geometry().globalMatrix;
}

const matrix& H5Element::getGlobalMatrixInverse() {
    return matrixRecord().globalInverse;
}

void H5Element::toClientSpace(int& x, int& y) {
    validateMatrix();
    const point local = toLocal(static_cast<float>(x), static_cast<float>(y));
    const float lx = local.x, ly = local.y;
    x = bxutil::truncToInt(lx);
    y = bxutil::truncToInt(ly);
}

bool H5Element::isPointInside(int x, int y) {
    if (mFlags & kFlagHidden)
        return false;
    if (getDisplay() == display_none)
        return false;
    if (getVisibility(false) != visibility_visible)
        return false;
    if (!getLayout())
        return false;
    const float w = width(), h = height();
    if (w == 0.0f && h == 0.0f)
        return false;
    validateMatrix();
    const point local = toLocal(static_cast<float>(x), static_cast<float>(y));
    const float lx = local.x, ly = local.y;
    if (!(lx >= 0.0f && lx <= w && ly >= 0.0f && ly <= h))
        return false;
    RareRecord& rare = rareRecord();
    rare.hitX = lx;
    rare.hitY = ly;
    return true;
}

bool H5Element::isPointOutClip(int x, int y) {
    if (!isClipCondition())
        return false;
    const position r = getClipRectangle();
    validateMatrix();
    const point local = toLocal(static_cast<float>(x), static_cast<float>(y));
    const float lx = local.x, ly = local.y;
    if (r.width == 0.0f && r.height == 0.0f)
        return true;
    return lx < r.x || r.x + r.width < lx || ly < r.y || r.y + r.height < ly;
}

// ---- update and dirty flags ----

bool H5Element::update(float) {
    const uint32_t flags = mFlags;
    if (flags & (element_dirty_layout_styles << kDirtyShift))
        parseLayoutStyles(false);
    if (mFlags & (element_dirty_render_styles << kDirtyShift))
        parseRenderStyles(false);
    mFlags &= ~(kFlagNeedUpdate | kFlagNeedRepaint);
    clearedUpdateMark();
    return (flags & kFlagNeedRepaint) != 0;
}

void H5Element::setDirty(uint32_t flag) {
    mFlags |= (flag << kDirtyShift) & kDirtyMask;
    needUpdate(true);
    // The animation step hands a changed layout node its styles.
    if (flag & element_dirty_layout_node)
        needStep();
}

void H5Element::setDirtyPassdown(uint32_t flag, bool passdown) {
    mFlags |= (flag << kDirtyShift) & kDirtyMask;
    needUpdate(passdown);
    if (flag & element_dirty_layout_node)
        needStep();
}

void H5Element::needStep() {
    if (mFlags & kFlagNeedStep)
        return;
    ++sStepWalks;
    H5Element* top = nullptr;
    for (H5Element* e = this; e && !(e->mFlags & kFlagNeedStep);
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent))) {
        e->mFlags |= kFlagNeedStep;
        top = e;
    }
    // A frame's tree steps in the step of the iframe that shows it.
    if (top && !ThreadSafeObjectLifeSet::get(top->mParent) && top->mRare && top->mRare->frame)
        if (H5Element* iframe = top->mRare->frame->iframe.get())
            iframe->needStep();
}

int H5Element::getInitStage() const {
    // Signed 5-bit field.
    int v = static_cast<int>((mFlags & kInitStageMask) >> kInitStageShift);
    return v >= 16 ? v - 32 : v;
}

void H5Element::setInitStage(int stage) {
    mFlags = (mFlags & ~kInitStageMask) | ((static_cast<uint32_t>(stage) << kInitStageShift) & kInitStageMask);
}

void H5Element::parseLayoutStyles(bool) {
    if (getInitStage() < 2)
        setInitStage(2);
    clearDirty(element_dirty_layout_styles);
}

void H5Element::init() {
    setInitStage(4);
}

// ---- tree links ----

ObjectPtr<H5Element> H5Element::getParent() const {
    return ObjectPtr<H5Element>(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)));
}

H5Document* H5Element::liveDocument() const {
    H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    return doc && doc->refCount() > 0 ? doc : nullptr;
}

void H5Element::setIdText(const stringT& id) {
    if (!mRare && id.empty())
        return;
    RareRecord& rare = rareRecord();
    if (rare.id == id)
        return;
    const stringT before = rare.id;
    rare.id = id;
    if (H5Document* doc = liveDocument())
        doc->idChanged(before, id, this);
}

ObjectPtr<H5Document> H5Element::getDocument() const {
    // A document whose count is at 0 is being destroyed (its elements with it): a reference taken to it here would
    // free it a second time.
    H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    return ObjectPtr<H5Document>(doc && doc->refCount() > 0 ? doc : nullptr);
}

int H5Element::indexIn(const H5Element* parent) const {
    if (!parent)
        return -1;
    const int n = parent->getChildrenCount();
    const int hint = parent->lastChildIndex();
    // At the hint or beside it: a walk or an edit goes on next to the child it last touched.
    for (int i : {hint, hint + 1, hint - 1})
        if (hint >= 0 && i >= 0 && i < n && parent->getChild(i).get() == this) {
            parent->noteChildIndex(i);
            return i;
        }
    for (int i = 0; i < n; ++i)
        if (parent->getChild(i).get() == this) {
            parent->noteChildIndex(i);
            sTreeEdits.childSteps.fetch_add(uint64_t(i), std::memory_order_relaxed);
            return i;
        }
    sTreeEdits.childSteps.fetch_add(uint64_t(n), std::memory_order_relaxed);
    return -1;
}

WeakPtr<H5Element> H5Element::getNextSibling() {
    ObjectPtr<H5Element> parent = getParent();
    if (!parent)
        return nullptr;
    const int i = indexIn(parent.get());
    if (i < 0 || i + 1 >= parent->getChildrenCount())
        return nullptr;
    ObjectPtr<H5Element> next = parent->getChild(i + 1);
    parent->noteChildIndex(i + 1);
    return WeakPtr<H5Element>(next);
}

bool H5Element::isAncestor(H5Element* element) {
    if (!element)
        return false;
    for (H5Element* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)); e;
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent)))
        if (e == element)
            return true;
    return false;
}

bool H5Element::shouldInit() {
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return false;
    H5Element* root = doc->getRoot();
    if (!root)
        return false;
    // Up to the root, the top or an ancestor of this document whose answer still holds; the answer is kept on the
    // way, so that building a deep tree asks each level once.
    thread_local std::vector<H5Element*> path;
    path.clear();
    path.push_back(this);
    bool under = false;
    for (H5Element* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)); e;
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->mParent))) {
        if (e == root) {
            under = true;
            break;
        }
        if (e->mDocument == mDocument && e->underRootKnown()) {
            under = e->hasFlag(kFlagUnderRoot);
            break;
        }
        path.push_back(e);
    }
    for (H5Element* e : path) {
        if (e->mDocument != mDocument)
            continue;
        e->mFlags = under ? (e->mFlags | kFlagUnderRoot) : (e->mFlags & ~kFlagUnderRoot);
        e->mRootEpoch = sTreeEpoch;
    }
    return under;
}

void H5Element::needMeasure() {
    // A node not made yet takes the measure function when it is made (see makeLayout).
    if (!mLayout && !mWantsLayout)
        return;
    if (mLayout)
        mLayout->setMeasureFunc();
    mFlags |= kFlagMeasure;
}

// ---- attributes ----

void H5Element::setAttr(const char* name, const char* value) {
    if (!name)
        return;
    const stringT key = lowerCased(name);
    hf_domChanged();
    if (!value) {
        // Removal looks the name up as setting stores it.
        auto it = mAttributes.find(key);
        if (it == mAttributes.end())
            return;
        const stringT previous = it->second;
        mAttributes.erase(it);
        if (key == "class") {
            mClassNames.clear();
            dropClassIndex();
            setFlag(kFlagClassJoined, false);
            classNamesReplaced(previous);
        } else if (key == "id") {
            // Rules naming the old id no longer match a box in the tree (a generated box takes its rules from
            // its owner's).
            H5RestyleReach reach;
            if (!getID().empty() && getParent() && !isPseudo()) {
                noteStyleChange(reach, H5StyleChange::kId, getID());
                noteStyleChange(reach, H5StyleChange::kAttribute, stringT("id"));
            }
            setIdText(stringT());
            restyleReach(reach);
        } else if (key == "style") {
            styleAttributeRemoved();
        } else if (getParent() && !isPseudo()) {
            H5RestyleReach reach;
            noteStyleChange(reach, H5StyleChange::kAttribute, key);
            restyleReach(reach);
        }
        hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT(name), previous);
        return;
    }

    stringT previous;
    auto it = mAttributes.find(key);
    // An attribute set empty where there was none still matches "[name]".
    const bool added = it == mAttributes.end();
    if (!added)
        previous = it->second;
    const stringT text(value);
    mAttributes[key] = text;
    if (key == "class") {
        dropClassIndex();
        mClassNames.assign(std::string_view(text.c_str(), text.size()));
        setFlag(kFlagClassJoined, isJoinedText(mClassNames, text));
        classNamesReplaced(previous);
    } else if (key == "id") {
        // A box in the tree matches the rules of its new id at once, as for a new class (one outside is matched
        // when it is inserted; a generated box takes its rules from its owner's).
        H5RestyleReach reach;
        if ((added || text != getID()) && getParent() && !isPseudo()) {
            noteStyleChange(reach, H5StyleChange::kId, getID());
            noteStyleChange(reach, H5StyleChange::kId, text);
            noteStyleChange(reach, H5StyleChange::kAttribute, stringT("id"));
        }
        updateId(text);
        restyleReach(reach);
    } else {
        doSetAttributeText(key, text);
        if ((added || previous != text) && getParent() && !isPseudo()) {
            H5RestyleReach reach;
            noteStyleChange(reach, H5StyleChange::kAttribute, key);
            restyleReach(reach);
        }
    }
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT(name), previous);
}

const char* H5Element::getAttr(const char* name, const char* defaultValue) const {
    if (!name)
        return defaultValue;
    const H5AttributeMap::Entry* entry = mAttributes.findEntry(name, strlen(name));
    return entry ? entry->second.c_str() : defaultValue;
}

bool H5Element::getAttrBool(const char* name, bool defaultValue) const {
    const char* v = getAttr(name, nullptr);
    return v ? strcmp(v, "true") == 0 : defaultValue;
}

int H5Element::getAttrInt(const char* name, int defaultValue) const {
    const char* v = getAttr(name, nullptr);
    if (!v)
        return defaultValue;
    while (*v == ' ' || (*v >= '\t' && *v <= '\r'))
        ++v;
    bool negative = false;
    if (*v == '+' || *v == '-')
        negative = *v++ == '-';
    // Accumulated negatively so that the int range's lower end is reachable; held to the range.
    long long n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        n = n * 10 + (*v - '0');
        if (n > 2147483648LL)
            n = 2147483648LL;
    }
    if (negative)
        return static_cast<int>(-n);
    return n > 2147483647LL ? 2147483647 : static_cast<int>(n);
}

void H5Element::updateId(const stringT& id) {
    setIdText(id);
}

int H5Element::getAttributesJS(script::CallStack& stack) {
    JSContext* ctx = stack.ctx;
    JSValue array = script::newArray(ctx);
    int i = 0;
    for (const auto& kv : mAttributes) {
        JSValue item = script::newObject(ctx, 0);
        script::setProperty(ctx, item, "name", kv.first.c_str());
        script::setProperty(ctx, item, "value", kv.second.c_str());
        script::setProperty(ctx, array, i++, item);
    }
    stack.ret = array;
    return 1;
}

stringT H5Element::getClassName() const {
    return mClassNames.joined();
}

bool H5Element::hasClassName(const stringT& name) {
    const std::string_view text(name.c_str(), name.size());
    if (mClassNames.size() < kClassIndexFrom)
        return mClassNames.contains(text);
    std::unique_ptr<ClassIndex>& index = rareRecord().classIndex;
    if (!index) {
        index.reset(new ClassIndex());
        index->names.reserve(mClassNames.size() * 2);
        for (uint32_t i = 0; i < mClassNames.size(); ++i)
            index->names.insert(mClassNames.name(i));
    }
    // This list holds what it compares with, so an uncounted look-up is enough.
    const H5ClassName* wanted = H5ClassName::find(text);
    return wanted && index->names.count(wanted) != 0;
}

void H5Element::dropClassIndex() {
    if (mRare)
        mRare->classIndex.reset();
}

void H5Element::classNamesChanged() {
    dropClassIndex();
}

void H5Element::appendClassNames(const std::vector<stringT>& names) {
    if (names.empty())
        return;
    bool whole = hasFlag(kFlagClassJoined) || (mClassNames.empty() && !getAttr("class", nullptr));
    for (const stringT& n : names)
        whole = whole && appendsWhole(n);
    if (!whole) {
        stringT text = getClassName();
        for (const stringT& n : names) {
            if (!text.empty())
                text.append(" ", 1);
            text.append(n);
        }
        setClassName(text.c_str());
        return;
    }
    IMutationObserverMgr* observers = hf_getMutationObserverMgr();
    stringT& text = mAttributes[stringT("class")];
    hf_domChanged();
    // The old text is copied only when some observer may take it.
    stringT previous;
    if (hf_hasMutationObserverMgr() || observers->observing())
        previous = text;
    for (const stringT& n : names) {
        if (!text.empty())
            text.append(" ", 1);
        text.append(n);
        mClassNames.push_back(std::string_view(n.c_str(), n.size()));
        if (mRare && mRare->classIndex)
            mRare->classIndex->names.insert(mClassNames.name(mClassNames.size() - 1));
    }
    setFlag(kFlagClassJoined, true);
    H5RestyleReach reach;
    noteStyleChange(reach, H5StyleChange::kAttribute, stringT("class"));
    for (const stringT& n : names)
        noteStyleChange(reach, H5StyleChange::kClass, n);
    queueRuleMatch(reach);
    observers->recordAttributesMutation(this, stringT("class"), previous);
}

void H5Element::queueRuleMatch(const H5RestyleReach& reach) {
    if (!reach.bits || !getDocument())
        return;
    std::vector<PendingClassStyle>& pending = pendingClassStyles();
    // Names appended to the element just queued join its entry.
    if (hasFlag(kFlagClassStylePending) && !pending.empty() && pending.back().element.get() == this) {
        pending.back().reach.merge(reach);
        return;
    }
    setFlag(kFlagClassStylePending, true);
    pending.push_back(PendingClassStyle{WeakPtr<H5Element>(this), reach});
    ++sClassStylesPending;
}

void H5Element::flushPendingClassStyles() {
    // Taken out first: matching reads rule styles, which would flush again. The list's storage goes back to the
    // thread after, so that steady class changes allocate nothing.
    std::vector<PendingClassStyle> pending;
    pending.swap(pendingClassStyles());
    sClassStylesPending = 0;
    ++sClassStyleFlushes;
    // An element whose mark is gone was matched whole since (inserted with its subtree, say): its rules and those
    // below it are current, only its later siblings may still need the names (unless the built-in sheet names
    // them: that match may have been the page's sheet alone).
    for (PendingClassStyle& p : pending)
        if (H5Element* e = p.element.get()) {
            if (!e->hasFlag(kFlagClassStylePending) && !(p.reach.bits & kReachBuiltInSheet))
                p.reach.bits &= kReachSiblings | kReachSiblingSubtrees;
            e->setFlag(kFlagClassStylePending, false);
        }
    for (const PendingClassStyle& p : pending)
        if (ObjectPtr<H5Element> e = p.element.lock())
            e->restyleReach(p.reach);
    pending.clear();
    if (pendingClassStyles().empty())
        pending.swap(pendingClassStyles());
}

void H5Element::noteStyleChange(H5RestyleReach& reach, H5StyleChange kind, const stringT& name) const {
    if (name.empty())
        return;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    reach.add(ruleSheet(*doc), kind, name, false);
    if (const H5StyleSheet* master = doc->getMasterStyleSheet())
        reach.add(*master, kind, name, true);
    if (doc->holdsRelational()) {
        ObjectPtr<H5Element> parent = getParent();
        doc->relationalChange(parent.get(), const_cast<H5Element*>(this), false);
    }
}

void H5Element::classNamesReplaced(const stringT& previous) {
    // The names the rules were matched with are the old attribute's words (a class list changes the names in place
    // before it sets the attribute); appended names still waiting are matched first.
    flushClassStyles();
    if (std::memchr(previous.c_str(), '"', previous.size())) {
        // Quoted words split otherwise: everything is matched again.
        refreshClassStyle();
        return;
    }
    H5RestyleReach reach;
    noteStyleChange(reach, H5StyleChange::kAttribute, stringT("class"));
    const std::string_view old(previous.c_str(), previous.size());
    // Many names: compared through sets, not each with every other.
    constexpr size_t kFew = 32;
    std::unordered_set<std::string_view> oldWords, newNames;
    if (mClassNames.size() > kFew || previous.size() > kFew * 8) {
        H5ClassName::forEachWord(old, [&](std::string_view word) { oldWords.insert(word); });
        for (const stringT& n : mClassNames)
            newNames.insert(std::string_view(n.c_str(), n.size()));
    }
    const bool sets = !oldWords.empty() || !newNames.empty();
    H5ClassName::forEachWord(old, [&](std::string_view word) {
        if (sets ? !newNames.count(word) : !mClassNames.contains(word))
            noteStyleChange(reach, H5StyleChange::kClass, stringT(word.data(), unsigned(word.size())));
    });
    for (const stringT& n : mClassNames)
        if (sets ? !oldWords.count(std::string_view(n.c_str(), n.size())) : !hasWord(old, n))
            noteStyleChange(reach, H5StyleChange::kClass, n);
    restyleReach(reach);
}

void H5Element::refreshClassStyle() {
    setFlag(kFlagClassStylePending, false);
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    RestylePass pass;
    clearRuleStyle();
    mMatchedRules.clear();
    // A box outside any tree holds no rules: its insertion matches it with its subtree (see preInitElement), so a
    // script that names a new element before appending it matches it once.
    if (getParent() || doc->getRoot() == this) {
        if (const H5StyleSheet* master = doc->getMasterStyleSheet())
            applyStyleSheet(*master);
        applyStyleSheet(ruleSheet(*doc));
    }
    setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
}

void H5Element::parseAttributes() {
    setIdText(stringT(getAttr("id", "")));
}

// ---- focus ----

void H5Element::focus() {
    ObjectPtr<H5Document> doc = getDocument();
    if (doc)
        doc->processElementFocus(WeakPtr<H5Element>(this));
}

void H5Element::blur() {
    ObjectPtr<H5Document> doc = getDocument();
    if (doc)
        doc->lostFocus(WeakPtr<H5Element>(this));
}

// ---- events ----

EventTarget* H5Element::getParentTarget() {
    if (ObjectPtr<H5Element> parent = getParent())
        return parent.get();
    ObjectPtr<H5Document> doc = getDocument();
    if (doc && doc.get() != this && doc->getRoot() == this)
        return doc.get();
    return nullptr;
}

bool H5Element::isDisabledControl() const {
    const stringT& tag = getTagName();
    return (tag == "input" || tag == "button" || tag == "select" || tag == "textarea") &&
           getAttr("disabled", nullptr) != nullptr;
}

bool H5Element::fireon(const char* key, const ObjectPtr<ElementEvent>& event, bool climb) {
    const stringT k(key);
    // Iterative climb; each level is held while its handlers run.
    ObjectPtr<H5Element> e(this);
    while (e) {
        const bool stopped = e->invokeEvent(k, event);
        if (!climb || stopped)
            return stopped;
        e = e->getParent();
    }
    return false;
}

void H5Element::fireOwn(const char* type) {
    assertMainThread();
    ObjectPtr<ElementEvent> event(new ElementEvent(this, type));
    stringT key("on");
    key.append(type);
    invokeEvent(key, event);
}

void H5Element::onLoad() {
    fireOwn("load");
}

void H5Element::onUnload() {
    assertMainThread();
    ObjectPtr<ElementEvent> event(new ElementEvent(this, "unload"));
    fireonunload(event, false);
}

void H5Element::onError() {
    fireOwn("error");
}

namespace {

// "focus" and "blur" do not bubble; "focusin" and "focusout" do. One event along the path.
void fireFocusEvent(H5Element* e, const char* type, bool bubbles) {
    ObjectPtr<ElementEvent> event(new ElementEvent(e, type));
    event->setBubbles(bubbles);
    e->dispatchPath(event.get());
}

} // namespace

void H5Element::onFocus() {
    assertMainThread();
    fireFocusEvent(this, "focus", false);
}

void H5Element::onBlur() {
    assertMainThread();
    fireFocusEvent(this, "blur", false);
}

bool H5Element::onFocusout() {
    assertMainThread();
    fireFocusEvent(this, "focusout", true);
    return true;
}

bool H5Element::onFocusin() {
    assertMainThread();
    fireFocusEvent(this, "focusin", true);
    return true;
}

void H5Element::setSourceInfo(const stringT& path, int line) {
    // View thread only, like the elements.
    thread_local std::shared_ptr<const stringT> tLastPath;
    if (!tLastPath || *tLastPath != path)
        tLastPath = std::make_shared<const stringT>(path);
    mSourcePath = tLastPath;
    mSourceLine = line;
}

stringT H5Element::getDebugPath(const char* event) {
    stringT out =
        stringT::format("%s?line=%d&tag=%s", mSourcePath ? mSourcePath->c_str() : "", mSourceLine, mTagName->c_str());
    if (event) {
        out.append("&event=");
        out.append(event);
    }
    return out;
}

} // namespace tovri
