#pragma once
// The box drawings of one paint kept for the next: a drawing (a background, borders, an image, a text run, a line)
// whose inputs are those it had in the last paint sends the back end the calls it sent then, with their
// tessellated vertices, instead of building, flattening and tessellating its paths again. The inputs are the
// drawing's arguments, the renderer's state and the context's frame, scale, path bounds and glyph atlas, compared
// byte for byte: any change that can alter the picture (style, layout, text, an image's size, a scissor, a
// transform, a ratio, a new atlas) makes a new recording. Per render, on its view's thread.

#include "tvr/tvr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tovri {

class DrawMemo {
public:
    struct Stats {
        uint32_t replayed = 0; // drawings of the paint begun last sent from the memo
        uint32_t recorded = 0; // drawings of that paint built afresh
        // The layers (element ids) of the drawings built afresh, in paint order.
        std::vector<unsigned> recordedLayers;
    };

    // The bytes kept at most (vertices, paths, keys); drawings past them are built afresh at every paint.
    static constexpr size_t kMaxBytes = size_t(48) << 20;

    DrawMemo() = default;
    DrawMemo(const DrawMemo&) = delete;
    DrawMemo& operator=(const DrawMemo&) = delete;
    ~DrawMemo();

    // A paint begins: drawings are matched in order within each layer from here.
    void beginPaint();
    // The paint ended: drawings of layers not drawn in it are dropped.
    void endPaint();
    // Forgets every drawing (a whole repaint, new fonts).
    void clear();

    // The key of the next drawing of layer begins with the context's inputs and state; the drawing's own
    // arguments follow through add.
    void beginKey(const TVRcontext* ctx, unsigned layer, uint8_t kind);
    void addBytes(const void* bytes, size_t n) {
        if (mKeySize + n > mKey.size())
            growKey(n);
        std::memcpy(mKey.data() + mKeySize, bytes, n);
        mKeySize += n;
    }
    template <class T> void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "keys are bytes");
        addBytes(&value, sizeof value);
    }
    // True when the drawing of the key was sent from the memo, with the renderer's state left as the drawing left
    // it. Otherwise the caller draws and then calls endDrawing, which keeps what the drawing sent.
    bool replay(TVRcontext* ctx);
    void endDrawing(TVRcontext* ctx);
    // A drawing is being recorded (drawings inside it are not kept on their own).
    bool recording() const { return mRecording != nullptr; }
    // Between beginPaint and endPaint: drawings outside a paint are not kept.
    bool inPaint() const { return mInPaint; }

    const Stats& stats() const { return mStats; }
    size_t bytes() const { return mBytes; }

private:
    enum CallType : uint8_t { kFill, kStroke, kTriangles };
    struct Call {
        CallType type;
        TVRpaint paint;
        TVRcompositeOperationState op;
        TVRscissor scissor;
        float fringe;
        float bounds[4];
        float strokeWidth;
        int firstPath, pathCount;     // fills and strokes
        int firstVertex, vertexCount; // triangles
    };
    // A path with its vertex arrays as offsets into the entry's vertices (-1: none).
    struct Path {
        TVRpath path;
        int fillAt;
        int strokeAt;
    };
    struct Entry {
        std::vector<uint8_t> key;
        std::vector<Call> calls;
        std::vector<Path> paths;
        std::vector<TVRvertex> vertices;
        TVRrenderState after;
        float penX = 0.0f, penY = 0.0f;
        int counts[4] = {0, 0, 0, 0}; // the context's draw call and triangle counters added
        bool kept = false;
        size_t footprint() const;
    };
    struct Slot {
        uint32_t paint = 0;
        uint32_t next = 0;
        std::vector<Entry> entries;
    };
    static void recordFill(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                           float fringe, const float* bounds, const TVRpath* paths, int pathCount);
    static void recordStroke(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                             float fringe, float strokeWidth, const TVRpath* paths, int pathCount);
    static void recordTriangles(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                                const TVRvertex* vertices, int vertexCount, float fringe);
    void growKey(size_t n);
    void keepPaths(Call& call, const TVRpath* paths, int pathCount, bool withFill);
    void send(TVRcontext* ctx, const Entry& e);
    void drop(Entry& e);

    std::unordered_map<unsigned, Slot> mSlots;
    std::vector<uint8_t> mKey; // its first mKeySize bytes
    size_t mKeySize = 0;
    unsigned mLayer = 0;
    uint32_t mPaint = 1;
    bool mInPaint = false;
    Entry* mRecording = nullptr;
    // The back end's own calls while a drawing is recorded.
    TVRbackendParams mBackend{};
    int mCountsBefore[4] = {0, 0, 0, 0};
    size_t mBytes = 0;
    std::vector<TVRpath> mScratchPaths;
    Stats mStats;
};

} // namespace tovri
