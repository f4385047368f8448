#pragma once
// The engine's own drawing interface on its vector renderer: boxes, borders, images, clips, text runs and the
// canvas path API. Abstract (no resetSize): the render manager makes its back-end variant, which creates the
// context. Used on the view's thread; every drawing operation does nothing without a context.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"
#include "tvr/render/DrawMemo.h"
#include "tvr/render/TwRenderProxy.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TVRcontext;
struct hb_font_t;

namespace tovri {

class FontInfo;

// An image handle (the interface's unsigned int* points at it; its first field is the texture id).
struct TvrImage : public ObjectBase {
    int texture = 0; // renderer image id; 0: no texture yet
    TVRcontext* context = nullptr;
    stringT url;
    int width = 0;
    int height = 0;
    int flags = 0;
    EPixelFormat format = EPixelFormat_RGBA8;
    ObjectPtr<BinaryData> pixels; // a copy of the last raw pixels given
};

// A font handle (its first field is the renderer font id).
struct TvrFont : public ObjectBase {
    int fontId = -1;
    unsigned int flags = 0;
    font_style style = font_style_normal;
    stringT family;
    float lineHeight = 0.0f; // ascender-to-descender height at size, in pixels
    float size = 0.0f;
    float descender = 0.0f; // negative
    int weight = 0;
};

class TVRRenderBase : public TwRenderProxy, public IHostDrawShadows, public IHostDrawGradients,
                      public IHostDrawRoundedClips, public IHostDrawConicGradients, public IHostDrawGlyphs {
public:
    TVRRenderBase(int id, TwRenderContainerProxy* owner, const TwViewDeviceParam* params);
    ~TVRRenderBase() override;

    // Frame and capability.
    void queryCapability(Capability* out) override;
    void* getContextPtr() override { return nullptr; }
    void onPrePaint() override;
    void onEndPaint(int flags) override;

    // Fonts (the font side of the render).
    void registerFont(RegisterFontArg& arg) override;
    unsigned int* createFont(const char* family, int size, int weight, unsigned int flags, font_style style,
                             FontMetrics* out) override;
    void delFont(unsigned int* font) override;
    float textWidth(const char* utf8, unsigned int* font) override;
    float charWidth(unsigned int codepoint, unsigned int* font) override;
    int getDefaultFontSize() override;
    const char* getDefaultFontName() override;
    int ptToPix(int points) override;
    void setCursor(const char*) override {}

    // Images.
    unsigned int* createImage(const char* url) override;
    bool initImageByRawData(unsigned int* image, int width, int height, int flags, EPixelFormat format,
                            const unsigned char* bytes, unsigned long length) override;
    void updateImageByRawData(unsigned int* image, EPixelFormat format, const unsigned char* bytes,
                              unsigned long length) override;
    void getImageSize(unsigned int* image, size& out) override;
    bool isExternalImage(unsigned int* image) override;
    bool delImage(unsigned int* image) override;

    // Clips and boxes.
    void pushClip(unsigned int layer, const ClipRegion& region) override;
    void pushClip(unsigned int layer, const matrix& m, const position& rect) override;
    void popClip() override;
    void pushGroup(unsigned int, const matrix&, const size&) override {}
    void popGroup() override {}
    void nextRenderLayer() override {}
    unsigned int getCurrentRenderLayer() override { return 0; }
    void fillBackgroundRect(unsigned int layer, const matrix& m, const position& rect, const color& c,
                            const BorderRadiuses& radii) override;
    void drawBackgroundImage(unsigned int layer, unsigned int* image, const matrix& m, const position& dst,
                             const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                             const ImageSlice& slice, const color& c, const BorderRadiuses& radii) override;
    void drawBorderImage(unsigned int layer, unsigned int* image, const matrix& m, const position& dst,
                         const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                         const ImageSlice& slice, const color& c, const BorderRadiuses& radii) override;
    void drawBorderRect(unsigned int layer, const matrix& m, const position& box, unsigned int leftWidth,
                        BorderStyle leftStyle, const color& leftColor, unsigned int rightWidth, BorderStyle rightStyle,
                        const color& rightColor, unsigned int topWidth, BorderStyle topStyle, const color& topColor,
                        unsigned int bottomWidth, BorderStyle bottomStyle, const color& bottomColor,
                        const BorderRadiuses& radii) override;
    void drawContentImage(unsigned int layer, unsigned int* image, const matrix& m, const position& dst,
                          const position& src, BackgroundRepeat repeat, BackgroundAttachment attachment,
                          const ImageSlice& slice, const color& c, const BorderRadiuses& radii) override;
    void drawContentText(unsigned int layer, unsigned int* font, const matrix& m, const char* utf8, const color& c,
                         const position& box, float blur, float extra) override;
    void drawContentLine(unsigned int layer, const matrix& m, unsigned int width, BorderStyle style, const color& c,
                         const point& from, const point& to) override;

    // Canvas.
    void* createVG(int, int) override { return nullptr; }
    void deleteVG(void*) override {}
    void beginPath() override;
    void closePath() override;
    void setStrokeWidth(float width) override;
    void moveTo(const point& p) override;
    void lineTo(const point& p) override;
    void stroke() override;
    void fill() override;
    void drawImage(unsigned long long image, const position& dst, const matrix& m, const position& src,
                   const size& imageSize, const BorderRadiuses& radii, bool flag) override;
    IHFFrameBuffer* createFrameBuffer(int width, int height, int flags) override;
    void bindFrameBuffer(IHFFrameBuffer*) override {}
    void deleteFrameBuffer(IHFFrameBuffer*) override {}
    void beginFrame(int width, int height) override;
    void endFrame() override;
    void save() override;
    void restore() override;
    void setFillStyle(float r, float g, float b, float a) override;
    void setStrokeStyle(float r, float g, float b, float a) override;
    void drawText(float x, float y, const char* utf8) override;
    void setLineCap(int cap) override;
    void setLineJoin(int join) override;
    void setFont(unsigned int* font, int size, float lineHeight) override;
    void rect(float x, float y, float width, float height) override;
    void bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
    void quadraticCurveTo(float cx, float cy, float x, float y) override;
    void scale(float sx, float sy) override;
    void translate(float tx, float ty) override;
    void rotate(float radians) override;
    void setTransform(float a, float b, float c, float d, float e, float f) override;
    void strokeRect(unsigned int layer, const position& rect) override;
    void fillRect(unsigned int layer, const position& rect, const color& c) override;
    void clearRect(unsigned int layer, const position& rect, const color& c) override;
    void arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) override;
    void arcTo(float x1, float y1, float x2, float y2, float radius) override;

    // Render proxy.
    void resetScale(float pixelRatio) override;

    // Frame buffers in device pixels: no side above the CPU device's largest texture, no more pixels than 8192 ×
    // 8192 (256 MiB of RGBA).
    static constexpr int kMaxFrameBufferSide = 16384;
    static constexpr int64_t kMaxFrameBufferPixels = int64_t(8192) * 8192;
    // The back end's off-screen target; null in the base.
    virtual IHFFrameBuffer* createFrameBufferInternal(void* context, int width, int height, int flags);
    // Shadows (IHostDrawShadows), declared after the class's own operations so that their slots stay where they were.
    void drawBoxShadow(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii, float dx,
                       float dy, float blur, float spread, const color& c, bool inset) override;
    // Gradients (IHostDrawGradients), after the shadows for the same reason.
    void drawGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                      const GradientGeometry& gradient) override;
    // Rounded clips (IHostDrawRoundedClips), after the gradients.
    void pushRoundedClip(unsigned int layer, const matrix& m, const position& rect,
                         const BorderRadiuses& radii) override;
    // Conic gradients (IHostDrawConicGradients), after the rounded clips.
    void drawConicGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                           const GradientGeometry& gradient) override;
    // Shaped text (IHostDrawGlyphs), after the conic gradients: HarfBuzz on the faces of the context, each code
    // point in the face that draws it (the font's own, a fallback), marks in the face of the letter they sit on.
    unsigned int shapeText(unsigned int* font, const char* utf8, unsigned int length, bool rightToLeft,
                           ShapedGlyph* out, unsigned int capacity) override;
    void drawGlyphs(unsigned int layer, unsigned int* font, const matrix& m, const ShapedGlyph* glyphs,
                    unsigned int count, float x, float y, const color& c, float blur) override;
    // The face a code point falls back to, at the font's em size (as shaped runs draw it).
    bool fallbackMetrics(unsigned int* font, unsigned int codePoint, float* ascent, float* descent,
                         float* lineGap) override;

    // For the back-end variant and tests.
    TVRcontext* context() const { return mTVRContext; }
    int renderId() const { return mRenderId; }
    TwRenderContainerProxy* owner() const { return mOwner; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    size_t imageCount() const { return mImages.size(); }
    size_t fontCount() const { return mFonts.size(); }
    int defaultFontId() const { return mDefaultFontId; }
    // Renderer font ids of the faces loaded so far, by font key.
    const std::unordered_map<std::string, int>& fontIds() const { return mFontIds; }
    // The box drawings kept from the last paint (replayed when their inputs are the same).
    const DrawMemo& drawMemo() const { return mMemo; }
    // The next paint builds every box drawing afresh.
    void dropDrawMemos() { mMemo.clear(); }

protected:
    // Drawing goes to an off-screen target (a frame buffer) until set back: such drawings are not kept.
    void setDrawingOffScreen(bool offScreen) { mOffScreen = offScreen; }
    TvrImage* findImage(unsigned int* image) const;
    TvrFont* findFont(unsigned int* font) const;
    void setMatrix(const matrix& m);
    // drawImage of a renderer texture (0: none).
    void drawTexture(int texture, const position& dst, const matrix& m, const position& src, const size& imageSize,
                     const BorderRadiuses& radii, bool underMatrix);
    // One part of an image: src (image pixels) into dst, stretched, or tiled when repeat is set. The radii are the
    // corners of the whole area (whole): a part or tile is rounded only at the corners it shares with it.
    void drawImagePart(const TvrImage& image, const position& dst, const position& src, bool repeat, const color& c,
                       const BorderRadiuses& radii, const position& whole);
    // The bands of a gradient in the box b (radii fitted), under the matrix set.
    void paintGradient(const position& b, const BorderRadiuses& fitted, const GradientGeometry& g);
    void paintConicGradient(const position& b, const BorderRadiuses& fitted, const GradientGeometry& g);
    int loadFace(FontInfo& face);
    // The stash's question for a code point no face of the font has: a face from FontMgr's fallback lookup.
    static int onMissingGlyph(void* self, int font, unsigned int codepoint);
    void createDefaultFont();
    int newTvrFont(const char* family, int size, int weight, unsigned int flags, font_style style);

    int mRenderId;
    TwRenderContainerProxy* mOwner;
    uint16_t mCapability;
    TVRcontext* mTVRContext = nullptr;
    std::unordered_map<std::string, int> mFontIds;
    // Weight and style of each renderer font id, for its fallback lookups.
    std::vector<std::pair<int, font_style>> mFaceTraits;
    std::vector<TvrImage*> mImages;
    std::vector<TvrFont*> mFonts;
    int mDefaultFontId = -1;
    // A gradient's stops as painted (repeated), and the outlines its bands are filled in.
    std::vector<float> mConicCuts;
    std::vector<GradientStop> mGradientStops;
    std::vector<float> mGradientOutline[4];
    int mWidth = 0;
    int mHeight = 0;
    // The bytes of every face added to the context: the renderer reads them without owning them.
    std::vector<ObjectPtr<DataStream>> mFaceData;
    stringT mDefaultFontName;
    // The canvas path kept while a rectangle or an image is drawn (reused from call to call).
    std::vector<float> mKeptPath;
    // The last frame buffer size refused (as asked, before the pixel ratio), to log each refusal once.
    int mRefusedFrameBufferWidth = -1;
    int mRefusedFrameBufferHeight = -1;

private:
    // A box drawing of layer: keys adds its arguments to the memo's key, draw makes it when it is not replayed.
    // Either way it leaves an empty path, so that what follows does not see the drawing's path.
    template <class Keys, class Draw> void memoDraw(unsigned int layer, uint8_t kind, Keys&& keys, Draw&& draw);
    void drawImageSlices(const TvrImage& image, const matrix& m, const position& dst, const position& src,
                         const ImageSlice& slice, const color& c, const BorderRadiuses& radii);
    void drawBorderSides(const matrix& m, const position& box, unsigned int leftWidth, BorderStyle leftStyle,
                         const color& leftColor, unsigned int rightWidth, BorderStyle rightStyle,
                         const color& rightColor, unsigned int topWidth, BorderStyle topStyle, const color& topColor,
                         unsigned int bottomWidth, BorderStyle bottomStyle, const color& bottomColor,
                         const BorderRadiuses& radii);

    // The HarfBuzz font of a renderer font id (made on first use, of the bytes the context reads).
    hb_font_t* shapingFont(int fontId);
    // The em of a font handle in pixels.
    float emOf(const TvrFont& font) const;

    DrawMemo mMemo;
    bool mOffScreen = false;
    std::unordered_map<int, hb_font_t*> mShapingFonts;
    std::vector<ShapedGlyph> mShaped;
};

} // namespace tovri
