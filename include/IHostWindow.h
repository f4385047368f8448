/* The host's window services for one view, handed to the engine with twViewInit. The engine never frees the object
   and calls it only on the view's thread.
   C++ hosts derive from tovri::IHostWindow: every operation has a default, so a host overrides only what it
   supports. C hosts (and C++ hosts that prefer plain functions) fill a TwHostWindowFuncs table and get a
   TwHostWindow* from twHostWindowCreate. Compiles as C and C++. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "TwExport.h"

#ifdef __cplusplus
namespace tovri {

enum EKeyboardType : int {
    EKeyboardType_Default = 0,
    EKeyboardType_Password = 2,
};

class IHostWindow {
public:
    virtual ~IHostWindow() {}

    // A page load ended: code 0 or 200 for success.
    virtual void onLoadComplete(const char* /*url*/, int /*code*/) {}
    // Script errors about bytecode, with code 0 and the error text.
    virtual void onInternalError(int /*code*/, const char* /*text*/) {}
    virtual int64_t onOpen(const char* /*url*/, const char* /*name*/, const char* /*features*/, bool /*replace*/,
                           void* /*context*/, void (*)(void* context, int, int)) {
        return 0;
    }
    virtual void onClose() {}
    virtual void onAlert(const char* /*text*/) {}
    virtual bool onConfirm(const char* /*text*/) { return false; }
    virtual const char* onPrompt(const char* /*text*/, const char* /*defaultText*/) { return ""; }
    virtual void onMoveBy(int /*dx*/, int /*dy*/) {}
    virtual void onMoveTo(int /*x*/, int /*y*/) {}
    virtual void onResizeBy(int /*dw*/, int /*dh*/) {}
    virtual void onResizeTo(int /*w*/, int /*h*/) {}
    virtual void onScrollBy(int /*dx*/, int /*dy*/) {}
    virtual void onScrollTo(int /*x*/, int /*y*/) {}
    virtual int getOpener() { return 0; }
    virtual int getId() { return 0; }
    virtual void setWindowPass(bool /*pass*/) {}
    virtual void setWindowPriority(int /*priority*/) {}
    // A page's external.sendMessage(text).
    virtual void onMessage(const char* /*text*/) {}
    virtual bool onActivateInput(EKeyboardType /*type*/, const char* /*text*/, const char* /*hint*/) { return false; }
    virtual bool onDeativateInput() { return false; }
    virtual const char* getClipboardText() { return "noClipboard"; }
    virtual void setClipboardText(const char* /*text*/) {}
};

} // namespace tovri
typedef tovri::IHostWindow TwHostWindow;
extern "C" {
#else
typedef struct TwHostWindow TwHostWindow;
#endif

/* The host window as plain functions. Each entry may be null: the engine then takes the default answer of
   tovri::IHostWindow. Every function gets `user` first. The engine copies the table; entries past `size` count
   as null, so a host built against an older, shorter table keeps working. */
typedef struct TwHostWindowFuncs {
    size_t size; /* sizeof(TwHostWindowFuncs) as the host was compiled */
    void* user;
    void (*onLoadComplete)(void* user, const char* url, int code);
    void (*onInternalError)(void* user, int code, const char* text);
    int64_t (*onOpen)(void* user, const char* url, const char* name, const char* features, bool replace, void* context,
                      void (*callback)(void* context, int openerId, int windowId));
    void (*onClose)(void* user);
    void (*onAlert)(void* user, const char* text);
    bool (*onConfirm)(void* user, const char* text);
    /* The answer must stay valid until the next call; null reads as the empty text. */
    const char* (*onPrompt)(void* user, const char* text, const char* defaultText);
    void (*onMoveBy)(void* user, int dx, int dy);
    void (*onMoveTo)(void* user, int x, int y);
    void (*onResizeBy)(void* user, int dw, int dh);
    void (*onResizeTo)(void* user, int w, int h);
    void (*onScrollBy)(void* user, int dx, int dy);
    void (*onScrollTo)(void* user, int x, int y);
    int (*getOpener)(void* user);
    int (*getId)(void* user);
    void (*setWindowPass)(void* user, bool pass);
    void (*setWindowPriority)(void* user, int priority);
    void (*onMessage)(void* user, const char* text);
    /* keyboardType: 0 default, 2 password. */
    bool (*onActivateInput)(void* user, int keyboardType, const char* text, const char* hint);
    bool (*onDeativateInput)(void* user);
    const char* (*getClipboardText)(void* user);
    void (*setClipboardText)(void* user, const char* text);
} TwHostWindowFuncs;

/* A host window that calls the table's functions; null when funcs is null or its size is too small to hold
   `user`. The host owns it: destroy it after the views that use it (twViewDestroy). twHostWindowDestroy ignores
   null and anything twHostWindowCreate did not make. */
TW_EXPORT TwHostWindow* twHostWindowCreate(const TwHostWindowFuncs* funcs);
TW_EXPORT void twHostWindowDestroy(TwHostWindow* window);

#ifdef __cplusplus
}
#endif
