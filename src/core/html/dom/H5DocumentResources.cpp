// The document's style entries, media lists, fonts, length units and script queue.
#include "core/html/dom/H5Document.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "IHostDraw.h"
#include "common/private/TextHelper.h"
#include "core/helper/PageFileRule.h"
#include "core/helper/Profiler.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/elements/H5ElementScript.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

// Keeps what a document needs to turn style text, font requests and lengths into values, and to
// run its scripts in order. Style texts sit in mCssMap, their order in mCssKeys; refreshStyle
// parses them into mDocSheet as far as mParsedCss, and matchRefreshedSheet applies the result to
// the tree, at once or, when queued, from flushStyleRefresh. Language and media changes instead
// mark the whole tree for restyling. getFont hands out pointers into a cache that lasts until
// clearFontCache, and cvtUnits rewrites most lengths to pixels in place. Scripts wait in a queue
// whose emptying also releases held image events.
void refreshSubtree(H5Element* e) {
    if (!e)
        return;
    e->refreshStyles();
    // The base version of this call marks the element and its ancestors, not its children, so the
    // recursion has to reach each child itself.
    e->setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
    const int n = e->getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> child = e->getChild(i);
        // Generated boxes are skipped because they take their rules from their owner.
        if (child && !child->isPseudo())
            refreshSubtree(child.get());
    }
}

// The weight of a font-weight text: the keywords and hundreds of the list, else the integer it reads as (below
// 100: 400).
int fontWeight(const char* text) {
    // The comparison is exact and case-sensitive: "Bold" misses the table, reads as 0 below and
    // ends as 400. Weights not listed, such as "800", get their value from strtol.
    static const struct {
        const char* name;
        int weight;
    } kWeights[] = {{"normal", 400}, {"bold", 700}, {"bolder", 600}, {"lighter", 300}, {"100", 100}, {"200", 200},
                    {"300", 300},    {"400", 400},  {"500", 500},    {"600", 600},     {"700", 700}};
    if (!text)
        return 400;
    for (const auto& w : kWeights)
        if (strcmp(text, w.name) == 0)
            return w.weight;
    const long n = strtol(text, nullptr, 10);
    if (n < 100)
        return 400;
    // strtol saturates on overflow; where long is wider than int, this cap keeps the cast in
    // range.
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

// Splits the text at whitespace and collects one flag per known word, ignoring case, so "underline
// overline" sets two flags. Unknown words such as "none" add nothing.
unsigned decorationFlags(const char* text) {
    if (!text)
        return 0;
    unsigned flags = 0;
    std::vector<stringT> words;
    splitString(stringT(text), words, " \t\n\r\f", "", "");
    for (const auto& w : words) {
        if (strcasecmp(w.c_str(), "underline") == 0)
            flags |= FontItem::kUnderline;
        else if (strcasecmp(w.c_str(), "line-through") == 0)
            flags |= FontItem::kLineThrough;
        else if (strcasecmp(w.c_str(), "overline") == 0)
            flags |= FontItem::kOverline;
    }
    return flags;
}

// The font-load callback of the drawing interface: the document is found by its weak id.
void onCustomFontLoaded(void* userData, bool) {
    // The id travels inside the pointer-sized argument, the reverse of the cast in addCustomFont,
    // so no document pointer is kept while a font loads.
    const ObjectID id = static_cast<ObjectID>(reinterpret_cast<uintptr_t>(userData));
    H5Document* found = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(id));
    // A document whose count is 0 is being destroyed.
    if (!found || found->refCount() <= 0)
        return;
    // The counted reference holds the document while its body's styles are parsed again. The
    // callback's bool is not read, so the fonts are refreshed whatever it says.
    ObjectPtr<H5Document> doc(found);
    doc->refreshFonts();
}

} // namespace

// ---- style entries ----

void H5Document::insertCssVector(uint32_t key) {
    // Keeps mCssKeys ascending, which the binary searches rely on. A key already listed is
    // inserted again behind its equal; replaceSheetText removes such repeats.
    mCssKeys.insert(std::upper_bound(mCssKeys.begin(), mCssKeys.end(), key), key);
}

// The result is 0 for the first key and also for a key that is not listed.
size_t H5Document::getCssIndex(uint32_t key) const {
    auto it = std::lower_bound(mCssKeys.begin(), mCssKeys.end(), key);
    return it != mCssKeys.end() && *it == key ? static_cast<size_t>(it - mCssKeys.begin()) : 0;
}

CssData* H5Document::getCssData(uint32_t key) {
    auto it = mCssMap.find(key);
    return it == mCssMap.end() ? nullptr : &it->second;
}

// Stores or overwrites the entry only. The key must also be listed through insertCssVector, since
// parsing walks mCssKeys.
void H5Document::addCssData(const CssData& data) {
    mCssMap[data.key] = data;
}

// Parses listed sheets in key order and records how far the tree must be matched again. A nonzero
// key goes on from mParsedCss; key 0 starts at the first sheet without clearing the rules, so a
// caller parsing again must clear mDocSheet first, as replaceSheetText does.
void H5Document::refreshStyle(uint32_t key) {
    TW_PROFILE_SCOPE(__FUNCTION__, "refreshStyle");
    size_t start = 0;
    if (key != 0) {
        start = mParsedCss;
        auto it = std::lower_bound(mCssKeys.begin(), mCssKeys.end(), key);
        if (it != mCssKeys.end() && *it == key) {
            const size_t at = static_cast<size_t>(it - mCssKeys.begin());
            // A listed sheet before this one whose text has not arrived holds this one back, since
            // later rules must come later in the sheet. With keys 3, 5, 8 and only 3 parsed, a
            // refresh for 8 returns while 5 has no text; the refresh for 5 then parses both.
            for (size_t p = mParsedCss; p < at; ++p)
                if (mCssMap.find(mCssKeys[p]) == mCssMap.end())
                    return;
        }
    }
    // The rules parsed now come after every rule parsed before: a tree matched already takes only those, unless
    // the text holds at-rules (keyframes, fonts, media) or a media list, which reach further.
    const size_t firstNew = mDocSheet.selectors.size();
    bool plain = key != 0;
    for (size_t p = start; p < mCssKeys.size(); ++p) {
        auto it = mCssMap.find(mCssKeys[p]);
        // The first key without text ends the run; sheets behind it wait for a later refresh,
        // which resumes at mParsedCss.
        if (it == mCssMap.end())
            break;
        // Copied: parsing may reach fonts and media, which must not see the entry move.
        const CssText entry = it->second.text;
        plain = plain && entry.media.empty() && entry.text.find('@') == stringT::npos;
        ObjectPtr<H5MediaQueryList> media;
        if (!entry.media.empty())
            media = H5MediaQueryList::createFromString(entry.media, this);
        mDocSheet.parseStyleSheet(std::string_view(entry.text.c_str(), entry.text.size()), entry.baseUrl.c_str(), this,
                                  media);
        mParsedCss = p + 1;
    }
    mDocSheet.sortSelectors();
    // Media lists made during parsing receive the current features here, before the tree is
    // matched against their rules.
    updateMediaLists(mMediaFeatures);
    if (!plain)
        mQueuedWholeSheet = true;
    else if (mDocSheet.selectors.size() > firstNew)
        mQueuedRulesFrom = std::min(mQueuedRulesFrom, static_cast<int32_t>(firstNew));
    // With a refresh queued, the gathered requests stay for flushStyleRefresh.
    if (mQueuedStyleKey)
        return;
    matchRefreshedSheet();
}

// Takes the gathered requests and resets them before anything else, so they do not carry over,
// even when there is no root or the tree is still being built.
void H5Document::matchRefreshedSheet() {
    const bool whole = mQueuedWholeSheet;
    const int32_t from = mQueuedRulesFrom;
    mQueuedWholeSheet = false;
    mQueuedRulesFrom = INT32_MAX;
    if (!mRoot || mBuilding)
        return;
    ObjectPtr<H5Element> root = mRoot;
    H5Element::RestylePass pass;
    // The added-rules path casts to H5ElementTag, which is done only for a root with the box type;
    // another root gets the whole sheet.
    if (whole || !(root->getType() & H5Element::kTypeBox))
        root->applyStyleSheet(mDocSheet);
    else if (from < static_cast<int32_t>(mDocSheet.selectors.size()))
        static_cast<H5ElementTag*>(root.get())->matchAddedRules(mDocSheet, from);
    root->parseLayoutStyles(false);
}

// Parses the whole tree's layout styles with the flag set, then marks the body and its ancestors
// for update. The inner block ends the restyle pass before that marking.
void H5Document::readFormulasAgain() {
    if (!mRoot || mBuilding)
        return;
    ObjectPtr<H5Element> root = mRoot;
    {
        H5Element::RestylePass pass;
        root->parseLayoutStyles(true);
    }
    if (ObjectPtr<H5Element> body = getBody())
        body->needUpdate(true);
}

void H5Document::queueStyleRefresh(uint32_t key) {
    if (!mRoot || mBuilding) {
        refreshStyle(key);
        return;
    }
    // The rules are parsed at once (readers of the sheet see them); the tree is matched with them by the next
    // layout or style read or the next frame (see flushStyleRefresh).
    mQueuedStyleKey = key ? key : 1;
    refreshStyle(key);
}

void H5Document::flushStyleRefresh() {
    if (!mQueuedStyleKey)
        return;
    // Cleared before matching, so that a flush asked for during the match returns at once.
    mQueuedStyleKey = 0;
    matchRefreshedSheet();
}

// Replaces one sheet's text by emptying the parsed sheet and parsing every listed text again,
// which keeps the rules in key order.
void H5Document::replaceSheetText(uint32_t key, const stringT& text, const stringT& baseUrl, const stringT& media) {
    auto it = mCssMap.find(key);
    if (it == mCssMap.end()) {
        insertCssVector(key);
        addCssData(CssData{key, CssText(text, baseUrl, media)});
    } else {
        // An entry already present keeps its stored base URL and media list; only its text
        // changes.
        it->second.text.text = text;
    }
    // A style element whose text was set again is listed once more; the sheets are parsed once each.
    mCssKeys.erase(std::unique(mCssKeys.begin(), mCssKeys.end()), mCssKeys.end());
    mDocSheet.clear();
    // The position goes back together with the cleared sheet: without it the parsed count would
    // not match the empty sheet. The key 0 passed next also makes the match cover all rules, so
    // styles from the old text go away.
    mParsedCss = 0;
    queueStyleRefresh(0);
}

const stringT* H5Document::sheetText(uint32_t key) const {
    auto it = mCssMap.find(key);
    return it == mCssMap.end() ? nullptr : &it->second.text.text;
}

// Returns the style of the first selector, in sheet order, whose "pseudo-el" attribute equals one
// of the names separated by ";". The order of the names has no effect and styles of several rules
// are not merged; null means no match.
ObjectPtr<H5Style> H5Document::getPseudoStyle(const char* names) {
    std::vector<stringT> parts;
    splitString(stringT(names ? names : ""), parts, ";", "", "\"");
    // The copied list holds counted references, so the walk does not depend on the sheet staying
    // unchanged.
    const std::vector<ObjectPtr<H5CssSelector>> selectors = mDocSheet.selectors;
    for (const auto& selector : selectors) {
        if (!selector)
            continue;
        for (const auto& simple : selector->element.attributes) {
            if (simple.name != "pseudo-el")
                continue;
            for (const auto& part : parts)
                if (part == simple.value)
                    return selector->style;
        }
    }
    return nullptr;
}

// ---- media lists ----

void H5Document::addMediaList(const ObjectPtr<H5MediaQueryList>& list) {
    if (!list)
        return;
    // The same list object is kept once; two separate lists with equal text both stay.
    for (const auto& kept : mMediaLists)
        if (kept.get() == list.get())
            return;
    mMediaLists.push_back(list);
}

bool H5Document::updateMediaLists(const MediaFeatures& features) {
    bool changed = false;
    for (size_t i = 0; i < mMediaLists.size(); ++i) {
        ObjectPtr<H5MediaQueryList> list = mMediaLists[i];
        // The call stands before the "||" so that every list gets the features; the other way
        // round, the first change would short-circuit the rest.
        changed = list->applyMediaFeatures(features) || changed;
    }
    return changed;
}

void H5Document::refreshTreeStyles() {
    refreshSubtree(mRoot.get());
}

// Stores the language and the joined form, so "en" and "US" give "en-US", while an empty region
// leaves the joined form empty. The tree is restyled only when one of the two differs.
void H5Document::setLanguage(const stringT& language, const stringT& region) {
    stringT full;
    if (!region.empty()) {
        full = language;
        full.append("-");
        full.append(region);
    }
    if (language == mLanguage && full == mLanguageRegion)
        return;
    mLanguage = language;
    mLanguageRegion = full;
    refreshTreeStyles();
}

bool H5Document::mediaChanged(const MediaFeatures& features) {
    // Stored even when no media list exists, because cvtUnits reads the viewport size from here.
    mMediaFeatures = features;
    if (mMediaLists.empty() || !updateMediaLists(features))
        return false;
    refreshTreeStyles();
    return true;
}

bool H5Document::mediaChanged() {
    if (mMediaLists.empty())
        return false;
    if (H5Window* window = getWindow())
        window->getMediaFeatures(mMediaFeatures);
    if (!updateMediaLists(mMediaFeatures))
        return false;
    refreshTreeStyles();
    // This overload parses the layout styles right away, where the one given its features only
    // leaves the tree marked.
    if (ObjectPtr<H5Element> root = mRoot)
        root->parseLayoutStyles(false);
    return true;
}

bool H5Document::langChanged() {
    if (mMediaLists.empty())
        return false;
    stringT language;
    stringT region;
    if (H5Window* window = getWindow())
        window->getLanguage(language, region);
    // Unlike setLanguage, the values are stored and the tree restyled without comparing them to
    // the old ones; with no window both become empty.
    mLanguage = language;
    if (!region.empty()) {
        mLanguageRegion = language;
        mLanguageRegion.append("-");
        mLanguageRegion.append(region);
    } else {
        mLanguageRegion = stringT();
    }
    refreshTreeStyles();
    if (ObjectPtr<H5Element> root = mRoot)
        root->parseLayoutStyles(false);
    return true;
}

// ---- fonts ----

void H5Document::addCustomFont(const stringT& family, const stringT& url, const stringT& weight, const stringT& style) {
    // The first face of a family wins: a later one with another URL, weight or style is ignored.
    // This also keeps a sheet parsed again from registering its families twice.
    for (const auto& face : mCustomFonts)
        if (face.family == family)
            return;
    // Recorded before the checks below, so a face that is not registered still occupies its family
    // name.
    mCustomFonts.push_back(CustomFont{family, url, weight, style});
    H5Window* window = getWindow();
    IHostDraw* draw = window ? window->getHostDraw() : nullptr;
    // A local font file the page may not read is not looked at.
    if (!draw || !hf_pageMayRead(window->getId(), Uri(url)))
        return;
    // The texts stay alive in the face record for the call.
    const CustomFont& face = mCustomFonts.back();
    IHostDraw::RegisterFontArg arg;
    arg.family = face.family.c_str();
    arg.url = face.url.c_str();
    arg.weight = face.weight.c_str();
    arg.style = face.style.c_str();
    // The id stands in for a pointer, so a callback arriving after the document is gone finds
    // nothing to touch.
    arg.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(getObjectID()));
    arg.callback = &onCustomFontLoaded;
    // Holds the document through the call, in case the callback runs before registerFont returns.
    ObjectPtr<H5Document> self(this);
    draw->registerFont(arg);
}

namespace {

// Shared by all documents of the process, hence atomic.
std::atomic<H5Document::GenericFamilyResolver> gGenericFamilyResolver{nullptr};

// A font-family list with its generic names replaced by the families they resolve to, else as written.
stringT withGenericsResolved(const char* family) {
    // Loaded once, so the test and the call use the same function even if the resolver is replaced
    // in between.
    const H5Document::GenericFamilyResolver resolve = gGenericFamilyResolver.load();
    stringT out = resolve ? resolve(stringT(family)) : stringT();
    return out.empty() ? stringT(family) : out;
}

} // namespace

void H5Document::setGenericFamilyResolver(GenericFamilyResolver resolver) {
    gGenericFamilyResolver.store(resolver);
}

// Finds or makes the font for a request. The pointer leads into mFontCache, whose map nodes do not
// move, and holds until clearFontCache. The key uses the texts as given, so weights "bold" and
// "700" make separate entries; Arial at 16 in bold gives "Arial:16:bold::".
FontItem* H5Document::getFont(const char* family, int size, const char* weight, const char* style,
                              const char* decoration) {
    H5Window* window = getWindow();
    if (!family || strcasecmp(family, "inherit") == 0)
        family = window ? window->getDefaultFontName() : "";
    if (!family)
        family = "";
    // A size of 0 is a font of no size: its text takes no room and draws nothing.
    if (size < 0)
        size = 0;
    // Every element's style pass asks: the key is written into a buffer kept by the thread, not a new string.
    thread_local stringT key;
    char text[256];
    const int n = snprintf(text, sizeof(text), "%s:%d:%s:%s:%s", family, size, weight ? weight : "", style ? style : "",
                           decoration ? decoration : "");
    // snprintf returns the length the full text needs, so 256 or more means it was cut; such a key
    // is formatted again at full length, as cut keys could collide.
    if (n >= 0 && size_t(n) < sizeof(text)) {
        key.resize(size_t(n));
        std::memcpy(key.data(), text, size_t(n));
    } else {
        key = stringT::format("%s:%d:%s:%s:%s", family, size, weight ? weight : "", style ? style : "",
                              decoration ? decoration : "");
    }
    auto it = mFontCache.find(key);
    if (it != mFontCache.end())
        return &it->second;
    FontItem& item = mFontCache[key];
    item.size = size;
    // Only the exact text "italic" selects the italic style; "oblique" counts as normal.
    item.style = style && strcmp(style, "italic") == 0 ? font_style_italic : font_style_normal;
    item.weight = fontWeight(weight);
    item.decoration = decorationFlags(decoration);
    item.metrics = FontMetrics();
    item.metrics.height = size > 0 ? 1 : 0;
    // Standards mode: the generic families as browsers resolve them (the engine's own model keeps the default face).
    stringT resolved;
    if (mStandardsMode) {
        resolved = withGenericsResolved(family);
        family = resolved.c_str();
    }
    if (window && size > 0)
        item.font = window->createFont(family, size, item.weight, item.style, item.decoration, &item.metrics);
    if (mStandardsMode && window && item.font) {
        // The drawing interface answers whole pixels: the face's metrics at a large size give their fractions.
        constexpr int kExact = 2048;
        char face[256];
        // The size is left out of this key: one measurement per family, weight and slant serves
        // every size.
        snprintf(face, sizeof(face), "%s:%d:%s", family, item.weight, item.style == font_style_italic ? "i" : "");
        auto exact = mExactMetrics.find(stringT(face));
        if (exact == mExactMetrics.end()) {
            FontMetrics m;
            unsigned int* big = window->createFont(family, kExact, item.weight, item.style, 0, &m);
            // The large font is needed only for its metrics and is given back at once.
            if (big)
                window->deleteFont(big);
            exact =
                mExactMetrics
                    .emplace(stringT(face), std::pair<float, float>(float(m.ascent), float(std::abs(int(m.descent)))))
                    .first;
        }
        // An ascent of 0 gives nothing to scale, so the line metrics stay untouched. Otherwise an
        // ascent of 1900 at 2048 gives 1900 * 16 / 2048 = 14.84 at size 16, rounded to 15.
        if (exact->second.first > 0.0f) {
            item.lineAscent = std::round(exact->second.first * float(size) / float(kExact));
            item.lineDescent = std::round(exact->second.second * float(size) / float(kExact));
        }
    }
    return &item;
}

void H5Document::clearFontCache() {
    if (mFontCache.empty())
        return;
    std::map<stringT, FontItem> dropped;
    // Moved out first, so the cache is already empty while the window deletes the fonts.
    dropped.swap(mFontCache);
    H5Window* window = getWindow();
    if (!window)
        return;
    for (auto& entry : dropped)
        if (entry.second.font)
            window->deleteFont(entry.second.font);
}

// The clearing ends every FontItem pointer handed out, so the body's styles are parsed right after
// it to ask for fonts anew.
void H5Document::refreshFonts() {
    clearFontCache();
    if (ObjectPtr<H5Element> body = getBody())
        body->parseLayoutStyles(true);
}

// ---- units ----

int H5Document::getDefaultFontSize() const {
    // A positive size set on the document wins over the window's; without a window it is 16.
    if (mDefaultFontSize > 0)
        return mDefaultFontSize;
    H5Window* window = getWindow();
    return window ? window->getDefaultFontSize() : 16;
}

int H5Document::ptToPx(int points) const {
    H5Window* window = getWindow();
    return window ? window->ptToPx(points) : points;
}

// Returns the length in whole pixels. Relative and absolute units are also rewritten to pixels in
// the length itself, so an em is fixed by the font size of its first conversion. Percentages, and
// formulas still holding one, stay relative because the reference may differ next time; keywords
// give 0.
int H5Document::cvtUnits(H5CssLength& length, int fontSize, int reference) const {
    if (length.isKeyword())
        return 0;
    // Every length is held to kMaxLengthPx here, where it is computed, so that sums of a few lengths (edges and
    // widths of a box) stay in the int range further on; NaN counts 0.
    const double v = length.mValue;
    auto held = [](double n) {
        // Only NaN differs from itself. It needs its own test, since clamp lets it through.
        if (!(n == n))
            return 0;
        return csstext::truncToInt(std::clamp(n, -double(kMaxLengthPx), double(kMaxLengthPx)));
    };
    auto toPx = [&length, &held](int px) {
        px = held(px);
        length.setNumber(static_cast<float>(px), H5CssLength::kUnitPx);
        return px;
    };
    if (length.unit() == H5CssLength::kUnitCalc) {
        // A formula's relative units become pixels; without a percentage left it is a plain length.
        CssUnitSizes sizes;
        sizes.fontSize = float(fontSize);
        H5Element* root = getRoot();
        sizes.rootFontSize = float(root ? root->getFontSize() : fontSize);
        sizes.viewportWidth = float(mMediaFeatures.width);
        sizes.viewportHeight = float(mMediaFeatures.height);
        float px = NAN;
        const int formula = cssFormulaInPixels(length.mValue, sizes, &px);
        // A result of 0 or more names a formula that still has a percentage: it is stored with its
        // other units already in pixels and resolved against the reference on each call. A
        // negative result means the pixel value is in px, which counts as 0 if it stayed NaN.
        if (formula >= 0) {
            length.setNumber(float(formula), H5CssLength::kUnitCalc);
            return held(length.resolve(float(reference)));
        }
        return toPx(held(px));
    }
    // A percentage converts only with a plain unit word; one that carries more falls to truncation.
    if (length.mType == H5CssLength::kUnitPercent)
        return held(v * reference / 100.0);
    switch (length.unit()) {
    case H5CssLength::kUnitIn:
        // An inch is 72 points, and the window then scales points to pixels.
        return toPx(ptToPx(held(v * 72.0)));
    case H5CssLength::kUnitCm:
        return toPx(ptToPx(held(v * 0.3937 * 72.0)));
    case H5CssLength::kUnitMm:
        // Truncated once before the division and once by it: 25mm gives 708.66, then 708, then 70
        // points.
        return toPx(ptToPx(held(v * 0.3937 * 72.0) / 10));
    case H5CssLength::kUnitPt:
        return toPx(ptToPx(held(v)));
    case H5CssLength::kUnitEm:
        return toPx(roundF(static_cast<float>(v * fontSize)));
    case H5CssLength::kUnitRem: {
        H5Element* root = getRoot();
        // Without a root element a rem length comes out as 0.
        return toPx(roundF(static_cast<float>(v * (root ? root->getFontSize() : 0))));
    }
    case H5CssLength::kUnitPc:
        return toPx(ptToPx(held(v * 12.0)));
    case H5CssLength::kUnitEx:
        // Half the font size, the usual x-height.
        return toPx(roundF(static_cast<float>(v * fontSize * 0.5)));
    case H5CssLength::kUnitVw:
        // 50vw at a width of 375 gives 187.5, truncated to 187.
        return toPx(held(v * mMediaFeatures.width / 100.0));
    case H5CssLength::kUnitVh:
        return toPx(held(v * mMediaFeatures.height / 100.0));
    case H5CssLength::kUnitVmin:
        return toPx(held(v * std::min(mMediaFeatures.width, mMediaFeatures.height) / 100.0));
    case H5CssLength::kUnitVmax:
        return toPx(held(v * std::max(mMediaFeatures.width, mMediaFeatures.height) / 100.0));
    default:
        // The comparison is negated so that NaN also counts as out of range. A pixel value within
        // range keeps its fraction in the length, so 10.7 stays 10.7 while 10 is returned.
        if (length.unit() != H5CssLength::kUnitPercent && !(std::fabs(v) <= double(kMaxLengthPx)))
            length.mValue = float(held(v));
        return held(v);
    }
}

int H5Document::cvtUnits(const stringT& text, int fontSize, bool* isPercent) const {
    H5CssLength length;
    H5CssLength::create(length, text);
    if (isPercent)
        *isPercent = length.isPercent();
    return cvtUnits(length, fontSize, 0);
}

// ---- script queue ----

void H5Document::removeQueuedScript(H5Element* script) {
    for (auto it = mQueuedScripts.begin(); it != mQueuedScripts.end(); ++it) {
        // Compared by object id, with 0 for a null script; the first match alone is removed.
        if (it->getObjectID() == (script ? script->getObjectID() : 0)) {
            mQueuedScripts.erase(it);
            return;
        }
    }
}

// Puts a script that does not defer before the first one that does, keeping arrival order within
// both groups: with a, d waiting and d deferring, b gives a, b, d.
void H5Document::queueScript(H5Element* script) {
    auto defers = [](H5Element* e) {
        H5ElementScript* s = dynamic_cast<H5ElementScript*>(e);
        return s && s->defers();
    };
    auto at = mQueuedScripts.end();
    if (!defers(script))
        at = std::find_if(mQueuedScripts.begin(), mQueuedScripts.end(), [&](const WeakPtr<H5Element>& w) {
            ObjectPtr<H5Element> e = w.lock();
            return e && defers(e.get());
        });
    mQueuedScripts.insert(at, WeakPtr<H5Element>(script));
}

void H5Document::holdImageEvent(std::function<void()> deliver) {
    mHeldImageEvents.push_back(std::move(deliver));
}

void H5Document::releaseImageEvents() {
    if (!mHoldImageEvents)
        return;
    // The hold ends for good before delivery, so a handler that leads back here returns at once.
    mHoldImageEvents = false;
    ObjectPtr<H5Document> self(this);
    std::vector<std::function<void()>> held;
    // Swapped out so that events added by a handler cannot disturb the loop.
    held.swap(mHeldImageEvents);
    for (const auto& deliver : held)
        deliver();
}

// Runs waiting scripts in order up to the first that is not ready; a later call goes on from
// there. The held image events are released once nothing is left waiting.
void H5Document::runQueuedScripts() {
    if (mQueuedScripts.empty()) {
        releaseImageEvents();
        return;
    }
    TW_PROFILE_SCOPE(__FUNCTION__, "runQueuedScripts");
    ObjectPtr<H5Document> self(this);
    // Scripts queued by the scripts that run land in the emptied queue and go after the ones still waiting.
    std::vector<WeakPtr<H5Element>> run;
    run.swap(mQueuedScripts);
    size_t i = 0;
    for (; i < run.size(); ++i) {
        ObjectPtr<H5Element> e = run[i].lock();
        H5ElementScript* script = dynamic_cast<H5ElementScript*>(e.get());
        // Scripts that are gone or have failed are dropped, so they do not block those behind
        // them.
        if (!script || script->hasFailed())
            continue;
        if (!script->isReady())
            break;
        script->executeScript();
    }
    // Starts with the script that was not ready. If A ran and queued D while B is not ready, the
    // run A, B, C leaves B, C, D.
    std::vector<WeakPtr<H5Element>> waiting(run.begin() + static_cast<std::ptrdiff_t>(i), run.end());
    waiting.insert(waiting.end(), mQueuedScripts.begin(), mQueuedScripts.end());
    mQueuedScripts.swap(waiting);
    if (mQueuedScripts.empty())
        releaseImageEvents();
}

} // namespace tovri
