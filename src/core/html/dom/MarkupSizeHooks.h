#pragma once
// What the page builder asks of an element kind above it about the size its markup gives (a canvas: its pixels
// against the view's budget). The kind sets the hooks once, when the program starts; they are read only after.

namespace tovri {

class H5Element;

struct MarkupSizeHooks {
    // Whether the width and height attributes (either null) keep the element within the view's budget.
    bool (*admits)(H5Element* element, const char* width, const char* height) = nullptr;
    // While set, the element's width and height attributes keep their texts and size nothing.
    void (*ignore)(H5Element* element, bool ignore) = nullptr;
};

// The canvas's hooks.
MarkupSizeHooks& canvasMarkupSizeHooks();

} // namespace tovri
