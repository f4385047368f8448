#pragma once
// The 2D context of a canvas element: the drawing state stack and the canvas command list, a flat list of floats that
// the canvas replays into its frame buffer when the window paints. Scripts never draw directly. View thread only.

#include <vector>

#include "core/html/events/EventTarget.h"
#include "core/html/style/ImageHandler.h"

namespace tovri {

struct FontItem;
class ViewMemory;
class H5Document;
class H5Element;
class H5ElementCanvas;

// The result of measureText: the advance width and the box metrics of the text.
class TexMetr : public EventTarget {
    TW_SCRIPT_CLASS(TexMetr, "TexMetr")
public:
    float getWidth() const { return mWidth; }
    float setWidth(float width) { return mWidth = width; }
    float getActualLeft() const { return mActualLeft; }
    float getActualRight() const { return mActualRight; }
    float getActualAscent() const { return mAscent; }
    float getActualDescent() const { return mDescent; }
    float getFontAscent() const { return mAscent; }
    float getFontDescent() const { return mDescent; }
    // The box around the text from the alignment point: left and right of it, above and below the baseline.
    void setBox(float left, float right, float ascent, float descent) {
        mActualLeft = left;
        mActualRight = right;
        mAscent = ascent;
        mDescent = descent;
    }

private:
    float mWidth = 0.0f;
    float mActualLeft = 0.0f;
    float mActualRight = 0.0f;
    float mAscent = 0.0f;
    float mDescent = 0.0f;
};

// The canvas command list's opcodes.
enum CanvasOp : int {
    kCanvasBeginPath = 0,
    kCanvasMoveTo = 1,
    kCanvasLineTo = 2,
    kCanvasStroke = 3,
    kCanvasFill = 4,
    kCanvasFillRect = 5,
    kCanvasArc = 6,
    kCanvasDrawImage = 7,
    kCanvasClearRect = 8,
    kCanvasFillColor = 9,
    kCanvasStrokeColor = 10,
    kCanvasStrokeRect = 11,
    kCanvasClosePath = 12,
    kCanvasLineWidth = 13,
    kCanvasFillText = 14,
    kCanvasLineCap = 15,
    kCanvasLineJoin = 16,
    kCanvasSave = 17,
    kCanvasRestore = 18,
    kCanvasFont = 19,
    kCanvasRect = 20,
    kCanvasCubic = 21,
    kCanvasQuadratic = 22,
    kCanvasScale = 23,
    kCanvasTranslate = 24,
    kCanvasRotate = 25,
    kCanvasArcTo = 26,
    kCanvasSetTransform = 27,
    kCanvasClip = 28,
    // The font of a page with a doctype: size, italic, weight, family (an index in the context's families, -1 none).
    kCanvasFontFace = 29,
    kCanvasOpCount = 30,
};

// Floats a command takes, its opcode included; 0 for an unknown opcode.
int hf_canvasCommandLength(int opcode);

class RenderingContext : public EventTarget {
    TW_SCRIPT_CLASS(RenderingContext, "RenderingContext")
public:
    static constexpr int kMaxDash = 64;
    struct State {
        float lineWidth = 1.0f;
        int lineCap = 0;  // 0 butt, 1 round, 2 square
        int lineJoin = 4; // 1 round, 3 bevel, 4 miter
        float stroke[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float fill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The current transform a, b, c, d, e, f.
        float transform[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        // The dash pattern and its offset, in the units of the transform a stroke is made under.
        float dash[kMaxDash] = {};
        int dashCount = 0;
        float dashOffset = 0.0f;
        int textAlign = 0;    // start, end, left, right, center
        int textBaseline = 0; // alphabetic, top, hanging, middle, ideographic, bottom
        // The font as set (size 0: none set, the canvas element's own font draws).
        float fontSize = 0.0f;
        float fontStyle = 0.0f;
        float fontLineHeight = 1.0f;
        // Set by a page with a doctype: the font's weight and family (an index in the context's families, -1 the
        // default family) draw and measure too.
        bool fontFace = false;
        int fontWeight = 400;
        int fontFamily = -1;
        // The clip: a rectangle in canvas pixels, each clip() intersecting it further.
        bool clipped = false;
        float clip[4] = {};
    };
    static constexpr int kMaxStates = 32;
    // The most floats (and text bytes) kept while no replay takes them: a canvas that never gets a frame buffer
    // cannot grow without end; later commands are dropped.
    static constexpr size_t kMaxCommandFloats = size_t(1) << 22;
    static constexpr size_t kMaxTextBytes = size_t(1) << 24;

    // The context holds its canvas by weak id: the canvas holds the context, so a counted reference back would keep
    // both alive for ever. A context that a script keeps after its canvas is gone answers no canvas and records into
    // nothing.
    RenderingContext(H5Document* document, H5ElementCanvas* canvas);
    ~RenderingContext() override;

    ObjectPtr<H5ElementCanvas> getCanvas() const;
    float getLineWidth() const { return state().lineWidth; }
    void setLineWidth(float width);
    stringT getFillStyle() const;
    void setFillStyle(const stringT& text);
    stringT getStrokeStyle() const;
    void setStrokeStyle(const stringT& text);
    void setFont(const stringT& text);
    stringT getLineCap() const;
    void setLineCap(const stringT& text);
    stringT getLineJoin() const;
    void setLineJoin(const stringT& text);

    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void fill();
    void strokeRect(float x, float y, float w, float h);
    void fillRect(float x, float y, float w, float h);
    void clearRect(float x, float y, float w, float h);
    void rect(float x, float y, float w, float h);
    void arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise);
    void arcTo(float x1, float y1, float x2, float y2, float radius);
    void bezierCurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    void quadraticCurveTo(float cpx, float cpy, float x, float y);
    void scale(float sx, float sy);
    void translate(float tx, float ty);
    void rotate(float angle);
    void transform(float a, float b, float c, float d, float e, float f);
    void setTransform(float a, float b, float c, float d, float e, float f);
    void resetTransform() { setTransform(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f); }
    const float* getTransform() const { return state().transform; }
    // The pattern's numbers; a negative or non-finite one leaves the pattern as it was, an odd count is doubled.
    void setLineDash(const std::vector<float>& segments);
    std::vector<float> getLineDash() const;
    float getLineDashOffset() const { return state().dashOffset; }
    void setLineDashOffset(float offset);
    stringT getTextAlign() const;
    void setTextAlign(const stringT& text);
    stringT getTextBaseline() const;
    void setTextBaseline(const stringT& text);
    // Later drawing is clipped to the current path's bounding box in canvas pixels (exact for a rectangle that is not
    // rotated), within the clip in force; restore() ends it.
    void clip();
    // Whether the point (in canvas pixels) is inside the current path, by the non-zero rule or "evenodd".
    bool isPointInPath(float x, float y, const stringT& rule) const;
    // The forms (image, dx, dy), (image, dx, dy, dw, dh) and (image, sx, sy, sw, sh, dx, dy, dw, dh), told apart by
    // which numbers are NaN; image and video elements only. The command names the image by its index in the list's
    // images (imageAt), never by the contents of the drawing interface's handle.
    void drawImage(H5Element* image, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7);
    void fillText(const stringT& text, float x, float y);
    void save();
    void restore();
    // The width of the text: in the context's font for a page with a doctype that set one, else in the canvas
    // element's own font.
    ObjectPtr<TexMetr> measureText(const stringT& text);
    // A family of a kCanvasFontFace command; null for -1 or an index the context does not have.
    const stringT* familyAt(float index) const;

    const std::vector<float>& getCommandList() const { return mCommands; }
    // The image handle of a drawImage command's index; null when the index names no image of the list.
    unsigned int* imageAt(float index) const;
    size_t getImageCount() const { return mImages.size(); }
    int getCmdCount() const { return int(mCommands.size()); }
    stringT getStr() const { return mText; }
    int getTextLength() const { return mTextLength; }
    // Empties the list (keeping its capacity), its images and the text store.
    void clearCommandList();
    void forceUpdateState() { mStatePending = true; }
    // Records the whole current state when it is pending: lines, colours, transform, font and clip.
    void updateState();
    void appendCmd(const float* values, int count);

    int getStateCount() const { return mStateCount; }
    const State& state() const { return mStates[mStateCount - 1]; }

private:
    State& state() { return mStates[mStateCount - 1]; }
    // Records a command unless one of its floats is NaN.
    void appendChecked(const float* values, int count);
    // The current path in canvas pixels, flattened into subpaths, for isPointInPath, clip and dashed strokes.
    struct PathPoint {
        float x, y;
    };
    struct Subpath {
        std::vector<PathPoint> points;
        bool closed = false;
    };
    void pathMove(float x, float y);
    void pathLine(float x, float y);
    void pathClose();
    // An arc of the centre and radius from the angle a0 through sweep (radians, signed), flattened.
    void pathArc(float cx, float cy, float radius, float a0, float sweep);
    PathPoint toCanvas(float x, float y) const;
    void multiply(const float m[6]);
    // The subpaths stroked with the dash pattern in force, then the current path recorded again (the host's path
    // was replaced by the dashes). False when the pattern draws solid (all zero, or too many dashes).
    bool strokeDashed(const std::vector<Subpath>& subpaths);
    // The subpaths as move/line/close commands under the current transform; false when it cannot be inverted.
    bool recordSubpaths(const std::vector<Subpath>& subpaths);
    // How far fillText moves the alignment point down for the text baseline in force.
    float baselineShift();
    // The font that draws the context's text (null when none was set: the canvas element's own font draws).
    const FontItem* contextFont() const;
    // The width of text in the font that draws it.
    float textWidth(const stringT& text) const;
    std::vector<Subpath> mPath;
    PathPoint mPathStart{0.0f, 0.0f};
    PathPoint mPathLast{0.0f, 0.0f};

    ObjectID mDocument = 0;
    ObjectID mCanvas = 0;
    std::vector<float> mCommands;
    stringT mText;
    int mTextLength = 0;
    // The images that drawImage commands name, held until the replay so that their handles stay valid.
    std::vector<ObjectPtr<ImageHandler>> mImages;
    // The font families that kCanvasFontFace commands name, kept for the context's life (at most kMaxFamilies).
    static constexpr size_t kMaxFamilies = 64;
    std::vector<stringT> mFamilies;
    State* mStates;
    int mStateCount = 1;
    // Saves recorded since the list was last emptied, less restores: a restore below them ends a state that an
    // earlier replay began, so the state is recorded again after it.
    int mListDepth = 0;
    // After each replay the next commands record the whole state first: each replay begins the frame afresh.
    bool mStatePending = false;
    bool mDropLogged = false;
    // The view's budget (a reference held) and what the list's and the text's room hold of it.
    ViewMemory* mMemory = nullptr;
    uint64_t mCharged = 0;
    // Takes from the budget what the room for floats and textBytes would add; false (logged) without room.
    bool admitRoom(size_t floats, size_t textBytes);
    // Makes the charge the room the list and the text hold now.
    void settleRoom();
};

} // namespace tovri
