#pragma once
// The guarded host window of a script machine: forwards to the host's window until detached. Called on the
// global thread; detached from the host's thread.

#include "IHostWindow.h"
#include "bx/mutex.h"

#include <cstdint>

namespace tw_plugin {

class TwsHostWindowProxy : public tovri::IHostWindow {
public:
    static TwsHostWindowProxy* newProxy(uint32_t vmId, tovri::IHostWindow* host);
    // The first live proxy of vmId gets host (null detaches it).
    static void updateVmHostWindow(uint32_t vmId, tovri::IHostWindow* host);
    // Destroys proxy when it is a live proxy; anything else is ignored.
    static void removeProxy(tovri::IHostWindow* proxy);
    static size_t liveCount();

    ~TwsHostWindowProxy() override;

    void onLoadComplete(const char* url, int code) override;
    void onInternalError(int code, const char* text) override;
    int64_t onOpen(const char* url, const char* name, const char* features, bool replace, void* context,
                   void (*callback)(void* context, int, int)) override;
    void onClose() override;
    void onAlert(const char* text) override;
    bool onConfirm(const char* text) override;
    const char* onPrompt(const char* text, const char* defaultText) override;
    void onMoveBy(int dx, int dy) override;
    void onMoveTo(int x, int y) override;
    void onResizeBy(int dw, int dh) override;
    void onResizeTo(int w, int h) override;
    void onScrollBy(int dx, int dy) override;
    void onScrollTo(int x, int y) override;
    int getOpener() override;
    int getId() override;
    void setWindowPass(bool pass) override;
    void setWindowPriority(int priority) override;
    void onMessage(const char* text) override;
    bool onActivateInput(tovri::EKeyboardType type, const char* text, const char* hint) override;
    bool onDeativateInput() override;
    const char* getClipboardText() override;
    void setClipboardText(const char* text) override;

    uint32_t getVmId() const { return mVmId; }

private:
    TwsHostWindowProxy(uint32_t vmId, tovri::IHostWindow* host);

    uint32_t mVmId;
    tovri::IHostWindow* mHost;
    bx::Mutex mLock;
};

} // namespace tw_plugin
