#pragma once
// The element of the tag "canvas": owns the 2D context and an off-screen frame buffer; before each paint it replays
// the context's recorded commands into the frame buffer, and paints the buffer as an image into its box. View thread
// only.

#include "core/html/dom/H5ElementTag.h"
#include "core/html/media/RenderingContext.h"
#include "core/html/media/ReplacedSize.h"

namespace tovri {

struct IHFFrameBuffer;
class IHostDraw;
class H5Window;

class H5ElementCanvas : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementCanvas, "H5ElementCanvas")
public:
    // Without a doctype "width" and "height" size the box; on a web page they give the bitmap's size only, which the
    // box takes where no sheet sizes it (see onMeasure).
    const H5Style* attributeStyle() const override { return mAttributesSizeBox ? mAttributeStyle.get() : nullptr; }
    // The largest frame buffer a canvas asks for: no side above the largest texture of the built-in renderer,
    // and no more pixels than 8192 × 8192 (256 MiB of RGBA). A larger canvas gets none and draws nothing.
    static constexpr int kMaxFrameBufferSide = 16384;
    static constexpr int64_t kMaxFrameBufferPixels = int64_t(8192) * 8192;
    // A web page's canvas without size attributes (pages with a doctype).
    static constexpr int kDefaultWidth = kDefaultObjectWidth;
    static constexpr int kDefaultHeight = kDefaultObjectHeight;

    explicit H5ElementCanvas(H5Document* document);
    ~H5ElementCanvas() override;

    uint32_t getType() const override { return kTypeCanvas | kTypeBox | kTypeNode; }

    // The context for exactly "2d", else null; always the same context.
    ObjectPtr<RenderingContext> getContext(const stringT& type);
    // The laid-out size, truncated; before the first layout, the size declared in pixels (see declaredSize), else
    // 300 x 150 on a page with a doctype, 0 without one.
    int getWidth();
    int getHeight();
    // The pixel size of name ("width", "height") that the attributes, a setter or the style declare; 0 for none.
    int declaredSize(const char* name);
    // The text becomes the inline style's width (height); null does nothing. The pixel buffer of the size it
    // declares (width x height x 4 bytes, 300 x 150 for a side not declared) is taken from the view's memory
    // budget at once: false, the size unchanged, when it would pass the budget.
    bool setWidth(const char* text);
    bool setHeight(const char* text);
    // Whether setting the attribute name (width or height, any case) to text keeps the canvas within the view's
    // budget, as setWidth and setHeight would find (a refusal is logged the same way); other names always do.
    bool admitsAttribute(const char* name, const char* text);
    // Whether the size a page's markup gives (its width and height attributes, either null) keeps the canvas
    // within the view's budget, both sides judged as one; logged as a refused setter is.
    bool admitsMarkupSize(const char* width, const char* height);
    // While set, the width and height attributes keep their texts and size nothing (markup past the budget).
    void ignoreSizeAttributes(bool ignore) { mIgnoreSizeAttributes = ignore; }
    // The width and height attributes size the canvas as the properties do; the others go to the box.
    void doSetAttribute(const NameString& name, const stringT& value) override;
    // The computed width and height as numbers (units ignored; keyword or calc 0). On a page with a doctype, the
    // bitmap's size (the attributes, else 300 x 150), a side the style fixes keeping its proportions.
    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    // The replay of the recorded commands into the frame buffer; runs from the document's pre-paint hooks.
    int prepaint(ElementPaintArg* arg);
    // The box's own painting, then the frame buffer as an image.
    bool paint(ElementPaintArg* arg) override;
    void cmdFillText(float x, float y, int offset, int length);
    // The width of the text in this element's own font; 0 once the document is gone.
    float getTextWidth(const stringT& text);

    IHFFrameBuffer* getFrameBuffer() const { return mFrameBuffer; }
    // Whether the current laid-out size is over the frame buffer's bounds.
    bool isOversized() const { return mRefusedWidth > 0; }
    bool isFresh() const { return mFresh; }
    int getHookHandle() const { return mHookHandle; }
    const RenderingContext* context() const { return mContext.get(); }

private:
    // The pixel size the width or height attribute (or its setter) gave, else standardsDefault.
    int attributeSize(const char* name, int standardsDefault);
    // declaredSize, else standardsDefault on a page with a doctype (0 without one).
    int unlaidSize(const char* name, int standardsDefault);
    // Where the frame buffer goes in the box, and its size: the content area, inside the border and padding (a
    // border never widens the drawing surface).
    position surfaceArea() const;
    // Makes the frame buffer once the element has a size; false without one.
    bool ensureFrameBuffer(H5Window* window);
    void replay(H5Window* window, IHostDraw* draw);
    // Holds width x height x 4 bytes of the view's budget (a size past the frame buffer's bounds holds none); only
    // grows, as a buffer made keeps its size. False when the budget has no room. Without take, only whether it has.
    bool claim(int width, int height, bool take = true);

    ObjectPtr<RenderingContext> mContext;
    IHFFrameBuffer* mFrameBuffer = nullptr;
    // The window whose drawing interface made the buffer: the document may be gone before the canvas is.
    WeakPtr<H5Window> mFrameBufferWindow;
    int mHookHandle = -1;
    // The last size refused as too large (0 × 0: none), so that the refusal is logged once per size.
    int mRefusedWidth = 0;
    int mRefusedHeight = 0;
    bool mIgnoreSizeAttributes = false;
    bool mFresh = false;
    bool mNoFrameBufferLogged = false;
    // What the canvas holds of the view's budget for its pixels.
    uint64_t mClaim = 0;
    stringT mReplayText;
    AttributeStyleBlock mAttributeStyle;
    bool mAttributesSizeBox = true;
};

} // namespace tovri
