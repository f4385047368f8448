#pragma once
// Input amplification of the CSS harnesses: page text makes a parser slower than linear with a long run of a short
// pattern, often followed by something that sends the parser back over the run; amplifying such an input makes the
// parse reach the fuzzer's time limit.

#include <cstddef>
#include <string>

namespace tovri::fuzz {

// The text's first line repeated until it holds at least limit bytes, then the rest of the text after that line
// feed once (an empty first line gives the rest alone).
inline std::string amplified(const std::string& text, size_t limit) {
    const size_t nl = text.find('\n');
    const std::string unit = text.substr(0, nl);
    std::string out;
    if (!unit.empty()) {
        out.reserve(limit + unit.size() + text.size());
        while (out.size() < limit)
            out += unit;
    }
    if (nl != std::string::npos)
        out.append(text, nl + 1, std::string::npos);
    return out;
}

} // namespace tovri::fuzz
