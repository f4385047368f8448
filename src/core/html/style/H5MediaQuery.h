#pragma once
// Media-query lists: the conditions under which groups of style rules apply, and the media facts of a view.

#include <cstdint>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5CssLength;
class H5Document;

// The media facts of a view, filled by the window and held by the document.
struct MediaFeatures {
    int32_t type = 0; // index in the media-type list
    int32_t width = 0;
    int32_t height = 0;
    int32_t deviceWidth = 0;
    int32_t deviceHeight = 0;
    int32_t color = 0;
    int32_t colorIndex = 0;
    int32_t monochrome = 0;
    int32_t resolution = 0;
};

struct H5MediaQueryExpr {
    // Indexes in kFeatureList.
    enum Feature : int32_t {
        kNone = 0,
        kWidth,
        kMinWidth,
        kMaxWidth,
        kHeight,
        kMinHeight,
        kMaxHeight,
        kDeviceWidth,
        kMinDeviceWidth,
        kMaxDeviceWidth,
        kDeviceHeight,
        kMinDeviceHeight,
        kMaxDeviceHeight,
        kOrientation,
        kAspectRatio,
        kMinAspectRatio,
        kMaxAspectRatio,
        kDeviceAspectRatio,
        kMinDeviceAspectRatio,
        kMaxDeviceAspectRatio,
        kColor,
        kMinColor,
        kMaxColor,
        kColorIndex,
        kMinColorIndex,
        kMaxColorIndex,
        kMonochrome,
        kMinMonochrome,
        kMaxMonochrome,
        kResolution,
        kMinResolution,
        kMaxResolution,
    };
    static constexpr const char* kFeatureList =
        "none;width;min-width;max-width;height;min-height;max-height;device-width;min-device-width;max-device-width;"
        "device-height;min-device-height;max-device-height;orientation;aspect-ratio;min-aspect-ratio;"
        "max-aspect-ratio;device-aspect-ratio;min-device-aspect-ratio;max-device-aspect-ratio;color;min-color;"
        "max-color;color-index;min-color-index;max-color-index;monochrome;min-monochrome;max-monochrome;resolution;"
        "min-resolution;max-resolution";

    int32_t feature = 0;
    int32_t value = 0;
    int32_t value2 = 0;
    bool noValue = false;

    bool check(const MediaFeatures& features) const;
};

class H5MediaQuery : public ReferrenceObject {
public:
    static constexpr const char* kTypeList = "none;all;screen;print;braille;embossed;handheld;projection;speech;tty;tv";

    std::vector<H5MediaQueryExpr> exprs;
    bool negated = false;
    int32_t type = 1; // all

    static ObjectPtr<H5MediaQuery> createFromString(const stringT& text, const H5Document* doc);
};

class H5MediaQueryList : public ReferrenceObject {
public:
    std::vector<ObjectPtr<H5MediaQuery>> queries;
    bool matched = false;

    // Comma-separated queries; an empty text gives a list that never matches.
    static ObjectPtr<H5MediaQueryList> createFromString(const stringT& text, const H5Document* doc);
    // Evaluates the list; true when the outcome changed.
    bool applyMediaFeatures(const MediaFeatures& features);
};

} // namespace tovri
