#include "core/html/dom/H5ElementText.h"

#include <cstdlib>

#include "core/helper/Profiler.h"
#include "core/html/css/H5CssText.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/window/H5Window.h"

namespace tovri {

InstanceCounter H5ElementText::sCounter;

namespace {

bool isTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

H5ElementTag* boxOf(H5Element* e) {
    return e && (e->getType() & H5Element::kTypeBox) ? static_cast<H5ElementTag*>(e) : nullptr;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The ASCII case mapping of a text-transform index ("none;capitalize;uppercase;lowercase"); other bytes stay.
stringT transformed(const stringT& text, int transform) {
    stringT out = text;
    char* s = out.empty() ? nullptr : &out[0];
    bool wordStart = true;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = s[i];
        if (transform == 2)
            s[i] = upper(c);
        else if (transform == 3)
            s[i] = lower(c);
        else if (transform == 1 && wordStart)
            s[i] = upper(c);
        wordStart = isTrimSpace(c);
    }
    return out;
}

} // namespace

H5ElementText::H5ElementText(const char* text, H5Document* document)
    : H5Element(document, true), mTextCounter(&sCounter) {
    mTextCounter->live.fetch_add(1, std::memory_order_relaxed);
    mTextCounter->created.fetch_add(1, std::memory_order_relaxed);
    if (text)
        trimText(stringT(text));
    setTagName("text");
    mMeasureDirty = true;
    needMeasure();
}

H5ElementText::~H5ElementText() {
    mTextCounter->live.fetch_sub(1, std::memory_order_relaxed);
}

void H5ElementText::trimText(const stringT& text) {
    mText = stringT();
    const char* s = text.c_str();
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimSpace(s[begin]))
        ++begin;
    while (end > begin && isTrimSpace(s[end - 1]))
        --end;
    if (begin == end)
        return;
    stringT out;
    out.reserve(end - begin);
    char last = 0;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] == ' ' && last == ' ')
            continue;
        out.append(&s[i], 1);
        last = s[i];
    }
    mText = out;
}

void H5ElementText::setText(const stringT& text) {
    hf_getMutationObserverMgr()->recordCharacterDataMutation(this, mText);
    trimText(text);
    ++mTextVersion;
    if (mUseDisplayText)
        mDisplayText = transformed(mText, mTextTransform);
    // A text field lays its text children out itself: its own node must measure again too.
    H5Element* field = nullptr;
    for (H5Element* e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)); e;
         e = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(e->getParentID()))) {
        if (e->getType() & kTypeTextField) {
            field = e;
            break;
        }
    }
    mMeasureDirty = true;
    if (mLayout)
        mLayout->markDirty();
    if (field && field->getLayout())
        field->getLayout()->markDirty();
    else if (mLayout)
        mLayout->markDirty();
    needUpdate(true);
}

visibility H5ElementText::getVisibility(bool own) const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getVisibility(own) : visibility_hidden;
}

white_space H5ElementText::getWhiteSpace() const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getWhiteSpace() : white_space_normal;
}

const char* H5ElementText::getStyleProperty(const char* name, bool inherit, const char* defaultValue) {
    if (!inherit)
        return defaultValue;
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getStyleProperty(name, true, defaultValue) : defaultValue;
}

const FontItem* H5ElementText::getFont() const {
    H5ElementTag* box = boxOf(static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(mParent)));
    return box ? box->getFont() : nullptr;
}

// ---- measuring ----

size H5ElementText::charSize(H5Window* window, unsigned int codePoint, const FontItem* font, short& descent) {
    if (!font || font->size <= 0)
        return size();
    float advance = 1.0f;
    if (window) {
        H5Window::GlyphAdvanceCache& cache = window->getGlyphAdvanceCache();
        const bxutil::FontCodeShape key{codePoint, font->font};
        auto it = cache.find(key);
        if (it != cache.end()) {
            advance = it->second;
        } else {
            advance = window->charWidth(codePoint, font->font);
            if (cache.size() > kGlyphCacheLimit)
                cache.clear();
            cache.emplace(key, advance);
        }
    }
    descent = font->metrics.descent;
    return size{advance, float(font->metrics.height)};
}

size H5ElementText::stringSize(H5Window* window, const bxutil::UString& text, const FontItem* font,
                               short letterSpacing) {
    size out;
    size_t n = 0;
    short descent = 0;
    for (const unsigned* p = text.c_str(); *p != 0; ++p, ++n) {
        const size s = charSize(window, *p, font, descent);
        out.width += s.width;
        if (s.height > out.height)
            out.height = s.height;
    }
    if (n > 1)
        out.width += float(letterSpacing) * float(n - 1);
    return out;
}

void H5ElementText::calcSize() {
    if (mText.empty() || (mText.size() == 1 && mText[0] == ' ')) {
        mContentSize = size();
        return;
    }
    const FontItem* font = getFont();
    if (!font) {
        // Not under a box: nothing to measure with.
        mContentSize = size();
        return;
    }
    if (font->font && font->size != 0) {
        ObjectPtr<H5Document> doc = getDocument();
        H5Window* window = doc ? doc->getWindow() : nullptr;
        // Read in place: a long text is not copied as code points.
        bxutil::Utf8Reader codes(getPaintText().c_str());
        float width = 0.0f;
        short descent = 0;
        for (unsigned c = codes.getChar(); c != 0; c = codes.getChar())
            width += charSize(window, c, font, descent).width;
        mContentSize = size{width, float(font->metrics.height)};
        mMeasureDirty = false;
        return;
    }
    // No usable font yet: a square per byte, measured again next time.
    mContentSize = size{float(font->size) * float(mText.size()), float(font->size)};
}

size H5ElementText::onMeasure(float, H5CssLayout::measure_mode, float, H5CssLayout::measure_mode) {
    if (mMeasureDirty)
        calcSize();
    return mContentSize;
}

float H5ElementText::onGetBaseline(float, float) {
    const FontItem* font = getFont();
    return font && font->font && font->size != 0 ? float(font->metrics.ascent) : 0.0f;
}

void H5ElementText::parseLayoutStyles(bool force) {
    TW_PROFILE_SCOPE(__FUNCTION__, "parseLayoutStyles");
    // The parent box's computed value: a read of the declarations would walk up to the box that declares it.
    H5Element* parent = static_cast<H5Element*>(ThreadSafeObjectLifeSet::get(getParentID()));
    if (parent && (parent->getType() & kTypeBox)) {
        mTextTransform = static_cast<H5ElementTag*>(parent)->getTextTransform();
    } else {
        const char* text = getStyleProperty("text-transform", true, "none");
        mTextTransform = csstext::valueIndex(text ? text : "", "none;capitalize;uppercase;lowercase", 0, ';');
    }
    if (mTextTransform != 0) {
        mDisplayText = transformed(mText, mTextTransform);
        mUseDisplayText = true;
    } else if (mUseDisplayText) {
        mUseDisplayText = false;
        mDisplayText = stringT();
    }
    calcSize();
    if (mLayout)
        mLayout->markDirty();
    H5Element::parseLayoutStyles(force);
}

// ---- painting ----

bool H5ElementText::paint(ElementPaintArg* arg) {
    ObjectPtr<H5Element> parent = getParent();
    if (!parent)
        return false;
    const matrix& m = getGlobalMatrix();
    const position r = getLocalRectangle();
    const unsigned int id = unsigned(getObjectID());
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    const bool clip = window && isClipCondition();
    if (clip) {
        ClipRegion region;
        region.set(getClipMatrix(), getClipRectangle());
        window->pushClip(id, region);
    }
    paintText(arg, parent.get(), id, getPaintText().c_str(), m, size{r.width, r.height}, 0.0f);
    if (clip)
        window->popClip();
    return false;
}

void H5ElementText::paintText(ElementPaintArg*, H5Element* parent, unsigned int id, const char* text, const matrix& m,
                              const size& box, float trailing) {
    H5ElementTag* tag = boxOf(parent);
    if (!tag || !text)
        return;
    ObjectPtr<H5Document> doc = tag->getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window)
        return;
    const FontItem& font = *tag->getFont();
    // Text of font size 0 draws nothing.
    if (font.size <= 0)
        return;
    const H5CSSStyles& styles = tag->getStyles();
    color c = styles.color;
    c.a = uint8_t(int(float(c.a) * float(styles.opacity)));
    const position rect{0.0f, 0.0f, box.width, box.height};

    const TextShadow shadow = styles.textShadow;
    if (shadow.isValid()) {
        matrix sm = m;
        const point at = m.apply(float(shadow.x), float(shadow.y));
        sm.tx = at.x;
        sm.ty = at.y;
        window->drawText(id, font.font, text, sm, shadow.color, shadow.blur, rect, trailing);
    }
    window->drawText(id, font.font, text, m, c, 0.0f, rect, trailing);

    const unsigned lines = font.decoration & (FontItem::kUnderline | FontItem::kLineThrough);
    if (lines == 0)
        return;
    int thickness = (font.size < 48 ? 2 : font.size / 24 + 2) + (font.weight > 400 ? 1 : 0);
    if (thickness < 2)
        thickness = 2;
    const int16_t height = font.metrics.height;
    if (lines & FontItem::kUnderline) {
        const int16_t descent = int16_t(std::abs(int(font.metrics.descent)));
        const float y = float(height - descent / 3);
        window->drawLine(id, m, point{0.0f, y}, point{box.width, y}, c, thickness, BorderStyle_solid);
    }
    if (lines & FontItem::kLineThrough) {
        const float y = float(height / 2 + 3);
        window->drawLine(id, m, point{0.0f, y}, point{box.width, y}, c, thickness, BorderStyle_solid);
    }
}

} // namespace tovri
