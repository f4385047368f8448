#pragma once
// The "transform" and "transform-origin" values: one 2-D affine matrix with a count of full turns, composed from
// the CSS transform functions, and the point of the box it is applied about.

#include <cstdint>

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/html/css/H5CssLength.h"
#include "tinystl/vector.h"

namespace tovri {

class H5Element;

class H5CssMatrix : public matrix {
public:
    H5CssMatrix() = default;
    explicit H5CssMatrix(const float* six) {
        a = six[0], b = six[1], c = six[2], d = six[3], tx = six[4], ty = six[5];
        turns = 0;
    }
    H5CssMatrix(const H5CssMatrix&) = default;
    H5CssMatrix& operator=(const H5CssMatrix&) = default;

    static const H5CssMatrix kIdentity;
    static const H5CssMatrix kZero;
};

class H5CssTransform : public H5CssMatrix {
public:
    H5CssTransform() = default;
    H5CssTransform(const H5CssTransform&) = default;
    H5CssTransform& operator=(const H5CssTransform&) = default;

    operator const float*() const { return &a; }

    // What translate() percentages add to tx and ty per pixel of the box's width (w) and height (h): a percentage is
    // of the element's own border box, whose size is known only at layout, so it is kept apart from tx and ty.
    float wx = 0.0f, wy = 0.0f, hx = 0.0f, hy = 0.0f;

    // The translation of a width x height box: tx and ty with the percentages resolved.
    float boxTx(float width, float height) const { return tx + wx * width + hx * height; }
    float boxTy(float width, float height) const { return ty + wy * width + hy * height; }

    // The identity, then every transform function of text composed into it. Percentages are kept per pixel of
    // the box (see wx); element is not read for them.
    static void create(H5Element* element, H5CssTransform& out, const stringT& text);
    // Composes the functions of text into out, left to right (a list applies to points right to left).
    static void parseFromString(H5Element* element, H5CssTransform& out, const stringT& text);
    // Any float off by the float epsilon or more (or NaN), the percentage parts included, else differing turn
    // counts.
    bool operator!=(const H5CssTransform& other) const;
    bool operator==(const H5CssTransform& other) const { return !(*this != other); }
    bool isIdentity() const { return !(*this != H5CssTransform()); }
    // The blend of matrix::interpolate, turn count 0; the percentage parts blend linearly.
    static H5CssTransform interpolate(const H5CssTransform& from, const H5CssTransform& to, float t);
};

// The 4 x 4 matrix of the transform functions of text, listed column by column as matrix3d() takes it, for a
// box of width x height (percentages of it, font units of element): z parts, perspective and 3-D rotations
// included. False when text names no function.
bool cssTransformMatrix4(H5Element* element, const stringT& text, float width, float height, double out[16]);
// As computed values give it: "matrix(a, b, c, d, e, f)" for a flat one, else "matrix3d(...)" of all 16.
stringT cssMatrixText(const double m[16]);

struct H5CssVector2 {
    float x = 0.0f;
    float y = 0.0f;

    static const H5CssVector2 kZero;
    static const H5CssVector2 kUnitX;
    static const H5CssVector2 kUnitY;
};

typedef void (*CssTransformFunction)(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);

void cssTransformFromNone(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromTranslateX(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromTranslateY(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromTranslate(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromRotate(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromScaleX(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromScaleY(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromScale(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromSkewX(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromSkewY(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromSkew(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromMatrix(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);

void cssTransformFromRotate3d(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromRotateX(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromRotateY(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);
void cssTransformFromMatrix3d(H5Element* element, H5CssTransform& m, const tinystl::vector<stringT>& args);

// Function names as written in the property, each with its parser's index in gFunsCssTransformParse. The 3-D
// functions draw as their flat projection (no perspective): their z parts change nothing.
struct CssTransformName {
    const char* name;
    int function;
};
constexpr int kCssTransformNames = 22;
constexpr int kCssTransformFunctions = 17;
extern const CssTransformName gDefCssTransforms[kCssTransformNames];
extern const CssTransformFunction gFunsCssTransformParse[kCssTransformFunctions];

// Applies one function text ("rotate(45deg)") to m; false when it names no function. The name before "(" matches
// in any case.
bool resolveSub(H5Element* element, H5CssTransform& m, const stringT& piece);

// The point the transform is applied about: two lengths, 50% 50% by default. Keywords are not recognised: a word
// without a number is a keyword-marked length, which counts 0.
class H5CssTransformOrigin {
public:
    H5CssTransformOrigin();
    H5CssTransformOrigin(const H5CssTransformOrigin& other);
    H5CssTransformOrigin& operator=(const H5CssTransformOrigin& other);

    // Compares the numbers only (NaN counts as different).
    bool operator!=(const H5CssTransformOrigin& other) const;

    H5CssLength& x() { return mX; }
    H5CssLength& y() { return mY; }
    const H5CssLength& x() const { return mX; }
    const H5CssLength& y() const { return mY; }

    // Items split at blanks (not commas); the first two are x and y, the rest ignored. With an element, font and
    // view units become its pixels.
    static void create(H5CssTransformOrigin& out, const stringT& text, H5Element* element = nullptr);
    // Per component: the numbers blended with the units of from; a keyword-marked from stays a keyword.
    static H5CssTransformOrigin interpolate(const H5CssTransformOrigin& from, const H5CssTransformOrigin& to, float t);

private:
    H5CssLength mX;
    H5CssLength mY;
};

} // namespace tovri
