/*
 * Ties small helper objects to their window: tickables enter and leave its tick list through a
 * lookup by id, screen sizes read 0 once the window is detached, and a slot record deletes its
 * slot on destruction.
 */
#include "core/html/window/H5WindowParts.h"

#include "bx/debug.h"
#include "core/html/window/H5Window.h"

namespace tovri {

IWindowTickable::IWindowTickable(int windowId) : mWindowId(windowId) {
    if (windowId < 1 && windowId != -1)
        bx::debugBreak();
    H5WindowRef window = H5Window::get(windowId);
    if (window)
        window->addTickable(this);
}

IWindowTickable::~IWindowTickable() {
    H5WindowRef window = H5Window::get(mWindowId);
    if (window)
        window->removeTickable(this);
}

uint32_t H5Screen::getWidth() const {
    return mWindow ? mWindow->getScreenWidth() : 0;
}

uint32_t H5Screen::getHeight() const {
    return mWindow ? mWindow->getScreenHeight() : 0;
}

SlotAttachment::SlotAttachment(const stringT& name, H5Window* window, unsigned int* handle)
    : Handler(static_cast<void*>(handle)), src(name), mWindow(window) {}

SlotAttachment::~SlotAttachment() {
    // Null once the window is gone; the record then dies without a deleteSlot call.
    H5Window* window = mWindow.get();
    if (window && isValid())
        window->deleteSlot(getHandle());
}

} // namespace tovri
