#pragma once
// One input through canPlayType's reading of a MIME type (the text a page hands to audio.canPlayType). Answers 0 for
// "", 1 for "maybe", 2 for "probably", and 3 when an invariant breaks: the answer is one of the three, the same for
// the text in upper case, and "" once a codecs parameter naming an unknown codec is added.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/html/media/MediaLibrary.h"

namespace mediatypefuzz {

inline int answerOf(const tovri::stringT& text) {
    const tovri::stringT answer = tovri::hf_canPlayType(text);
    if (answer.empty())
        return 0;
    if (answer == "maybe")
        return 1;
    if (answer == "probably")
        return 2;
    return 3;
}

inline size_t fuzzOne(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    // The binding hands the text up to its first NUL.
    const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
    const int answer = answerOf(tovri::stringT(text.c_str()));
    std::string upper = text;
    for (char& c : upper)
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (answer == 3 || answerOf(tovri::stringT(upper.c_str())) != answer)
        return 3;
    // A codecs parameter naming a codec nobody decodes, added to any text, makes it unplayable.
    if (answerOf(tovri::stringT((text + ";codecs=nonesuch").c_str())) != 0)
        return 3;
    return size_t(answer);
}

} // namespace mediatypefuzz
