#pragma once
// What the style code asks of the page window: image loads for an element.

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5Element;
class ImageHandler;

// Implemented by the page window.
class IH5WindowServices {
public:
    virtual ~IH5WindowServices() = default;

    // Loads the image of url for element through the asset cache and the window's loaders ("data:" URLs decoded in
    // place) and stores its handler in out; notify asks for the element's onLoad once the image is ready. False
    // when the window has no drawing interface, and when the load is still running.
    virtual bool loadImage(const char* url, bool notify, H5Element* element, ObjectPtr<ImageHandler>& out) = 0;
};

} // namespace tovri
