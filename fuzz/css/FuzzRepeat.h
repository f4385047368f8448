#pragma once
// Input amplification of the CSS harnesses: a short repeated pattern is how page text makes a parser slower than
// linear, and repeating it makes such a parse reach the fuzzer's time limit.

#include <cstddef>
#include <string>

namespace tovri::fuzz {

// The text repeated until it holds at least limit bytes (an empty text stays empty).
inline std::string repeatedTo(const std::string& text, size_t limit) {
    std::string out;
    if (text.empty())
        return out;
    out.reserve(limit + text.size());
    while (out.size() < limit)
        out += text;
    return out;
}

} // namespace tovri::fuzz
