/* The drawing interface through which a page is painted: implemented by a host that paints views itself, or by
   the engine's built-in renderer. It is a C++ binary contract: the virtual operations keep exactly this order,
   followed by the destructor. Pointer arguments are borrowed for the call. Fonts and images are opaque handles
   that the implementation allocates and frees; an unknown or null handle is a no-op.
   In C the header names only the opaque type: a C host passes null for the drawing interface and a device record
   (TwViewDeviceParam.h), so the built-in renderer draws into the host's pixels. */
#pragma once

#include "TwDrawTypes.h"

#ifdef __cplusplus
namespace tovri {

class IHostDraw {
public:
    // An @font-face request.
    struct RegisterFontArg {
        const char* family = nullptr;
        const char* url = nullptr;
        const char* weight = nullptr;
        const char* style = nullptr;
        void* userData = nullptr;
        // Called once, when the font is usable or has failed.
        void (*callback)(void* userData, bool success) = nullptr;
    };

    // Frame and capability.
    virtual void queryCapability(Capability* out) {
        if (out != nullptr)
            *out = Capability();
    }
    virtual void* getContextPtr() { return nullptr; }
    virtual void onPrePaint() {}
    virtual void onEndPaint(int /*flags*/) {}

    // Host slots and render layers.
    virtual unsigned int* createSlot(const char* /*name*/) { return nullptr; }
    virtual void deleteSlot(unsigned int* /*slot*/) {}
    virtual void drawSlot(unsigned int /*layer*/, unsigned int* /*slot*/, const matrix& /*m*/,
                          const position& /*rect*/) {}
    virtual void pushSlot(unsigned int layer, unsigned int* slot, const matrix& m, const position& rect) {
        drawSlot(layer, slot, m, rect);
    }
    virtual void popSlot() {}
    virtual void pushRenderLayer(unsigned int /*layer*/, const matrix& /*m*/, const size& /*sz*/) {}
    virtual void popRenderLayer() {}

    // Fonts and text measurement.
    virtual void registerFont(RegisterFontArg& arg) {
        if (arg.callback != nullptr)
            arg.callback(arg.userData, false);
    }
    virtual unsigned int* createFont(const char* /*family*/, int /*size*/, int /*weight*/, unsigned int /*flags*/,
                                     font_style /*style*/, FontMetrics* /*out*/) {
        return nullptr;
    }
    virtual void delFont(unsigned int* /*font*/) {}
    virtual float textWidth(const char* /*utf8*/, unsigned int* /*font*/) { return 0.0f; }
    virtual float charWidth(unsigned int /*codepoint*/, unsigned int* /*font*/) { return 0.0f; }
    virtual int getDefaultFontSize() { return 16; }
    virtual const char* getDefaultFontName() { return ""; }
    virtual int ptToPix(int points) {
        const double pixels = double(float(points) * 1.3333334f);
        return pixels >= 2147483647.0 ? 2147483647 : pixels <= -2147483648.0 ? (-2147483647 - 1) : int(pixels);
    }
    virtual void setCursor(const char* /*cssCursorName*/) {}

    // Images.
    virtual unsigned int* createImage(const char* /*url*/) { return nullptr; }
    virtual bool initImageByRawData(unsigned int* /*image*/, int /*width*/, int /*height*/, int /*flags*/,
                                    EPixelFormat /*format*/, const unsigned char* /*bytes*/, unsigned long /*length*/) {
        return false;
    }
    virtual void updateImageByRawData(unsigned int* /*image*/, EPixelFormat /*format*/, const unsigned char* /*bytes*/,
                                      unsigned long /*length*/) {}
    virtual void getImageSize(unsigned int* /*image*/, size& /*out*/) {}
    virtual bool isExternalImage(unsigned int* /*image*/) { return false; }
    virtual bool delImage(unsigned int* /*image*/) { return false; }

    // Clips and the CSS box primitives.
    virtual void pushClip(unsigned int /*layer*/, const ClipRegion& /*region*/) {}
    virtual void pushClip(unsigned int layer, const matrix& m, const position& rect) {
        ClipRegion region;
        region.set(m, rect);
        pushClip(layer, region);
    }
    virtual void popClip() {}
    virtual void pushGroup(unsigned int /*layer*/, const matrix& /*m*/, const size& /*sz*/) {}
    virtual void popGroup() {}
    virtual void nextRenderLayer() {}
    virtual unsigned int getCurrentRenderLayer() { return 0; }
    virtual void fillBackgroundRect(unsigned int /*layer*/, const matrix& /*m*/, const position& /*rect*/,
                                    const color& /*c*/, const BorderRadiuses& /*radii*/) {}
    virtual void drawBackgroundImage(unsigned int /*layer*/, unsigned int* /*image*/, const matrix& /*m*/,
                                     const position& /*dst*/, const position& /*src*/, BackgroundRepeat /*repeat*/,
                                     BackgroundAttachment /*attachment*/, const ImageSlice& /*slice*/,
                                     const color& /*c*/, const BorderRadiuses& /*radii*/) {}
    virtual void drawBorderImage(unsigned int /*layer*/, unsigned int* /*image*/, const matrix& /*m*/,
                                 const position& /*dst*/, const position& /*src*/, BackgroundRepeat /*repeat*/,
                                 BackgroundAttachment /*attachment*/, const ImageSlice& /*slice*/, const color& /*c*/,
                                 const BorderRadiuses& /*radii*/) {}
    // Sides in the order left, right, top, bottom.
    virtual void drawBorderRect(unsigned int /*layer*/, const matrix& /*m*/, const position& /*box*/,
                                unsigned int /*leftWidth*/, BorderStyle /*leftStyle*/, const color& /*leftColor*/,
                                unsigned int /*rightWidth*/, BorderStyle /*rightStyle*/, const color& /*rightColor*/,
                                unsigned int /*topWidth*/, BorderStyle /*topStyle*/, const color& /*topColor*/,
                                unsigned int /*bottomWidth*/, BorderStyle /*bottomStyle*/, const color& /*bottomColor*/,
                                const BorderRadiuses& /*radii*/) {}
    virtual void drawContentImage(unsigned int /*layer*/, unsigned int* /*image*/, const matrix& /*m*/,
                                  const position& /*dst*/, const position& /*src*/, BackgroundRepeat /*repeat*/,
                                  BackgroundAttachment /*attachment*/, const ImageSlice& /*slice*/, const color& /*c*/,
                                  const BorderRadiuses& /*radii*/) {}
    // One text run whose box's top-left corner is (box.x, box.y); blur is the text-shadow blur (0 for the text).
    virtual void drawContentText(unsigned int /*layer*/, unsigned int* /*font*/, const matrix& /*m*/,
                                 const char* /*utf8*/, const color& /*c*/, const position& /*box*/, float /*blur*/,
                                 float /*extra*/) {}
    virtual void drawContentLine(unsigned int /*layer*/, const matrix& /*m*/, unsigned int /*width*/,
                                 BorderStyle /*style*/, const color& /*c*/, const point& /*from*/,
                                 const point& /*to*/) {}

    // 2D-canvas path API.
    virtual void* createVG(int /*width*/, int /*height*/) { return nullptr; }
    virtual void deleteVG(void* /*vg*/) {}
    virtual void beginPath() {}
    virtual void closePath() {}
    virtual void setStrokeWidth(float /*width*/) {}
    virtual void moveTo(const point& /*p*/) {}
    virtual void lineTo(const point& /*p*/) {}
    virtual void stroke() {}
    virtual void fill() {}
    // A handle the implementation gave, unchanged, as an integer (the engine never reads behind it), into dst; a
    // zero src maps the whole image. flag true: a canvas's frame buffer (createFrameBuffer) into the canvas's box,
    // under the matrix m, with the alpha of the fill style set just before (the element's opacity); false: an image
    // (createImage) into the bound frame buffer, under the canvas's current transform (a canvas's replay of
    // drawImage).
    virtual void drawImage(unsigned long long /*image*/, const position& /*dst*/, const matrix& /*m*/,
                           const position& /*src*/, const size& /*imageSize*/, const BorderRadiuses& /*radii*/,
                           bool /*flag*/) {}
    virtual IHFFrameBuffer* createFrameBuffer(int /*width*/, int /*height*/, int /*flags*/) { return nullptr; }
    virtual void bindFrameBuffer(IHFFrameBuffer* /*frameBuffer*/) {}
    virtual void deleteFrameBuffer(IHFFrameBuffer* /*frameBuffer*/) {}
    virtual void beginFrame(int /*width*/, int /*height*/) {}
    virtual void endFrame() {}
    virtual void save() {}
    virtual void restore() {}
    // Components 0–255.
    virtual void setFillStyle(float /*r*/, float /*g*/, float /*b*/, float /*a*/) {}
    virtual void setStrokeStyle(float /*r*/, float /*g*/, float /*b*/, float /*a*/) {}
    virtual void drawText(float /*x*/, float /*y*/, const char* /*utf8*/) {}
    virtual void setLineCap(int /*cap*/) {}
    virtual void setLineJoin(int /*join*/) {}
    virtual void setFont(unsigned int* /*font*/, int /*size*/, float /*lineHeight*/) {}
    virtual void rect(float /*x*/, float /*y*/, float /*width*/, float /*height*/) {}
    virtual void bezierCurveTo(float /*c1x*/, float /*c1y*/, float /*c2x*/, float /*c2y*/, float /*x*/, float /*y*/) {}
    virtual void quadraticCurveTo(float /*cx*/, float /*cy*/, float /*x*/, float /*y*/) {}
    virtual void scale(float /*sx*/, float /*sy*/) {}
    virtual void translate(float /*tx*/, float /*ty*/) {}
    virtual void rotate(float /*radians*/) {}
    virtual void setTransform(float /*a*/, float /*b*/, float /*c*/, float /*d*/, float /*e*/, float /*f*/) {}
    virtual void strokeRect(unsigned int /*layer*/, const position& /*rect*/) {}
    // c: the canvas's fill style in force (the one the last setFillStyle gave, through save and restore).
    virtual void fillRect(unsigned int /*layer*/, const position& /*rect*/, const color& /*c*/) {}
    // Makes the rectangle transparent; c is transparent black.
    virtual void clearRect(unsigned int /*layer*/, const position& /*rect*/, const color& /*c*/) {}
    virtual void arc(float /*x*/, float /*y*/, float /*radius*/, float /*startAngle*/, float /*endAngle*/,
                     int /*anticlockwise*/) {}
    virtual void arcTo(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/, float /*radius*/) {}

    virtual ~IHostDraw() = default;
};

// Box shadows, for a drawing interface that draws them: a host's class derives from IHostDraw and from this one;
// the engine finds it when the view is initialised and sends each box-shadow layer to it. A drawing interface
// without it draws no shadow. Apart from IHostDraw, so that IHostDraw's table and the tables of classes derived from
// it keep their order.
class IHostDrawShadows {
public:
    // box: the border box (an outer shadow) or the padding box (inset), radii its corners; dx, dy the offset, blur
    // the blur radius (a Gaussian of half its deviation), spread and c as a box-shadow layer gives them. An outer
    // shadow is drawn outside box only, an inset one inside it.
    virtual void drawBoxShadow(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                               float dx, float dy, float blur, float spread, const color& c, bool inset) = 0;
    virtual ~IHostDrawShadows() = default;
};

// One colour stop of a gradient: where it stands on the gradient (0 its start, 1 its end; it may stand outside) and
// its colour.
struct GradientStop {
    float offset = 0.0f;
    color c;
};

// A gradient resolved for one box, in the box's coordinates (under the drawing's matrix). Linear: the gradient line
// runs from start to end. Radial: start is the centre, radiusX and radiusY the ending ellipse's radii (offset 1).
// The stops' offsets do not go down; before the first and after the last the end colours go on, or, repeating, the
// stops repeat with the period of the last offset less the first.
struct GradientGeometry {
    bool radial = false;
    bool repeating = false;
    point start;
    point end;
    float radiusX = 0.0f;
    float radiusY = 0.0f;
    const GradientStop* stops = nullptr;
    unsigned int stopCount = 0;
    // Conic (sent through IHostDrawConicGradients only): the centre is start, offset 0 lies startAngle degrees
    // clockwise from up and offset 1 a whole turn further.
    bool conic = false;
    float startAngle = 0.0f;
};

// Gradients, for a drawing interface that draws them: a host's class derives from IHostDraw and from this one (as
// from IHostDrawShadows); the engine finds it when the view is initialised and sends each gradient background to
// it. A drawing interface without it draws no gradient.
class IHostDrawGradients {
public:
    // Fills box (corners radii) with the gradient.
    virtual void drawGradient(unsigned int layer, const matrix& m, const position& box, const BorderRadiuses& radii,
                              const GradientGeometry& gradient) = 0;
    virtual ~IHostDrawGradients() = default;
};

// Conic gradients, for a drawing interface that draws them (as IHostDrawGradients); a drawing interface without
// it gets the gradient's mean colour as a background fill.
class IHostDrawConicGradients {
public:
    virtual void drawConicGradient(unsigned int layer, const matrix& m, const position& box,
                                   const BorderRadiuses& radii, const GradientGeometry& gradient) = 0;
    virtual ~IHostDrawConicGradients() = default;
};

// Rounded clips, for a drawing interface that draws them: a host's class derives from IHostDraw and from this one
// (as from IHostDrawShadows); the engine finds it when the view is initialised and clips the children of a box with
// rounded corners and hidden overflow through it. A drawing interface without it gets pushClip with the rectangle.
class IHostDrawRoundedClips {
public:
    // As pushClip(layer, m, rect), and cuts to the rectangle's corners radii too; undone by popClip. Inside it a
    // rectangular clip keeps cutting to the corners; a rounded one inside cuts to its own corners.
    virtual void pushRoundedClip(unsigned int layer, const matrix& m, const position& rect,
                                 const BorderRadiuses& radii) = 0;
    virtual ~IHostDrawRoundedClips() = default;
};

// One glyph of a shaped run: the glyph of a face (face is the implementation's own number for it), the byte of the
// run's UTF-8 text its cluster starts at, its advance and its offset from the pen (x right, y down), in pixels.
struct ShapedGlyph {
    unsigned int glyph = 0;
    int face = 0;
    unsigned int cluster = 0;
    float advance = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
};

// Shaped text, for a drawing interface that shapes it: a host's class derives from IHostDraw and from this one (as
// from IHostDrawShadows); the engine finds it when the view is initialised and, in pages with the document type
// declaration, shapes text that needs it (joining scripts, combining marks, Indic scripts, right-to-left runs)
// through it. A drawing interface without it gets such text through drawContentText, one code point after another.
class IHostDrawGlyphs {
public:
    // Shapes length bytes of UTF-8 text in the font, left to right or right to left: writes at most capacity glyphs
    // in visual order (left to right on the line) and answers how many the run has (more than capacity: call again
    // with room for them), 0 when it cannot shape it.
    virtual unsigned int shapeText(unsigned int* font, const char* utf8, unsigned int length, bool rightToLeft,
                                   ShapedGlyph* out, unsigned int capacity) = 0;
    // Draws glyphs that shapeText gave in the font, the pen starting at the left end of the baseline of a run whose
    // box's top-left corner is (x, y) (as drawContentText places a run).
    virtual void drawGlyphs(unsigned int layer, unsigned int* font, const matrix& m, const ShapedGlyph* glyphs,
                            unsigned int count, float x, float y, const color& c, float blur) = 0;
    // When the font has no glyph for codePoint and another face draws it for the font: that face's ascent,
    // descent (both positive) and line gap at the font's size, in pixels. False when the font draws it itself or
    // nothing does. A line of `line-height: normal` grows to hold them.
    virtual bool fallbackMetrics(unsigned int* font, unsigned int codePoint, float* ascent, float* descent,
                                 float* lineGap) {
        (void)font, (void)codePoint, (void)ascent, (void)descent, (void)lineGap;
        return false;
    }
    virtual ~IHostDrawGlyphs() = default;
};

} // namespace tovri
typedef tovri::IHostDraw TwHostDraw;
#else
typedef struct TwHostDraw TwHostDraw;
#endif
