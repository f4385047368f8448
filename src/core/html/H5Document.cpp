#include "core/html/H5Document.h"

#include <algorithm>

#include "common/private/TextHelper.h"
#include "core/html/H5CssLength.h"
#include "core/html/H5CssText.h"
#include "core/html/H5Window.h"

namespace tovri {

H5Document::H5Document(H5Window* window) : H5Element(nullptr, false), mWindow(window ? window->getObjectID() : 0) {
    setTagName("#document");
}

H5Document::~H5Document() = default;

H5Window* H5Document::getWindow() const {
    return static_cast<H5Window*>(ThreadSafeObjectLifeSet::get(mWindow));
}

// ---- id index ----

void H5Document::addIdElement(const stringT& id, H5Element* element) {
    mIdIndex.erase(id);
    mIdIndex.insert(tinystl::pair<stringT, WeakPtr<H5Element>>(id, WeakPtr<H5Element>(element)));
}

void H5Document::setOrReplaceIdElement(const stringT& id, H5Element* element) {
    for (auto it = mIdIndex.begin(); it != mIdIndex.end(); ++it) {
        if (element && it->second.get() == element) {
            mIdIndex.erase(it);
            break;
        }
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
    if (it == mIdIndex.end() || !it->second.isValid())
        return nullptr;
    return it->second;
}

// ---- focus ----

void H5Document::processElementFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
    if (old && mFocused == element)
        return;
    if (old) {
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
    mFocused = element;
}

void H5Document::lostFocus(const WeakPtr<H5Element>& element) {
    ObjectPtr<H5Element> old = mFocused.lock();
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

int H5Document::ptToPx(int points) const {
    return points;
}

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
        return toPx(ptToPx(csstext::truncToInt(v * 0.3937 * 72.0)));
    case H5CssLength::kUnitMm:
        return toPx(ptToPx(csstext::truncToInt(v * 0.3937 * 72.0) / 10));
    case H5CssLength::kUnitPt:
        return toPx(ptToPx(csstext::truncToInt(v)));
    case H5CssLength::kUnitEm:
        return toPx(roundF(static_cast<float>(v * fontSize)));
    case H5CssLength::kUnitRem: {
        H5Element* root = getRoot();
        return toPx(roundF(static_cast<float>(v * (root ? root->getFontSize() : 0))));
    }
    case H5CssLength::kUnitVw:
        return csstext::truncToInt(v * mMediaFeatures.width / 100.0);
    case H5CssLength::kUnitVh:
        return csstext::truncToInt(v * mMediaFeatures.height / 100.0);
    case H5CssLength::kUnitVmin:
        return csstext::truncToInt(v * std::min(mMediaFeatures.width, mMediaFeatures.height) / 100.0);
    case H5CssLength::kUnitVmax:
        return csstext::truncToInt(v * std::max(mMediaFeatures.width, mMediaFeatures.height) / 100.0);
    default:
        return csstext::truncToInt(v);
    }
}

int H5Document::cvtUnits(const stringT& text, int fontSize, bool* isPercent) const {
    H5CssLength length;
    H5CssLength::create(length, text);
    if (isPercent)
        *isPercent = length.isPercent();
    return cvtUnits(length, fontSize, 0);
}

} // namespace tovri
