/*
 * Animates style properties by name. A map leads from each property name to an entry of four
 * functions: two build a key-frame track or a transition from styles, and two compute the value at
 * a given time and write it to the element. These functions are stamped out from a row type, which
 * knows how to read, blend and write one kind of value, and an index into a table of names,
 * default texts and fields. The writers report whether anything changed, and the parsers further
 * down turn key-frame text into the same value types.
 */
#include "core/html/H5CssStyleController.h"

#include <cmath>
#include <utility>

#include "core/html/H5CssText.h"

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

// The order is part of the contract: init pairs row types with these rows by index, for example 24
// with a colour and 27 with a matrix. A row added in the middle shifts all later ones, and the
// indices in init must then follow.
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
    {"transform-origin", "50% 50%", H5CssAnimField::TransformOriginX},
    {"text-shadow", "none", H5CssAnimField::TextShadow},
    {"z-index", "0", H5CssAnimField::ZIndex},
};

// The cast is unchecked, so F must be the type the style really stores for that field. A null
// result means the style has no such record, and the callers handle that case.
template <class F> F* field(IH5AnimatableStyle& style, H5CssAnimField f, bool create = false) {
    return static_cast<F*>(style.animatableField(f, create));
}
template <class F> const F* field(const IH5AnimatableStyle& style, H5CssAnimField f) {
    return static_cast<const F*>(style.readField(f));
}

bool floatsDiffer(float a, float b) {
    return a != b; // true for a NaN on either side
}

// Each channel: both products cut toward zero, summed, kept in 8 bits. The same colour at both ends stays itself
// (the cuts would otherwise dim an opaque colour to alpha 254 between them).
WebColor blendColor(const WebColor& a, const WebColor& b, float t) {
    if (a.toARGB() == b.toARGB())
        return a;
    float s = 1.0f - t;
    // Going from 10 to 20 at t 0.25 gives 7 + 5 = 12, since 7.5 is cut before the sum. A t outside
    // 0 to 1 would wrap around in the 8 bits, not clamp.
    auto ch = [&](uint8_t x, uint8_t y) {
        return uint8_t(unsigned(csstext::truncToInt(float(x) * s) + csstext::truncToInt(float(y) * t)));
    };
    WebColor c;
    c.r = ch(a.r, b.r), c.g = ch(a.g, b.g), c.b = ch(a.b, b.b), c.a = ch(a.a, b.a);
    return c;
}

float keywordNumber(const H5CssLength& l) {
    return l.isKeyword() ? 0.0f : l.mValue;
}

// ---- matrix decomposition and blend of two transforms --------------------------------------------------------------

struct Decomposed {
    // A transform split into scale, angle in degrees, the 2x2 rest once both are taken out, and
    // the translation turned back by the angle. For plain scaling and rotation the rest is the
    // identity up to rounding; a skew stays in m21 and m22.
    float scaleX, scaleY, angle, m11, m12, m21, m22, tx, ty;
};

Decomposed decompose(const matrix& m) {
    Decomposed d;
    float row0x = m.a, row0y = m.b, row1x = m.c, row1y = m.d;
    d.scaleX = std::sqrt(row0x * row0x + row0y * row0y);
    d.scaleY = std::sqrt(row1x * row1x + row1y * row1y);
    // A negative determinant means the transform mirrors, and a square root cannot show that, so
    // one scale takes the sign. With a = -1 and d = 1 scaleX becomes -1 and the angle stays 0,
    // where otherwise the mirror would read as a half turn.
    if (row0x * row1y - row0y * row1x < 0.0f) {
        if (row1y > row0x)
            d.scaleX = -d.scaleX;
        else
            d.scaleY = -d.scaleY;
    }
    // A row of scale 0 is all zeros and stays so; dividing it would bring NaN into every later
    // step.
    if (d.scaleX != 0.0f)
        row0x /= d.scaleX, row0y /= d.scaleX;
    if (d.scaleY != 0.0f)
        row1x /= d.scaleY, row1y /= d.scaleY;
    float angle = std::atan2(row0y, row0x) * 180.0f / 3.1415925f;
    float tx = m.tx, ty = m.ty;
    if (angle != 0.0f) {
        float rad = -angle * 3.1415925f / 180.0f;
        float c = std::cos(rad), s = std::sin(rad);
        auto turn = [&](float& x, float& y) {
            float nx = x * c - y * s, ny = x * s + y * c;
            x = nx, y = ny;
        };
        turn(row0x, row0y);
        turn(row1x, row1y);
        turn(tx, ty);
    }
    // atan2 yields only -180 to 180 degrees, so whole circles are added from turns. An angle of 90
    // with one turn becomes 450, and a blend from 0 passes 225 halfway instead of 45.
    d.angle = angle + 360.0f * (float)m.turns;
    d.m11 = row0x, d.m12 = row0y, d.m21 = row1x, d.m22 = row1y;
    d.tx = tx, d.ty = ty;
    return d;
}

matrix blendTransform(const matrix& ma, const matrix& mb, float t) {
    Decomposed a = decompose(ma), b = decompose(mb);
    // One end mirrors in x and the other in y, so a direct mix would drive both scales through 0
    // and flatten the element. Negating both scales of a and turning it by 180 degrees leaves its
    // four linear coefficients as they were, but now the signs agree with b. The half turn goes
    // against the sign of the angle, so 30 becomes -150.
    if ((a.scaleX < 0.0f && b.scaleY < 0.0f) || (a.scaleY < 0.0f && b.scaleX < 0.0f)) {
        a.scaleX = -a.scaleX, a.scaleY = -a.scaleY;
        a.angle += a.angle < 0.0f ? 180.0f : -180.0f;
    }
    auto mix = [t](float x, float y) { return (y - x) * t + x; };
    float sx = mix(a.scaleX, b.scaleX), sy = mix(a.scaleY, b.scaleY), angle = mix(a.angle, b.angle);
    float r0x = mix(a.m11, b.m11), r0y = mix(a.m12, b.m12), r1x = mix(a.m21, b.m21), r1y = mix(a.m22, b.m22);
    float tx = mix(a.tx, b.tx), ty = mix(a.ty, b.ty);
    // Undoes decompose in reverse: the blended rest and translation are turned by the blended
    // angle first, then each row is multiplied by its scale.
    float rad = angle * 3.1415925f / 180.0f;
    float c = std::cos(rad), s = std::sin(rad);
    auto turn = [&](float& x, float& y) {
        float nx = x * c - y * s, ny = x * s + y * c;
        x = nx, y = ny;
    };
    turn(r0x, r0y);
    turn(r1x, r1y);
    turn(tx, ty);
    matrix m;
    m.a = r0x * sx, m.b = r0y * sx, m.c = r1x * sy, m.d = r1y * sy;
    m.tx = tx, m.ty = ty;
    // The blended angle, whole circles included, is already in the coefficients; a count kept here
    // would add them again at the next decompose.
    m.turns = 0;
    return m;
}

bool transformsDiffer(const matrix& a, const matrix& b) {
    const float fa[6] = {a.a, a.b, a.c, a.d, a.tx, a.ty};
    const float fb[6] = {b.a, b.b, b.c, b.d, b.tx, b.ty};
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(fa[i] - fb[i]) < 1.1920929e-7f))
            return true;
    // Rotations of 0 and 360 degrees have the same coefficients but blend differently, so the
    // circles are compared as well.
    return a.turns != b.turns;
}

// ---- the value types of the rows -----------------------------------------------------------------------------------

struct OriginValue {
    H5CssLength x{50.0f, H5CssLength::kUnitPercent};
    H5CssLength y{50.0f, H5CssLength::kUnitPercent};
};

bool finite(float v) {
    return std::isfinite(v);
}

// The pattern for all row types. T is the value; read copies it from a style, or gives a default
// where the record is absent; blend mixes two values; blendable tells whether two ends can be
// mixed at all. write stores a value only if the record exists and differs, and returns true only
// then, so an unchanged frame causes no further work.
struct PositionRow {
    using T = H5CssPosition;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        return p ? *p : T();
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || p->mValue == v.mValue)
            return false;
        *p = v;
        return true;
    }
};

struct VisibilityRow {
    using T = H5CssVisibility;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        return p ? *p : T();
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || p->mValue == v.mValue)
            return false;
        *p = v;
        return true;
    }
};

// Lengths: copied whole, a keyword's number as 0; compared by number only.
struct LengthRow {
    using T = H5CssLength;
    static bool blendable(const T& a, const T& b) {
        // A keyword such as "auto" has no number to mix, and a non-finite end would spoil every
        // value between.
        return !a.isKeyword() && !b.isKeyword() && finite(a.mValue) && finite(b.mValue);
    }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        // The type is copied with its keyword mark, so a later blend still sees that this end was
        // a keyword.
        return p ? T(keywordNumber(*p), p->mType) : T();
    }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p)
            return false;
        float next = keywordNumber(v);
        // Both sides go through keywordNumber, so "auto" over "auto" is no change, whatever number
        // the field happens to hold.
        if (!floatsDiffer(keywordNumber(*p), next))
            return false;
        p->mValue = next;
        p->mType = v.mType;
        return true;
    }
};
// For width and height: interpolate picks the unit, and a keyword result gets the number 0, as
// read gives it.
struct LengthEndUnitRow : LengthRow {
    static T blend(const T& a, const T& b, float t) {
        T r = T::interpolate(a, b, t);
        r.mValue = keywordNumber(r);
        return r;
    }
};
// For the other lengths: the result keeps the unit of the start, whatever unit the end has, and a
// keyword start stays that keyword for the whole run. A keyword end counts as 0, so 20px to "auto"
// at t 0.25 gives 15px.
struct LengthStartUnitRow : LengthRow {
    static T blend(const T& a, const T& b, float t) {
        if (a.isKeyword())
            return T(0.0f, a.mType);
        return T((1.0f - t) * a.mValue + t * keywordNumber(b), uint16_t(a.mType & H5CssLength::kUnitMask));
    }
};

struct ColorRow {
    using T = WebColor;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        // An element without a colour record starts from transparent, so a background can fade in
        // from nothing.
        return p ? *p : WebColor::kTransparent;
    }
    static T blend(const T& a, const T& b, float t) { return blendColor(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        // The background record is made on every call that finds none, change or not.
        T* p = field<T>(e.animatableStyle(), f, f == H5CssAnimField::BackgroundColor);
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
        // A missing record means fully opaque, in line with the default text "1" of the row.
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

struct TransformRow {
    using T = matrix;
    // Square roots and rotation spread one NaN or infinity over the whole result, so all twelve
    // numbers are tested first.
    static bool blendable(const T& a, const T& b) {
        for (float f : {a.a, a.b, a.c, a.d, a.tx, a.ty, b.a, b.b, b.c, b.d, b.tx, b.ty})
            if (!finite(f))
                return false;
        return true;
    }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        return p ? *p : T();
    }
    static T blend(const T& a, const T& b, float t) { return blendTransform(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        T* p = field<T>(e.animatableStyle(), f);
        if (!p || !transformsDiffer(*p, v))
            return false;
        *p = v;
        // The matrix went straight into the field, so the element has to be told; a value within
        // the tolerance returns earlier and leaves it undisturbed.
        e.matrixDirty(false);
        return true;
    }
};

// One property over two fields: the row table names only the x field, so read and write ignore the
// field they are given and fetch both axes themselves.
struct OriginRow {
    using T = OriginValue;
    static bool blendable(const T& a, const T& b) {
        return LengthRow::blendable(a.x, b.x) && LengthRow::blendable(a.y, b.y);
    }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField) {
        // An axis without a record keeps 50%, the centre.
        T v;
        if (auto* x = field<H5CssLength>(s, H5CssAnimField::TransformOriginX))
            v.x = H5CssLength(x->mValue, x->mType);
        if (auto* y = field<H5CssLength>(s, H5CssAnimField::TransformOriginY))
            v.y = H5CssLength(y->mValue, y->mType);
        return v;
    }
    // A keyword start holds still. Otherwise the number moves in the start's unit: 0% to 100% at t
    // 0.25 gives 25%.
    static H5CssLength axis(const H5CssLength& a, const H5CssLength& b, float t) {
        if (a.isKeyword())
            return a;
        return H5CssLength((1.0f - t) * a.mValue + t * keywordNumber(b), a.mType);
    }
    static T blend(const T& a, const T& b, float t) {
        T r;
        r.x = axis(a.x, b.x, t);
        r.y = axis(a.y, b.y, t);
        return r;
    }
    static bool write(IH5AnimatedElement& e, H5CssAnimField, const T& v) {
        IH5AnimatableStyle& s = e.animatableStyle();
        H5CssLength* x = field<H5CssLength>(s, H5CssAnimField::TransformOriginX);
        H5CssLength* y = field<H5CssLength>(s, H5CssAnimField::TransformOriginY);
        // Both fields must exist, and a change on one axis is enough to store the pair.
        if (!x || !y || (!floatsDiffer(x->mValue, v.x.mValue) && !floatsDiffer(y->mValue, v.y.mValue)))
            return false;
        // Per axis: unit and keyword mark from the value; a keyword keeps the field's number.
        *x = v.x;
        *y = v.y;
        return true;
    }
};

struct TextShadowRow {
    using T = TextShadow;
    // The offsets are integers and the colour is bytes, so only the blur can fail to be finite.
    static bool blendable(const T& a, const T& b) { return finite(a.blur) && finite(b.blur); }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<T>(s, f);
        return p ? *p : T();
    }
    static T blend(const T& a, const T& b, float t) {
        float s = 1.0f - t;
        T r;
        // Each product is cut before the sum, as with colour channels: 3 to 5 at t 0.5 gives 1 + 2
        // = 3. The sum is then kept in 16 bits.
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
        if (p->x == v.x && p->y == v.y && !floatsDiffer(p->blur, v.blur) && p->color.toARGB() == v.color.toARGB())
            return false;
        *p = v;
        return true;
    }
};

// The style stores a bare int16_t, while blending works on the number type, so read wraps the
// field and write unwraps the value. Casting the field to T instead would rest on both having the
// same layout.
struct ZIndexRow {
    using T = H5CssNumber<short>;
    static bool blendable(const T&, const T&) { return true; }
    static T read(const IH5AnimatableStyle& s, H5CssAnimField f) {
        auto* p = field<int16_t>(s, f);
        return T(p ? *p : 0);
    }
    static T blend(const T& a, const T& b, float t) { return T::interpolate(a, b, t); }
    static bool write(IH5AnimatedElement& e, H5CssAnimField f, const T& v) {
        int16_t* p = field<int16_t>(e.animatableStyle(), f);
        if (!p || *p == v.mValue)
            return false;
        *p = v.mValue;
        // Reached only after a real change, so a frame with the same z-index leaves the parent
        // alone.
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
        // Parsed once for each row, on first use, and shared by reference from then on. There is
        // no element at this point, so parsers must cope with a null one.
        static const T value = [] {
            T v{};
            H5CssAnimationClip::Parser<T>::parse(v, nullptr, stringT(kRows[R].defaultText));
            return v;
        }();
        return value;
    }
    static TrackBase* track(const IH5AnimatableStyle& first, const IH5AnimatableStyle&) {
        // The track starts from the value in the first style; the new object passes to the caller,
        // as does the one from transition.
        return new Track<T>(kRows[R].name, Row::read(first, kField), fallback());
    }
    static H5CssTransitionBase* transition(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to) {
        auto* t = new H5CssTransition<T>(Row::read(from, kField), Row::read(to, kField));
        // Ends that cannot be mixed, such as "auto" and 100px, are marked here once, so blend need
        // not find a middle for them.
        t->mJump = !Row::blendable(t->mFrom, t->mTo);
        return t;
    }
    static bool animate(TrackBase& track, float time, H5CssAnimation& animation, IH5AnimatedElement& element) {
        return Row::write(element, kField, static_cast<Track<T>&>(track).getValue(time, animation, &Row::blend));
    }
    static bool transit(H5CssTransitionBase& transition, float time, IH5AnimatedElement& element) {
        return Row::write(element, kField, static_cast<H5CssTransition<T>&>(transition).getValue(time, &Row::blend));
    }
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
    // A parser returns false only for a non-finite number. A position has none, so any text is
    // accepted and create decides what an unknown word means.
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
    // Clearing the keyword's number before the test makes "auto" or "none" pass as a valid key
    // frame, whatever create left there.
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
    return std::isfinite(out.mValue);
}

template <>
bool H5CssAnimationClip::Parser<H5CssNumber<short>>::parse(H5CssNumber<short>& out, IH5AnimatedElement*,
                                                           const stringT& text) {
    // A short cannot hold NaN or infinity, so unlike the float parser this one has nothing to
    // test.
    H5CssNumber<short>::create(out, text);
    return true;
}

template <>
bool H5CssAnimationClip::Parser<matrix>::parse(matrix& out, IH5AnimatedElement* element, const stringT& text) {
    // The reset comes first, so a call without an element yields the default matrix and not what
    // out held before.
    out = matrix();
    if (element)
        element->createTransform(out, text);
    for (float f : {out.a, out.b, out.c, out.d, out.tx, out.ty})
        if (!std::isfinite(f))
            return false;
    return true;
}

template <>
bool H5CssAnimationClip::Parser<OriginValue>::parse(OriginValue& out, IH5AnimatedElement*, const stringT& text) {
    // Both axes start at 50%, so "10px" alone gives 10px for x and leaves y centred.
    out = OriginValue();
    int piece = 0;
    csstext::tokenize(toView(text), " \t\n", {}, "\"", [&](View v) {
        // Pieces after the second are skipped.
        if (piece < 2)
            cssLengthFromView(piece == 0 ? out.x : out.y, v, {}, 0);
        ++piece;
    });
    return std::isfinite(out.x.mValue) && std::isfinite(out.y.mValue);
}

template <>
bool H5CssAnimationClip::Parser<TextShadow>::parse(TextShadow& out, IH5AnimatedElement*, const stringT& text) {
    out = TextShadow::fromString(text.c_str());
    return std::isfinite(out.blur);
}

// ---- the registry --------------------------------------------------------------------------------------------------

H5CssStyleController::H5CssStyleController() : mEntries(8) {
    init();
}

H5CssStyleController::~H5CssStyleController() {
    mEntries.clear();
}

const char* H5CssStyleController::rowName(int row) {
    // Gives null outside the table, so a caller can walk the rows by index without knowing their
    // number.
    return row >= 0 && row < kRowCount ? kRows[row].name : nullptr;
}

const H5CssStyleController::entry* H5CssStyleController::findByText(std::string_view name) const {
    // Compares the text itself, with case, so the caller needs no NameString; the price is a walk
    // over the map. The result points into the map and is good only while the map stays unchanged.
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
    // The first entry for a name wins; a repeated name leaves the map as it is.
    if (!map.contains(key))
        map.insert(tinystl::pair<NameString, H5CssStyleController::entry>(key, e));
}

// The index is a template argument and cannot come from a loop, so the fold makes one registerRow
// call for each number in the sequence.
template <int... R>
void registerLengthRows(tinystl::unordered_map<NameString, H5CssStyleController::entry>& map,
                        std::integer_sequence<int, R...>) {
    (registerRow<LengthStartUnitRow, R>(map), ...);
}

} // namespace

void H5CssStyleController::init() {
    // A filled map makes a second call do nothing.
    if (mEntries.size() > 0)
        return;
    // Nothing checks that a row type suits its index. A wrong pair still compiles and then reads
    // the field through a pointer of the wrong type, so compare each number with the table when
    // changing either.
    registerRow<PositionRow, 0>(mEntries);
    registerRow<VisibilityRow, 1>(mEntries);
    registerRow<LengthEndUnitRow, 2>(mEntries);
    registerRow<LengthEndUnitRow, 3>(mEntries);
    // Rows 4 to 23 run from min-width to padding-bottom. Width and height stay out because they
    // take their unit from interpolate.
    registerLengthRows(
        mEntries,
        std::integer_sequence<int, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23>());
    registerRow<ColorRow, 24>(mEntries);
    registerRow<OpacityRow, 25>(mEntries);
    registerRow<ColorRow, 26>(mEntries);
    registerRow<TransformRow, 27>(mEntries);
    registerRow<OriginRow, 28>(mEntries);
    registerRow<TextShadowRow, 29>(mEntries);
    registerRow<ZIndexRow, 30>(mEntries);
}

} // namespace tovri
