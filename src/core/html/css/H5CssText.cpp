/*
 * Low-level scanning of CSS text: list lookup, trimming, number reading, bracket and quote
 * matching, font-face fields and function calls. The functions keep no state between calls, and
 * the views they give back are slices of the caller's text, valid only as long as that text is.
 * Searches report failure with npos, false or the caller's own value. Numbers out of the int range
 * are clamped rather than wrapped.
 */
#include "core/html/css/H5CssText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tovri::csstext {

int valueIndex(View text, View list, int notFound, char separator) {
    if (text.empty() || list.empty() || separator == '\0')
        return notFound;
    int index = 0;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(separator, start);
        if (end == View::npos)
            end = list.size();
        // Items are compared whole and untrimmed, and an empty item still counts: in "a,,b" the
        // index of "b" is 2.
        if (list.substr(start, end - start) == text)
            return index;
        ++index;
        start = end + 1;
    }
    return notFound;
}

View trim(View text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    // For text that is all blanks b has reached e, and the result is an empty view.
    return text.substr(b, e - b);
}

View trimCss(View text) {
    size_t b = 0, e = text.size();
    while (b < e && isCssBlank(text[b]))
        ++b;
    while (e > b && isCssBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Decimal forms only, so that "inf", "nan" and hexadecimal floats never reach the value types.
double leadingDouble(View text) {
    size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    // A lone sign or point has no digits and reads as 0.
    if (digits == 0)
        return 0.0;
    // The exponent is taken only when a digit follows it, so "1e3" is 1000 while "1em" stops
    // before the "e" and gives 1.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // strtod needs a terminated string and a view has no terminator, hence the copy. Longer
    // numbers are cut to 127 bytes.
    char buf[128];
    size_t len = i - start;
    if (len >= sizeof(buf))
        len = sizeof(buf) - 1;
    memcpy(buf, text.data() + start, len);
    buf[len] = '\0';
    return strtod(buf, nullptr);
}

int leadingInt(View text) {
    size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    while (i < n && isDigit(text[i])) {
        // Growth stops once v reaches INT_MAX + 1, which keeps v far inside long long and still
        // lets the magnitude of INT_MIN through. Remaining digits are consumed without effect, and
        // the clamps below settle the result.
        if (v < (long long)INT_MAX + 1)
            v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Counts nesting from start, which should be at or before the opening byte: in "a(b(c)d)" from 1
// the depth goes 1, 2, 1, 0 and the result is 7. Quoted brackets count like the others.
size_t matchingClose(View text, size_t start, char open, char close) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return i;
    }
    return View::npos;
}

// Needs at to be the index of the opening quote. Gives the index of the matching quote or of the
// unescaped line break that cuts the string short, so a caller has to look at the byte there to
// tell them apart; npos means the text ran out first.
size_t quotedEnd(View text, size_t at) {
    const char quote = text[at];
    for (size_t i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == quote)
            return i;
        if (c == '\\') {
            // An escaped line break continues the string; a CR LF pair is one break.
            if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n')
                ++i;
            // Steps over the escaped byte, so an escaped quote does not end the string.
            ++i;
            continue;
        }
        if (isLineBreak(c))
            return i;
    }
    return View::npos;
}

bool fontFaceValue(View line, FontFaceField field, View& value) {
    // Indexed by the field's numeric value, so the order here has to follow FontFaceField.
    static constexpr View kKeywords[] = {"font-family", "src", "font-weight", "font-style"};
    const View keyword = kKeywords[(int)field];
    const size_t n = line.size();
    auto isQuote = [&](size_t i) { return line[i] == '\'' || line[i] == '"'; };
    auto isEol = [&](size_t i) { return line[i] == '\n' || line[i] == '\r'; }; // what "." does not match
    auto skipSpaces = [&](size_t i) {
        while (i < n && line[i] == ' ')
            ++i;
        return i;
    };
    // Cursors that only move forward: keyword occurrences come in order and so do the places their values start, so
    // every byte is tested once however many occurrences fail.
    size_t eolCursor = 0, closeCursor = 0, semicolonCursor = 0;
    // Resumes where the last search with this cursor stopped. That is valid only because the
    // predicate depends on the position alone: a byte that failed once would fail again.
    auto firstFrom = [&](size_t& cursor, size_t from, auto pred) {
        if (cursor < from)
            cursor = from;
        while (cursor < n && !pred(cursor))
            ++cursor;
        return cursor;
    };
    size_t runFor = View::npos, runStart = 0;
    // A failed occurrence only moves on to the next one; the first that yields a value wins.
    for (size_t k = line.find(keyword); k != View::npos; k = line.find(keyword, k + 1)) {
        size_t p = skipSpaces(k + keyword.size());
        if (p >= n || line[p] != ':')
            continue;
        const size_t colon = p;
        p = skipSpaces(p + 1);
        size_t begin = p, end = n;
        if (field == FontFaceField::kFamily || field == FontFaceField::kSrc) {
            if (field == FontFaceField::kSrc) {
                if (line.substr(p, 4) != "url(")
                    continue;
                p += 4;
            }
            if (p >= n || !isQuote(p))
                continue;
            begin = p + 1;
            // The shortest value: the first quote after at least one byte that the rest of the expression follows.
            if (field == FontFaceField::kFamily)
                end = firstFrom(closeCursor, begin + 1, [&](size_t j) {
                    if (!isQuote(j))
                        return false;
                    size_t s = skipSpaces(j + 1);
                    return s < n && line[s] == ';';
                });
            else
                end = firstFrom(closeCursor, begin + 1, [&](size_t j) {
                    return isQuote(j) && j + 2 < n && line[j + 1] == ')' && !isEol(j + 2);
                });
            if (end >= n)
                continue;
        } else {
            size_t semicolon = firstFrom(semicolonCursor, begin + 1, [&](size_t j) { return line[j] == ';'; });
            if (semicolon < n) {
                // Several occurrences of the keyword can share one semicolon, so the start of the
                // blanks before it is worked out once and remembered.
                if (runFor != semicolon) {
                    runFor = semicolon;
                    runStart = semicolon;
                    while (runStart > 0 && line[runStart - 1] == ' ')
                        --runStart;
                }
                // At least one byte, then the blanks before the ";" stay outside the value.
                end = std::max(begin + 1, runStart);
            }
            // Without a later semicolon end is still n. That, or a line break inside the value,
            // rules this occurrence out, save for the single blank below.
            if (end >= n || firstFrom(eolCursor, begin, isEol) < end) {
                // The expression gives back a blank taken after the colon: a blank before a ";" is the value.
                if (begin < n && line[begin] == ';' && begin > colon + 1) {
                    value = line.substr(begin - 1, 1);
                    return true;
                }
                continue;
            }
        }
        // A quoted family or source may not span lines either; for the other two fields this has
        // already been checked.
        if (firstFrom(eolCursor, begin, isEol) < end)
            continue;
        value = line.substr(begin, end - begin);
        return true;
    }
    return false;
}

bool equalsNoCase(View a, View b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

int truncToInt(double v) {
    // Only NaN differs from itself. It has to be caught here, as it would pass both range tests
    // and reach a cast that is undefined for it.
    if (!(v == v))
        return 0;
    // Converting a double outside the int range is undefined, so infinities and large values are
    // settled before the cast.
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    return (int)v;
}

// Gives the index of the "(" of the next call at or after from, and sets name only when one is
// found. To go on to the next call, pass a position after that index.
size_t nextFunctionCall(View text, size_t from, View& name) {
    auto nameByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t end = text.find(c, i + 1);
            // An unclosed quote takes in the rest of the text, so no call can follow it.
            if (end == View::npos)
                return View::npos;
            i = end;
            continue;
        }
        if (c != '(')
            continue;
        // The name is read backwards from the "(" and may begin before from. A bare "(" is
        // reported too, with an empty name.
        size_t start = i;
        while (start > 0 && nameByte(text[start - 1]))
            --start;
        const View found = text.substr(start, i - start);
        // The content of url( is skipped up to the first ")", so a quote or bracket in an unquoted
        // address is not read as CSS.
        if (equalsNoCase(found, "url")) {
            const size_t end = text.find(')', i);
            if (end == View::npos)
                return View::npos;
            i = end;
            continue;
        }
        name = found;
        return i;
    }
    return View::npos;
}

} // namespace tovri::csstext
