// Fuzz harness of the font manager on font bytes from pages: face and name reading, registration under a page
// family, selection of what was registered.
#include "tvr/FontMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    using namespace tovri;
    FontMgr::setSystemFontParam(false, false);
    FontMgr::init();
    // An exact-size heap copy, so that a read past the bytes is caught.
    std::vector<uint8_t> copy(data, data + size);
    FontMgr::FontInfoList faces = FontMgr::parseFontByBuff(copy.empty() ? nullptr : copy.data(), uint32_t(size));
    for (const auto& face : faces) {
        if (face->mFaceIndex < 0 || face->mFamily.empty())
            __builtin_trap();
    }
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(copy.data(), unsigned(size), false);
    FontMgr::addFontByData("fuzz family", stream, stringT(), false);
    for (int weight : {100, 400, 700, 900})
        FontMgr::getFontInfo("fuzz family", weight, font_style_normal);
    FontMgr::unInit();
    return 0;
}
