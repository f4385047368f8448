#pragma once
// One fuzz input through the transform and transform-origin parsers, the matrix blend and the 4 x 4 matrix. The first byte picks the
// box the percentages resolve against and whether the first line is amplified (0x10 without 0x20 and 0x40); the rest is
// the text. Used by the libFuzzer program and by the seed replay test, which asserts the answer: the full turns (at
// most 999) plus 1000 when the transform is the identity, 10000 when the origin's x and 20000 when its y is
// keyword-marked.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzRepeat.h"
#include "core/html/css/H5CssString.h"
#include "core/html/dom/H5Element.h"
#include "core/html/style/H5CssTransform.h"

namespace tovri::fuzz {

class FuzzBox : public H5Element {
public:
    FuzzBox() : H5Element(nullptr, false) {}
    void getContentSize(size& s) override { s = box; }
    size box;
};

inline size_t cssTransformFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // One input in eight: long texts cost the fuzzer most of its time.
    if ((selector & 0x70) == 0x10)
        text = amplified(text, 64 * 1024);
    static const float kSizes[4][2] = {{200, 100}, {0, 0}, {1e30f, -1e30f}, {NAN, INFINITY}};
    ObjectPtr<FuzzBox> box(new FuzzBox());
    box->box.width = kSizes[selector & 3][0];
    box->box.height = kSizes[selector & 3][1];
    const stringT s(text.c_str()); // engine texts stop at the first NUL

    H5CssTransform t;
    H5CssTransform::create((selector & 4) ? nullptr : box.get(), t, s);
    H5CssTransform blend = H5CssTransform::interpolate(H5CssTransform(), t, 0.5f);
    (void)(blend != t);
    matrix::decomposition d;
    t.decompose(d);
    // The whole 4 x 4 matrix, written as computed values give it.
    double whole[16];
    if (cssTransformMatrix4((selector & 4) ? nullptr : box.get(), s, box->box.width, box->box.height, whole) &&
        toView(cssMatrixText(whole)).substr(0, 6) != "matrix")
        __builtin_trap();

    H5CssTransformOrigin o;
    H5CssTransformOrigin::create(o, s);
    H5CssTransformOrigin mid = H5CssTransformOrigin::interpolate(o, H5CssTransformOrigin(), 0.5f);
    (void)(mid != o);

    const int64_t turns = std::llabs(static_cast<int64_t>(t.turns));
    size_t answer = static_cast<size_t>(turns > 999 ? 999 : turns);
    if (t.isIdentity())
        answer += 1000;
    if (o.x().isKeyword())
        answer += 10000;
    if (o.y().isKeyword())
        answer += 20000;
    return answer;
}

} // namespace tovri::fuzz
