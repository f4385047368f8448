// The host's window services for one view, handed to the engine with twViewInit. Every operation has
// a default, so a host overrides only what it supports. The engine never frees the object.
#pragma once

#include <stdint.h>

namespace tovri {

enum EKeyboardType : int {
    EKeyboardType_Default = 0,
    EKeyboardType_Password = 2,
};

class IHostWindow {
public:
    virtual ~IHostWindow() {}

    virtual void onLoadComplete(const char* url, int code) {}
    // Script errors about bytecode, with code 0 and the error text.
    virtual void onInternalError(int code, const char* text) {}
    virtual int64_t onOpen(const char* url, const char* name, const char* features, bool replace, void* context,
                           void (*callback)(void* context, int, int)) {
        return 0;
    }
    virtual void onClose() {}
    virtual void onAlert(const char* text) {}
    virtual bool onConfirm(const char* text) { return false; }
    virtual const char* onPrompt(const char* text, const char* defaultText) { return ""; }
    virtual void onMoveBy(int dx, int dy) {}
    virtual void onMoveTo(int x, int y) {}
    virtual void onResizeBy(int dw, int dh) {}
    virtual void onResizeTo(int w, int h) {}
    virtual void onScrollBy(int dx, int dy) {}
    virtual void onScrollTo(int x, int y) {}
    virtual int getOpener() { return 0; }
    virtual int getId() { return 0; }
    virtual void setWindowPass(bool pass) {}
    virtual void setWindowPriority(int priority) {}
    virtual void onMessage(const char* text) {}
    virtual bool onActivateInput(EKeyboardType type, const char* text, const char* hint) { return false; }
    virtual bool onDeativateInput() { return false; }
    virtual const char* getClipboardText() { return "noClipboard"; }
    virtual void setClipboardText(const char* text) {}
};

} // namespace tovri
