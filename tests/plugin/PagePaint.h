#pragma once
// A compiled page in a view of the built-in renderer, painted as a host paints it: twViewPaint(view, 0), then the
// render.

#include "IHostWindow.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
#include "metal/mtvr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <unistd.h>
#include <vector>

namespace plugintest {

// Loads the page into a w × h view at ratio 1 and runs frames about 1 ms apart (the page loads on the loader's
// threads) until its first paint and 40 after; beforePaint(view, n) runs after the tick of the n-th frame since the
// first paint. Answers the pixels as painted last (RGBA).
inline std::vector<unsigned char> paintPage(const std::vector<uint8_t>& page, int w, int h, const char* url,
                                            const std::function<void(uint32_t, int)>& beforePaint = {}) {
    std::vector<unsigned char> px(size_t(w) * size_t(h) * 4, 0);
    MTVRlayer layer{px.data(), w, h, w * 4};
    tovri::IHostWindow host;
    tovri::TwViewDeviceParam device;
    device.renderType = 0x40;
    device.scale = 1.0f;
    device.layer = &layer;
    const uint32_t id = twViewCreate(0);
    twViewInit(id, &host, nullptr, w, h, &device);
    EXPECT_EQ(twViewLoadPageFromData(id, page.data(), uint32_t(page.size()), url), 0);
    for (int i = 0, painted = -1; i < 3000 && (painted < 0 || i < painted + 40); ++i) {
        twViewTick(id);
        if (painted >= 0 && beforePaint)
            beforePaint(id, i - painted);
        if (twViewPaint(id, 0) == 1 && painted < 0)
            painted = i;
        twViewRenderFrame(id);
        usleep(1000);
    }
    std::vector<unsigned char> last = px;
    twViewDestroy(id);
    return last;
}

} // namespace plugintest
