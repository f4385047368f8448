#pragma once
// printf-style formatting of the common conversions without the C library's stream machinery, with exactly the
// answers of vsnprintf. Anything else is left to the C library: the caller formats again with vsnprintf.

#include <langinfo.h>

#include <cfenv>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bxutil {
namespace fastformat {

// Output cursor over a fixed buffer; a write that does not fit sets failed.
struct Out {
    char* p;
    char* end; // one past the last byte that text may use (the terminating zero goes there at most)
    bool failed = false;

    void put(const char* s, size_t n) {
        if (n > static_cast<size_t>(end - p)) {
            failed = true;
            return;
        }
        memcpy(p, s, n);
        p += n;
    }
    void fill(char c, size_t n) {
        if (n > static_cast<size_t>(end - p)) {
            failed = true;
            return;
        }
        memset(p, c, n);
        p += n;
    }
};

struct Spec {
    bool left = false, plus = false, space = false, zero = false;
    int width = 0;
    int prec = -1; // -1: none
};

// sign, then zeros up to the precision or width, then the digits, padded to the width.
inline void putNumber(Out& o, const Spec& sp, char sign, const char* digits, size_t n, size_t minDigits) {
    size_t body = (sign ? 1 : 0) + (n > minDigits ? n : minDigits);
    size_t pad = static_cast<size_t>(sp.width) > body ? static_cast<size_t>(sp.width) - body : 0;
    if (!sp.left && !sp.zero)
        o.fill(' ', pad);
    if (sign)
        o.put(&sign, 1);
    if (minDigits > n)
        o.fill('0', minDigits - n);
    if (!sp.left && sp.zero)
        o.fill('0', pad);
    o.put(digits, n);
    if (sp.left)
        o.fill(' ', pad);
}

inline void putInteger(Out& o, Spec sp, char conv, unsigned long long mag, bool negative) {
    char tmp[24];
    char* e = tmp + sizeof(tmp);
    char* d = e;
    if (conv == 'x' || conv == 'X') {
        const char* hex = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        for (; mag; mag >>= 4)
            *--d = hex[mag & 15];
    } else if (conv == 'o') {
        for (; mag; mag >>= 3)
            *--d = static_cast<char>('0' + (mag & 7));
    } else {
        for (; mag; mag /= 10)
            *--d = static_cast<char>('0' + mag % 10);
    }
    size_t n = static_cast<size_t>(e - d);
    // A precision gives the least number of digits (0 with the value 0: no digits) and turns off zero padding.
    size_t minDigits = 1;
    if (sp.prec >= 0) {
        minDigits = static_cast<size_t>(sp.prec);
        sp.zero = false;
    }
    char sign = 0;
    if (conv == 'd' || conv == 'i')
        sign = negative ? '-' : sp.plus ? '+' : sp.space ? ' ' : 0;
    putNumber(o, sp, sign, d, n, minDigits);
}

// Fixed notation of |v| with prec digits after the point (none and no point for 0), rounded half to even on the
// exact binary value as the C library does; false when the scaled value needs more than 64 bits.
inline bool fixedDigits(double v, int prec, char* out, size_t& n) {
    static constexpr uint64_t kPow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
        100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
        100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
        1000000000000000000ull, 10000000000000000000ull};
    if (prec < 0 || prec > 19)
        return false;
    uint64_t bits;
    memcpy(&bits, &v, sizeof(bits));
    int exp = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mant = bits & ((1ull << 52) - 1);
    if (exp == 0x7FF)
        return false;
    if (exp == 0)
        exp = 1; // subnormal
    else
        mant |= 1ull << 52;
    int e = exp - 1075; // |v| = mant * 2^e
    unsigned __int128 scaled = static_cast<unsigned __int128>(mant) * kPow10[prec]; // below 2^117
    unsigned __int128 q;
    if (e >= 0) {
        if (e > 10)
            return false;
        q = scaled << e;
    } else {
        int k = -e;
        if (k >= 118) {
            q = 0; // below half a unit of the last digit
        } else {
            q = scaled >> k;
            unsigned __int128 rem = scaled - (q << k);
            unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
            if (rem > half || (rem == half && (q & 1)))
                ++q;
        }
    }
    if (q >> 64)
        return false;
    uint64_t whole = static_cast<uint64_t>(q) / kPow10[prec];
    uint64_t frac = static_cast<uint64_t>(q) % kPow10[prec];
    char tmp[24];
    char* d = tmp + sizeof(tmp);
    do {
        *--d = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    n = static_cast<size_t>(tmp + sizeof(tmp) - d);
    memcpy(out, d, n);
    if (prec > 0) {
        out[n++] = '.';
        for (int i = prec - 1; i >= 0; --i) {
            out[n + static_cast<size_t>(i)] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        n += static_cast<size_t>(prec);
    }
    return true;
}

// The decimal point of the current locale is '.' (anything else goes to the C library).
inline bool plainRadix() {
    const char* r = nl_langinfo(RADIXCHAR);
    return r && r[0] == '.' && r[1] == 0;
}

// Formats into out (cap bytes including the terminating zero); returns the length, or -1 when the format holds a
// conversion, flag or length left to the C library or the text does not fit.
inline int format(char* out, size_t cap, const char* fmt, va_list args) {
    if (cap == 0)
        return -1;
    Out o{out, out + cap - 1};
    const char* f = fmt;
    for (;;) {
        const char* pct = strchr(f, '%');
        if (!pct) {
            o.put(f, strlen(f));
            break;
        }
        o.put(f, static_cast<size_t>(pct - f));
        f = pct + 1;
        if (*f == '%') {
            o.put("%", 1);
            ++f;
            continue;
        }
        Spec sp;
        for (;; ++f) {
            if (*f == '-')
                sp.left = true;
            else if (*f == '+')
                sp.plus = true;
            else if (*f == ' ')
                sp.space = true;
            else if (*f == '0')
                sp.zero = true;
            else
                break; // '#', '\'', 'I' and the rest: left to the C library below
        }
        if (*f == '*') {
            int w = va_arg(args, int);
            if (w == INT_MIN)
                return -1;
            if (w < 0) {
                sp.left = true;
                w = -w;
            }
            sp.width = w;
            ++f;
        } else {
            for (; *f >= '0' && *f <= '9'; ++f) {
                sp.width = sp.width * 10 + (*f - '0');
                if (sp.width > 4096)
                    return -1;
            }
        }
        if (*f == '$')
            return -1; // numbered arguments
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                int p = va_arg(args, int);
                sp.prec = p < 0 ? -1 : p;
                ++f;
            } else {
                sp.prec = 0;
                for (; *f >= '0' && *f <= '9'; ++f) {
                    sp.prec = sp.prec * 10 + (*f - '0');
                    if (sp.prec > 4096)
                        return -1;
                }
            }
            if (sp.prec > 4096)
                return -1;
        }
        if (sp.left)
            sp.zero = false;
        // Length: 0 none, 'H' hh, 'h', 'l', 'q' ll, 'j', 'z', 't'.
        char len = 0;
        if (*f == 'h') {
            len = f[1] == 'h' ? 'H' : 'h';
            f += len == 'H' ? 2 : 1;
        } else if (*f == 'l') {
            len = f[1] == 'l' ? 'q' : 'l';
            f += len == 'q' ? 2 : 1;
        } else if (*f == 'j' || *f == 'z' || *f == 't') {
            len = *f++;
        }
        char conv = *f++;
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            switch (len) {
            case 0: v = va_arg(args, int); break;
            case 'H': v = static_cast<signed char>(va_arg(args, int)); break;
            case 'h': v = static_cast<short>(va_arg(args, int)); break;
            case 'l': v = va_arg(args, long); break;
            case 'q': v = va_arg(args, long long); break;
            case 'j': v = va_arg(args, intmax_t); break;
            case 'z': v = va_arg(args, ptrdiff_t); break; // the signed type of size_t's width
            default: v = va_arg(args, ptrdiff_t); break;
            }
            unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            putInteger(o, sp, conv, mag, v < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long v;
            switch (len) {
            case 0: v = va_arg(args, unsigned); break;
            case 'H': v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case 'h': v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case 'l': v = va_arg(args, unsigned long); break;
            case 'q': v = va_arg(args, unsigned long long); break;
            case 'j': v = va_arg(args, uintmax_t); break;
            case 'z': v = va_arg(args, size_t); break;
            default: v = static_cast<size_t>(va_arg(args, ptrdiff_t)); break;
            }
            putInteger(o, sp, conv, v, false);
            break;
        }
        case 'c': {
            if (len || sp.zero || sp.plus || sp.space)
                return -1;
            char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
            size_t pad = sp.width > 1 ? static_cast<size_t>(sp.width - 1) : 0;
            if (!sp.left)
                o.fill(' ', pad);
            o.put(&c, 1);
            if (sp.left)
                o.fill(' ', pad);
            break;
        }
        case 's': {
            if (len || sp.zero || sp.plus || sp.space)
                return -1;
            const char* s = va_arg(args, const char*);
            if (!s)
                return -1; // the C library's text for a null pointer
            size_t n = sp.prec >= 0 ? strnlen(s, static_cast<size_t>(sp.prec)) : strlen(s);
            size_t pad = static_cast<size_t>(sp.width) > n ? static_cast<size_t>(sp.width) - n : 0;
            if (!sp.left)
                o.fill(' ', pad);
            o.put(s, n);
            if (sp.left)
                o.fill(' ', pad);
            break;
        }
        case 'f':
        case 'F': {
            if (len && len != 'l')
                return -1;
            double v = va_arg(args, double);
            int prec = sp.prec < 0 ? 6 : sp.prec;
            // Non-finite values, long digit runs and other decimal points: the C library's.
            if (!std::isfinite(v) || std::fabs(v) >= 1e16 || prec > 40 || fegetround() != FE_TONEAREST ||
                !plainRadix())
                return -1;
            char digits[64];
            size_t n = 0;
            if (!fixedDigits(v, prec, digits, n)) {
                std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), std::fabs(v),
                                                       std::chars_format::fixed, prec);
                if (r.ec != std::errc())
                    return -1;
                n = static_cast<size_t>(r.ptr - digits);
            }
            char sign = std::signbit(v) ? '-' : sp.plus ? '+' : sp.space ? ' ' : 0;
            putNumber(o, sp, sign, digits, n, 0);
            break;
        }
        default:
            return -1; // e, g, a, p, n, m, wide characters, '#' and the other flags, a '%' at the end
        }
        if (o.failed)
            return -1;
    }
    if (o.failed)
        return -1;
    *o.p = 0;
    return static_cast<int>(o.p - out);
}

} // namespace fastformat
} // namespace bxutil
