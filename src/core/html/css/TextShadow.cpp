/*
 * Reads the text of a CSS shadow into a TextShadow. fromString first makes a functional colour one
 * word, then splits at spaces, moves a leading colour to the end, and lets the word count decide
 * what each place means. Colour words go to webColorFromString. Text with fewer than two words or
 * more than four leaves the start values.
 */
#include "core/html/css/TextShadow.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::isDigit;

namespace {

// A word that reads as a number: a digit first, or a sign or point before the digits (negative offsets).
bool startsNumber(std::string_view w) {
    size_t i = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+'))
        ++i;
    if (i < w.size() && w[i] == '.')
        ++i;
    return i < w.size() && isDigit(w[i]);
}

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative offset.
int16_t offset(std::string_view w) {
    int v = csstext::leadingInt(w);
    return (int16_t)(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

} // namespace

TextShadow TextShadow::fromString(const char* text) {
    TextShadow shadow;
    if (!text)
        return shadow;
    // Tabs read as spaces; a functional colour loses its inner spaces so that it stays one word.
    stringT s(text);
    for (char& c : s)
        if (c == '\t')
            c = ' ';
    // Without this step "rgba(0, 0, 0, 0.5) 1px 2px" would split into six words and be rejected;
    // packed, it has three.
    size_t open = s.find('(');
    size_t close = s.find(')');
    if (open != stringT::npos && close != stringT::npos) {
        size_t end = close > open ? close + 1 : s.size();
        stringT piece = s.substr(open, end - open);
        stringT packed;
        for (char c : piece)
            if (c != ' ')
                packed += c;
        s = s.replace(piece.view(), packed.view());
    }
    csstext::TokenList<6> words;
    std::string_view all = toView(s);
    size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && all[i] == ' ')
            ++i;
        size_t b = i;
        while (i < all.size() && all[i] != ' ')
            ++i;
        if (i > b)
            words.push(all.substr(b, i - b));
    }
    size_t n = words.size();
    if (n < 2 || n > 4)
        return shadow;
    std::string_view w[4];
    for (size_t k = 0; k < n; ++k)
        w[k] = words[k];
    // Rotates a leading colour to the back: "red 1px 2px" becomes "1px", "2px", "red".
    if (!startsNumber(w[0])) {
        std::string_view first = w[0];
        for (size_t k = 1; k < n; ++k)
            w[k - 1] = w[k];
        w[n - 1] = first;
    }
    shadow.x = offset(w[0]);
    shadow.y = offset(w[1]);
    if (n == 3) {
        shadow.color = webColorFromString(w[2]);
    } else if (n == 4) {
        float blur = (float)csstext::leadingDouble(w[2]);
        shadow.blur = std::isfinite(blur) ? blur : 0.0f;
        shadow.color = webColorFromString(w[3]);
    }
    return shadow;
}

void TextShadow::create(TextShadow&, const stringT&) {}

// Colour plays no part, so the start values count as not valid.
bool TextShadow::isValid() const {
    return x != 0 || y != 0 || std::fabs(blur) > 0.0f;
}

} // namespace tovri
