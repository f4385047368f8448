#pragma once
// The document of a window: the root of the element tree, the id index, the focused element, the page's style
// sheet with its media lists and custom fonts, and the conversion of CSS lengths to pixels. View thread only.

#include <functional>
#include <vector>

#include "common/private/MultiFunction.h"
#include "common/private/stringT.h"
#include "core/html/FontItem.h"
#include "core/html/H5CssStyleController.h"
#include "core/html/H5Element.h"
#include "core/html/WebColor.h"
#include "core/html/H5MediaQuery.h"
#include "core/html/H5StyleSheet.h"
#include "core/html/TouchEvent.h"
#include "core/html/WebColor.h"
#include "tinystl/unordered_map.h"

namespace tovri {

class H5Window;
class H5CSSStyleSheet;

class H5Document : public H5Element {
    TW_SCRIPT_CLASS(H5Document, "H5Document")
public:
    // A face of an "@font-face" rule, as declared.
    struct CustomFont {
        stringT family;
        stringT url;
        stringT weight;
        stringT style;
    };

    explicit H5Document(H5Window* window = nullptr);
    ~H5Document() override;

    uint32_t getType() const override { return kTypeDocument | kTypeNode; }

    H5Window* getWindow() const;
    H5Element* getRoot() const { return mRoot.get(); }
    void setRoot(H5Element* root) { mRoot = root; }
    ObjectPtr<H5Element> getBody() const { return mBody.lock(); }
    void setBody(H5Element* body) { mBody = body; }

    // The id index: an id names the weak id of its element; dead entries answer empty.
    void addIdElement(const stringT& id, H5Element* element);
    // Drops the element's previous entry, then adds id for it.
    void setOrReplaceIdElement(const stringT& id, H5Element* element);
    void removeElementById(const stringT& id);
    // Drops the entry of id only while it names element.
    void removeIdElementIf(const stringT& id, H5Element* element);
    WeakPtr<H5Element> getElementById(const stringT& id) const;

    // ---- the tree ----
    // A new element for tag: a generic box for every tag (the factory's table grows with the element classes).
    ObjectPtr<H5Element> createElement(const char* tag);
    ObjectPtr<H5Element> createTextNode(const char* text);
    // Prepares an element just inserted: id index, style sheets, dirty marks up to the top.
    void preInitElement(H5Element* element);
    // Children before their parent, the element itself last; iterative, so any depth is safe.
    static void forEachElement(H5Element* element, const std::function<void(H5Element*)>& visit);

    // ---- frame ----
    // The element under a point: the fixed boxes of the last paint (last first), then the root.
    H5Element* findFirstMouseResponser(int x, int y);
    bool hitTest(int x, int y) { return findFirstMouseResponser(x, y) != nullptr; }
    void addFixedElement(H5Element* element) { mFixedElements.push_back(WeakPtr<H5Element>(element)); }
    void clearFixedElements() { mFixedElements.clear(); }

    // ---- input routing ----
    bool onMouseOver(int x, int y, int dx = 0, int dy = 0);
    bool onMouseMove(int x, int y);
    bool onMouseOut(int x, int y);
    bool onMouseScroll(int a, int b);
    bool onMouseDown(int x, int y, int buttons);
    bool onLbuttonDown(int x, int y);
    bool processOverElementChange(int x, int y);
    bool onMouseUp(int x, int y, int buttons, bool click);
    void processCapturedElement();
    bool onDrag(int x, int y, int dx, int dy, int threshold, bool end, H5Element* target);
    bool processDrop(int x, int y);
    void processDragStart(H5Element* element, int x, int y);
    bool processDrag(H5Element* element, int x, int y, bool end);
    bool processDragEnd(H5Element* element, int x, int y);
    void processDragEnter(H5Element* element, int x, int y);
    void processDragOver(H5Element* element, int x, int y);
    void processDragLeave(H5Element* element, int x, int y);
    // From the drag element upwards: the first draggable, the first that scrolls on drag, the first of either.
    H5Element* getDraggableEle();
    H5Element* getScrollableEle();
    H5Element* getHandleEle();
    WeakPtr<H5Element> getOverElement() const { return mOver; }
    WeakPtr<H5Element> getDragElement() const { return mDrag; }
    WeakPtr<H5Element> getCapturedElement() const { return mCaptured; }
    void setCapturedElement(const WeakPtr<H5Element>& element) { mCaptured = element; }
    TouchPointerCtx* getTouchPointer(int id);
    void setTouchPointer(int id, const TouchPointerCtx& record);
    bool removeTouchPointer(int id);
    // Drops every record whose round marker differs; answers how many went.
    int processMissTouch(uint8_t marker);

    // Focus moves: blur and focusout on the old element, focus and focusin on the new one.
    void processElementFocus(const WeakPtr<H5Element>& element);
    void lostFocus(const WeakPtr<H5Element>& element);
    WeakPtr<H5Element> getFocusedElement() const { return mFocused; }

    // The built-in (user-agent) sheet, null when none is set, and the page's own sheet.
    const H5StyleSheet* getMasterStyleSheet() const { return mMasterSheet; }
    void setMasterStyleSheet(const H5StyleSheet* sheet) { mMasterSheet = sheet; }
    H5StyleSheet& getDocStyleSheet() { return mDocSheet; }
    // The script view of the document's sheet: one sheet with a rule per selector, in the sheet's order.
    std::vector<ObjectPtr<H5CSSStyleSheet>> getStyleSheets();

    // Keeps a media list in use (each list object once; an empty reference is ignored).
    void addMediaList(const ObjectPtr<H5MediaQueryList>& list);
    const std::vector<ObjectPtr<H5MediaQueryList>>& getMediaLists() const { return mMediaLists; }
    // Re-evaluates every media list; true when any changed its match state.
    bool updateMediaLists(const MediaFeatures& features);
    MediaFeatures& getMediaFeatures() { return mMediaFeatures; }

    // Records an "@font-face" face; a family already recorded is ignored.
    void addCustomFont(const stringT& family, const stringT& url, const stringT& weight, const stringT& style);
    const std::vector<CustomFont>& getCustomFonts() const { return mCustomFonts; }

    // A length in whole pixels; in, cm, mm, pt, em and rem become px in place.
    int cvtUnits(H5CssLength& length, int fontSize, int reference) const;
    // Parses text as a length first; percentages convert with reference 0.
    int cvtUnits(const stringT& text, int fontSize, bool* isPercent) const;
    int getDefaultFontSize() const;
    void setDefaultFontSize(int size) { mDefaultFontSize = size; }
    // Points to whole pixels.
    int ptToPx(int points) const;

    // The language texts that ":lang()" compares with: the language, and language-dash-region (empty without a
    // region).
    const stringT& getLanguage() const { return mLanguage; }
    const stringT& getLanguageRegion() const { return mLanguageRegion; }
    // Stores the texts and rebuilds the styles of the tree when they changed.
    void setLanguage(const stringT& language, const stringT& region);
    // Re-evaluates the media lists with features; when an outcome changed, rebuilds the styles of the tree.
    bool mediaChanged(const MediaFeatures& features);
    // Rebuilds every element's combined block from its used selectors and marks the tree's styles dirty.
    void refreshTreeStyles();
    // The colour of elements that declare and inherit none.
    WebColor getDefaultColor() const { return mDefaultColor; }
    void setDefaultColor(WebColor color) { mDefaultColor = color; }
    // A font for the texts of an element; a null, empty or "inherit" family is the default family, size 0 the
    // default size. Cached per combination.
    const FontItem& getFont(const char* family, int size, const char* weight, const char* style,
                            const char* decoration);
    void clearFontCache() { mFontCache.clear(); }
    // The attributes of the page's meta elements by name; an absent name reads as the empty text.
    void setMeta(const stringT& name, const stringT& value) { mMeta[name] = value; }
    const char* getMeta(const char* name) const {
        auto it = mMeta.find(stringT(name ? name : ""));
        return it != mMeta.end() ? it->second.c_str() : "";
    }
    // Runs the update of every element that asked for one, then lays the root out. True when a repaint is due.
    bool updateBody(float dt);
    // The frame as the window drives it (least form until the document frame is built whole): update runs
    // updateBody while the body is in the tree, paint draws nothing, onLoad records the load time and runs the
    // load hooks.
    bool update(float dt) override;
    virtual void paint();
    void onLoad() override;
    // Seconds since engine start at the page's load; 0 until then.
    float getLoadTime() const { return mLoadTime; }
    bool isLoaded() const { return mLoaded; }
    // Script elements waiting for their code.
    size_t getQueuedScriptCount() const { return mQueuedScripts.size(); }
    void queueScript(H5Element* script) { mQueuedScripts.push_back(WeakPtr<H5Element>(script)); }
    void setSize(int width, int height);
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    // Run before each paint, on load and on resize.
    util::multifunction<void()> sigBeforePaint;
    util::multifunction<void()> sigOnLoad;
    util::multifunction<void()> sigOnResize;

    // The registry of animatable properties, built with the document.
    const H5CssStyleController& getStyleController() const { return mStyleController; }

private:
    ObjectID mWindow = 0;
    ObjectPtr<H5Element> mRoot;
    WeakPtr<H5Element> mBody;
    WeakPtr<H5Element> mFocused;
    tinystl::unordered_map<stringT, WeakPtr<H5Element>> mIdIndex;
    const H5StyleSheet* mMasterSheet = nullptr;
    H5StyleSheet mDocSheet;
    std::vector<ObjectPtr<H5MediaQueryList>> mMediaLists;
    MediaFeatures mMediaFeatures;
    std::vector<CustomFont> mCustomFonts;
    int mDefaultFontSize = 16;
    stringT mLanguage;
    stringT mLanguageRegion;
    WebColor mDefaultColor = WebColor::kBlack;
    tinystl::unordered_map<stringT, FontItem> mFontCache;
    tinystl::unordered_map<stringT, stringT> mMeta;
    H5CssStyleController mStyleController;
    std::vector<WeakPtr<H5Element>> mQueuedScripts;
    int mWidth = 0;
    int mHeight = 0;
    float mLoadTime = 0.0f;
    bool mLoaded = false;
    float mTimeStep = 0.0f;
    std::vector<WeakPtr<H5Element>> mFixedElements;
    WeakPtr<H5Element> mOver;
    WeakPtr<H5Element> mDrag;
    WeakPtr<H5Element> mCaptured;
    tinystl::unordered_map<int, TouchPointerCtx> mTouchPointers;
};

} // namespace tovri
