#pragma once
// View calls made from inside the host's own callbacks. Each exported view call counts itself as running on its
// thread; a call that would tear down or replace a page (a destroy, close, load or second init) made while another
// view call runs on the thread is queued and made when the outermost call returns, so no page goes away under its
// own running script. Per thread: a view and its calls belong to one thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw_plugin {

class ViewCallScope {
public:
    ViewCallScope();
    ~ViewCallScope();
    ViewCallScope(ViewCallScope&& other) noexcept : mActive(other.mActive) { other.mActive = false; }
    ViewCallScope(const ViewCallScope&) = delete;
    ViewCallScope& operator=(const ViewCallScope&) = delete;
    ViewCallScope& operator=(ViewCallScope&&) = delete;

    // Whether another view call of this thread runs around the current one (a host callback made this call).
    static bool nested();

private:
    bool mActive = true;
};

// Made once the outermost view call of this thread returns, in the order queued.
void deferViewCall(std::function<void()> call);

// A destroy queued for the view: until it is made the host's calls treat the view as unknown.
void markDestroyPending(uint32_t view);
void clearDestroyPending(uint32_t view);
bool isDestroyPending(uint32_t view);

// Host messages (twViewPostMessage) wait here for the view's next tick; a message posted while they are delivered
// waits for the tick after.
void queuePostedMessage(uint32_t view, std::string text);
// Moves the view's waiting messages into out (left empty when there are none).
void takePostedMessages(uint32_t view, std::vector<std::string>& out);
void dropPostedMessages(uint32_t view);

} // namespace tw_plugin
