/*
 * Keeps the state that the elements of a page share, such as the id index, the focus, the media
 * lists and the cached fonts, and converts CSS lengths to pixels. The index and the focus hold
 * elements weakly, so an entry can outlive its element and is tested on use. Changes of language
 * or media end in refreshTreeStyles, which walks the tree from mRoot. Viewport units read the
 * media features stored by mediaChanged or at page creation.
 */
#include "core/html/H5Document.h"

#include "core/helper/Profiler.h"

#include "common/private/BxUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "common/private/TextHelper.h"
#include "core/html/H5CSSStyleSheet.h"
#include "core/html/H5CssLength.h"
#include "core/html/H5CssText.h"
#include "core/html/H5Window.h"
#include "common/private/BxUtil.h"

namespace tovri {

// The window is kept as an object id, 0 for none, and not as a pointer. getWindow looks it up on
// each call, and its callers must be ready for null.
H5Document::H5Document(H5Window* window)
    : H5Element(nullptr, false), mWindow(window ? window->getObjectID() : 0),
      mCreateTime(bxutil::getTimeFromStart()) {
    setTagName("#document");
}

// Counterpart of the registerVisibilityHooks call that ends create.
H5Document::~H5Document() {
    unregisterVisibilityHooks();
}

H5Window* H5Document::getWindow() const {
    return static_cast<H5Window*>(ThreadSafeObjectLifeSet::get(mWindow));
}

// ---- id index ----

void H5Document::addIdElement(const stringT& id, H5Element* element) {
    // Erasing first makes the newest element win when two share an id, whatever insert does with a
    // key already present.
    mIdIndex.erase(id);
    mIdIndex.insert(tinystl::pair<stringT, WeakPtr<H5Element>>(id, WeakPtr<H5Element>(element)));
}

void H5Document::setOrReplaceIdElement(const stringT& id, H5Element* element) {
    // An element's entry is filed under its id (called before the element takes the new one).
    if (element && !element->getID().empty()) {
        auto it = mIdIndex.find(element->getID());
        // Another element may have taken over the same id since; its entry must survive, so the
        // element is compared before erasing.
        if (it != mIdIndex.end() && it->second.get() == element)
            mIdIndex.erase(it);
    }
    addIdElement(id, element);
}

void H5Document::removeElementById(const stringT& id) {
    mIdIndex.erase(id);
}

void H5Document::removeIdElementIf(const stringT& id, H5Element* element) {
    auto it = mIdIndex.find(id);
    if (it != mIdIndex.end() && it->second.get() == element)
        mIdIndex.erase(it);
}

WeakPtr<H5Element> H5Document::getElementById(const stringT& id) const {
    auto it = mIdIndex.find(id);
    // Entries of destroyed elements stay in the map until replaced or erased; here they count as
    // not found.
    if (it == mIdIndex.end() || !it->second.isValid())
        return nullptr;
    return it->second;
}

// ---- focus ----

void H5Document::processElementFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
    // If the focused element has died, old is empty and only the gaining side below runs. An empty
    // element argument does the reverse: the old one is blurred and the focus ends up empty.
    if (old && mFocused == element)
        return;
    if (old) {
        // The pseudo class and styles change before the handlers are called, so onBlur and
        // onFocusout already see the element unfocused.
        old->setPseudoClass("focus", false);
        old->findStylesChanges();
        old->onBlur();
        old->onFocusout();
    }
    ObjectPtr<H5Element> now = element.lock();
    if (now) {
        if (now->setPseudoClass("focus", true))
            now->findStylesChanges();
        now->onFocus();
        now->onFocusin();
    }
    // Assigned last: during the handlers above getFocusedElement still answers the previous
    // element.
    mFocused = element;
}

void H5Document::lostFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
    // A late call for an element that no longer has the focus must not take it from the present
    // holder.
    if (!old || mFocused != element)
        return;
    old->setPseudoClass("focus", false);
    old->findStylesChanges();
    old->onBlur();
    old->onFocusout();
    mFocused = nullptr;
}

// ---- media lists and fonts ----

void H5Document::addMediaList(const ObjectPtr<H5MediaQueryList>& list) {
    if (!list)
        return;
    for (const auto& kept : mMediaLists)
        if (kept.get() == list.get())
            return;
    mMediaLists.push_back(list);
}

bool H5Document::updateMediaLists(const MediaFeatures& features) {
    bool changed = false;
    // The call stands left of "||" so that each list is re-evaluated even after an earlier one has
    // changed; swapping the operands would skip the rest.
    for (const auto& list : mMediaLists)
        changed = list->applyMediaFeatures(features) || changed;
    return changed;
}

void H5Document::addCustomFont(const stringT& family, const stringT& url, const stringT& weight, const stringT& style) {
    for (const auto& face : mCustomFonts)
        if (face.family == family)
            return;
    // Registration with the drawing interface comes with the window's drawing services.
    mCustomFonts.push_back(CustomFont{family, url, weight, style});
}

// ---- units ----

int H5Document::getDefaultFontSize() const {
    return mDefaultFontSize;
}

// One point counts as one pixel, so 1in becomes 72 px.
int H5Document::ptToPx(int points) const {
    return points;
}

// Converts by unit and gives 0 for a keyword. Absolute and font-relative units are rewritten as
// px, so a later call with another font size gives the same pixels. Percentages and viewport units
// leave length as it was and follow the reference or viewport on each call.
int H5Document::cvtUnits(H5CssLength& length, int fontSize, int reference) const {
    if (length.isKeyword())
        return 0;
    const double v = length.mValue;
    auto toPx = [&length](int px) {
        length.setNumber(static_cast<float>(px), H5CssLength::kUnitPx);
        return px;
    };
    // A percentage converts only with a plain unit word; one that carries more falls to truncation.
    if (length.mType == H5CssLength::kUnitPercent)
        return csstext::truncToInt(v * reference / 100.0);
    switch (length.unit()) {
    case H5CssLength::kUnitIn:
        return toPx(ptToPx(csstext::truncToInt(v * 72.0)));
    case H5CssLength::kUnitCm:
        // Truncated to whole points: 1cm is 28.35 and gives 28.
        return toPx(ptToPx(csstext::truncToInt(v * 0.3937 * 72.0)));
    case H5CssLength::kUnitMm:
        // Computed as for cm, then divided by ten as an integer, so it truncates twice: 25mm gives
        // 708, then 70.
        return toPx(ptToPx(csstext::truncToInt(v * 0.3937 * 72.0) / 10));
    case H5CssLength::kUnitPt:
        return toPx(ptToPx(csstext::truncToInt(v)));
    case H5CssLength::kUnitEm:
        // Font-relative units go through roundF, unlike the truncating units around them.
        return toPx(roundF(static_cast<float>(v * fontSize)));
    case H5CssLength::kUnitRem: {
        H5Element* root = getRoot();
        // Without a root element the font size counts as 0, and so does the length.
        return toPx(roundF(static_cast<float>(v * (root ? root->getFontSize() : 0))));
    }
    case H5CssLength::kUnitVw:
        // With a viewport width of 375, 50vw is 187.5 and gives 187.
        return csstext::truncToInt(v * mMediaFeatures.width / 100.0);
    case H5CssLength::kUnitVh:
        return csstext::truncToInt(v * mMediaFeatures.height / 100.0);
    case H5CssLength::kUnitVmin:
        return csstext::truncToInt(v * std::min(mMediaFeatures.width, mMediaFeatures.height) / 100.0);
    case H5CssLength::kUnitVmax:
        return csstext::truncToInt(v * std::max(mMediaFeatures.width, mMediaFeatures.height) / 100.0);
    default:
        // Pixels and units not listed above keep their number, cut to an integer: 12.9px gives 12.
        return csstext::truncToInt(v);
    }
}

int H5Document::cvtUnits(const stringT& text, int fontSize, bool* isPercent) const {
    H5CssLength length;
    H5CssLength::create(length, text);
    // With reference 0 a percentage converts to 0, so isPercent is the caller's only way to tell
    // "50%" from "0".
    if (isPercent)
        *isPercent = length.isPercent();
    return cvtUnits(length, fontSize, 0);
}

// ---- language, media, fonts and the update pass ----

namespace {

// Refreshes an element before its children and recurses as deep as the tree goes. Pseudo elements
// are passed over together with anything below them.
void refreshSubtree(H5Element* e) {
    if (!e)
        return;
    e->refreshStyles();
    e->setDirtyPassdown(element_dirty_layout_styles | element_dirty_render_styles, true);
    const int n = e->getChildrenCount();
    for (int i = 0; i < n; ++i) {
        ObjectPtr<H5Element> child = e->getChild(i);
        if (child && !child->isPseudo())
            refreshSubtree(child.get());
    }
}

int weightNumber(const char* text) {
    if (!text || !*text || strcmp(text, "normal") == 0)
        return 400;
    if (strcmp(text, "bold") == 0 || strcmp(text, "bolder") == 0)
        return 700;
    if (strcmp(text, "lighter") == 0)
        return 300;
    // atoi gives 0 for an unknown word, which the range test turns into 400; "650" stays 650 and
    // "1200" becomes 400.
    const int n = atoi(text);
    return n >= 1 && n <= 1000 ? n : 400;
}

// The decoration bits of a text-decoration value: every keyword of the list counts.
unsigned decorationFlags(const char* text) {
    if (!text)
        return 0;
    unsigned flags = 0;
    // Substring searches, independent of each other and of word order: "underline overline" sets
    // two bits, "none" sets none.
    if (strstr(text, "underline"))
        flags |= FontItem::kUnderline;
    if (strstr(text, "line-through"))
        flags |= FontItem::kLineThrough;
    if (strstr(text, "overline"))
        flags |= FontItem::kOverline;
    return flags;
}

} // namespace

std::vector<ObjectPtr<H5CSSStyleSheet>> H5Document::getStyleSheets() {
    // Builds a new sheet object on each call, so results of two calls are never the same object.
    return {ObjectPtr<H5CSSStyleSheet>(new H5CSSStyleSheet(mDocSheet.selectors))};
}

void H5Document::refreshTreeStyles() {
    refreshSubtree(mRoot.get());
}

void H5Document::setLanguage(const stringT& language, const stringT& region) {
    // "en" with "US" gives "en-US"; without a region the combined text stays empty.
    stringT full;
    if (!region.empty()) {
        full = language;
        full.append("-");
        full.append(region);
    }
    // Both texts are compared, because a change of region alone must also restyle the tree.
    if (language == mLanguage && full == mLanguageRegion)
        return;
    mLanguage = language;
    mLanguageRegion = full;
    refreshTreeStyles();
}

bool H5Document::mediaChanged(const MediaFeatures& features) {
    // Stored even when the answer is false, since the viewport units of cvtUnits read these
    // values.
    mMediaFeatures = features;
    if (mMediaLists.empty() || !updateMediaLists(features))
        return false;
    refreshTreeStyles();
    return true;
}

const FontItem& H5Document::getFont(const char* family, int size, const char* weight, const char* style,
                                    const char* decoration) {
    if (!family || !*family || strcasecmp(family, "inherit") == 0)
        family = "";
    // Resolved before the key is built, so size 0 and the default size share an entry, and a
    // changed default leads to a new one. Size 0 with weight "bold" and nothing else gives the key
    // "|16|bold||" at the initial default.
    if (size <= 0)
        size = getDefaultFontSize();
    const stringT key = stringT::format("%s|%d|%s|%s|%s", family, size, weight ? weight : "", style ? style : "",
                                        decoration ? decoration : "");
    auto it = mFontCache.find(key);
    if (it != mFontCache.end())
        return it->second;
    FontItem item;
    item.size = size;
    item.weight = weightNumber(weight);
    item.style = style && (strcmp(style, "italic") == 0 || strcmp(style, "oblique") == 0) ? font_style_italic
                                                                                          : font_style_normal;
    item.decoration = decorationFlags(decoration);
    mFontCache.insert(tinystl::pair<stringT, FontItem>(key, item));
    // The reference points into mFontCache, so it must not be used after clearFontCache.
    return mFontCache.find(key)->second;
}

} // namespace tovri
