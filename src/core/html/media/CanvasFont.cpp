/*
 * Reads a canvas font text word by word. A word before the size sets the style or weight or is
 * skipped as a known keyword; the first word that reads as a size ends the loop, and the text
 * after it becomes the family list. Words are lowercased in a copy, so keywords match in any case
 * while the family keeps its spelling. Results go straight into out, which may be half filled when
 * a later word is refused.
 */
#include "core/html/media/CanvasFont.h"

#include <cmath>
#include <cstdlib>

namespace tovri {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII letters only, whatever the locale; the bytes of UTF-8 sequences pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// A number of the word's start (digits, one point, digits); its length in n, 0 when there is none.
double leadingNumber(const std::string& word, size_t& n) {
    size_t i = 0;
    while (i < word.size() && digit(word[i]))
        ++i;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && digit(word[i]))
            ++i;
    }
    // No digits, as in "px" or a lone "."; "12." and ".5" do count as numbers. A sign is not
    // taken, so "-4px" has no number and ends up refused as an unknown word.
    if (i == 0 || (i == 1 && word[0] == '.')) {
        n = 0;
        return 0.0;
    }
    n = i;
    return std::strtod(word.substr(0, i).c_str(), nullptr);
}

} // namespace

bool hf_parseCanvasFont(std::string_view text, CanvasFontSpec& out) {
    static const char* const kSizes[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
    static const float kSizePx[] = {9.0f, 10.0f, 13.0f, 16.0f, 18.0f, 24.0f, 32.0f};
    size_t p = 0;
    const size_t end = text.size();
    out = CanvasFontSpec();
    // At most the four words before the size.
    for (int words = 0; words < 5; ++words) {
        while (p < end && blank(text[p]))
            ++p;
        const size_t start = p;
        while (p < end && !blank(text[p]))
            ++p;
        std::string word(text.substr(start, p - start));
        for (char& c : word)
            c = lower(c);
        if (word.empty())
            return false;
        const size_t slash = word.find('/');
        // Without a slash this is the whole word; "12px/1.5" gives "12px".
        const std::string sizeText = word.substr(0, slash);
        float size = -1.0f;
        for (size_t i = 0; i < sizeof(kSizes) / sizeof(kSizes[0]); ++i)
            if (sizeText == kSizes[i])
                size = kSizePx[i];
        size_t n = 0;
        const double number = size < 0.0f ? leadingNumber(sizeText, n) : 0.0;
        // Past what a float holds is no size (nor weight).
        if (n > 0 && !(number < 1e30))
            return false;
        if (n > 0) {
            // "12pt" gives 12 * 4 / 3 = 16 pixels, "1.5em" gives 15.
            const std::string unit = sizeText.substr(n);
            // With a slash a number cannot be a weight: "16/2" goes on to the unit tests and is
            // refused there.
            if (unit.empty() && slash == std::string::npos) {
                // A bare number is a weight.
                if (!(number >= 1.0 && number <= 1000.0))
                    return false;
                // Cut to a whole number: "450.7" gives 450.
                out.weight = int(number);
                continue;
            }
            // em and rem of the canvas default of 10 pixels.
            if (unit == "px")
                size = float(number);
            else if (unit == "pt")
                size = float(number * 4.0 / 3.0);
            else if (unit == "em" || unit == "rem")
                size = float(number * 10.0);
            else
                return false;
        }
        // size is still -1 when the word was neither a size keyword nor a number; "0px" comes in
        // here and is refused.
        if (size >= 0.0f) {
            if (!(size > 0.0f) || !std::isfinite(size))
                return false;
            out.size = size;
            if (slash != std::string::npos) {
                // A line height: a number, with px or none (the font's size times it); it draws nothing.
                size_t m = 0;
                const std::string height = word.substr(slash + 1);
                const double h = leadingNumber(height, m);
                if (m == 0 || (height.substr(m) != "" && height.substr(m) != "px") || !(h > 0.0 && h < 1e30))
                    return false;
                out.lineHeight = float(h);
            }
            while (p < end && blank(text[p]))
                ++p;
            size_t last = end;
            while (last > p && blank(text[last - 1]))
                --last;
            if (last == p)
                return false;
            out.family = std::string(text.substr(p, last - p));
            return true;
        }
        // The last weight given wins: "bold 300 12px serif" gives 300.
        if (word == "italic" || word == "oblique")
            out.italic = true;
        else if (word == "bold" || word == "bolder")
            out.weight = 700;
        else if (word == "lighter")
            out.weight = 300;
        else if (word != "normal" && word != "small-caps" && word.find("condensed") == std::string::npos &&
                 word.find("expanded") == std::string::npos)
            return false;
    }
    // Five words went by without a size.
    return false;
}

} // namespace tovri
