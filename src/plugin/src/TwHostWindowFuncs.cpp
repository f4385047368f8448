// The host window of a plain function table (twHostWindowCreate): each operation calls the table's function when
// the host gave one, else answers as tovri::IHostWindow does by default. Lives on the host's view thread.
#include "IHostWindow.h"

#include <cstring>
#include <new>

namespace tw_plugin {
namespace {

// Keeps its own copy of the table, so the host may drop or change its struct after creation; the
// functions and the user pointer in it must stay valid for as long as the adapter is used. Every
// override passes mFuncs.user first, which is how a plain C function finds its object.
class TwHostWindowFuncsAdapter final : public tovri::IHostWindow {
public:
    explicit TwHostWindowFuncsAdapter(const TwHostWindowFuncs& funcs) : mFuncs(funcs) {}

    void onLoadComplete(const char* url, int code) override {
        if (mFuncs.onLoadComplete)
            mFuncs.onLoadComplete(mFuncs.user, url, code);
    }
    void onInternalError(int code, const char* text) override {
        if (mFuncs.onInternalError)
            mFuncs.onInternalError(mFuncs.user, code, text);
    }
    int64_t onOpen(const char* url, const char* name, const char* features, bool replace, void* context,
                   void (*callback)(void* context, int, int)) override {
        return mFuncs.onOpen ? mFuncs.onOpen(mFuncs.user, url, name, features, replace, context, callback) : 0;
    }
    void onClose() override {
        if (mFuncs.onClose)
            mFuncs.onClose(mFuncs.user);
    }
    void onAlert(const char* text) override {
        if (mFuncs.onAlert)
            mFuncs.onAlert(mFuncs.user, text);
    }
    // Without an entry the && stops at the null pointer and the answer is false, so the question
    // counts as not confirmed.
    bool onConfirm(const char* text) override { return mFuncs.onConfirm && mFuncs.onConfirm(mFuncs.user, text); }
    const char* onPrompt(const char* text, const char* defaultText) override {
        // A missing entry and a null answer from the host both end as the empty string, so neither
        // hands the caller a null pointer.
        const char* answer = mFuncs.onPrompt ? mFuncs.onPrompt(mFuncs.user, text, defaultText) : nullptr;
        return answer ? answer : "";
    }
    void onMoveBy(int dx, int dy) override {
        if (mFuncs.onMoveBy)
            mFuncs.onMoveBy(mFuncs.user, dx, dy);
    }
    void onMoveTo(int x, int y) override {
        if (mFuncs.onMoveTo)
            mFuncs.onMoveTo(mFuncs.user, x, y);
    }
    void onResizeBy(int dw, int dh) override {
        if (mFuncs.onResizeBy)
            mFuncs.onResizeBy(mFuncs.user, dw, dh);
    }
    void onResizeTo(int w, int h) override {
        if (mFuncs.onResizeTo)
            mFuncs.onResizeTo(mFuncs.user, w, h);
    }
    void onScrollBy(int dx, int dy) override {
        if (mFuncs.onScrollBy)
            mFuncs.onScrollBy(mFuncs.user, dx, dy);
    }
    void onScrollTo(int x, int y) override {
        if (mFuncs.onScrollTo)
            mFuncs.onScrollTo(mFuncs.user, x, y);
    }
    int getOpener() override { return mFuncs.getOpener ? mFuncs.getOpener(mFuncs.user) : 0; }
    int getId() override { return mFuncs.getId ? mFuncs.getId(mFuncs.user) : 0; }
    void setWindowPass(bool pass) override {
        if (mFuncs.setWindowPass)
            mFuncs.setWindowPass(mFuncs.user, pass);
    }
    void setWindowPriority(int priority) override {
        if (mFuncs.setWindowPriority)
            mFuncs.setWindowPriority(mFuncs.user, priority);
    }
    void onMessage(const char* text) override {
        if (mFuncs.onMessage)
            mFuncs.onMessage(mFuncs.user, text);
    }
    bool onActivateInput(tovri::EKeyboardType type, const char* text, const char* hint) override {
        return mFuncs.onActivateInput && mFuncs.onActivateInput(mFuncs.user, int(type), text, hint);
    }
    bool onDeativateInput() override { return mFuncs.onDeativateInput && mFuncs.onDeativateInput(mFuncs.user); }
    // The literal is used only for a missing entry; what the host's function returns goes back
    // unchanged.
    const char* getClipboardText() override {
        return mFuncs.getClipboardText ? mFuncs.getClipboardText(mFuncs.user) : "noClipboard";
    }
    void setClipboardText(const char* text) override {
        if (mFuncs.setClipboardText)
            mFuncs.setClipboardText(mFuncs.user, text);
    }

private:
    TwHostWindowFuncs mFuncs;
};

} // namespace
} // namespace tw_plugin

extern "C" {

TwHostWindow* twHostWindowCreate(const TwHostWindowFuncs* funcs) {
    // The table must reach at least to the end of user, because every call passes it. Were user at
    // offset 8 with 8-byte pointers, a size of 16 would be accepted and 12 refused.
    constexpr size_t kLeast = offsetof(TwHostWindowFuncs, user) + sizeof(void*);
    if (!funcs || funcs->size < kLeast)
        return nullptr;
    // Entries past the host's size stay null: a host built against a shorter table gets the defaults for the rest.
    TwHostWindowFuncs copy;
    std::memset(&copy, 0, sizeof(copy));
    // Copies the smaller of the two sizes, so neither struct is overrun. With a 200-byte struct
    // here, a host size of 120 copies 120 bytes and leaves 80 zero, while 240 copies 200 and
    // ignores the host's extra entries.
    std::memcpy(&copy, funcs, funcs->size < sizeof(copy) ? funcs->size : sizeof(copy));
    copy.size = sizeof(copy);
    // Running out of memory gives null, the same answer as a refused table, instead of an
    // exception leaving a C function.
    return new (std::nothrow) tw_plugin::TwHostWindowFuncsAdapter(copy);
}

// Null is accepted: the cast keeps it null, and deleting null does nothing.
void twHostWindowDestroy(TwHostWindow* window) {
    // Only what twHostWindowCreate made: a host's own window object is not the engine's to free.
    delete dynamic_cast<tw_plugin::TwHostWindowFuncsAdapter*>(window);
}

} // extern "C"
