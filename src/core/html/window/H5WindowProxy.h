#pragma once
// A script object that stands for another page window by id. It reaches that window only through the window
// registry, so it never keeps a window alive. Made, used and destroyed on its window's thread.

#include "common/private/stringT.h"
#include "core/html/events/EventTarget.h"

#include <vector>

namespace tovri {

class H5WindowProxy : public EventTarget {
    TW_SCRIPT_CLASS(H5WindowProxy, "H5WindowProxy")
public:
    H5WindowProxy();
    ~H5WindowProxy() override;

    bool isValid() const { return mWndId != -1; }
    // The pointer names a live proxy.
    static bool isValid(H5WindowProxy* proxy);
    void setWndId(int id) { mWndId = id; }
    int getWndId() const { return mWndId; }

    void close();
    void resizeTo(int w, int h);
    void moveTo(int x, int y);
    // Delivered to the target at the start of its next tick; source is the window whose script holds the proxy.
    void postMessage(const stringT& text);

    // Every live proxy of this thread, in construction order. A proxy is made, used and destroyed on its window's
    // thread, where the host also answers "open": a proxy of another thread is not valid there.
    static constinit thread_local std::vector<H5WindowProxy*> gWndProxyVec;

private:
    int32_t mWndId = -1;
};

} // namespace tovri
