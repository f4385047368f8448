#pragma once
// The document of a window: the root of the element tree, the id index, the focused element, the page's style
// sheet with its media lists and custom fonts, and the conversion of CSS lengths to pixels. View thread only.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/private/MultiFunction.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/html/animation/H5CssStyleController.h"
#include "core/html/css/CssData.h"
#include "core/html/css/FontItem.h"
#include "core/html/css/WebColor.h"
#include "core/html/css/WebColor.h"
#include "core/html/dom/H5Element.h"
#include "core/html/events/ElementEvent.h"
#include "core/html/events/TouchEvent.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"
#include "tinystl/unordered_map.h"
#include "tinystl/unordered_set.h"

namespace tovri {

class DataStream;
class H5Context;
class H5Window;
class H5CSSStyleSheet;
class H5SelectorQuery;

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

    // Limits of the compiled-page verifier: nesting in tables (the document is level 1) and the table count.
    static constexpr unsigned kPageMaxDepth = 64;
    static constexpr unsigned kPageMaxTables = 1000000;
    // Whether bytes are a compiled page: at least 8 bytes, "TOV0" at bytes 4 to 7, a root offset inside, and
    // the verifier with the limits above and alignment checked.
    static bool verifyPage(const uint8_t* data, size_t size);
    // Builds the tree from a loaded page (the built-in page for anything that is not a compiled page), applies
    // the style sheets, initialises the tree and registers the visibility hooks. Runs once, after construction;
    // the window given at construction counts.
    void create(ObjectPtr<DataStream> stream, H5Window* window, H5Context* context, H5StyleSheet* extraSheet,
                const char* url);
    // Appends exactly one entry to out: the root built from stream (possibly empty).
    void createInternal(ObjectPtr<DataStream> stream, std::vector<ObjectPtr<H5Element>>& out);
    const stringT& getURL() const { return mUrl; }
    // Whether the loaded bytes were no compiled page and the built-in notice stands in for them.
    bool showsNotice() const { return mShowsNotice; }
    // Whether the page's tree passed the view's memory budget while it was built: the build stopped, and the
    // document holds an empty root instead.
    bool passedMemoryBudget() const { return mPassedMemoryBudget; }
    // Whether the page laid out as the web does (block and inline flow): its source opened with the HTML document
    // type declaration. Else every box is a flex box, the engine's own model.
    bool isStandardsMode() const { return mStandardsMode; }
    // "CSS1Compat" in standards mode, else "BackCompat".
    const char* compatMode() const { return mStandardsMode ? "CSS1Compat" : "BackCompat"; }
    // Something that decides the boxes' parts in normal flow changed: the next update assigns them again.
    void markFlowDirty() { mFlowDirty = true; }
    // An absolute box or a float laid out alone (a kit root of its own): the walk places it, and a frame whose walk
    // would be left out takes it when such a box's layout is dirty.
    void addAloneBox(H5Element* box);
    // Standards mode: the element (the root, else the body) whose background the last paint drew over the whole
    // view, which does not draw it again on its own box; 0: none.
    ObjectID canvasBackgroundOf() const { return mCanvasBackgroundOf; }

    uint32_t getType() const override { return kTypeDocument | kTypeNode; }

    H5Window* getWindow() const;
    // The window, above the document on an event's path.
    EventTarget* getParentTarget() override;
    H5Element* getRoot() const { return mRoot.get(); }
    void setRoot(H5Element* root) {
        mRoot = root;
        H5Element::treeChanged(true, true);
    }
    ObjectPtr<H5Element> getBody() const { return mBody.lock(); }
    void setBody(H5Element* body) { mBody = body; }

    // The id index holds every element of this document that has an id, in the tree or not (an element files
    // itself when its id changes and when it goes). A lookup reads only the holders of the id and their ancestors:
    // a name no element has reads nothing of the tree.
    void idChanged(const stringT& before, const stringT& after, const H5Element* element);
    // The first element of the tree in tree order with the id.
    WeakPtr<H5Element> getElementById(const stringT& id) const;
    // Every element of the tree with the id, in tree order.
    std::vector<H5Element*> elementsWithId(const stringT& id) const;
    // The holders and ancestors this thread's id lookups read.
    struct IdLookupCounter {
        uint64_t steps = 0;
    };
    static constinit thread_local IdLookupCounter sIdLookups;

    // ---- the tree ----
    // A new element for tag (exact, case-sensitive): the factory's class, or a generic box that keeps the tag as
    // written. A new body becomes the document's body unless the document's body is in its tree. Never empty.
    ObjectPtr<H5Element> createElement(const char* tag);
    // createElement, then the attribute "xmlns" set to ns.
    ObjectPtr<H5Element> createElementNS(const char* ns, const char* tag);
    ObjectPtr<H5Element> createTextNode(const char* text);
    // A comment node holding text (null counts as empty).
    ObjectPtr<H5Element> createComment(const char* text);
    // For the type "Event" exactly: a new event without target, type or point that neither bubbles nor is
    // cancelable; empty for any other type.
    ObjectPtr<ElementEvent> createEvent(const char* type);
    // Whole-tree walks from the root in visiting order: the class attribute equal to name as a whole, the tag
    // name equal to name.
    std::vector<ObjectPtr<H5Element>> getElementsByClassName(const char* name);
    std::vector<ObjectPtr<H5Element>> getElementsByTagName(const char* name);
    ObjectPtr<H5Element> querySelector(const stringT& selectorText);
    std::vector<ObjectPtr<H5Element>> querySelectorAll(const stringT& selectorText);
    // The prepared form of a selector list, kept for the last few texts asked for (scripts ask for the same ones
    // again and again); null when the text does not parse.
    std::shared_ptr<const H5SelectorQuery> selectorQuery(const stringT& text);
    // The root's first child when the root has exactly two children and the first is the head; else empty.
    ObjectPtr<H5Element> getHead() const;
    H5Window* getDefaultView() const { return getWindow(); }
    // The text of the title element's first child; empty without one.
    stringT getTitle() const;
    // Sets the title's text and tells the window's title hooks; without a live title element a new one (outside the
    // tree) holds it.
    void setTitle(const stringT& text);
    ObjectPtr<H5Element> getTitleElement() const { return mTitle.lock(); }
    // Mutation observer kinds registered by the page's scripts.
    void addMutationObserverTypes(uint32_t kinds) { mMutationKinds |= kinds; }
    bool hasMutationObserversOfType(uint32_t kinds) const { return (mMutationKinds & kinds) != 0; }
    bool hasMutationObservers() const { return mMutationKinds != 0; }
    // Prepares an element just inserted: id index, style sheets, dirty marks up to the top.
    void preInitElement(H5Element* element);
    // Whether a sheet of the document holds ":has()".
    bool holdsRelational() const;
    // A change at node under parent: its names changed, or (treeChange) it was inserted; node null: the child at
    // removedAt (-1: unknown) was removed. With ":has()" rules, the elements the change can make match or fail one (ancestors, and earlier
    // siblings when a rule looks at later ones) are matched again before the next reader of rule styles, each
    // once however many changes come first; a ":has()" outside a rule's subject matches the whole document again.
    void relationalChange(H5Element* parent, H5Element* node, bool treeChange, int removedAt = -1);
    // Children before their parent, the element itself last; iterative, so any depth is safe.
    static void forEachElement(H5Element* element, const std::function<void(H5Element*)>& visit);

    // ---- frame ----
    // Brings the layout up to date for a script's read of it: once per frame and once after each change, not
    // once per read.
    void updateLayoutForRead();
    // The element under a point: the fixed boxes of the last paint (last first), then the root.
    H5Element* findFirstMouseResponser(int x, int y);
    bool hitTest(int x, int y) { return findFirstMouseResponser(x, y) != nullptr; }
    void addFixedElement(H5Element* element) { mFixedElements.push_back(WeakPtr<H5Element>(element)); }
    void clearFixedElements() { mFixedElements.clear(); }

    // ---- input routing ----
    // The element base's forms of these names stay callable beside the document's own.
    using H5Element::getFont;
    using H5Element::onDrag;
    using H5Element::onLbuttonDown;
    using H5Element::onMouseOver;
    using H5Element::paint;
    bool onMouseOver(int x, int y, int dx = 0, int dy = 0);
    bool onMouseMove(int x, int y);
    bool onMouseOut(int x, int y) override;
    bool onMouseScroll(int a, int b) override;
    bool onMouseDown(int x, int y, int buttons);
    bool onLbuttonDown(int x, int y);
    bool processOverElementChange(int x, int y);
    bool onMouseUp(int x, int y, int buttons, bool click);
    // A pointer event from target along its path, with the pointer's buttons and the keys held; true when a
    // handler stopped it.
    bool firePointer(H5Element* target, ElementEvent* event);
    // The "click" of a press and release on target (or of a script's click(), clicked empty): the event along its
    // path, then unless prevented each level's own action; a second click soon after on the same target adds a
    // "dblclick".
    bool fireClick(H5Element* target, const WeakPtr<H5Element>& clicked, int x, int y);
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
    // Tab and Shift+Tab: the focus to the next (previous) field or "tabindex" box in document order, wrapping
    // round; false when there is none.
    bool moveFocus(bool backwards);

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

    // Records an "@font-face" face and hands it to the drawing interface; a family already recorded is ignored.
    // Once the face has loaded (or failed) the font cache is emptied and the body's fonts resolve again.
    void addCustomFont(const stringT& family, const stringT& url, const stringT& weight, const stringT& style);
    const std::vector<CustomFont>& getCustomFonts() const { return mCustomFonts; }

    // ---- style entries of style and link elements ----
    // Adds key to the ordered keys: before the first greater key, after equal ones.
    void insertCssVector(uint32_t key);
    // The first position of key in the ordered keys; 0 when absent.
    size_t getCssIndex(uint32_t key) const;
    const std::vector<uint32_t>& getCssKeys() const { return mCssKeys; }
    // The entry under key, or null.
    CssData* getCssData(uint32_t key);
    // Stores an entry under its key, replacing an earlier one.
    void addCssData(const CssData& data);
    // How many ordered keys, from the front, have been parsed into the document sheet.
    size_t getParsedCssCount() const { return mParsedCss; }
    // Parses the entries that wait, strictly in key order, into the document sheet and applies it to the tree
    // (key 0: every entry from the first). Does nothing while a key before key has no entry.
    void refreshStyle(uint32_t key);
    // refreshStyle(key), the tree matched with the sheet before the next reader of rule styles or the next frame,
    // once however many sheets a script adds first; at once while the page is built.
    void queueStyleRefresh(uint32_t key);
    // Matches the tree with the sheet as the queued refresh waits for, if any.
    void flushStyleRefresh();
    // Replaces the sheet text of the style or link element under key (a script changed its rules) and parses every
    // sheet again in document order; the tree is matched with the new rules by the next style read or frame. An
    // element without an entry (an empty style element) gets one with this base address and media text.
    void replaceSheetText(uint32_t key, const stringT& text, const stringT& baseUrl, const stringT& media);
    // The sheet text under key (null when there is none).
    const stringT* sheetText(uint32_t key) const;
    // Matches the tree with what the refreshes since the last match parsed: only their rules when they are plain
    // rules appended, else the whole sheet.
    void matchRefreshedSheet();
    // Every box reads its styles again (their formulas after a turn of the formula table) and is laid out anew.
    void readFormulasAgain();
    // Digests of the resources that link elements imported.
    bool addImportedLink(uint32_t hash) { return mImportedLinks.insert(hash).second; }
    const tinystl::unordered_set<uint32_t>& getImportedLinks() const { return mImportedLinks; }
    // The declaration block of the first rule with a "::name" pseudo-element for one of the ";"-separated names.
    ObjectPtr<H5Style> getPseudoStyle(const char* names);

    // The largest length a box takes, in px either way (a sum of a few still fits an int).
    static constexpr int kMaxLengthPx = 33554431;
    // A length in whole pixels, held to kMaxLengthPx; in, cm, mm, pt, em and rem become px in place.
    int cvtUnits(H5CssLength& length, int fontSize, int reference) const;
    // Parses text as a length first; percentages convert with reference 0.
    int cvtUnits(const stringT& text, int fontSize, bool* isPercent) const;
    // The size set here, else the window's default size, else 16.
    int getDefaultFontSize() const;
    void setDefaultFontSize(int size) { mDefaultFontSize = size; }
    // Points to whole pixels through the window; without one a point counts as a pixel.
    int ptToPx(int points) const;

    // The language texts that ":lang()" compares with: the language, and language-dash-region (empty without a
    // region).
    const stringT& getLanguage() const { return mLanguage; }
    const stringT& getLanguageRegion() const { return mLanguageRegion; }
    // Stores the texts and rebuilds the styles of the tree when they changed.
    void setLanguage(const stringT& language, const stringT& region);
    // Re-evaluates the media lists with features; when an outcome changed, rebuilds the styles of the tree.
    bool mediaChanged(const MediaFeatures& features);
    // The same with the window's current media features; false without media lists.
    bool mediaChanged();
    // Takes the window's language and region after they changed; false (and nothing read) without media lists.
    bool langChanged();
    // Rebuilds every element's combined block from its used selectors and marks the tree's styles dirty.
    void refreshTreeStyles();
    // The colour of elements that declare and inherit none.
    WebColor getDefaultColor() const { return mDefaultColor; }
    void setDefaultColor(WebColor color) { mDefaultColor = color; }
    // A font for the texts of an element; a null or "inherit" family is the window's default family, size 0 the
    // default size. Cached per combination: the item stays valid until the cache is emptied.
    FontItem* getFont(const char* family, int size, const char* weight, const char* style, const char* decoration);
    // A font-family list in standards mode with its generic families (serif, sans-serif, monospace, ...) replaced
    // by the installed families they stand for; empty when nothing changes. Set by the font manager.
    using GenericFamilyResolver = stringT (*)(const stringT& families);
    static void setGenericFamilyResolver(GenericFamilyResolver resolver);
    // Empties the font cache (deleting its handles) and resolves the body's fonts again.
    void refreshFonts();
    // Empties the font cache and deletes its handles through the window.
    void clearFontCache();
    size_t getFontCacheSize() const { return mFontCache.size(); }
    // The attributes of the page's meta elements by name; an absent name reads as the empty text.
    void setMeta(const stringT& name, const stringT& value) { mMeta[name] = value; }
    const char* getMeta(const char* name) const {
        auto it = mMeta.find(stringT(name ? name : ""));
        return it != mMeta.end() ? it->second.c_str() : "";
    }
    // The frame: runs the queued scripts whose code arrived, then updateBody. False without a body in the tree.
    bool update(float dt) override;
    // Updates the elements that asked for it, animates the body's subtree and lays the root out; nothing when the
    // root does not need an update. True when a repaint is due.
    bool updateBody(float dt);
    // updateBody for a script's read between two frames: styles and layout only; animations are sampled at the
    // read's time and nothing runs a handler (see H5Element::tReadPass).
    bool updateBodyForRead();
    virtual void paint();
    // Standards mode: the canvas's background over the view's area (see canvasBackgroundOf).
    void paintCanvasBackground(const position& area);
    // The same for a frame's tree shown at m over area: the root's or body's background fills it. Answers the box
    // that gave it (0: none), which does not draw it again while it is canvasBackgroundOf.
    ObjectID paintFrameCanvas(H5Element* root, H5Element* body, const matrix& m, const position& area);
    void setCanvasBackgroundOf(ObjectID id) { mCanvasBackgroundOf = id; }
    // The element's layout is walked in this frame's layout walk (a frame's tree changed under it).
    void layoutAtNextWalk(H5Element* e) { mEachFrameLayout.push_back(WeakPtr<H5Element>(e)); }
    // Something drawn changed outside the update's own report (a frame's tree laid out): the frame repaints.
    void noteChanged() { mChangedSinceFrame = true; }
    // The page has loaded (the window calls it before its own "load"): the body's onLoad, the load time, the
    // load hooks.
    void onLoad() override;
    // Width and height from the media features.
    void init() override;
    // Seconds since engine start at the page's load; 0 until then.
    float getLoadTime() const { return mLoadTime; }
    float getCreateTime() const { return mCreateTime; }
    bool isLoaded() const { return mLoaded; }
    float getTimeStep() const { return mTimeStep; }
    // Script elements waiting for their code.
    size_t getQueuedScriptCount() const { return mQueuedScripts.size(); }
    // Deferred scripts (modules, defer) go after the others, each kind in document order.
    void queueScript(H5Element* script);
    // Drops the first queued occurrence of script.
    void removeQueuedScript(H5Element* script);
    // Runs the queued scripts from the front while each one's code is there; a script whose load failed leaves
    // the queue without running. Scripts queued meanwhile stay queued after the ones that wait.
    void runQueuedScripts();
    // An image's "load" or "error" that comes while the document is built or before its scripts have run is held,
    // and delivered in order once they ran (at the end of the build when it has none), so that the handlers the
    // page's scripts set hear it, as in browsers.
    bool holdsImageEvents() const { return mHoldImageEvents; }
    void holdImageEvent(std::function<void()> deliver);
    // The viewport size: media features again, style sheets again when media lists exist, dirty styles down the
    // tree, then the resize hooks.
    void setSize(float width, float height);
    float width() const override { return mWidth; }
    float height() const override { return mHeight; }
    int getWidth() const { return int(mWidth); }
    int getHeight() const { return int(mHeight); }

    // Visibility: set by the engine's background and foreground hooks (through the view thread).
    bool getHiden() const { return mHidden; }
    void setHiden(bool hidden) { mHidden = hidden; }
    const char* getVisibilityState() const;
    // The "onvisibilitychange" listeners of this document, then (bubble) of its parent.
    bool fireonvisibilitychange(const ObjectPtr<ElementEvent>& event, bool bubble);
    // Run before each paint, on load and on resize.
    util::multifunction<void()> sigBeforePaint;
    util::multifunction<void()> sigOnLoad;
    util::multifunction<void()> sigOnResize;

    // The registry of animatable properties, built with the document.
    const H5CssStyleController& getStyleController() const { return mStyleController; }

private:
    bool updateBodyPass(float dt);
    class PageBuilder;
    void registerVisibilityHooks();
    void unregisterVisibilityHooks();
    static void onVisibilityHook(ObjectID documentId, int windowId, bool hidden);

    ObjectID mWindow = 0;
    stringT mUrl;
    bool mShowsNotice = false;
    bool mPassedMemoryBudget = false;
    bool mStandardsMode = false;
    bool mFlowDirty = true;
    ObjectID mCanvasBackgroundOf = 0;
    const H5Context* mContext = nullptr; // the engine context of create, for the built-in sheets
    float mCreateTime = 0.0f;
    bool mHidden = false;
    util::handle mBackgroundHook = -1;
    util::handle mForegroundHook = -1;
    ObjectPtr<H5Element> mRoot;
    // Most recent first.
    std::vector<std::pair<stringT, std::shared_ptr<const H5SelectorQuery>>> mSelectorQueries;
    WeakPtr<H5Element> mBody;
    WeakPtr<H5Element> mTitle;
    // A title made by setTitle outside the tree, kept while the document uses it.
    ObjectPtr<H5Element> mDetachedTitle;
    uint32_t mMutationKinds = 0;
    // Tag -> maker, filled on the first createElement.
    tinystl::unordered_map<stringT, H5Element* (*)(H5Document*)> mFactory;
    WeakPtr<H5Element> mFocused;
    // An id's holders: the first inline, the rest (rare: ids shared) beside it.
    struct IdHolders {
        ObjectID first = 0;
        std::vector<ObjectID> more;
    };
    tinystl::unordered_map<stringT, IdHolders> mIdIndex;
    const H5StyleSheet* mMasterSheet = nullptr;
    H5StyleSheet mDocSheet;
    std::vector<ObjectPtr<H5MediaQueryList>> mMediaLists;
    MediaFeatures mMediaFeatures;
    std::vector<CustomFont> mCustomFonts;
    tinystl::unordered_map<uint32_t, CssData> mCssMap;
    std::vector<uint32_t> mCssKeys;
    size_t mParsedCss = 0;
    // While create builds the tree: style text found then is parsed, and create matches the tree once after.
    bool mBuilding = false;
    // Not 0 while the tree waits for a match with the refreshed sheet.
    uint32_t mQueuedStyleKey = 0;
    // What the next match of the refreshed sheet takes: the rules from this index on, or the whole sheet.
    int32_t mQueuedRulesFrom = INT32_MAX;
    bool mQueuedWholeSheet = false;
    tinystl::unordered_set<uint32_t> mImportedLinks;
    int mDefaultFontSize = 0;
    stringT mLanguage;
    stringT mLanguageRegion;
    WebColor mDefaultColor = WebColor::kBlack;
    std::map<stringT, FontItem> mFontCache;
    // Standards mode: a face's ascent and descent at 2048 px, by family, weight and style.
    std::map<stringT, std::pair<float, float>> mExactMetrics;
    tinystl::unordered_map<stringT, stringT> mMeta;
    H5CssStyleController mStyleController;
    std::vector<WeakPtr<H5Element>> mQueuedScripts;
    void releaseImageEvents();
    std::vector<std::function<void()>> mHeldImageEvents;
    bool mHoldImageEvents = false;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mLoadTime = 0.0f;
    bool mLoaded = false;
    float mTimeStep = 0.0f;
    // The elements the last layout walk met with work of their own each frame (the other list is the one before,
    // kept for its capacity), the root and the layout-style passes counted then.
    std::vector<WeakPtr<H5Element>> mEachFrameLayout;
    std::vector<WeakPtr<H5Element>> mAloneBoxes;
    std::vector<WeakPtr<H5Element>> mEachFrameLayoutBefore;
    WeakPtr<H5Element> mLaidOutRoot;
    uint32_t mLayoutPassesAtWalk = 0;
    // Layout passes calculated from the root up to the last walk.
    uint32_t mRootPassesAtWalk = 0;
    uint32_t mWholeWalksAtWalk = 0;
    // The frame and the change count of the last layout made for a read.
    uint32_t mReadTick = UINT32_MAX;
    uint64_t mReadChanges = UINT64_MAX;
    // A pass of updateBody found a repaint due since the last frame's update: that update reports it.
    bool mChangedSinceFrame = false;
    float mLaidOutWidth = -1.0f;
    float mLaidOutHeight = -1.0f;
    // Marks the elements of mEachFrameLayoutBefore and their ancestors with kFlagLayoutStepPath; false when one of
    // them is gone or no longer under root.
    bool markLayoutStepPaths(H5Element* root);
    void clearLayoutStepPaths();
    std::vector<WeakPtr<H5Element>> mFixedElements;
    WeakPtr<H5Element> mOver;
    WeakPtr<H5Element> mDrag;
    // The left button's last "mousedown" was cancelled by the page: its mouse drag scrolls no box.
    bool mMouseDownPrevented = false;
    WeakPtr<H5Element> mCaptured;
    WeakPtr<H5Element> mLastClicked;
    double mLastClickTime = -1.0;
    tinystl::unordered_map<int, TouchPointerCtx> mTouchPointers;
};

} // namespace tovri
