#pragma once
// The view object: one page window and, when the host brings no drawing interface, the view's built-in render.
// Owned by the view registry; every operation but onRenderFrame runs on the view's thread.

#include "IHostDraw.h"
#include "IHostWindow.h"
#include "TwInputTypes.h"
#include "TwViewDeviceParam.h"
#include "bx/mutex.h"
#include "core/helper/ReferrenceObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TwRenderProxy;

namespace tovri {
class H5Element;
class H5Window;
}

namespace tw_plugin {

// What a render frame on another thread shares with its view: the render and the two flags. A view that goes away
// while a frame outlasts its wait leaves the render's destruction to that frame.
struct RenderGuard {
    std::atomic<int> inRenderFrame{0}; // render frames running (a render and a rectangle asked for may overlap)
    std::atomic<bool> renderActive{false};
    TwRenderProxy* render = nullptr;
    // Decides who destroys an orphaned render: the view or the frame that ends after it.
    bx::Mutex lock;
    bool orphaned = false;
    bool stopWaited = false; // a stop waited for the frames running then (only the first one waits)
};

class TwWindow {
public:
    // id 0 takes a fresh id; the page window is made on the calling thread, which becomes the view's thread.
    explicit TwWindow(uint32_t id);
    virtual ~TwWindow();

    // Again after the first: the page is cleared and the host window, drawing target and size are bound anew.
    void init(tovri::IHostWindow* hostWindow, tovri::IHostDraw* draw, int width, int height,
              const tovri::TwViewDeviceParam* device);
    // Updates or appends the point and returns all points (getTouchCount() records).
    const tovri::TouchData* updateTouchEvent(int x, int y, int id, tovri::ETouchPhase phase);
    size_t getTouchCount() const { return mTouches.size(); }
    void removeTouch(int id);
    void onSizeUpdate(int width, int height);
    int onTick();
    int onPaint(int flags);
    // Render thread. 1 when a frame was drawn into the layer, else 0.
    int onRenderFrame();
    // One render of the frame painted last; true when the built-in render drew one.
    static bool renderOnce(TwRenderProxy* render);
    // Render thread, with the registry lock held: marks the frame so a destruction waits for it.
    std::shared_ptr<RenderGuard> beginRenderFrame();
    // Render thread, after beginRenderFrame, without the registry lock: calls fn with the render while render
    // frames may run, then ends the frame (destroying the render if its view went meanwhile).
    static void runRenderFrame(const std::shared_ptr<RenderGuard>& guard,
                               const std::function<void(TwRenderProxy*)>& fn);
    void onResetRenderScale(float scale);
    // The host window gained or lost the input focus: the focused element is blurred and remembered (its caret
    // stops), then the window hears "blur"; back, the window hears "focus", then the element is focused again.
    void onHostFocus(bool focused);
    int onClose();
    // Renders stop for good: none starts any more, one in progress stops before its next drawing call and is waited
    // for (past kRenderFrameWaitPolls polls it is logged; the built-in renderer is then waited for to the end of the
    // band it draws, a host's render not). From here on the built-in renderer's layer is not written.
    void stopRenders();

    tovri::H5Window* getWindow() const { return mWindow.get(); }
    uint32_t getId() const { return mId; }
    bool isInited() const { return mInited; }
    TwRenderProxy* getRender() const { return mGuard->render; }

    // Paints of a frame again, at most, while its text moves the glyph atlas.
    static constexpr int kAtlasRepaints = 4;
    // Polls of 1 ms that a destruction waits for a running render frame.
    static constexpr int kRenderFrameWaitPolls = 51;

private:
    // Destroys the render after stopRenders; a frame still running destroys it at its end.
    void releaseRender();

    tovri::ObjectPtr<tovri::H5Window> mWindow;
    uint32_t mId;
    std::vector<tovri::TouchData> mTouches;
    std::shared_ptr<RenderGuard> mGuard;
    bool mInited = false;
    bool mHostFocused = true;
    tovri::WeakPtr<tovri::H5Element> mFocusedBeforeBlur;
};

} // namespace tw_plugin
