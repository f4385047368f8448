#pragma once
// The widths of single code points in one font, measured once each: the editable elements sum them instead of
// measuring growing texts. View thread only.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tovri {

class CharWidthCache {
public:
    // Forgets every width when the font is not the one the widths were measured in.
    void useFont(const void* font) {
        if (font == mFont)
            return;
        mFont = font;
        clear();
    }
    void clear() {
        mLow.clear();
        mHigh.clear();
    }
    // The width of codePoint, measured by measure(codePoint) on first use.
    template <typename Measure> float get(unsigned codePoint, Measure&& measure) {
        if (codePoint < kLow) {
            if (mLow.empty())
                mLow.assign(kLow, std::nanf(""));
            float& w = mLow[codePoint];
            if (w != w)
                w = measure(codePoint);
            return w;
        }
        auto it = std::lower_bound(mHigh.begin(), mHigh.end(), codePoint,
                                   [](const std::pair<unsigned, float>& e, unsigned cp) { return e.first < cp; });
        if (it != mHigh.end() && it->first == codePoint)
            return it->second;
        const float w = measure(codePoint);
        mHigh.insert(it, std::make_pair(codePoint, w));
        return w;
    }

private:
    static constexpr unsigned kLow = 0x800; // one- and two-byte UTF-8 in a flat table
    const void* mFont = nullptr;
    std::vector<float> mLow;
    std::vector<std::pair<unsigned, float>> mHigh;
};

} // namespace tovri
