#pragma once
// Allocation-free text helpers of the CSS value parsers: list look-ups and the value tokenizer over views.
// They behave as the engine's list and splitting helpers but yield views into the caller's text.

#include <cstddef>
#include <string_view>

namespace tovri::csstext {

using View = std::string_view;

// Index of the item of a separator-separated list equal to the text (exact, case-sensitive); notFound when the text
// or the list is empty, the separator is NUL or nothing matches.
int valueIndex(View text, View list, int notFound, char separator = ';');
inline bool valueInList(View text, View list, char separator = ';') {
    return valueIndex(text, list, -1, separator) >= 0;
}

// Blank, tab, line feed or carriage return: what trim removes.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The C library's white space: the blanks, form feed and vertical tab.
inline bool isSpace(char c) {
    return isBlank(c) || c == '\f' || c == '\v';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Removes leading and trailing blanks, tabs, line feeds and carriage returns.
View trim(View text);
// The first index at or after pos that is not a blank (the text's size when there is none).
inline size_t skipBlanks(View text, size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

// The text without its comments: each "/*" up to the nearest following "*/" goes (an unclosed comment runs to the
// end); emit gets the non-empty pieces in between.
template <class Emit> void withoutComments(View text, Emit&& emit) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find("/*", pos);
        if (open == View::npos) {
            emit(text.substr(pos));
            return;
        }
        if (open > pos)
            emit(text.substr(pos, open - pos));
        size_t close = text.find("*/", open + 2);
        if (close == View::npos)
            return;
        pos = close + 2;
    }
}

// Index of the close byte balancing the open byte at start, counting only those two bytes; npos when none does.
size_t matchingClose(View text, size_t start, char open, char close);

// ASCII lower case; every other byte stays.
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
// Equal but for ASCII case.
bool equalsNoCase(View a, View b);

// The value tokenizer: non-empty pieces between separator bytes; kept separators also become one-byte pieces; a
// group opener starts a region that is not split ("(" to its matching ")", "[" to "]", "{" to "}", any other opener
// to its next occurrence); an unclosed group runs to the end.
template <class Emit> void tokenize(View text, View separators, View kept, View groups, Emit&& emit) {
    if (text.empty() || (separators.empty() && kept.empty()))
        return;
    // One table lookup per byte instead of three searches.
    bool delim[256] = {};
    for (View set : {separators, kept, groups})
        for (char c : set)
            delim[(unsigned char)c] = true;
    auto findDelim = [&](size_t from) -> size_t {
        for (size_t i = from; i < text.size(); ++i)
            if (delim[(unsigned char)text[i]])
                return i;
        return View::npos;
    };
    auto groupEnd = [&](size_t at) -> size_t {
        char open = text[at];
        char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open;
        return close == open ? text.find(open, at + 1) : matchingClose(text, at, open, close);
    };
    size_t b = 0;
    size_t p = findDelim(0);
    for (;;) {
        while (p != View::npos && groups.find(text[p]) != View::npos) {
            size_t e = groupEnd(p);
            p = e == View::npos ? View::npos : findDelim(e + 1);
        }
        bool last = p == View::npos;
        View token = last ? text.substr(b) : text.substr(b, p - b);
        if (!token.empty())
            emit(token);
        if (last)
            return;
        if (kept.find(text[p]) != View::npos)
            emit(text.substr(p, 1));
        b = p + 1;
        if (b >= text.size())
            return;
        p = findDelim(b);
    }
}

// A fixed-capacity list of views for the short token lists of shorthands; views past the capacity are counted but
// not kept.
template <size_t N> struct TokenList {
    View items[N];
    size_t count = 0;
    void push(View v) {
        if (count < N)
            items[count] = v;
        ++count;
    }
    size_t size() const { return count; }
    size_t kept() const { return count < N ? count : N; }
    View operator[](size_t i) const { return i < N ? items[i] : View(); }
};

// The leading decimal number of a text as the C library reads it (0 when there is none).
double leadingDouble(View text);
// The leading integer of a text as the C library's ASCII-to-int reads it, clamped to int.
int leadingInt(View text);
// A number truncated toward zero to int, held at the int range; NaN gives 0.
int truncToInt(double v);

} // namespace tovri::csstext
