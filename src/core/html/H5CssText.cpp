/*
 * Scans CSS text held in views: finds items in separated lists, trims, reads leading numbers and
 * finds balancing brackets. Text results point into the caller's bytes and are valid only as long
 * as those are. The number readers stop at the first byte that does not fit and report no failure,
 * so 0 can mean either zero or no number.
 */
#include "core/html/H5CssText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tovri::csstext {

int valueIndex(View text, View list, int notFound, char separator) {
    if (text.empty() || list.empty() || separator == '\0')
        return notFound;
    // Items are compared whole, blanks included: "b" in "a;b;c" gives 1, but in "a; b" it gives
    // notFound.
    int index = 0;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(separator, start);
        if (end == View::npos)
            end = list.size();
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
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while "-" or
    // "." gives 0.
    size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j so that an "e" without digits stays outside the number: "2em" reads
        // as 2, "2e3" as 2000.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // strtod needs a terminating NUL, which a view lacks; a number longer than 127 characters is
    // cut there.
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
        // Digits stop accumulating once v reaches 2147483648, so v stays far inside long long and
        // the clamps below still see that it is out of range.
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

size_t matchingClose(View text, size_t start, char open, char close) {
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        // The open byte is tested first, so open and close must differ. From index 0, "(a(b)c)"
        // goes to depth 2, back to 1, and answers 6.
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return i;
    }
    return View::npos;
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
    // Only NaN differs from itself. The range tests must precede the cast, which is undefined for
    // values int cannot hold.
    if (!(v == v))
        return 0;
    if (v >= (double)INT_MAX)
        return INT_MAX;
    if (v <= (double)INT_MIN)
        return INT_MIN;
    return (int)v;
}

} // namespace tovri::csstext
