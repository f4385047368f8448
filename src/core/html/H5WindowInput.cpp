// Input entry points of the window. Until the document routes pointer, touch and key input, the window takes
// nothing: every call answers "not handled".
#include "core/html/H5Window.h"

namespace tovri {

int H5Window::hitTest(int, int) {
    return 0;
}

bool H5Window::onMouseEvent(int, int, int, MouseButton, bool) {
    return false;
}

bool H5Window::onMouseEvents(const MouseEventRecord&) {
    return false;
}

bool H5Window::onTouchEvents(int, const TouchData*) {
    return false;
}

bool H5Window::onKeyEvent(int, uint8_t, bool) {
    return false;
}

} // namespace tovri
