#pragma once
// The page window of one view: it owns what a loaded page lives in (document, script state, loaders, timers,
// location, history, storage), is the page's script global and the document's container, and takes the host's
// frame, input and message calls. Owned by the thread that constructs it; only the registry look-ups and
// postTask may come from other threads.

#include "IHostDraw.h"
#include "IHostWindow.h"
#include "TwDrawTypes.h"
#include "TwInputTypes.h"
#include "bx/mutex.h"
#include "common/private/MultiFunction.h"
#include "common/private/ViewMemory.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/TimeMgr.h"
#include "core/helper/Uri.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/EventTarget.h"
#include "core/html/window/ScriptExternal.h"
#include "core/net/AssetMgr.h"
#include "core/script/runtime/ScriptVar.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

struct JSContext;
struct JSRuntime;

namespace bxutil {
// A glyph of a font: the key of a window's glyph-advance cache.
struct FontCodeShape {
    uint32_t code = 0;
    unsigned int* font = nullptr;
    bool operator==(const FontCodeShape& o) const { return code == o.code && font == o.font; }
};
struct FontCodeShapeHash {
    size_t operator()(const FontCodeShape& k) const {
        return std::hash<uint64_t>()((uint64_t(uintptr_t(k.font)) * 0x9E3779B97F4A7C15ull) ^ k.code);
    }
};
} // namespace bxutil

namespace script {
class ScriptState;
}

namespace tovri {
namespace net {
class LibCurlService;
}
} // namespace tovri

namespace cssstyledeclaration {
class CSSStyleDeclaration;
}

namespace tovri {

class AsyncMessage;
class BackGroundPaint;
class DataStreamMgr;
class H5BrowserLocation;
class H5Document;
class H5Element;
class H5ElementTag;
class H5Screen;
class H5Storage;
class H5Window;
class H5WindowProxy;
class IInputMethod;
class IWindowTickable;
class ImageHandler;
class ImagePaint;
class SlotAttachment;
class UIEvent;
struct Borders;
struct MediaFeatures;

// The process-wide window registry (raw pointers, construction order) and its lock; never destroyed, since
// workers may still look a window up while the process exits.
extern std::vector<H5Window*>& H5WindowList;
extern bx::Mutex& H5WindowListLock;

// The seven callback lists of a window that the host reaches (layout shared with the host).
struct IWindowSignal {
    util::multifunction<void(H5Window*, script::ScriptState*)> sigOnScriptStateCreated;
    util::multifunction<void(H5Window*, script::ScriptState*)> sigOnScriptStateDestroyed;
    util::multifunction<void(H5Window*)> sigOnLoaded;
    util::multifunction<void(H5Window*, stringT, bool)> sigOnBeginLoad;
    util::multifunction<void(H5Window*, stringT, bool)> sigOnLoadEnd;
    util::multifunction<void()> sigReserved; // never fired by the engine
    util::multifunction<void(stringT)> sigOnUrlChanged;
};

// What a registry look-up hands out: the window, kept alive until the handle goes. A window being destroyed
// leaves the registry first and then waits for its outstanding handles.
class H5WindowRef {
public:
    H5WindowRef() = default;
    H5WindowRef(std::nullptr_t) {}
    H5WindowRef(const H5WindowRef& other);
    H5WindowRef(H5WindowRef&& other) noexcept : mWindow(other.mWindow) { other.mWindow = nullptr; }
    H5WindowRef& operator=(H5WindowRef other) noexcept {
        std::swap(mWindow, other.mWindow);
        return *this;
    }
    ~H5WindowRef();
    H5Window* get() const { return mWindow; }
    H5Window* operator->() const { return mWindow; }
    operator H5Window*() const { return mWindow; }

private:
    friend class H5Window;
    // Pins w; called under the registry lock.
    explicit H5WindowRef(H5Window* w);
    H5Window* mWindow = nullptr;
};

// The window's mouse record.
struct MouseEventRecord {
    float x = 0.0f;
    float y = 0.0f;
    float wheel = 0.0f;
    float wheel2 = 0.0f;
    int32_t buttons = 0;
};

// A timer: fires func(id) at fireTime (engine-clock seconds), count times (-1: forever) every interval.
struct TimerTask {
    uint32_t id = 0;
    float interval = 0.0f;
    int32_t count = 0;
    std::function<void(uint32_t)> func;
    double fireTime = 0.0;
    void* owner = nullptr;
    uint64_t order = 0; // insertion stamp set by the window; among equal fire times the later one fires first
};

// A function run at the start of the next tick.
struct FrameTask {
    uint32_t id = 0;
    std::function<void()> func;
};

// An end-of-frame function registered at most once per target and key; the target is only compared.
struct OnceTask {
    const void* target = nullptr;
    stringT key;
    std::function<void()> func;
};

// The script runtime's handles of a window's state.
struct VMPtr {
    JSRuntime* runtime = nullptr;
    JSContext* context = nullptr;
};

class H5Window : public EventTarget, public IWindowSignal {
    TW_SCRIPT_CLASS(H5Window, "H5Window")
public:
    // One document build.
    struct LoadArg {
        ObjectPtr<DataStream> data;
        stringT url;
        H5Window* owner = nullptr;
        int32_t status = 200;
    };

    // Marks the calling thread main, binds id to it and registers the window.
    explicit H5Window(int id);
    ~H5Window() override;

    // Binds the host's interfaces; each call with a host window subscribes its load-end report once more. The
    // page's "external" object is external when given, else the window's own.
    void initWindow(uint32_t width, uint32_t height, IHostDraw* draw, IHostWindow* hostWindow,
                    ScriptExternal* external = nullptr);
    // Clears the page; the window stays usable. Always 0.
    int close();

    // Registry look-ups: the window with that id (-1: the first), the window whose script state runs ctx.
    static H5WindowRef get(int id);
    static H5WindowRef get(JSContext* ctx);
    static std::vector<H5Window*> getAll();
    // Appends task to the queue of window id under the registry lock, so the window cannot go meanwhile.
    // False (the task stays the caller's) when no window has that id.
    static bool postTask(int id, Task* task);

    // --- Page loading ---
    // 0, or -984 while another URL load runs. About-scheme URLs answer at once.
    int loadPageFromUrl(const Uri& uri);
    int loadPage(const LoadArg& arg);
    int loadPageFromData(const void* bytes, size_t length, const stringT& url);
    void loadBlank();
    void load404Page(const stringT& url);
    void loadInnerPage(const stringT& name);
    // Reports onLoadComplete(url, status) to the host: the argument's status, kUnreadablePageStatus when the
    // bytes were no compiled page (the built-in notice is shown), or kOverBudgetStatus when the page's tree passed
    // the view's memory budget (an empty page is shown).
    virtual void loadDocument(const LoadArg& arg);
    // Status of the built-in not-found page, and of a page whose bytes are no compiled page.
    static constexpr int32_t kNotFoundStatus = 404;
    static constexpr int32_t kUnreadablePageStatus = 1;
    // Status of a page whose tree the view's memory budget has no room for.
    static constexpr int32_t kOverBudgetStatus = -986;
    // Status of a URL load that another load replaced before it ended.
    static constexpr int32_t kReplacedLoadStatus = -985;
    // Ends a URL load still running with its two reports, kReplacedLoadStatus then a failed end. False when the
    // window went during a report.
    bool endReplacedLoad();
    virtual void clearPage();
    void setTwExtConfig(const stringT& text) { mExtConfig = text; }
    // The URL without its tail after "#__TwExtConfig=", which goes to config (empty without one).
    static stringT cutTwExtConfig(const stringT& url, stringT& config);
    const stringT& getTwExtConfig() const { return mExtConfig; }
    // A new strong reference to the window's loader chain.
    ObjectPtr<DataStreamMgr> getWindowDataStream() { return mDataStreamMgr; }
    ObjectPtr<H5WindowProxy> getOpener();
    void setOpenerId(int id) { mOpenerId = id; }
    int getOpenerId() const { return mOpenerId; }
    int getLoadState() const { return mLoadState; }
    void prepareDocumentDestroy();
    void documentDestroy();

    // --- Script environment ---
    // Creates the script state (the window must have none) with the window as its global, the fixed globals
    // and the built-in prelude, then calls the script-state hooks. False when the state could not start.
    bool initScriptEnv();
    void unInitScriptEvn();
    virtual script::ScriptState* scriptState() const { return mScriptState; }
    // Whether the page's scripts compile source at run time (eval, new Function, string timers); on by default.
    void setSourceCompile(bool enabled);
    bool sourceCompile() const { return mSourceCompile; }
    bool getVM(VMPtr* out) const;

    // --- Frame ---
    // One step of everything in the window; answers whether the page needs repainting. step <= 0: the clock's.
    virtual bool tick(float step = 0.0f);
    // -1 without a document, 0 when nothing was drawn, 1 when the page was drawn; flags bit 0 forces a paint.
    int paint(int flags);
    void fireOnLoad(const stringT& url, bool ok);
    void fireOnLoad(bool ok, H5Element* element);
    void paintProfile() {}

    // --- Timers and end-of-frame tasks ---
    virtual uint32_t requestAnimationFrame(const script::ScriptVar& fn);
    virtual void cancelAnimationFrame(uint32_t id);
    virtual uint32_t setIntervalJS(const script::ScriptVar& fn, uint32_t ms);
    virtual void clearInterval(uint32_t id);
    virtual uint32_t setTimeout(const script::ScriptVar& fn, uint32_t ms);
    virtual void clearTimeout(uint32_t id);
    // A native timer: 0 and nothing added when count is 0.
    uint32_t setInterval(float seconds, int32_t count, std::function<void(uint32_t)> func, void* owner);
    uint32_t addTask(const TimerTask& task);
    void resetTask();
    // False when the window ceased to exist during a callback.
    bool checkTask(double now);
    void intervalCall(uint32_t id);
    void timeOutCall(uint32_t id);
    void clearCacheTimer();
    uint32_t callEndFrame(std::function<void()> func);
    void callEndFrameOnce(EventTarget* target, const stringT& key, std::function<void()> func);
    void clearEndFrame(uint32_t id);
    bool checkEndFrameTask();
    void runEndFrame() { checkEndFrameTask(); }
    // Ticks since the page was last cleared.
    uint32_t getTickCount() const { return mFrameCount; }
    size_t pendingTimerCount() const { return mTimerTasks.size(); }
    size_t pendingFrameTaskCount() const { return mFrameTasks.size(); }
    bool hasTimeoutHandler(uint32_t id) const { return mTimeoutFuncs.count(id) != 0; }
    bool hasIntervalHandler(uint32_t id) const { return mIntervalFuncs.count(id) != 0; }

    // --- Tickables ---
    void addTickable(IWindowTickable* tickable) { mTickables.insert(tickable); }
    void removeTickable(IWindowTickable* tickable) { mTickables.erase(tickable); }
    size_t tickableCount() const { return mTickables.size(); }

    // --- Input ---
    int hitTest(int x, int y);
    bool onMouseEvent(int x, int y, int wheel, MouseButton button, bool pressed);
    bool onMouseEvents(const MouseEventRecord& record);
    bool processMouseMove();
    bool processMouseButton();
    bool processMouseDrag();
    bool processMouseScroll();
    bool onTouchEvents(int count, const TouchData* points);
    bool processTouchMove(H5Element* target);
    bool onKeyEvent(int keyCode, uint8_t modifiers, bool pressed);
    // The pointer's buttons (1 left, 2 right, 4 middle) and the modifier bits of the last key, for the events.
    int getMouseButtons() const { return mCurMouse.buttons; }
    uint8_t getKeyModifiers() const { return mKeyModifiers; }
    // 0, -999 without an active input method, -994 without a document.
    int onKeyBoardInput(const stringT& text, bool committed, bool finish, bool insertFlag);
    void onWinSizeUpdate(uint32_t width, uint32_t height);
    void onScreenSizeUpdate(uint32_t width, uint32_t height);
    bool fireonresize(const ObjectPtr<UIEvent>& event, bool bubble);
    bool fireonscreenresize(const ObjectPtr<UIEvent>& event, bool bubble);
    bool fireonpopstate(const ObjectPtr<ElementEvent>& event, bool bubble);
    // Dispatches a window event of the given handler name ("on" + type) to script handlers.
    bool fireWindowEvent(const char* key, const ObjectPtr<ElementEvent>& event);

    // --- Host messages ---
    void postScriptMessage(const char* text, int sourceId, const ObjectPtr<AsyncMessage>& reply);
    bool fireonmessage(const ObjectPtr<WindowMessageEvent>& event, bool bubble);
    size_t queuedMessageCount() const { return mQueuedMessages.size(); }

    // --- Document-container facade ---
    unsigned int* createFont(const char* family, int size, int weight, font_style style, unsigned int flags,
                             FontMetrics* metrics);
    void deleteFont(unsigned int* font);
    float textWidth(const char* text, unsigned int* font);
    float charWidth(uint32_t codepoint, unsigned int* font);
    // Advances of the glyphs text nodes measured, by code point and font; filled by the text node's measuring.
    using GlyphAdvanceCache = std::unordered_map<bxutil::FontCodeShape, float, bxutil::FontCodeShapeHash>;
    GlyphAdvanceCache& getGlyphAdvanceCache() { return mGlyphAdvances; }
    int ptToPx(int points);
    int getDefaultFontSize();
    const char* getDefaultFontName();
    unsigned int* createImage(const stringT& url);
    bool initImageByRawData(unsigned int* image, int width, int height, int stride, EPixelFormat format,
                            const unsigned char* bytes, unsigned long length);
    void updateImageByRawData(unsigned int* image, EPixelFormat format, const unsigned char* bytes,
                              unsigned long length);
    void getImageSize(unsigned int* image, size& out);
    bool isExternalImage(unsigned int* image);
    bool delImage(unsigned int* image);
    // The view's budget of decoded image bytes (the process-wide setting): reserve before decoding, give back when
    // the picture goes. False when the reservation would pass the budget.
    bool reserveImageBytes(uint64_t bytes);
    void releaseImageBytes(uint64_t bytes);
    // The view's memory budget (nodes, response bodies, timers, canvases, decoded pictures).
    ViewMemory* getMemory() const { return mMemory; }
    uint64_t getImageBytes() const { return mImageBytes; }
    static void setImageMemoryBudget(uint64_t bytes);
    // Whether a page's sendMessageToWindow reaches a window of another origin (host setting; default: no).
    static void setCrossOriginMessages(bool allowed);
    static bool crossOriginMessages();
    static uint64_t imageMemoryBudget();
    bool loadImage(const char* url, bool notify, H5Element* element, ObjectPtr<ImageHandler>& out);
    // loadImage for a box's background: the image out holds already for the same url, still loading or failed,
    // is kept without asking again (a style written each frame with the same image asks once).
    bool loadBackgroundImage(const char* url, H5Element* element, ObjectPtr<ImageHandler>& out);
    void loadImageData(const stringT& url, const ObjectPtr<ImageHandler>& handler);
    // Files handler in the asset cache under url (resolved against the page); an existing entry stays.
    void cacheAsset(const stringT& url, const ObjectPtr<ImageHandler>& handler);
    // Drops the cached images that nothing else holds.
    void gcAssetCache();
    AssetMgr& getAssetCache() { return mAssetCache; }
    // Images of the external object's preload calls that have loaded since the count last reached its goal.
    int& preloadCount() { return mPreloadCount; }
    using ScriptLoadCallback = std::function<void(const ObjectPtr<DataStream>&, const Uri&, int)>;
    // Counts the load among the page's pending loads until its data (or failure) arrives. The answer gives the
    // load's count back early, for a caller that stops waiting (a time-out); a later arrival then counts nothing.
    std::function<void()> loadScript(const stringT& url, bool flag, H5Element* element, ScriptLoadCallback callback);
    unsigned int nextRenderLayer();
    unsigned int getCurrentRenderLayer();
    void pushRenderLayer(unsigned int layer, const matrix& m, const size& sz);
    void popRenderLayer();
    void pushClip(unsigned int layer, const ClipRegion& region);
    // A clip to rect's rounded corners where the drawing interface draws them, else to rect.
    void pushRoundedClip(unsigned int layer, const matrix& m, const position& rect, const BorderRadiuses& radii);
    void popClip();
    void deleteClip() {}
    void drawBackground(unsigned int layer, const matrix& m, const BackGroundPaint& paint);
    void drawGradientTiles(unsigned int layer, const matrix& m, const BackGroundPaint& paint);
    void sendGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                      const GradientGeometry& g);
    void drawBorders(unsigned int layer, const matrix& m, const Borders& borders, const position& rect, bool flag);
    void drawBoxShadow(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii, float dx,
                       float dy, float blur, float spread, const color& c, bool inset) {
        if (mHostShadows)
            mHostShadows->drawBoxShadow(layer, m, box, radii, dx, dy, blur, spread, c, inset);
    }
    void drawImage(unsigned int layer, const matrix& m, const ImagePaint& paint);
    void drawText(unsigned int layer, unsigned int* font, const char* text, const matrix& m, const color& c,
                  float blur, const position& rect, float extra);
    // Shaped text through the drawing interface: false when it does not shape (out is then empty).
    bool shapeText(unsigned int* font, const char* text, size_t length, bool rightToLeft,
                   std::vector<ShapedGlyph>& out);
    bool shapes() const { return mHostGlyphs != nullptr; }
    // The vertical metrics (ascent, descent, line gap) of the face a code point falls back to in the font, kept per
    // font and code point; false when the font draws it itself.
    bool fallbackMetrics(unsigned int* font, uint32_t codePoint, float out[3]);
    void drawGlyphs(unsigned int layer, unsigned int* font, const matrix& m, const std::vector<ShapedGlyph>& glyphs,
                    float x, float y, const color& c, float blur) {
        if (mHostGlyphs && font && !glyphs.empty())
            mHostGlyphs->drawGlyphs(layer, font, m, glyphs.data(), unsigned(glyphs.size()), x, y, c, blur);
    }
    void drawLine(unsigned int layer, const matrix& m, const point& a, const point& b, const color& c, int width,
                  BorderStyle style);
    stringT resolveLink(const char* link);
    // The shown page's site root, as its compiled page records it (the way up from its folder: "../.."); see
    // H5BrowserLocation::setSiteRoot.
    void setSiteRoot(const char* up);
    void onAnchorClick(const stringT& href, H5Element* element);
    void setCursor(const char* cursor);
    void pushGroup(unsigned int layer, const matrix& m, const size& sz);
    void popGroup();
    void getClientRect(position& out) const;
    void getMediaFeatures(MediaFeatures& out) const;
    void getLanguage(stringT&, stringT&) const {}
    void drawSlot(unsigned int layer, unsigned int* slot, const matrix& m, const position& rect);
    void pushSlot(unsigned int layer, unsigned int* slot, const matrix& m, const position& rect);
    void popSlot();
    ObjectPtr<SlotAttachment> createSlot(const stringT& name, H5Element* slotElement);
    ObjectPtr<SlotAttachment> findSlot(unsigned int* handle);
    void deleteSlot(unsigned int* handle);
    void confirmSlot(unsigned int* handle, bool ok);
    // Canvas forwards.
    void strokeRect(unsigned int layer, const BackGroundPaint& paint);
    void fillRect(unsigned int layer, const BackGroundPaint& paint);
    void clearRect(unsigned int layer, const BackGroundPaint& paint);
    void arc(float x, float y, float r, float start, float end, int anticlockwise);
    void arcTo(float x1, float y1, float x2, float y2, float r);
    void lineTo(const point& p);
    void beginPath();
    void closePath();
    void stroke();
    void fill();
    void drawImage(unsigned long long image, const position& dst, const matrix& m, const position& src,
                   const size& imageSize, const BorderRadiuses& radii, bool flag);
    IHFFrameBuffer* createFrameBuffer(int w, int h, int flags);
    void bindFrameBuffer(IHFFrameBuffer* fb);
    void deleteFrameBuffer(IHFFrameBuffer* fb);
    void beginFrame(int w, int h);
    void endFrame();
    void save();
    void restore();
    void setFillStyle(float r, float g, float b, float a);
    void setStrokeStyle(float r, float g, float b, float a);
    void setStrokeWidth(float w);
    void drawText(float x, float y, const char* text);
    void setLineCap(int cap);
    void setLineJoin(int join);
    void setFont(unsigned int* font, int size, float lineHeight);
    void rect(float x, float y, float w, float h);
    void bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadraticCurveTo(float cx, float cy, float x, float y);
    void scale(float sx, float sy);
    void translate(float tx, float ty);
    void rotate(float radians);
    void setTransform(float a, float b, float c, float d, float e, float f);

    // --- Window script API (native side) ---
    virtual void alert(const char* text);
    virtual void blur() {}
    virtual ObjectPtr<H5WindowProxy> open(const char* url, const char* name, const char* features, bool replace);
    virtual void onClose();
    virtual bool confirm(const char* text);
    virtual void print() {}
    virtual void createPopup() {}
    virtual void focus() {}
    virtual void moveBy(int x, int y);
    virtual void moveTo(int x, int y);
    virtual const stringT& prompt(const char* message, const char* defaultText);
    virtual void resizeBy(int x, int y);
    virtual void resizeTo(int x, int y);
    virtual void scrollBy(int x, int y);
    virtual void scrollTo(int x, int y);
    virtual void messageFormScript(const char* text);
    virtual void messageToExternal(const char* text);
    virtual ObjectPtr<cssstyledeclaration::CSSStyleDeclaration> getComputedStyle(H5ElementTag* element,
                                                                                H5ElementTag* pseudo);
    stringT atob(const stringT& text) const;
    stringT btoa(const stringT& text) const;
    void profileJS() {}
    int getScrollX() const;
    int getScrollY() const;
    uint32_t getWinWidth() const { return mWidth; }
    uint32_t getWinHeight() const { return mHeight; }
    uint32_t getScreenWidth() const { return mScreenWidth; }
    uint32_t getScreenHeight() const { return mScreenHeight; }
    // The network settings live in the window's curl service.
    int getHttpVersion() const;
    void setHttpVersion(int version);
    stringT getMinSSLVersion() const;
    void setMinSSLVersion(const stringT& text);
    double getNetTimeout() const;
    void setNetTimeout(double ms);
    int getRepaintInterval() const { return mRepaintInterval; }
    void setRepaintInterval(int interval) { mRepaintInterval = interval; }
    bool activateInput(IInputMethod* method);
    bool deactivateInput(IInputMethod* method);
    // An editable element that ends drops itself here, so that no host text reaches it afterwards.
    void forgetInputMethod(IInputMethod* method);
    void setWindowPass(bool pass);
    void setWindowPriority(int priority);
    int getDragShakeValue() const { return mDragShakeValue; }
    void setDragShakeValue(int value) { mDragShakeValue = value; }
    static void funWindowOpenCallBack(void* userData, int openerId, int newId);

    // --- Accessors ---
    int getId() const { return mId; }
    int getWindowId() const { return mId; }
    TaskQueue& getTaskQueue() { return mTaskQueue; }
    // The window's network service (curl transfers, WebSockets, sockets).
    net::LibCurlService* getCurlService() const { return mCurlService.get(); }
    TimeMgr& getClock() { return mClock; }
    IHostWindow* getHostWindow() const { return mHostWindow; }
    void setHostWindow(IHostWindow* host) { mHostWindow = host; }
    IHostDraw* getHostDraw() const { return mHostDraw; }
    H5Document* getDocument() const { return mDocument.get(); }
    H5BrowserLocation* getLocation() const { return mLocation.get(); }
    // Whether the page's DOMContentLoaded has been fired (document.readyState).
    bool domContentLoadedFired() const { return mDomContentLoadedFired; }
    H5Storage* getLocalStorage() const { return mStorage.get(); }
    H5Screen* getScreen() const { return mScreen.get(); }
    ScriptExternal* getExternal() const { return mExternal.get(); }
    uint32_t getFrameCount() const { return mFrameCount; }
    bool isDirty() const { return mDirty; }
    int getPendingLoads() const { return mPendingLoads; }
    IInputMethod* getInputMethod() const { return mInputMethod; }
    float getClickDistance() const { return mClickDistance; }
    const Capability& getCapability() const { return mCapability; }

    // Hooks of the whole engine called with (window, script state) once a state stands and before it goes.
    using ScriptStateHook = util::multifunction_threadsafe<void(H5Window*, script::ScriptState*)>;
    static ScriptStateHook& containerScriptStateCreated();
    static ScriptStateHook& containerScriptStateDestroyed();

    // Error events being dispatched; raised and lowered only by the script error report.
    uint32_t mErrorEventDepth = 0;

    // The title hooks: called with the page's new title text, in the order added.
    util::multifunction<void(const stringT&)> sigOnTitle;

private:
    friend class H5WindowRef;
    void unpin() { mPins.fetch_sub(1, std::memory_order_acq_rel); }
    void releasePendingLoad(uint32_t generation) {
        if (generation == mPageGeneration && mPendingLoads > 0)
            --mPendingLoads;
    }
    void insertTimer(TimerTask&& task);
    void removeTimerAt(size_t index);
    void scheduleResizeEvent(const char* type);
    void dispatchTouchGroup(int n, const TouchData* points, const std::vector<int>& order, size_t first,
                            size_t last, const std::vector<ObjectPtr<H5Element>>& targets, bool& result);

    GlyphAdvanceCache mGlyphAdvances;
    struct FallbackFace {
        bool found = false;
        float metrics[3] = {};
    };
    std::unordered_map<bxutil::FontCodeShape, FallbackFace, bxutil::FontCodeShapeHash> mFallbackFaces;
    uint64_t mImageBytes = 0;
    ViewMemory* mMemory = ViewMemory::create();
    // What the pending timers of the page hold of mMemory (kTimerBytes each).
    uint64_t mTimerCharge = 0;
    void syncTimerCharge();
    TaskQueue mTaskQueue;
    ObjectPtr<DataStreamMgr> mDataStreamMgr;
    ObjectPtr<net::LibCurlService> mCurlService;
    Capability mCapability;
    std::map<uint32_t, script::ScriptVar> mIntervalFuncs;
    std::map<uint32_t, script::ScriptVar> mTimeoutFuncs;
    std::vector<uint32_t> mIntervalIdsToClear;
    std::vector<uint32_t> mTimeoutIdsToClear;
    bool mDirty = false;
    bool mForceDirty = false;
    IHostDraw* mHostDraw = nullptr;
    IHostDrawShadows* mHostShadows = nullptr; // mHostDraw's shadows, when it draws them
    IHostDrawGradients* mHostGradients = nullptr; // and its gradients
    IHostDrawRoundedClips* mHostRoundedClips = nullptr; // and its rounded clips
    IHostDrawGlyphs* mHostGlyphs = nullptr;             // and its shaped text
    IHostDrawConicGradients* mHostConicGradients = nullptr; // and its conic gradients
    std::vector<GradientStop> mGradientStops;     // a gradient's stops as resolved for its box
    IHostWindow* mHostWindow = nullptr;
    // The load-end listener that reports to the host window is registered (once per window).
    bool mLoadEndHooked = false;
    ObjectPtr<H5Document> mDocument;
    script::ScriptState* mScriptState = nullptr;
    bool mSourceCompile = true;
    IInputMethod* mInputMethod = nullptr;
    ObjectPtr<H5BrowserLocation> mLocation;
    ObjectPtr<H5Storage> mStorage;
    ObjectPtr<H5Screen> mScreen;
    ObjectPtr<ScriptExternal> mExternal;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mScreenWidth = 0;
    uint32_t mScreenHeight = 0;
    bool mMovedSincePress = false;
    MouseEventRecord mPressMouse;
    MouseEventRecord mLastMouse;
    MouseEventRecord mCurMouse;
    uint8_t mKeyModifiers = 0;
    // The key held down, for the "repeat" of a second keydown without a keyup; -1 for none.
    int32_t mKeyDown = -1;
    bool mTouchParity = false;
    TouchData mLastSingleTouch{};
    TouchData mCurSingleTouch{};
    std::vector<ObjectPtr<WindowMessageEvent>> mQueuedMessages;
    int32_t mPendingLoads = 0;
    // Raised at every page change: a load counts against the page that began it only.
    uint32_t mPageGeneration = 0;
    int32_t mDragShakeValue = 0;
    int32_t mPreloadCount = 0;
    int32_t mId;
    bool mDomContentLoadedFired = false;
    stringT mExtConfig;
    int32_t mOpenerId = 0;
    std::map<stringT, std::set<WeakPtr<H5Element>>> mImageLoadWaiters;
    stringT mPromptResult;
    // A binary heap: the front is the next due timer (see the ordering in H5WindowTimers.cpp).
    std::vector<TimerTask> mTimerTasks;
    uint64_t mTimerOrder = 0;
    TimerTask mCurTimerTask;
    std::vector<FrameTask> mFrameTasks;
    std::vector<OnceTask> mOnceTasks;
    std::set<IWindowTickable*> mTickables;
    std::map<unsigned int*, WeakPtr<SlotAttachment>> mSlotAttachments;
    // Decoded images by absolute URL, shared by every element that shows one.
    AssetMgr mAssetCache;
    float mClickDistance = 10.0f;
    int32_t mRepaintInterval = 0;
    uint32_t mFrameCount = 0;
    // The generation of the thread's formula table the boxes last read their formulas in.
    int32_t mFormulaGeneration = 0;
    uint32_t mPaintFrame = 0;
    uint32_t mDirtyFrames = 0;
    // A change that no paint has drawn yet: ticks raise it, a paint that draws clears it.
    bool mUnpainted = false;
    // The frame count at the last paint that drew (for intervals of 2 or more).
    uint32_t mDrawnFrame = 0;
    int32_t mLoadState = 0;
    // The URL load that runs (load state 1).
    stringT mLoadingUrl;
    // Whether the last document build showed a built-in page instead of the one asked for.
    bool mPageFailed = false;
    // Handles from registry look-ups still held.
    std::atomic<int32_t> mPins{0};
    // Thread of the window; its tick may not run inside itself.
    int mThreadId = 0;
    bool mTicking = false;
    TimeMgr mClock;
};

} // namespace tovri
