#pragma once
// One fuzz input through the style-sheet parser, the selector parser and the media-query parser. The first byte
// picks the parser; the rest is the text, NUL bytes included. The answer, asserted by the seed replay test: selectors
// plus key-frame clips plus font families of a sheet, selectors of a rule, or twice the queries of a media list plus
// one when it matches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzRepeat.h"
#include "core/helper/NameString.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/H5CssSelector.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

namespace tovri::fuzz {

inline size_t cssSheetFuzzOne(const uint8_t* data, size_t size) {
    static const bool sInited = (NameString::init(), true);
    (void)sInited;
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    stringT s(text.data(), (unsigned)text.size());
    switch (selector % 3) {
    case 0: {
        // With 0x20 the first line is repeated up to 64 KB before the rest, so that a parse slower than linear is
        // reported as a timeout.
        if (selector & 0x20)
            text = amplified(text, 64 * 1024);
        H5StyleSheet sheet;
        ObjectPtr<H5Document> doc(new H5Document());
        ObjectPtr<H5MediaQueryList> media;
        if (selector & 4)
            media = H5MediaQueryList::createFromString("screen", doc);
        sheet.parseStyleSheet(std::string_view(text), (selector & 8) ? "http://host/a/" : nullptr,
                              (selector & 16) ? doc.get() : nullptr, media);
        sheet.sortSelectors();
        for (const auto& clip : sheet.animationClips) {
            clip.second.isValid();
            clip.second.getStyle(0.0f, 1.0f);
        }
        return sheet.selectors.size() + sheet.animationClips.size() + doc->getCustomFonts().size();
    }
    case 1: {
        H5CssSelector sel;
        if (sel.parse(s))
            sel.calcSpecificity();
        H5StyleSheet sheet;
        ObjectPtr<H5Style> style(new H5Style());
        ObjectPtr<H5MediaQueryList> media;
        sheet.parse_selectors(stringview(text.data(), (uint32_t)text.size()), style, media);
        return sheet.selectors.size();
    }
    default: {
        ObjectPtr<H5Document> doc(new H5Document());
        ObjectPtr<H5MediaQueryList> list = H5MediaQueryList::createFromString(s, (selector & 4) ? doc.get() : nullptr);
        MediaFeatures f;
        f.type = 2;
        f.width = f.deviceWidth = 800;
        f.height = f.deviceHeight = selector;
        f.color = 32;
        list->applyMediaFeatures(f);
        list->applyMediaFeatures(f);
        return list->queries.size() * 2 + (list->matched ? 1 : 0);
    }
    }
}

} // namespace tovri::fuzz
