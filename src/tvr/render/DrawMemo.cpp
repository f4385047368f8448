#include "tvr/render/DrawMemo.h"

#include <algorithm>
#include <cstring>

namespace tovri {

namespace {

// The memo whose drawing is being recorded on this thread: the back end's calls carry no memo of their own.
thread_local DrawMemo* tRecordingMemo = nullptr;

TVRrenderState& topState(TVRcontext* ctx) {
    return ctx->states[ctx->stateCount > 0 ? ctx->stateCount - 1 : 0];
}

const TVRrenderState& topState(const TVRcontext* ctx) {
    return ctx->states[ctx->stateCount > 0 ? ctx->stateCount - 1 : 0];
}

void counters(const TVRcontext* ctx, int* out) {
    out[0] = ctx->drawCallCount;
    out[1] = ctx->fillTriangleCount;
    out[2] = ctx->strokeTriangleCount;
    out[3] = ctx->textTriangleCount;
}

} // namespace

DrawMemo::~DrawMemo() {
    if (tRecordingMemo == this)
        tRecordingMemo = nullptr;
}

size_t DrawMemo::Entry::footprint() const {
    return key.capacity() + calls.capacity() * sizeof(Call) + paths.capacity() * sizeof(Path) +
           vertices.capacity() * sizeof(TVRvertex) + sizeof(Entry);
}

void DrawMemo::beginPaint() {
    ++mPaint;
    mInPaint = true;
    mStats.replayed = 0;
    mStats.recorded = 0;
    mStats.recordedLayers.clear();
}

void DrawMemo::endPaint() {
    mInPaint = false;
    for (auto it = mSlots.begin(); it != mSlots.end();) {
        Slot& slot = it->second;
        if (slot.paint != mPaint) {
            for (Entry& e : slot.entries)
                drop(e);
            it = mSlots.erase(it);
            continue;
        }
        // Drawings past the last one of this paint are gone from the layer.
        while (slot.entries.size() > slot.next) {
            drop(slot.entries.back());
            slot.entries.pop_back();
        }
        ++it;
    }
}

void DrawMemo::clear() {
    mSlots.clear();
    mBytes = 0;
}

void DrawMemo::drop(Entry& e) {
    if (e.kept)
        mBytes -= e.footprint();
    e.kept = false;
    e.calls.clear();
    e.paths.clear();
    e.vertices.clear();
}

void DrawMemo::beginKey(const TVRcontext* ctx, unsigned layer, uint8_t kind) {
    mLayer = layer;
    mKeySize = 0;
    add(kind);
    add(ctx->pixelRatio);
    add(ctx->tessTolerance);
    add(ctx->distTolerance);
    add(ctx->fringeWidth);
    add(ctx->params.antiAlias);
    add(ctx->viewWidth);
    add(ctx->viewHeight);
    add(ctx->maxPathPoints);
    add(ctx->maxPathVertices);
    // Glyph vertices hold places in the atlas in use; a move to a new atlas places every glyph again.
    add(ctx->fontImageIndex);
    add(ctx->fontImages[ctx->fontImageIndex]);
    add(ctx->atlasMoves);
    add(topState(ctx));
}

void DrawMemo::growKey(size_t n) {
    mKey.resize(std::max(mKey.size() * 2, mKeySize + n + 512));
}

bool DrawMemo::replay(TVRcontext* ctx) {
    Slot& slot = mSlots[mLayer];
    if (slot.paint != mPaint) {
        slot.paint = mPaint;
        slot.next = 0;
    }
    const uint32_t index = slot.next++;
    if (index < slot.entries.size()) {
        Entry& kept = slot.entries[index];
        if (kept.kept && kept.key.size() == mKeySize && std::memcmp(kept.key.data(), mKey.data(), mKeySize) == 0) {
            send(ctx, kept);
            ++mStats.replayed;
            return true;
        }
        drop(kept);
    } else {
        slot.entries.emplace_back();
    }
    Entry& e = slot.entries[index];
    ++mStats.recorded;
    mStats.recordedLayers.push_back(mLayer);
    mRecording = &e;
    e.key.clear();
    // Past the budget the drawing is made as without a memo, and not kept.
    if (mBytes > kMaxBytes)
        return false;
    e.key.assign(mKey.data(), mKey.data() + mKeySize);
    counters(ctx, mCountsBefore);
    mBackend = ctx->params;
    ctx->params.renderFill = &DrawMemo::recordFill;
    ctx->params.renderStroke = &DrawMemo::recordStroke;
    ctx->params.renderTriangles = &DrawMemo::recordTriangles;
    tRecordingMemo = this;
    return false;
}

void DrawMemo::endDrawing(TVRcontext* ctx) {
    Entry* e = mRecording;
    mRecording = nullptr;
    if (e == nullptr || tRecordingMemo != this)
        return;
    tRecordingMemo = nullptr;
    ctx->params.renderFill = mBackend.renderFill;
    ctx->params.renderStroke = mBackend.renderStroke;
    ctx->params.renderTriangles = mBackend.renderTriangles;
    e->after = topState(ctx);
    e->penX = ctx->penX;
    e->penY = ctx->penY;
    int now[4];
    counters(ctx, now);
    for (int i = 0; i < 4; ++i)
        e->counts[i] = now[i] - mCountsBefore[i];
    e->kept = true;
    mBytes += e->footprint();
}

void DrawMemo::keepPaths(Call& call, const TVRpath* paths, int pathCount, bool withFill) {
    Entry& e = *mRecording;
    call.firstPath = int(e.paths.size());
    call.pathCount = pathCount > 0 ? pathCount : 0;
    for (int i = 0; i < call.pathCount; ++i) {
        Path p{paths[i], -1, -1};
        if (withFill && p.path.fill != nullptr && p.path.fillCount > 0) {
            p.fillAt = int(e.vertices.size());
            e.vertices.insert(e.vertices.end(), p.path.fill, p.path.fill + p.path.fillCount);
        }
        if (p.path.stroke != nullptr && p.path.strokeCount > 0) {
            p.strokeAt = int(e.vertices.size());
            e.vertices.insert(e.vertices.end(), p.path.stroke, p.path.stroke + p.path.strokeCount);
        }
        p.path.fill = nullptr;
        p.path.stroke = nullptr;
        e.paths.push_back(p);
    }
}

void DrawMemo::recordFill(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor, float fringe,
                          const float* bounds, const TVRpath* paths, int pathCount) {
    DrawMemo* m = tRecordingMemo;
    if (m == nullptr)
        return;
    Call c{};
    c.type = kFill;
    c.paint = *paint;
    c.op = op;
    c.scissor = *scissor;
    c.fringe = fringe;
    if (bounds != nullptr)
        std::memcpy(c.bounds, bounds, sizeof c.bounds);
    m->keepPaths(c, paths, pathCount, true);
    m->mRecording->calls.push_back(c);
    m->mBackend.renderFill(data, paint, op, scissor, fringe, bounds, paths, pathCount);
}

void DrawMemo::recordStroke(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                            float fringe, float strokeWidth, const TVRpath* paths, int pathCount) {
    DrawMemo* m = tRecordingMemo;
    if (m == nullptr)
        return;
    Call c{};
    c.type = kStroke;
    c.paint = *paint;
    c.op = op;
    c.scissor = *scissor;
    c.fringe = fringe;
    c.strokeWidth = strokeWidth;
    m->keepPaths(c, paths, pathCount, false);
    m->mRecording->calls.push_back(c);
    m->mBackend.renderStroke(data, paint, op, scissor, fringe, strokeWidth, paths, pathCount);
}

void DrawMemo::recordTriangles(void* data, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* scissor,
                               const TVRvertex* vertices, int vertexCount, float fringe) {
    DrawMemo* m = tRecordingMemo;
    if (m == nullptr)
        return;
    Entry& e = *m->mRecording;
    Call c{};
    c.type = kTriangles;
    c.paint = *paint;
    c.op = op;
    c.scissor = *scissor;
    c.fringe = fringe;
    c.firstVertex = int(e.vertices.size());
    c.vertexCount = vertices != nullptr && vertexCount > 0 ? vertexCount : 0;
    if (c.vertexCount > 0)
        e.vertices.insert(e.vertices.end(), vertices, vertices + vertexCount);
    e.calls.push_back(c);
    m->mBackend.renderTriangles(data, paint, op, scissor, vertices, vertexCount, fringe);
}

void DrawMemo::send(TVRcontext* ctx, const Entry& e) {
    void* data = ctx->params.backendData;
    for (const Call& c : e.calls) {
        TVRpaint paint = c.paint;
        TVRscissor scissor = c.scissor;
        if (c.type == kTriangles) {
            ctx->params.renderTriangles(data, &paint, c.op, &scissor,
                                        c.vertexCount > 0 ? e.vertices.data() + c.firstVertex : nullptr, c.vertexCount,
                                        c.fringe);
            continue;
        }
        mScratchPaths.resize(size_t(c.pathCount));
        for (int i = 0; i < c.pathCount; ++i) {
            const Path& p = e.paths[size_t(c.firstPath + i)];
            TVRpath& out = mScratchPaths[size_t(i)];
            out = p.path;
            out.fill = p.fillAt >= 0 ? const_cast<TVRvertex*>(e.vertices.data()) + p.fillAt : nullptr;
            out.stroke = p.strokeAt >= 0 ? const_cast<TVRvertex*>(e.vertices.data()) + p.strokeAt : nullptr;
        }
        if (c.type == kFill)
            ctx->params.renderFill(data, &paint, c.op, &scissor, c.fringe, c.bounds, mScratchPaths.data(), c.pathCount);
        else
            ctx->params.renderStroke(data, &paint, c.op, &scissor, c.fringe, c.strokeWidth, mScratchPaths.data(),
                                     c.pathCount);
    }
    topState(ctx) = e.after;
    ctx->penX = e.penX;
    ctx->penY = e.penY;
    ctx->drawCallCount += e.counts[0];
    ctx->fillTriangleCount += e.counts[1];
    ctx->strokeTriangleCount += e.counts[2];
    ctx->textTriangleCount += e.counts[3];
}

} // namespace tovri
