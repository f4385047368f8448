/*
 * Holds the registry of animatable properties: for each one a default text and four functions that
 * make a track, make a transition, and apply either to an element. A row type says how a kind of
 * value is read from a style, blended and written back, and RowOps binds it to one line of the
 * kRows table. Key-frame texts become values through the Parser specialisations, and a text that
 * gives a non-finite number is replaced by the row's parsed default. The constructor fills the
 * registry, and clips then look rows up by property name.
 */
#include "core/html/animation/H5CssStyleController.h"

#include <cmath>
#include <utility>

#include "core/html/css/H5CssText.h"

namespace tovri {

using TrackBase = H5CssAnimationClip::TrackBase;
template <class T> using Track = H5CssAnimationClip::Track<T>;

namespace {

using csstext::View;

struct RowInfo {
    const char* name;
    const char* defaultText;
    H5CssAnimField field;
};

constexpr RowInfo kRows[H5CssStyleController::kRowCount] = {
    {"position", "relative", H5CssAnimField::Position},
    {"visibility", "visible", H5CssAnimField::Visibility},
    {"width", "auto", H5CssAnimField::Width},
    {"height", "auto", H5CssAnimField::Height},
    {"min-width", "0", H5CssAnimField::MinWidth},
    {"max-width", "none", H5CssAnimField::MaxWidth},
    {"min-height", "0", H5CssAnimField::MinHeight},
    {"max-height", "none", H5CssAnimField::MaxHeight},
    {"left", "auto", H5CssAnimField::Left},
    {"top", "auto", H5CssAnimField::Top},
    {"right", "auto", H5CssAnimField::Right},
    {"bottom", "auto", H5CssAnimField::Bottom},
    {"margin-left", "0", H5CssAnimField::MarginLeft},
    {"margin-top", "0", H5CssAnimField::MarginTop},
    {"margin-right", "0", H5CssAnimField::MarginRight},
    {"margin-bottom", "0", H5CssAnimField::MarginBottom},
    {"border-left-width", "auto", H5CssAnimField::BorderLeftWidth},
    {"border-top-width", "auto", H5CssAnimField::BorderTopWidth},
    {"border-right-width", "auto", H5CssAnimField::BorderRightWidth},
    {"border-bottom-width", "auto", H5CssAnimField::BorderBottomWidth},
    {"padding-left", "0", H5CssAnimField::PaddingLeft},
    {"padding-top", "0", H5CssAnimField::PaddingTop},
    {"padding-right", "0", H5CssAnimField::PaddingRight},
    {"padding-bottom", "0", H5CssAnimField::PaddingBottom},
    {"color", "auto", H5CssAnimField::Color},
    {"opacity", "1", H5CssAnimField::Opacity},
    {"background-color", "transparent", H5CssAnimField::BackgroundColor},
    {"transform", "none", H5CssAnimField::Transform},
    {"transform-origin", "50% 50%", H5CssAnimField::TransformOrigin},
    {"text-shadow", "none", H5CssAnimField::TextShadow},
    {"z-index", "0", H5CssAnimField::ZIndex},
};

// The cast is unchecked: F must be the type the style really stores for f. The result may be null,
// and the rows test for that before using it.
template <class F> F* field(IH5AnimatableStyle& style, H5CssAnimField f, bool create = false) {
    return static_cast<F*>(style.animatableField(f, create));
}
template <class F> const F* field(const IH5AnimatableStyle& style, H5CssAnimField f) {
    return static_cast<const F*>(style.readField(f));
}

// A stored NaN therefore counts as different and is overwritten by the next value.
bool floatsDiffer(float a, float b) {
    return a != b; // true for a NaN on either side
}

// Each channel: both products cut toward zero, summed, kept in 8 bits. The same colour at both ends stays itself
// (the cuts would otherwise dim an opaque colour to alpha 254 between them).
WebColor blendColor(const WebColor& a, const WebColor& b, float t) {
    if (a.toARGB() == b.toARGB())
        return a;
    // Cutting each product on its own can lose a unit: 10 to 20 at t = 0.25 gives 7 (from 7.5)
    // plus 5, so 12 rather than 12.5.
    float s = 1.0f - t;
    auto ch = [&](uint8_t x, uint8_t y) {
        return uint8_t(unsigned(csstext::truncToInt(float(x) * s) + csstext::truncToInt(float(y) * t)));
    };
    WebColor c;
    c.r = ch(a.r, b.r), c.g = ch(a.g, b.g), c.b = ch(a.b, b.b), c.a = ch(a.a, b.a);
    return c;
}

// Lets a keyword such as auto take part in sums and comparisons as 0, whatever number its record
// holds.
float keywordNumber(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.mValue;
}

// ---- the value types of the rows -----------------------------------------------------------------------------------

// A row whose missing field reads as the type's default value.
template <class V> struct DefaultReadRow {
    using T = V;
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        return p ? *p : T();
    }
};

// A keyword row: always blended by its type, written when its value changes.
template <class V> struct KeywordRow : DefaultReadRow<V> {
    using T = V;
    static bool blendable(const T&, const T&) { return true; }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        // A missing field is left missing and reported as unchanged. The result travels up through
        // the applier to the clip's changed flag, so an equal value must answer false.
        if (!p || p->mValue == v.mValue)
            return false;
        *p = v;
        return true;
    }
};

using PositionRow = KeywordRow<H5CssPosition>;
using VisibilityRow = KeywordRow<H5CssVisibility>;

// Lengths: copied whole, a keyword's number as 0; compared by number only.
struct LengthRow {
    using T = H5CssLength;
    // Units are not compared: 10px and 50% count as blendable, while auto on either side does not.
    static bool blendable(const T& a, const T& b) {
        return !a.isKeyword() && !b.isKeyword() && finite(a.mValue) && finite(b.mValue);
    }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        // The type is kept, so a keyword is still a keyword after reading; only its number is
        // replaced by 0.
        return p ? T(keywordNumber(*p), p->mType) : T();
    }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p)
            return false;
        float next = keywordNumber(v);
        // Since keywords count as 0, a field at auto and a value of 0px compare equal, and the
        // field then keeps its keyword.
        if (!floatsDiffer(keywordNumber(*p), next))
            return false;
        // Number and type are stored together, because the new number only has meaning in the
        // value's own unit.
        p->mValue = next;
        p->mType = v.mType;
        return true;
    }
};
struct LengthEndUnitRow : LengthRow {
    static T blend(const T& a, const T& b, float t) {
        T r = T::interpolate(a, b, t);
        // The interpolated result may itself be a keyword; its number is set to 0 to match what
        // read and write use.
        r.mValue = keywordNumber(r);
        return r;
    }
};
struct LengthStartUnitRow : LengthRow {
    static T blend(const T& a, const T& b, float t) {
        // A keyword at the start holds for the whole blend, as there is no unit to count in.
        if (a.isKeyword())
            return T(0.0f, a.mType);
        // The result keeps the start's unit, and an end keyword counts as 0: 10px to 50% at 0.5
        // gives 30px, and 20px to auto at 0.25 gives 15px. The mask carries over the unit bits
        // only.
        return T((1.0f - t) * a.mValue + t * keywordNumber(b), uint16_t(a.mType & H5CssLength::kUnitMask));
    }
};

struct ColorRow {
    using T = WebColor;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        // An element without this colour starts from transparent.
        return p ? *p : WebColor::kTransparent;
    }
    static T blend(const T& a, const T& b, float t) { return blendColor(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        // The background record is made on every call that finds none, change or not.
        T* p = field<T>(e.animatableStyle(), f, f == H5CssAnimField::BackgroundColor);
        // Packed values are compared, so a difference in any one channel, alpha included, causes a
        // write.
        if (!p || p->toARGB() == v.toARGB())
            return false;
        *p = v;
        return true;
    }
};

struct OpacityRow {
    using T = H5CssNumber<float>;
    static bool blendable(const T& a, const T& b) { return finite(a.mValue) && finite(b.mValue); }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        // A missing opacity reads as fully opaque, which agrees with the row's default text "1".
        return p ? *p : T(1.0f);
    }
    static T blend(const T& a, const T& b, float t) { return T((1.0f - t) * a.mValue + t * b.mValue); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || !floatsDiffer(p->mValue, v.mValue))
            return false;
        *p = v;
        return true;
    }
};

struct TransformRow : DefaultReadRow<H5CssTransform> {
    static bool blendable(const T& a, const T& b) {
        // One non-finite entry in either matrix is enough to rule out blending for the whole
        // transform.
        for (float f : {a.a, a.b, a.c, a.d, a.tx, a.ty, b.a, b.b, b.c, b.d, b.tx, b.ty})
            if (!finite(f))
                return false;
        return true;
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || !(*p != v))
            return false;
        *p = v;
        // Called after the new matrix is stored and only when it differs, so an animation resting
        // on one value does not dirty the element at each step.
        e.matrixDirty(false);
        return true;
    }
};

struct OriginRow : DefaultReadRow<H5CssTransformOrigin> {
    static bool blendable(const T& a, const T& b) {
        // Both axes have to be blendable: a keyword on one axis alone makes the whole origin
        // unblendable.
        return LengthRow::blendable(a.x(), b.x()) && LengthRow::blendable(a.y(), b.y());
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || !(*p != v))
            return false;
        // Per axis: unit and keyword mark from the value; a keyword keeps the field's number.
        *p = v;
        return true;
    }
};

struct TextShadowRow : DefaultReadRow<TextShadow> {
    static bool blendable(const T& a, const T& b) { return finite(a.blur) && finite(b.blur); }
    static T blend(const T& a, const T& b, float t) {
        float s = 1.0f - t;
        T r;
        // Offsets are cut separately, like colour channels: 3 to 6 at t = 0.5 gives 1 (from 1.5)
        // plus 3, so 4. The blur below stays a float and is not cut.
        r.x = int16_t(unsigned(csstext::truncToInt(float(a.x) * s) + csstext::truncToInt(float(b.x) * t)));
        r.y = int16_t(unsigned(csstext::truncToInt(float(a.y) * s) + csstext::truncToInt(float(b.y) * t)));
        r.blur = b.blur * t + a.blur * s;
        r.color = blendColor(a.color, b.color, t);
        return r;
    }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p)
            return false;
        // All four parts must match for the shadow to count as unchanged; a NaN blur never
        // matches.
        if (p->x == v.x && p->y == v.y && !floatsDiffer(p->blur, v.blur) && p->color.toARGB() == v.color.toARGB())
            return false;
        *p = v;
        return true;
    }
};

struct ZIndexRow {
    using T = H5CssNumber<short>;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        // The style stores a bare int16_t here, not the H5CssNumber the track works with, so read
        // wraps the number and write unwraps it. A missing field reads as 0.
        auto* p = field<int16_t>(s, f);
        return T(p ? *p : 0);
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        int16_t* p = field<int16_t>(e.animatableStyle(), f);
        if (!p || *p == v.mValue)
            return false;
        *p = v.mValue;
        if (v.mValue != 0)
            e.markParentDirty(0x40);
        return true;
    }
};

// ---- the four operations of a row ----------------------------------------------------------------------------------

template <class Row, int R> struct RowOps {
    using T = typename Row::T;
    static constexpr H5CssAnimField kField = kRows[R].field;

    // The row's default text parsed: what a key frame whose text gives a non-finite number holds instead.
    static const T& fallback() {
        // Parsed once per row, on first use, and shared by that row's tracks. The element passed
        // is null, so the parsers must cope without one.
        static const T value = [] {
            T v{};
            H5CssAnimationClip::Parser<T>::parse(v, nullptr, stringT(kRows[R].defaultText));
            return v;
        }();
        return value;
    }
    // The base comes from the first style; the second is not used. It is what getValue answers
    // outside the running time when the fill mode holds no frame. The caller owns the new track.
    static TrackBase* track(const IH5AnimatableStyle& first, const IH5AnimatableStyle&) {
        return new Track<T>(kRows[R].name, Row::read(first, kField), fallback());
    }
    static H5CssTransitionBase* transition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) {
        auto* t = new H5CssTransition<T>(Row::read(from, kField), Row::read(to, kField));
        // A pair the row cannot blend, such as auto to 100px for a length, is marked as a jump.
        // The caller owns the transition.
        t->mJump = !Row::blendable(t->mFrom, t->mTo);
        return t;
    }
    static bool animate(TrackBase& track, float time, H5CssAnimation& animation, IH5AnimatedElement& element) {
        // The cast relies on the track having been made by this same row. That holds because a
        // clip uses the same property name to create a track and to find its applier.
        return Row::write(element, kField, static_cast<Track<T>&>(track).getValue(time, animation, &Row::blend));
    }
    static bool transit(H5CssTransitionBase& transition, float time, IH5AnimatedElement& element) {
        return Row::write(element, kField, static_cast<H5CssTransition<T>&>(transition).getValue(time, &Row::blend));
    }
    // The property name is left unset here; registerRow fills it in.
    static H5CssStyleController::entry make() {
        NameString defaultText;
        defaultText.set(stringT(kRows[R].defaultText));
        return H5CssStyleController::entry(defaultText, &track, &transition, &animate, &transit);
    }
};

} // namespace

// ---- key-frame parsers ---------------------------------------------------------------------------------------------

template <>
bool H5CssAnimationClip::Parser<H5CssPosition>::parse(H5CssPosition& out, IH5AnimatedElement*, const stringT& text) {
    // A keyword has no number to check, so this parser reports success for every text and the
    // track's fallback is not used.
    H5CssPosition::create(out, text);
    return true;
}

template <>
bool H5CssAnimationClip::Parser<H5CssVisibility>::parse(H5CssVisibility& out, IH5AnimatedElement*,
                                                        const stringT& text) {
    H5CssVisibility::create(out, text);
    return true;
}

template <>
bool H5CssAnimationClip::Parser<H5CssLength>::parse(H5CssLength& out, IH5AnimatedElement*, const stringT& text) {
    H5CssLength::create(out, text);
    // Clearing the number before the test means a keyword is accepted whatever number create left
    // in it.
    if (out.isKeyword())
        out.mValue = 0.0f;
    return std::isfinite(out.mValue);
}

template <> bool H5CssAnimationClip::Parser<WebColor>::parse(WebColor& out, IH5AnimatedElement*, const stringT& text) {
    WebColor::create(out, text);
    return true;
}

template <>
bool H5CssAnimationClip::Parser<H5CssNumber<float>>::parse(H5CssNumber<float>& out, IH5AnimatedElement*,
                                                           const stringT& text) {
    H5CssNumber<float>::create(out, text);
    // On false, addKeyFrame stores the row's fallback instead, so a non-finite opacity becomes 1.
    return std::isfinite(out.mValue);
}

template <>
bool H5CssAnimationClip::Parser<H5CssNumber<short>>::parse(H5CssNumber<short>& out, IH5AnimatedElement*,
                                                           const stringT& text) {
    // A short cannot hold NaN or infinity, so there is nothing to test.
    H5CssNumber<short>::create(out, text);
    return true;
}

template <>
bool H5CssAnimationClip::Parser<H5CssTransform>::parse(H5CssTransform& out, IH5AnimatedElement* element,
                                                       const stringT& text) {
    // The element is null when the row's default text is parsed, so the node is passed as null
    // then.
    H5CssTransform::create(element ? element->getAnimatedNode() : nullptr, out, text);
    // All six entries are tested; a single non-finite one discards the whole matrix in favour of
    // the fallback.
    for (float f : {out.a, out.b, out.c, out.d, out.tx, out.ty})
        if (!std::isfinite(f))
            return false;
    return true;
}

template <>
bool H5CssAnimationClip::Parser<H5CssTransformOrigin>::parse(H5CssTransformOrigin& out, IH5AnimatedElement* element,
                                                             const stringT& text) {
    H5CssTransformOrigin::create(out, text, element ? element->getAnimatedNode() : nullptr);
    // Either axis being non-finite rejects the pair, so a fallback origin replaces both axes
    // together.
    return std::isfinite(out.x().mValue) && std::isfinite(out.y().mValue);
}

template <>
bool H5CssAnimationClip::Parser<TextShadow>::parse(TextShadow& out, IH5AnimatedElement*, const stringT& text) {
    out = TextShadow::fromString(text.c_str());
    // Only the blur is tested here, matching TextShadowRow::blendable.
    return std::isfinite(out.blur);
}

// ---- the registry --------------------------------------------------------------------------------------------------

H5CssStyleController::H5CssStyleController() : mEntries(8) {
    init();
}

H5CssStyleController::~H5CssStyleController() {
    mEntries.clear();
}

// Answers null for a row outside 0 to kRowCount - 1, so callers can pass an unchecked index.
const char* H5CssStyleController::rowName(int row) {
    return row >= 0 && row < kRowCount ? kRows[row].name : nullptr;
}

// Walks the whole map comparing text, so it needs no NameString but costs time in proportion to
// the number of rows. The pointer refers to the entry inside the map; null means no row has that
// name.
const H5CssStyleController::entry* H5CssStyleController::findByText(std::string_view name) const {
    for (const auto& kv : mEntries)
        if (toView(kv.first.getString()) == name)
            return &kv.second;
    return nullptr;
}

namespace {

template <class Row, int R> void registerRow(tinystl::unordered_map<NameString, H5CssStyleController::entry>& map) {
    NameString key;
    key.set(stringT(kRows[R].name));
    H5CssStyleController::entry e = RowOps<Row, R>::make();
    e.propertyName = key;
    // The first registration of a name wins; a second one is dropped without replacing the entry.
    if (!map.contains(key))
        map.insert(tinystl::pair<NameString, H5CssStyleController::entry>(key, e));
}

// The fold expands to one registerRow call per index, so each length row still gets its own RowOps
// instance.
template <int... R>
void registerLengthRows(tinystl::unordered_map<NameString, H5CssStyleController::entry>& map,
                        std::integer_sequence<int, R...>) {
    (registerRow<LengthStartUnitRow, R>(map), ...);
}

} // namespace

void H5CssStyleController::init() {
    // A filled registry is left alone, so calling this again changes nothing and keeps pointers to
    // entries valid.
    if (mEntries.size() > 0)
        return;
    registerRow<PositionRow, 0>(mEntries);
    registerRow<VisibilityRow, 1>(mEntries);
    // Width and height blend through H5CssLength::interpolate, unlike the other lengths, which
    // keep the start's unit.
    registerRow<LengthEndUnitRow, 2>(mEntries);
    registerRow<LengthEndUnitRow, 3>(mEntries);
    registerLengthRows(
        mEntries,
        std::integer_sequence<int, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23>());
    registerRow<ColorRow, 24>(mEntries);
    registerRow<OpacityRow, 25>(mEntries);
    // Shares its type with row 24, but ColorRow::write creates the missing record for the
    // background colour only.
    registerRow<ColorRow, 26>(mEntries);
    registerRow<TransformRow, 27>(mEntries);
    registerRow<OriginRow, 28>(mEntries);
    registerRow<TextShadowRow, 29>(mEntries);
    registerRow<ZIndexRow, 30>(mEntries);
}

} // namespace tovri
