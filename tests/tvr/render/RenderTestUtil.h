#pragma once
// Shared pieces of the render tests: a log sink, a font manager on the DejaVu and Liberation fonts, a render on a
// recording back end, and vertex bounds of recorded calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "../RecordingBackend.h"
#include "../../support/LogCapture.h"
#include "core/helper/Log.h"
#include "tvr/FontMgr.h"
#include "tvr/render/TVRRenderBase.h"
#include "tvr/tvr.h"

namespace rendertest {

using CaptureSink = logcapture::LogCapture;

struct SinkScope {
    CaptureSink sink;
    SinkScope() { tovri::log::regLogImplement(&sink); }
    ~SinkScope() { tovri::log::regLogImplement(nullptr); }
};

inline const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
inline const char* kLiberationDir = "/usr/share/fonts/truetype/liberation2";

// The font manager on the DejaVu and Liberation folders, scanned at once, default family "Liberation Sans"
// (whose faces are named Regular, Bold, Italic).
inline void startFonts(const std::string& name) {
    // A folder of this process's own: tests of one fixture run in parallel processes.
    const std::filesystem::path root =
        std::filesystem::path(TW_TEST_BINARY_DIR) / "rendertmp" / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / ".cache");
    tovri::FontMgr::unInit();
    tovri::FontMgr::setWriteablePath(stringT(root.c_str()));
    tovri::FontMgr::StringList folders;
    folders.push_back(stringT(kDejaVuDir));
    folders.push_back(stringT(kLiberationDir));
    tovri::FontMgr::setSystemFontFolders(folders);
    tovri::FontMgr::setSystemFontParam(true, false);
    tovri::FontMgr::setDefaultFontName("Liberation Sans");
    tovri::FontMgr::init();
}

// A render on a recording back end (no anti-aliasing, so fill vertices are the path's own points).
class RecordingRender : public tovri::TVRRenderBase {
public:
    explicit RecordingRender(const tovri::TwViewDeviceParam* params = nullptr, bool withContext = true)
        : TVRRenderBase(7, nullptr, params) {
        if (withContext) {
            TVRbackendParams p = backend.params(1.0f, 0);
            mTVRContext = tvrCreateInternal(&p);
        }
        resetSize(200, 100);
    }
    ~RecordingRender() override {
        if (mTVRContext != nullptr)
            tvrDeleteInternal(mTVRContext);
    }
    void resetSize(int width, int height) override {
        mWidth = width;
        mHeight = height;
    }
    RecordingBackend backend;
};

struct Bounds {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    void add(const TVRvertex& v) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    float width() const { return maxX - minX; }
    float height() const { return maxY - minY; }
};

// Bounds of the vertices a recorded call covers (fill vertices of fills, stroke vertices of strokes).
inline Bounds boundsOf(const RecordedCall& call) {
    Bounds b;
    for (const RecordedPath& p : call.paths) {
        for (const TVRvertex& v : call.kind == RecordedCall::Fill ? p.fill : p.stroke)
            b.add(v);
    }
    for (const TVRvertex& v : call.verts)
        b.add(v);
    return b;
}

inline tovri::color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    tovri::color c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
}

} // namespace rendertest
