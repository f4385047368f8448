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
// CSS white space: the blanks and form feed.
inline bool isCssBlank(char c) {
    return isBlank(c) || c == '\f';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Removes leading and trailing blanks, tabs, line feeds and carriage returns.
View trim(View text);
// Removes leading and trailing CSS white space (the blanks and form feed).
View trimCss(View text);
// The first index at or after pos that is not a blank (the text's size when there is none).
inline size_t skipBlanks(View text, size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

// The text without its comments: each "/*" up to the nearest following "*/" goes; emit gets the non-empty pieces in
// between. An unclosed comment runs to the end and drops the rest, as CSS reads it; this is deliberate, although the
// engine's removeComment keeps such a tail.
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

// Line feed, carriage return or form feed: what ends a line inside a CSS string.
inline bool isLineBreak(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

// The end of the quoted string opened by the quote at `at`: the index of its closing quote, a backslash escaping the
// byte after it. A string left open at a line break is a bad string and ends before it (the index of the line
// break); one left open at the end of the text is npos: the caller treats that quote as a plain byte.
size_t quotedEnd(View text, size_t at);

// Calls at(i) for every byte of the text that is outside quoted strings and parentheses, except the quotes and
// parentheses themselves, until at answers false; answers that index, or npos when at never did. A stray quote (one
// quotedEnd gives npos for) is a plain byte, so it cannot swallow the rest of the text; a bad string ends at its line
// break. Linear in the text.
template <class At> size_t forEachTopLevel(View text, At&& at) {
    int depth = 0;
    bool stray[2] = {false, false}; // once a quote kind finds no close, no later one of that kind does either
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            bool& straySeen = stray[c == '"'];
            size_t end = straySeen ? View::npos : quotedEnd(text, i);
            if (end != View::npos) {
                i = text[end] == c ? end : end - 1;
                continue;
            }
            straySeen = true;
        } else if (c == '(') {
            ++depth;
            continue;
        } else if (c == ')') {
            depth -= depth > 0;
            continue;
        }
        if (depth == 0 && !at(i))
            return i;
    }
    return View::npos;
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

// The "@font-face" descriptors read from one line, as the search of the expression
//   family: [ \t]*font-family[ ]*:[ ]*['"](.+?)['"][ ]*;      src: [ \t]*src[ ]*:[ ]*url\(['"](.+?)['"]\).+
//   weight: [ \t]*font-weight[ ]*:[ ]*(.+?)[ ]*;              style: [ \t]*font-style[ ]*:[ ]*(.+?)[ ]*;
// finds them ("." being any byte but a line feed or carriage return), but in time linear in the line: the expressions
// backtrack quadratically on long runs of blanks. True with the text of the first group in value.
enum class FontFaceField { kFamily, kSrc, kWeight, kStyle };
bool fontFaceValue(View line, FontFaceField field, View& value);

// The leading decimal number of a text as the C library reads it (0 when there is none).
double leadingDouble(View text);
// The leading integer of a text as the C library's ASCII-to-int reads it, clamped to int.
int leadingInt(View text);
// A number truncated toward zero to int, held at the int range; NaN gives 0.
int truncToInt(double v);

// The next function call at or after from, outside quotes and url(...): the index of its "(" and, in name, the name
// bytes (letters, digits, "-", "_") just before it; npos when there is none, or a quote or url( is left open.
size_t nextFunctionCall(View text, size_t from, View& name);

} // namespace tovri::csstext
