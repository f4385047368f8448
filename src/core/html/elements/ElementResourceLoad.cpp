/*
 * Starts a load through the window and races it against a timer. Both callbacks share one
 * PendingLoad, and the first to run sets its finished flag, so done is called at most once. The
 * arrival stops the timer; the time-out gives back the window's pending count and reports an empty
 * stream with the address resolved at the start.
 */
#include "core/html/elements/ElementResourceLoad.h"

#include <memory>

#include "core/html/dom/H5Element.h"
#include "core/html/window/H5Window.h"

namespace tovri {
namespace elementload {

namespace {

float sTimeout = 30.0f;

struct PendingLoad {
    bool finished = false;
    uint32_t timer = 0;
    // Gives the load's share of the window's pending count back.
    std::function<void()> release;
};

} // namespace

float getTimeout() {
    return sTimeout;
}

void setTimeout(float seconds) {
    sTimeout = seconds;
}

void load(H5Window* window, const stringT& url, bool styleSheet, H5Element* element, Callback done) {
    if (!window || !element || !done)
        return;
    auto pending = std::make_shared<PendingLoad>();
    WeakPtr<H5Window> weakWindow(window);
    WeakPtr<H5Element> weakElement(element);
    const stringT resolved = window->resolveLink(url.c_str());
    pending->release = window->loadScript(url, styleSheet, element,
                       [pending, weakWindow, done](const ObjectPtr<DataStream>& stream, const Uri& uri, int) {
                           if (pending->finished)
                               return;
                           // Set before done runs, so that nothing done sets off can end this load
                           // a second time. The timer is still 0 when the answer comes from inside
                           // loadScript.
                           pending->finished = true;
                           if (H5Window* w = weakWindow.get())
                               if (pending->timer)
                                   w->clearInterval(pending->timer);
                           done(stream, uri);
                       });
    // The answer may have come before loadScript returned, and then no timer is needed. Zero, a
    // negative number or NaN also starts none, so the load waits without limit.
    if (pending->finished || !(sTimeout > 0.0f))
        return;
    pending->timer = window->setInterval(
        sTimeout, 1,
        [pending, weakElement, resolved, done](uint32_t) {
            if (pending->finished)
                return;
            pending->finished = true;
            // The page's load no longer waits for this one.
            if (pending->release)
                pending->release();
            if (weakElement.isValid())
                done(ObjectPtr<DataStream>(), Uri(resolved));
        },
        element);
}

} // namespace elementload
} // namespace tovri
