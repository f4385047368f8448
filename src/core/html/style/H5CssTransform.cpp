/*
 * Turns the text of a CSS transform into matrices, by two separate routes. In the 2-D route,
 * parseFromString splits the text, and resolveSub finds each function's name in one table, whose
 * number picks a handler from a second; the handler multiplies its matrix onto the right of the
 * running H5CssTransform. In the 4 x 4 route, cssTransformMatrix4 has function4 build each matrix
 * in doubles for a known box size. The 2-D form keeps translate percentages apart from pixels
 * until a box size is given. Blending goes through a decomposition into scale, angle and
 * remainder.
 */
#include "core/html/style/H5CssTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/private/BxUtil.h"
#include "common/private/CalcFormula.h"
#include "common/private/TextHelper.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"

namespace tovri {

namespace {

// The transform arithmetic's pi: one unit in the last place below the float nearest to pi.
constexpr float kPi = 3.1415925f;
// One full turn in radians; rotate() divides by it to count turns.
constexpr float kTurn = 6.283185f;
// The spacing of floats just above 1, used by operator!= as an absolute tolerance, whatever the
// size of the numbers compared.
constexpr float kEpsilon = 1.1920929e-7f;

// m <- m * f: f applies to points before m.
void multiply(H5CssTransform& m, float fa, float fb, float fc, float fd, float ftx, float fty) {
    // All six results are worked out before any is stored, since each reads the old m. With m a
    // scale by 2 and f a shift by 10, tx becomes 2 * 10 = 20: the new shift is scaled by what
    // stands to its left.
    const float a = m.a * fa + m.c * fb;
    const float b = m.b * fa + m.d * fb;
    const float c = m.a * fc + m.c * fd;
    const float d = m.b * fc + m.d * fd;
    const float tx = m.a * ftx + m.c * fty + m.tx;
    const float ty = m.b * ftx + m.d * fty + m.ty;
    // The turn count and the per-box coefficients stay as they are: f carries no percentage, so
    // multiplying on the right cannot change that part of the translation.
    m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
}

// A translate argument: pixels (keywords 0, other units as their number), or a fraction of the box's side.
struct LengthArg {
    // Only a formula can fill both parts: calc(10px + 50%) gives 10 pixels and 0.5 per box.
    float pixels = 0.0f;
    float perBox = 0.0f;
};

// A length that is no percentage in pixels: font and view units of the element's font and its document's view
// as they are (not to whole pixels), the physical units through the document; a formula keeps its percentage.
void toPixels(H5Element* element, H5CssLength& len) {
    // Without an element or its document there is nothing to measure against, so the length keeps
    // its own unit.
    if (len.isKeyword() || len.isPercent() || len.unit() == H5CssLength::kUnitPx || !element)
        return;
    ObjectPtr<H5Document> doc = element->getDocument();
    if (!doc)
        return;
    const double v = len.value(), font = element->getFontSize();
    const MediaFeatures& view = doc->getMediaFeatures();
    const double w = view.width, h = view.height;
    double px = NAN;
    switch (len.unit()) {
    case H5CssLength::kUnitEm:
        px = v * font;
        break;
    // Measured by the root's font, or by the element's own while the document has no root.
    case H5CssLength::kUnitRem: {
        H5Element* root = doc->getRoot();
        px = v * (root ? root->getFontSize() : font);
        break;
    }
    case H5CssLength::kUnitVw:
        px = v * w / 100.0;
        break;
    case H5CssLength::kUnitVh:
        px = v * h / 100.0;
        break;
    // In a view of 800 x 600, 10vmin is 60 pixels and 10vmax is 80.
    case H5CssLength::kUnitVmin:
        px = v * std::min(w, h) / 100.0;
        break;
    case H5CssLength::kUnitVmax:
        px = v * std::max(w, h) / 100.0;
        break;
    default:
        // The document converts the length in place, with the font size cut to whole pixels. The
        // return is needed because px is still NaN here, and the store below would turn the length
        // into 0.
        doc->cvtUnits(len, int(font), 0);
        return;
    }
    const double most = H5Document::kMaxLengthPx;
    // The finite test comes first because clamp lets NaN through; an overflowing or undefined
    // product ends as 0 pixels.
    len.setNumber(std::isfinite(px) ? float(std::clamp(px, -most, most)) : 0.0f, H5CssLength::kUnitPx);
}

// Parses, converts to pixels, then sorts the result into the two parts. The order matters: after
// toPixels an em or vw length is plain pixels and falls to the last branch.
LengthArg lengthArg(H5Element* element, const stringT& text) {
    H5CssLength len;
    cssLengthFromString(len, text, stringT(), 0);
    toPixels(element, len);
    LengthArg out;
    if (len.isKeyword())
        return out;
    if (len.unit() == H5CssLength::kUnitPercent) {
        out.perBox = static_cast<float>(static_cast<double>(len.value()) / 100.0);
    } else if (len.isCalc()) {
        // A sum of pixels and a percentage (the readers let no other formula through): its two parts.
        const float px = calcformula::resolve(len.value(), 0.0f);
        // The formula is worked out on a base of 0 and again on 100, and the difference is its
        // percentage. For calc(10px + 50%) that is 10 and 60, so 50, stored as 0.5.
        const float hundred = calcformula::resolve(len.value(), 100.0f);
        // A value differs from itself only when it is NaN; a formula that gives no number leaves
        // both parts 0.
        if (px == px && hundred == hundred)
            out.pixels = px, out.perBox = static_cast<float>((double(hundred) - double(px)) / 100.0);
    } else
        out.pixels = len.value();
    return out;
}

// m <- m * translate(x, y), the percentage parts going to the per-box coefficients through m's linear part.
void translate(H5CssTransform& m, const LengthArg& x, const LengthArg& y) {
    // With m already scale(2), translate(50%) adds 2 * 0.5 = 1 to wx, so a box 200 pixels wide
    // moves by 200. Skipping the linear part would leave percentages unscaled and unrotated while
    // pixels are not.
    m.wx += m.a * x.perBox;
    m.wy += m.b * x.perBox;
    m.hx += m.c * y.perBox;
    m.hy += m.d * y.perBox;
    multiply(m, 1, 0, 0, 1, x.pixels, y.pixels);
}

// The result is used as radians: rotate() feeds it straight to cos and sin, and skewTan converts
// it to degrees itself.
float angleArg(const stringT& text) {
    H5CssAngle angle;
    H5CssAngle::create(angle, text);
    return angle.mValue;
}

// Tangent of an angle taken to degrees and back with the transform's pi.
float skewTan(float radians) {
    const float degrees = radians / kPi * 180.0f;
    return std::tan(degrees / 180.0f * kPi);
}

float numberArg(const stringT& text) {
    return hf_strtof(text.c_str());
}

// Nearest integer, halves away from zero; held to the int range.
int32_t roundTurns(float x) {
    // NaN has no nearest integer, so it counts as no turn.
    if (!(x == x))
        return 0;
    // Negative values are mirrored, rounded and mirrored back; floor(x + 0.5) alone would send
    // -1.5 to -1 rather than -2.
    return bxutil::truncToInt(x < 0 ? -std::floor(-x + 0.5f) : std::floor(x + 0.5f));
}

} // namespace

// Set up at program start, so the static initialisers of other source files cannot rely on its
// value yet.
const H5CssMatrix H5CssMatrix::kIdentity = [] {
    const float six[6] = {1, 0, 0, 1, 0, 0};
    return H5CssMatrix(six);
}();
const H5CssMatrix H5CssMatrix::kZero = [] {
    const float six[6] = {0, 0, 0, 0, 0, 0};
    return H5CssMatrix(six);
}();
const H5CssVector2 H5CssVector2::kZero{0.0f, 0.0f};
const H5CssVector2 H5CssVector2::kUnitX{1.0f, 0.0f};
const H5CssVector2 H5CssVector2::kUnitY{0.0f, 1.0f};

// ---- matrix ----

void matrix::decompose(decomposition& out) const {
    // Splits the matrix into scales (the column lengths), an angle (the direction of the first
    // column) and what remains, which holds any skew. With a = 0, b = 2, c = -2, d = 0, both
    // scales are 2, the angle is 90 degrees and the remainder is the identity.
    float ma = a, mb = b, mc = c, md = d, mtx = tx, mty = ty;
    float sx = std::sqrt(ma * ma + mb * mb), sy = std::sqrt(mc * mc + md * md);
    // A negative determinant means a mirror, and lengths have no sign, so one scale takes it. For
    // a = -1, d = 1 that is the x scale; the first column then normalises to (1, 0) and the angle
    // is 0 instead of 180.
    if (ma * md - mb * mc < 0) {
        if (ma < md)
            sx = -sx;
        else
            sy = -sy;
    }
    // An axis collapsed to zero length keeps its zeros; dividing would make NaN.
    if (sx != 0) {
        const float k = 1.0f / sx;
        ma *= k, mb *= k;
    }
    if (sy != 0) {
        const float k = 1.0f / sy;
        mc *= k, md *= k;
    }
    const float theta = std::atan2(mb, ma);
    const float angle = theta / kPi * 180.0f;
    if (theta != 0) {
        // The opposite angle, rebuilt from degrees, turns the first column back onto the x axis.
        const float psi = angle / -180.0f * kPi;
        const float cs = std::cos(psi), sn = std::sin(psi);
        auto rot = [cs, sn](float& x, float& y) {
            const float nx = x * cs - y * sn, ny = x * sn + y * cs;
            x = nx, y = ny;
        };
        rot(ma, mb);
        rot(mc, md);
        // The translation is turned back too, because interpolate turns it forward again by the
        // blended angle.
        rot(mtx, mty);
    }
    out.scaleX = sx;
    out.scaleY = sy;
    // atan2 knows only half a turn either way, so the counted turns are added back: 270 degrees is
    // stored as one turn and measured as -90, which gives 360 - 90 = 270.
    out.angle = angle + 360.0f * static_cast<float>(turns);
    out.ra = ma, out.rb = mb, out.rc = mc, out.rd = md;
    out.translateX = mtx, out.translateY = mty;
}

// Decomposes both ends, blends part by part and recomposes. t is not clamped, so a value outside 0
// to 1 extrapolates.
matrix matrix::interpolate(const matrix& from, const matrix& to, float t) {
    decomposition A, B;
    from.decompose(A);
    to.decompose(B);
    if ((A.scaleX < 0 && B.scaleY < 0) || (A.scaleY < 0 && B.scaleX < 0)) {
        A.scaleX = -A.scaleX;
        A.scaleY = -A.scaleY;
        A.angle += A.angle < 0 ? 180.0f : -180.0f;
    }
    // Angles blend as they are, full turns included: no wrapping, no shorter way round.
    auto blend = [t](float x, float y) { return (y - x) * t + x; };
    // Counted turns make a full spin visible: from 0 to rotate(360deg), t = 0.5 gives 180 degrees,
    // though both end matrices are practically equal.
    const float sx = blend(A.scaleX, B.scaleX), sy = blend(A.scaleY, B.scaleY), angle = blend(A.angle, B.angle);
    const float ra = blend(A.ra, B.ra), rb = blend(A.rb, B.rb), rc = blend(A.rc, B.rc), rd = blend(A.rd, B.rd);
    const float tX = blend(A.translateX, B.translateX), tY = blend(A.translateY, B.translateY);
    const float phi = angle / 180.0f * kPi;
    const float cs = std::cos(phi), sn = std::sin(phi);
    matrix r;
    // Each remainder column is turned by the blended angle and then stretched by its own scale,
    // the reverse of the steps in decompose.
    r.a = sx * (cs * ra - sn * rb);
    r.b = sx * (sn * ra + cs * rb);
    r.c = sy * (cs * rc - sn * rd);
    r.d = sy * (sn * rc + cs * rd);
    r.tx = cs * tX - sn * tY;
    r.ty = sn * tX + cs * tY;
    // The blended angle is already spent in the cosine and sine, so full turns cannot be recovered
    // from the result.
    r.turns = 0;
    return r;
}

// ---- transform functions ----

void cssTransformFromNone(H5Element*, H5CssTransform&, const tinystl::vector<stringT>&) {}

// As in the handlers below, too few arguments leave m untouched, and surplus ones are ignored.
void cssTransformFromTranslateX(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    translate(m, lengthArg(element, args[0]), LengthArg());
}

void cssTransformFromTranslateY(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    translate(m, LengthArg(), lengthArg(element, args[0]));
}

void cssTransformFromTranslate(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    // A missing second argument means no vertical shift. translate3d() also lands here, and its
    // third argument is never read.
    translate(m, lengthArg(element, args[0]), args.size() >= 2 ? lengthArg(element, args[1]) : LengthArg());
}

void cssTransformFromRotate(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    const float theta = angleArg(args[0]);
    const float cs = std::cos(theta), sn = std::sin(theta);
    multiply(m, cs, sn, -sn, cs, 0, 0);
    // The matrix cannot tell 450 degrees from 90, so turns are counted beside it. Rounding to the
    // nearest pairs with atan2 in decompose: 270 degrees is 0.75 turns and counts as 1, leaving
    // -90 to be measured.
    const int32_t add = roundTurns(theta / kTurn);
    // Saturating: a page cannot overflow the count.
    const int64_t sum = static_cast<int64_t>(m.turns) + add;
    m.turns = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

void cssTransformFromScaleX(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    multiply(m, numberArg(args[0]), 0, 0, 1, 0, 0);
}

void cssTransformFromScaleY(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    multiply(m, 1, 0, 0, numberArg(args[0]), 0, 0);
}

void cssTransformFromScale(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    const float sx = numberArg(args[0]);
    // A single number scales both axes.
    const float sy = args.size() >= 2 ? numberArg(args[1]) : sx;
    multiply(m, sx, 0, 0, sy, 0, 0);
}

void cssTransformFromSkewX(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    // The tangent sits in c, so x grows with y: skewX(45deg) moves (0, 10) to about (10, 10).
    multiply(m, 1, 0, skewTan(angleArg(args[0])), 1, 0, 0);
}

void cssTransformFromSkewY(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    multiply(m, 1, skewTan(angleArg(args[0])), 0, 1, 0, 0);
}

void cssTransformFromSkew(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 1)
        return;
    const float tx = skewTan(angleArg(args[0]));
    const float ty = args.size() >= 2 ? skewTan(angleArg(args[1])) : 0.0f;
    // Both tangents go into one matrix. This differs from skewX() followed by skewY(), whose
    // product would have 1 + tx * ty in place of the first 1.
    multiply(m, 1, ty, tx, 1, 0, 0);
}

void cssTransformFromMatrix(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 6)
        return;
    // The six numbers come column by column, the last two being the translation; they are read as
    // plain numbers, so nothing goes to the per-box coefficients.
    multiply(m, numberArg(args[0]), numberArg(args[1]), numberArg(args[2]), numberArg(args[3]), numberArg(args[4]),
             numberArg(args[5]));
}

namespace {

// The flat projection of a rotation by angle about the axis (x, y, z): the upper 2 x 2 of its 3-D matrix.
void rotateAbout(H5CssTransform& m, float x, float y, float z, float angle) {
    // An axis without direction, or one with a NaN length, leaves m as it is; the negated test
    // catches both.
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f))
        return;
    x /= length, y /= length, z /= length;
    const float cs = std::cos(angle), sn = std::sin(angle), t = 1.0f - cs;
    // Only the x and y rows and columns are kept, so a tilt shows as a squeeze: 60 degrees about
    // the x axis gives a = 1 and d = 0.5. Turns are not counted here.
    multiply(m, t * x * x + cs, t * x * y + z * sn, t * x * y - z * sn, t * y * y + cs, 0, 0);
}

} // namespace

void cssTransformFromRotate3d(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 4)
        return;
    const float x = numberArg(args[0]), y = numberArg(args[1]), z = numberArg(args[2]);
    // About the z axis alone it is rotate(), full turns counted.
    if (x == 0.0f && y == 0.0f && z > 0.0f) {
        // The angle text is wrapped as the sole argument of rotate(), which does not use its
        // element, so null will do. A negative z does not come this way and counts no turns.
        tinystl::vector<stringT> angle;
        angle.push_back(args[3]);
        cssTransformFromRotate(nullptr, m, angle);
        return;
    }
    rotateAbout(m, x, y, z, angleArg(args[3]));
}

void cssTransformFromRotateX(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() >= 1)
        rotateAbout(m, 1, 0, 0, angleArg(args[0]));
}

void cssTransformFromRotateY(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() >= 1)
        rotateAbout(m, 0, 1, 0, angleArg(args[0]));
}

void cssTransformFromMatrix3d(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    if (args.size() < 16)
        return;
    // In the column-by-column list these are the x and y rows of the first, second and fourth
    // columns; the z and perspective entries are dropped.
    multiply(m, numberArg(args[0]), numberArg(args[1]), numberArg(args[4]), numberArg(args[5]), numberArg(args[12]),
             numberArg(args[13]));
}

namespace {

// scale3d(): its x and y.
void cssTransformFromScale3d(H5Element*, H5CssTransform& m, const tinystl::vector<stringT>& args) {
    // Both numbers are required here; unlike in scale(), one alone does not stand for the two
    // axes.
    if (args.size() >= 2)
        multiply(m, numberArg(args[0]), 0, 0, numberArg(args[1]), 0, 0);
}

} // namespace

// Each number is an index into gFunsCssTransformParse, so the two tables must change together.
// Index 0 marks names that are recognised but leave the 2-D matrix alone, such as translateZ and
// perspective.
const CssTransformName gDefCssTransforms[kCssTransformNames] = {
    {"none", 0},       {"translateX", 1},  {"translateY", 2}, {"translate", 3},   {"rotate", 4},  {"scaleX", 5},
    {"scaleY", 6},     {"scale", 7},       {"skewX", 8},      {"skewY", 9},       {"skew", 10},   {"matrix", 11},
    {"translateZ", 0}, {"translate3d", 3}, {"scaleZ", 0},     {"scale3d", 16},    {"rotateZ", 4}, {"rotateX", 12},
    {"rotateY", 13},   {"rotate3d", 14},   {"matrix3d", 15},  {"perspective", 0},
};

// The order is fixed by the numbers in gDefCssTransforms: rotate, for one, must stay at index 4.
// New entries belong at the end, with kCssTransformFunctions raised.
const CssTransformFunction gFunsCssTransformParse[kCssTransformFunctions] = {
    cssTransformFromNone,    cssTransformFromTranslateX, cssTransformFromTranslateY, cssTransformFromTranslate,
    cssTransformFromRotate,  cssTransformFromScaleX,     cssTransformFromScaleY,     cssTransformFromScale,
    cssTransformFromSkewX,   cssTransformFromSkewY,      cssTransformFromSkew,       cssTransformFromMatrix,
    cssTransformFromRotateX, cssTransformFromRotateY,    cssTransformFromRotate3d,   cssTransformFromMatrix3d,
    cssTransformFromScale3d,
};

namespace {

// The arguments of a function whose "(" is at open (npos: none), split at commas and blanks.
void functionArguments(csstext::View text, size_t open, tinystl::vector<stringT>& args) {
    stringT rest;
    if (open != csstext::View::npos) {
        csstext::View inside = text.substr(open + 1);
        // The last bracket closes the function, so a nested calc(...) stays inside; if there is
        // none, the rest of the text counts as arguments.
        const size_t close = inside.rfind(')');
        if (close != csstext::View::npos)
            inside = inside.substr(0, close);
        rest.assign(inside.data(), unsigned(inside.size()));
    }
    splitString(rest, args, ", \t\n", "", "(\"");
}

} // namespace

bool resolveSub(H5Element* element, H5CssTransform& m, const stringT& piece) {
    const csstext::View text(piece.c_str(), piece.size());
    const size_t open = text.find('(');
    // With no bracket, open is npos and the whole piece is the name, as for a bare "none".
    const csstext::View name = csstext::trim(text.substr(0, open));
    const CssTransformName* entry = nullptr;
    for (const CssTransformName& e : gDefCssTransforms)
        if (csstext::equalsNoCase(name, e.name)) {
            entry = &e;
            break;
        }
    if (!entry)
        return false;
    tinystl::vector<stringT> args;
    functionArguments(text, open, args);
    gFunsCssTransformParse[entry->function](element, m, args);
    // True says the name was known, not that m changed: a handler given too few arguments does
    // nothing.
    return true;
}

// ---- the whole 4 x 4 matrix ----

namespace {

// An angle in degrees, from a double to keep quarter turns exact.
double degreesArg(const stringT& text) {
    const std::string_view v(text.c_str(), text.size());
    const double n = csstext::leadingDouble(v);
    auto ends = [&v](std::string_view unit) {
        return v.size() >= unit.size() && csstext::equalsNoCase(v.substr(v.size() - unit.size()), unit);
    };
    // Must come before the test for "rad", which "grad" also ends with; otherwise 100grad would be
    // read as 100 radians instead of 90 degrees.
    if (ends("grad"))
        return n * 0.9;
    if (ends("deg"))
        return n;
    if (ends("rad"))
        return n * 180.0 / 3.14159265358979323846;
    if (ends("turn"))
        return n * 360.0;
    // A number without one of these units gives 0, whatever its value.
    return 0.0;
}

// Sine and cosine of degrees, exact at quarter turns.
void sinCos(double degrees, double& sn, double& cs) {
    const double quarters = degrees / 90.0;
    // Whole quarter turns use the table. The size limit keeps the cast to int away from infinity
    // and from numbers too large to hold fractions; NaN fails the first comparison.
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e15) {
        static const double kSin[4] = {0, 1, 0, -1};
        // Adding 4 makes negative angles index correctly: -90 degrees is quarter -1, then 3, so
        // the sine is -1 and the cosine, one entry further on, is 0.
        const int q = int(std::fmod(quarters, 4.0) + 4.0) % 4;
        sn = kSin[q], cs = kSin[(q + 1) % 4];
        return;
    }
    const double r = degrees * 3.14159265358979323846 / 180.0;
    sn = std::sin(r), cs = std::cos(r);
}

// m <- m * f, both listed column by column.
void multiply4(double* m, const double* f) {
    // The product is gathered in r because m is still being read while it is formed. Row and
    // column sit at index col * 4 + row.
    double r[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += m[k * 4 + row] * f[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    std::copy(r, r + 16, m);
}

void identity4(double* m) {
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i)
        m[i] = i % 5 == 0 ? 1.0 : 0.0;
}

// Here the box side is known, so both parts merge at once: calc(10px + 50%) of a side of 200 gives
// 110.
double lengthPixels(H5Element* element, const stringT& text, double side) {
    const LengthArg l = lengthArg(element, text);
    return double(l.pixels) + double(l.perBox) * side;
}

void rotation4(double* f, double x, double y, double z, double degrees) {
    // The identity comes first, so an axis of no length means no rotation, and the fourth row and
    // column are already right.
    identity4(f);
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0))
        return;
    x /= length, y /= length, z /= length;
    double sn, cs;
    sinCos(degrees, sn, cs);
    const double t = 1.0 - cs;
    const double six[9] = {t * x * x + cs,     t * x * y + z * sn, t * x * z - y * sn,
                           t * x * y - z * sn, t * y * y + cs,     t * y * z + x * sn,
                           t * x * z + y * sn, t * y * z - x * sn, t * z * z + cs};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            f[col * 4 + row] = six[col * 3 + row];
}

// One function's matrix; false for a name that is none.
bool function4(H5Element* element, const stringT& piece, double width, double height, double* f) {
    const csstext::View text(piece.c_str(), piece.size());
    const size_t open = text.find('(');
    const csstext::View name = csstext::trim(text.substr(0, open));
    tinystl::vector<stringT> args;
    functionArguments(text, open, args);
    const size_t n = args.size();
    auto is = [&name](const char* word) { return csstext::equalsNoCase(name, word); };
    auto number = [&args, n](size_t i, double fallback) { return i < n ? double(numberArg(args[i])) : fallback; };
    auto length = [&](size_t i, double side) { return i < n ? lengthPixels(element, args[i], side) : 0.0; };
    auto tangent = [&](size_t i) {
        if (i >= n)
            return 0.0;
        double sn, cs;
        sinCos(degreesArg(args[i]), sn, cs);
        return sn / cs;
    };
    // Each branch changes only the entries it needs, so missing arguments leave those of the
    // identity.
    identity4(f);
    if (is("translate") || is("translate3d")) {
        // Entries 12 to 14 are the translation column. x percentages refer to the width and y
        // percentages to the height; z has no side, so a percentage there adds 0.
        f[12] = length(0, width), f[13] = length(1, height);
        if (is("translate3d"))
            f[14] = length(2, 0.0);
    } else if (is("translateX")) {
        f[12] = length(0, width);
    } else if (is("translateY")) {
        f[13] = length(0, height);
    } else if (is("translateZ")) {
        f[14] = length(0, 0.0);
    } else if (is("scale") || is("scale3d")) {
        // f[0] is set first, since it is the fallback for a missing y: scale(2) gives 2 and 2.
        f[0] = number(0, 1.0), f[5] = number(1, f[0]);
        if (is("scale3d"))
            f[10] = number(2, 1.0);
    } else if (is("scaleX")) {
        f[0] = number(0, 1.0);
    } else if (is("scaleY")) {
        f[5] = number(0, 1.0);
    } else if (is("scaleZ")) {
        f[10] = number(0, 1.0);
    } else if (is("rotate") || is("rotateZ")) {
        rotation4(f, 0, 0, 1, n ? degreesArg(args[0]) : 0.0);
    } else if (is("rotateX")) {
        rotation4(f, 1, 0, 0, n ? degreesArg(args[0]) : 0.0);
    } else if (is("rotateY")) {
        rotation4(f, 0, 1, 0, n ? degreesArg(args[0]) : 0.0);
    } else if (is("rotate3d")) {
        if (n >= 4)
            rotation4(f, number(0, 0), number(1, 0), number(2, 0), degreesArg(args[3]));
    } else if (is("skew")) {
        f[4] = tangent(0), f[1] = tangent(1);
    } else if (is("skewX")) {
        f[4] = tangent(0);
    } else if (is("skewY")) {
        f[1] = tangent(0);
    } else if (is("matrix")) {
        if (n >= 6) {
            f[0] = number(0, 1), f[1] = number(1, 0), f[4] = number(2, 0), f[5] = number(3, 1);
            f[12] = number(4, 0), f[13] = number(5, 0);
        }
    } else if (is("matrix3d")) {
        if (n >= 16)
            for (size_t i = 0; i < 16; ++i)
                f[i] = number(i, 0);
    } else if (is("perspective")) {
        // none is no perspective; a distance under one pixel counts one.
        if (n && !csstext::equalsNoCase(csstext::trim(toView(args[0])), "none"))
            f[11] = -1.0 / std::max(1.0, length(0, 0.0));
    } else {
        // A bare "none" also ends here, so a text of just that word makes cssTransformMatrix4
        // return false with the identity in out.
        return false;
    }
    return true;
}

} // namespace

bool cssTransformMatrix4(H5Element* element, const stringT& text, float width, float height, double out[16]) {
    identity4(out);
    tinystl::vector<stringT> pieces;
    splitString(text, pieces, " ,\n\t", "", "(");
    bool any = false;
    for (const stringT& piece : pieces) {
        double f[16];
        if (!function4(element, piece, width, height, f))
            continue;
        // Multiplying on the right makes the last function act first: translate(10px) scale(2)
        // takes x = 1 to 2 and then to 12.
        multiply4(out, f);
        any = true;
    }
    return any;
}

stringT cssMatrixText(const double m[16]) {
    // Flat means that every entry involving z or perspective equals the identity's. The comparison
    // is exact, which works for rotateX(360deg) because sinCos returns exact values at quarter
    // turns.
    const bool flat = m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1 &&
                      m[11] == 0 && m[14] == 0 && m[15] == 1;
    static const int kFlat[6] = {0, 1, 4, 5, 12, 13};
    stringT out(flat ? "matrix(" : "matrix3d(");
    for (int i = 0; i < (flat ? 6 : 16); ++i) {
        if (i)
            out += ", ";
        out += cssNumberText(m[flat ? kFlat[i] : i]);
    }
    out += ")";
    return out;
}

// ---- transform ----

void H5CssTransform::create(H5Element* element, H5CssTransform& out, const stringT& text) {
    // The reset also clears the turn count and the percentage parts; parseFromString by itself
    // builds on whatever out already holds.
    out = H5CssTransform();
    parseFromString(element, out, text);
}

void H5CssTransform::parseFromString(H5Element* element, H5CssTransform& out, const stringT& text) {
    tinystl::vector<stringT> pieces;
    splitString(text, pieces, " ,\n\t", "", "(");
    // The result is not checked: an unknown function is skipped and the others still apply.
    for (const stringT& piece : pieces)
        resolveSub(element, out, piece);
}

bool H5CssTransform::operator!=(const H5CssTransform& o) const {
    // Reads the matrix as an array starting at a, so a, b, c, d, tx and ty must lie next to one
    // another in matrix.
    const float* x = *this;
    const float* y = o;
    for (int i = 0; i < 6; ++i) {
        const float diff = std::fabs(x[i] - y[i]);
        // Written as a negated "less than" so that NaN counts as different.
        if (!(diff < kEpsilon))
            return true;
    }
    const float parts[4] = {wx - o.wx, wy - o.wy, hx - o.hx, hy - o.hy};
    for (float diff : parts)
        if (!(std::fabs(diff) < kEpsilon))
            return true;
    return turns != o.turns;
}

H5CssTransform H5CssTransform::interpolate(const H5CssTransform& from, const H5CssTransform& to, float t) {
    // The base class returns only a plain matrix, so its fields are copied over and the percentage
    // parts blended separately below.
    const matrix m = matrix::interpolate(from, to, t);
    H5CssTransform r;
    r.a = m.a, r.b = m.b, r.c = m.c, r.d = m.d, r.tx = m.tx, r.ty = m.ty;
    r.turns = 0;
    auto blend = [t](float x, float y) { return (y - x) * t + x; };
    r.wx = blend(from.wx, to.wx), r.wy = blend(from.wy, to.wy);
    r.hx = blend(from.hx, to.hx), r.hy = blend(from.hy, to.hy);
    return r;
}

// ---- origin ----

H5CssTransformOrigin::H5CssTransformOrigin()
    : mX(50.0f, H5CssLength::kUnitPercent), mY(50.0f, H5CssLength::kUnitPercent) {}

// A fresh copy takes both lengths whole; assignment keeps the length assignment's rule for keywords.
H5CssTransformOrigin::H5CssTransformOrigin(const H5CssTransformOrigin& other) : mX(other.mX), mY(other.mY) {}

H5CssTransformOrigin& H5CssTransformOrigin::operator=(const H5CssTransformOrigin& other) {
    mX = other.mX;
    mY = other.mY;
    return *this;
}

bool H5CssTransformOrigin::operator!=(const H5CssTransformOrigin& o) const {
    return !(mX.value() == o.mX.value()) || !(mY.value() == o.mY.value());
}

void H5CssTransformOrigin::create(H5CssTransformOrigin& out, const stringT& text, H5Element* element) {
    tinystl::vector<stringT> items;
    splitString(text, items, " \t\n", "", "\"");
    // Both lengths start at 50%, so an absent item keeps it: "10px" gives x = 10 pixels and y =
    // 50%.
    cssLengthFromString(out.mX, stringT("50%"), stringT(), 0);
    out.mY = H5CssLength(out.mX.value(), out.mX.mType);
    if (items.size() >= 1)
        cssLengthFromString(out.mX, items[0], stringT(), 0);
    if (items.size() >= 2)
        cssLengthFromString(out.mY, items[1], stringT(), 0);
    // Percentages stay percentages, since toPixels skips them and the box size is not known here.
    toPixels(element, out.mX);
    toPixels(element, out.mY);
}

H5CssTransformOrigin H5CssTransformOrigin::interpolate(const H5CssTransformOrigin& from, const H5CssTransformOrigin& to,
                                                       float t) {
    auto one = [t](const H5CssLength& f, const H5CssLength& g) {
        // Each end gives its weighted share: from 50% to 100% at t = 0.5 is 25 + 50 = 75%. A
        // keyword as the target contributes 0.
        const float start = f.isKeyword() ? 0.0f : f.value() * (1.0f - t);
        const float end = g.isKeyword() ? 0.0f : g.value() * t;
        if (f.isKeyword())
            return H5CssLength(0.0f, f.mType);
        return H5CssLength(start + end, static_cast<uint16_t>(f.mType & 0x00FF));
    };
    // Stored whole: a keyword-marked length assigned would keep the target's number.
    H5CssTransformOrigin r;
    const H5CssLength x = one(from.mX, to.mX), y = one(from.mY, to.mY);
    r.mX.mValue = x.mValue, r.mX.mType = x.mType;
    r.mY.mValue = y.mValue, r.mY.mType = y.mType;
    return r;
}

} // namespace tovri
