#pragma once
// Gradients as background images: linear-gradient(), radial-gradient(), conic-gradient() and their repeating- forms,
// read from their
// text, written back as computed values and resolved for a box into what the drawing interface draws.

#include <string_view>
#include <vector>

#include "IHostDraw.h"
#include "common/private/stringT.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"

namespace tovri {

struct H5CssGradient {
    enum Extent { kClosestSide, kClosestCorner, kFarthestSide, kFarthestCorner };
    struct Stop {
        bool hint = false; // a lone position between two colours: where their mix is half and half
        WebColor color = WebColor::kBlack;
        bool hasPosition = false;
        H5CssLength position;
        bool angle = false; // a conic stop's position in degrees (position's number)
    };

    bool radial = false;
    // Conic: the angle the first stop starts at (degrees, clockwise from up) and the centre (hasCentre).
    bool conic = false;
    bool hasFrom = false;
    float from = 0.0f;
    bool repeating = false;
    // Linear: an angle in degrees (0 up, clockwise), or "to" a side or a corner (toX -1 left, 1 right; toY -1 top,
    // 1 bottom; 0 none).
    bool hasAngle = false;
    float angle = 180.0f;
    int toX = 0, toY = 0;
    // Radial: the shape, its size (a keyword or lengths) and its centre.
    bool circle = false;
    bool shapeWritten = false;
    int extent = kFarthestCorner;
    bool extentWritten = false;
    bool sized = false; // lengths given: sizeX (a circle's radius), sizeY
    H5CssLength sizeX, sizeY;
    bool hasCentre = false;
    H5CssLength centreX, centreY;
    std::vector<Stop> stops;

    // The lengths, for the element's units to be taken to pixels (em, rem, vw...).
    template <class Fn> void forEachLength(Fn&& fn) {
        fn(sizeX), fn(sizeY), fn(centreX), fn(centreY);
        for (Stop& s : stops)
            fn(s.position);
    }
};

// The text is one gradient call; false (out unspecified) for any other text or a gradient the engine does not read.
bool cssParseGradient(std::string_view text, H5CssGradient& out);
// The value calls a gradient function (outside quotes and url()).
bool cssCallsGradient(std::string_view value);
// As computed values give it: colours as rgb()/rgba(), lengths in pixels, defaults left out.
stringT cssGradientText(const H5CssGradient& g);
// The gradient for a box of width w and height h: geometry with its stops in stops (offsets fixed up, colour hints
// turned into stops), the colours' alpha times alpha / 255.
void cssResolveGradient(const H5CssGradient& g, float w, float h, uint8_t alpha, std::vector<GradientStop>& stops,
                        GradientGeometry& out);

} // namespace tovri
