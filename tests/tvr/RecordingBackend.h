// A back end that records what the renderer hands it, for tests.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "tvr/tvr.h"

// Plays the back end for a renderer under test and keeps what it is given instead of drawing.
// params() fills the callback table; each lambda turns its void pointer back into the
// RecordingBackend and works on that one object. The draw callbacks copy paint, scissor and
// vertices into a RecordedCall and append it to calls, so a test can read them in call order even
// after the renderer has reused its own buffers. The object has to stay at its address for as long
// as the table is in use.
struct RecordedPath {
    std::vector<TVRvertex> fill;
    std::vector<TVRvertex> stroke;
    int convex = 0;
    int closed = 0;
    int count = 0;
};

// Which members are filled depends on kind: fills and strokes use paths and leave verts empty,
// triangles the reverse, and strokeWidth stays 0 except for strokes.
struct RecordedCall {
    enum Kind { Fill, Stroke, Triangles } kind;
    TVRpaint paint;
    TVRcompositeOperationState op;
    TVRscissor scissor;
    float fringe = 0;
    float strokeWidth = 0;
    std::vector<RecordedPath> paths;
    std::vector<TVRvertex> verts;
};

struct RecordingBackend {
    // Read when renderCreate runs, so a test has to set it before that to choose the outcome.
    int createResult = 1;
    int deleteCalls = 0;
    // Only counts up, so an id is not handed out again after its texture is deleted.
    int nextImage = 1;
    std::map<int, std::pair<int, int>> textures;
    std::vector<int> deletedTextures;
    std::vector<std::vector<int>> updates; // image, x, y, w, h
    std::vector<RecordedCall> calls;
    float viewport[3] = {0, 0, 0};
    int flushes = 0;
    int cancels = 0;

    TVRbackendParams params(float ratio = 1.0f, int antiAlias = 1) {
        TVRbackendParams p{};
        p.backendData = this;
        p.antiAlias = antiAlias;
        p.pixelRatio = ratio;
        p.renderCreate = [](void* d) { return static_cast<RecordingBackend*>(d)->createResult; };
        p.renderCreateTexture = [](void* d, int, int w, int h, int, const unsigned char*) {
            auto* b = static_cast<RecordingBackend*>(d);
            int id = b->nextImage++;
            b->textures[id] = {w, h};
            return id;
        };
        p.renderDeleteTexture = [](void* d, int image) {
            auto* b = static_cast<RecordingBackend*>(d);
            b->deletedTextures.push_back(image);
            // erase gives 1 for a known image and 0 for an unknown one; the id is logged in both
            // cases.
            return (int)b->textures.erase(image);
        };
        p.renderUpdateTexture = [](void* d, int image, int x, int y, int w, int h, const unsigned char*) {
            // Logged without looking the image up, so an unknown id succeeds too; the pixels are
            // dropped.
            static_cast<RecordingBackend*>(d)->updates.push_back({image, x, y, w, h});
            return 1;
        };
        p.renderGetTextureSize = [](void* d, int image, int* w, int* h) {
            auto* b = static_cast<RecordingBackend*>(d);
            // An unknown image returns 0 and leaves w and h unwritten.
            auto it = b->textures.find(image);
            if (it == b->textures.end())
                return 0;
            *w = it->second.first;
            *h = it->second.second;
            return 1;
        };
        p.renderViewport = [](void* d, float w, float h, float r) {
            auto* b = static_cast<RecordingBackend*>(d);
            b->viewport[0] = w;
            b->viewport[1] = h;
            b->viewport[2] = r;
        };
        p.renderCancel = [](void* d) { static_cast<RecordingBackend*>(d)->cancels++; };
        p.renderFlush = [](void* d) { static_cast<RecordingBackend*>(d)->flushes++; };
        p.renderFill = [](void* d, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* sc, float fringe,
                          const float*, const TVRpath* paths, int n) {
            // Paint and scissor are copied by value, so neither pointer may be null; the bounds
            // argument is not kept.
            RecordedCall c{RecordedCall::Fill, *paint, op, *sc, fringe, 0, {}, {}};
            addPaths(c, paths, n);
            static_cast<RecordingBackend*>(d)->calls.push_back(c);
        };
        p.renderStroke = [](void* d, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* sc, float fringe,
                            float width, const TVRpath* paths, int n) {
            RecordedCall c{RecordedCall::Stroke, *paint, op, *sc, fringe, width, {}, {}};
            addPaths(c, paths, n);
            static_cast<RecordingBackend*>(d)->calls.push_back(c);
        };
        p.renderTriangles = [](void* d, TVRpaint* paint, TVRcompositeOperationState op, TVRscissor* sc,
                               const TVRvertex* v, int n, float fringe) {
            RecordedCall c{RecordedCall::Triangles, *paint, op, *sc, fringe, 0, {}, {}};
            c.verts.assign(v, v + n);
            static_cast<RecordingBackend*>(d)->calls.push_back(c);
        };
        p.renderDelete = [](void* d) { static_cast<RecordingBackend*>(d)->deleteCalls++; };
        return p;
    }

    static void addPaths(RecordedCall& c, const TVRpath* paths, int n) {
        for (int i = 0; i < n; i++) {
            RecordedPath rp;
            // A null pointer leaves the vector empty, whatever the count beside it says.
            if (paths[i].fill)
                rp.fill.assign(paths[i].fill, paths[i].fill + paths[i].fillCount);
            if (paths[i].stroke)
                rp.stroke.assign(paths[i].stroke, paths[i].stroke + paths[i].strokeCount);
            rp.convex = paths[i].convex;
            rp.closed = paths[i].closed;
            rp.count = paths[i].count;
            c.paths.push_back(rp);
        }
    }
};
