/*
 * Parses a web address into its parts and writes it back in one normal form. basicParse() is a
 * state machine over code points: a full parse runs it from the scheme on, with or without a base,
 * and a setter enters it at the state of its own part. The helpers before it decode UTF-8,
 * percent-encode by set and bring hosts to ASCII, IPv4 or IPv6 form. Parts are stored already
 * encoded, so href() only joins them. Flags such as mHasQuery, and a port of -1, keep an absent
 * part apart from an empty one.
 */
#include "core/helper/WebUrl.h"

#include <unicode/uidna.h>

#include <cstring>

namespace tovri {

namespace {

using CodePoints = std::u32string;
// Stands for the end of input in the parsers. It lies above U+10FFFF, so no decoded code point can
// equal it. It must not reach appendUtf8(), which would write four meaningless bytes for it.
constexpr char32_t kEof = 0xFFFFFFFF;

// UTF-8 to code points; a byte sequence that is not UTF-8 (surrogates too) gives U+FFFD.
CodePoints decodeUtf8(std::string_view s) {
    CodePoints out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = (unsigned char)s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // len stays 0 for a byte that cannot start a sequence: a stray continuation byte, C0, C1,
        // or F5 and above. min is the smallest code point that needs len bytes, so an overlong
        // spelling is refused below.
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        int k = 1;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC. The loop
        // leaves k at the first byte that does not belong.
        for (; len && k < len && i + k < s.size(); ++k) {
            const unsigned char c = (unsigned char)s[i + k];
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (len == 0 || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips only the bytes taken in: for E2 82 41 the loop stops at k = 2, one U+FFFD is
            // written and 41 is read next as the letter A.
            i += len == 0 ? 1 : k;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    // The lead byte holds the length and the top bits, each later byte six bits: U+00E9 becomes C3
    // A9.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(const CodePoints& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps)
        appendUtf8(out, c);
    return out;
}

// Names which characters a part must escape. From kPathSet on, each set contains the one before
// it, and inEncodeSet() builds them up in that order.
enum EncodeSet {
    kC0Control,
    kFragmentSet,
    kQuerySet,
    kSpecialQuerySet,
    kPathSet,
    kUserinfoSet,
    kComponentSet,
    kFormSet
};

bool inEncodeSet(char32_t c, EncodeSet set) {
    // Controls, DEL and whatever lies past ASCII are escaped in each set, so the tests below deal
    // only with 0x20 to 0x7E.
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case kC0Control:
        return false;
    case kFragmentSet:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case kQuerySet:
    case kSpecialQuerySet:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || (set == kSpecialQuerySet && c == '\'');
    default:
        break;
    }
    const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    if (set == kPathSet)
        return path;
    const bool userinfo =
        path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    if (set == kUserinfoSet)
        return userinfo;
    // The percent sign first appears in this set. The smaller ones leave it alone, so an escape
    // already present in a path, query or password stays as it is: "%20" does not become "%2520".
    const bool component = userinfo || c == '$' || c == '%' || c == '&' || c == '+' || c == ',';
    if (set == kComponentSet)
        return component;
    // With the form set only letters, digits and * - . _ stay unescaped.
    return component || c == '!' || c == '\'' || c == '(' || c == ')' || c == '~';
}

const char kHex[] = "0123456789ABCDEF";

// Escapes the UTF-8 bytes, so one character can give several escapes: U+00E9 is appended as
// "%C3%A9". The plain cast to char loses nothing, because a character outside the set is printable
// ASCII.
void percentEncode(std::string& out, char32_t c, EncodeSet set) {
    if (!inEncodeSet(c, set)) {
        out += char(c);
        return;
    }
    std::string bytes;
    appendUtf8(bytes, c);
    for (unsigned char b : bytes) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

// Decoding first turns bad UTF-8 into U+FFFD, so the result is pure ASCII whatever bytes come in.
std::string percentEncodeText(std::string_view utf8, EncodeSet set) {
    std::string out;
    for (char32_t c : decodeUtf8(utf8))
        percentEncode(out, c, set);
    return out;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is copied, so "100%" survives. The result is raw
// bytes that need not be UTF-8, so callers pass it through decodeUtf8().
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isAlpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Lowers ASCII letters only and does not depend on the locale.
char32_t lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// With normalized set only "C:" counts, otherwise "C|" does too. The path state stores the first
// segment of a file path in the colon form, so tests on mPath[0] pass true.
bool isWindowsDriveLetter(std::string_view s, bool normalized) {
    return s.size() == 2 && isAlpha((unsigned char)s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// Whether the code points from i start with a Windows drive letter, followed by the end, /, \, ? or #.
bool startsWithWindowsDriveLetter(const CodePoints& in, size_t i) {
    if (i + 2 > in.size())
        return false;
    if (!isAlpha(in[i]) || (in[i + 1] != ':' && in[i + 1] != '|'))
        return false;
    if (i + 2 == in.size())
        return true;
    const char32_t c = in[i + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only a is lowered, so b has to be given in lower case.
bool equalsNoCase(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower((unsigned char)a[i]) != (unsigned char)b[i])
            return false;
    return true;
}

// A dot written as an escape counts the same, in either letter case; otherwise "%2E" would be
// stored as the name of a segment.
bool isSingleDot(std::string_view s) {
    return s == "." || equalsNoCase(s, "%2e");
}
bool isDoubleDot(std::string_view s) {
    return s == ".." || equalsNoCase(s, ".%2e") || equalsNoCase(s, "%2e.") || equalsNoCase(s, "%2e%2e");
}

// The percent sign is left out, because the host of a scheme that is not special may carry
// escapes. Domains add it in forbiddenDomainCodePoint().
bool forbiddenHostCodePoint(char32_t c) {
    switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool forbiddenDomainCodePoint(char32_t c) {
    return forbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// IPv4 number: decimal, "0x" hex or "0" octal; false on a character of no digit.
bool parseIPv4Number(std::string_view s, uint64_t& out) {
    if (s.empty())
        return false;
    int radix = 10;
    // A bare "0x" leaves no digits and counts as 0; a single "0" stays decimal.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    uint64_t n = 0;
    for (char ch : s) {
        const int v = hexValue((unsigned char)ch);
        if (v < 0 || v >= radix)
            return false;
        // Past 2^32 the value only has to stay too large.
        n = n > (uint64_t(1) << 40) ? n : n * radix + v;
    }
    out = n;
    return true;
}

std::vector<std::string_view> splitDots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Gives at least one part, empty for an empty text, so parts.back() in parseIPv4() is valid.
    for (;;) {
        const size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// The IPv4 form of a domain: 1 with out set, 0 for a domain that is no IPv4 address, -1 for a malformed one.
int parseIPv4(std::string_view s, std::string& out) {
    std::vector<std::string_view> parts = splitDots(s);
    // One trailing dot is allowed: "1.2." has the parts 1 and 2.
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return 0;
    uint64_t numbers[4] = {};
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].empty() || !parseIPv4Number(parts[i], numbers[i]))
            return 0;
    const size_t n = parts.size();
    for (size_t i = 0; i + 1 < n; ++i)
        if (numbers[i] > 255)
            return -1;
    // The last part fills the bytes that are left over: with four parts it must be below 256, with
    // one below 2^32. A number that parseIPv4Number() stopped growing is still above this bound
    // and fails here.
    if (numbers[n - 1] >= (uint64_t(1) << (8 * (5 - n))))
        return -1;
    uint64_t address = numbers[n - 1];
    // The parts before the last go to the top bytes: parts 10 and 1 give (10 << 24) + 1, written
    // as the bytes 10, 0, 0 and 1.
    for (size_t i = 0; i + 1 < n; ++i)
        address += numbers[i] << (8 * (3 - i));
    out = std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
          std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    return 1;
}

// Takes the text between the brackets and writes the shortest form with brackets. address holds
// eight 16-bit pieces. pieceIndex counts those read, with "::" taking one, and compress is the
// index just after "::", or -1 while none was seen.
bool parseIPv6(const CodePoints& in, std::string& out) {
    uint16_t address[8] = {};
    int pieceIndex = 0;
    int compress = -1;
    size_t p = 0;
    auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return false;
        p += 2;
        compress = ++pieceIndex;
    }
    while (at(p) != kEof) {
        if (pieceIndex == 8)
            return false;
        if (at(p) == ':') {
            // A second "::" would leave open how many zeros each of them stands for.
            if (compress != -1)
                return false;
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // The test against 0x80 must come before the cast: U+0131 cut to one byte would read as
        // the digit 1.
        while (length < 4 && at(p) != kEof && at(p) < 0x80 && hexValue((unsigned char)at(p)) >= 0) {
            value = value * 16 + hexValue((unsigned char)at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return false;
            // The digits just read as hex are the first decimal number of an IPv4 tail, so p goes
            // back to read them again. The tail takes two pieces and so cannot start past index 6.
            p -= length;
            if (pieceIndex > 6)
                return false;
            int numbersSeen = 0;
            while (at(p) != kEof) {
                int ipv4Piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return false;
                }
                if (!isDigit(at(p)))
                    return false;
                // A leading zero is refused: once the number is 0, a further digit fails.
                while (isDigit(at(p))) {
                    const int number = int(at(p) - '0');
                    if (ipv4Piece == -1)
                        ipv4Piece = number;
                    else if (ipv4Piece == 0)
                        return false;
                    else
                        ipv4Piece = ipv4Piece * 10 + number;
                    if (ipv4Piece > 255)
                        return false;
                    ++p;
                }
                // Two numbers share a piece: 1 and 2 give 0x0102. The index moves on after the
                // second and the fourth.
                address[pieceIndex] = uint16_t(address[pieceIndex] * 0x100 + ipv4Piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return false;
            // The inner loop ran to the end of the input, so an IPv4 tail is the last thing in the
            // address.
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon at the end has no piece after it.
            if (at(p) == kEof)
                return false;
        } else if (at(p) != kEof) {
            return false;
        }
        address[pieceIndex] = uint16_t(value);
        ++pieceIndex;
    }
    if (compress != -1) {
        // Moves the pieces read after "::" to the end and leaves zeros between. For "1::2"
        // compress is 2 and pieceIndex is 3, so one swap takes the 2 from index 2 to index 7.
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[pieceIndex], address[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return false;
    }
    // The first longest run of two or more zero pieces is written "::".
    int bestStart = -1;
    // Starting at 1 keeps a lone zero piece written as 0.
    int bestLen = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (i == bestStart) {
            // Past the first piece one colon is enough, because the piece before has already
            // written its own: "1:" plus ":" reads "1::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", address[i]);
        out += buf;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return true;
}

bool domainToAscii(const std::string& domain, std::string& out) {
    bool ascii = true;
    for (unsigned char c : domain)
        ascii = ascii && c < 0x80;
    if (ascii) {
        std::string lowered = domain;
        for (char& c : lowered)
            c = char(lower((unsigned char)c));
        bool punycode = false;
        for (std::string_view label : splitDots(lowered))
            punycode = punycode || (label.size() >= 4 && label.substr(0, 4) == "xn--");
        // Plain ASCII only needs lowering. A label with "xn--" goes through ICU although it is
        // ASCII, so that the name encoded in it is checked too.
        if (!punycode) {
            out = lowered;
            return true;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opened once, on the first call that needs it, and kept to process exit. If opening fails the
    // pointer stays null and later calls that get here are refused too.
    static UIDNA* const sIdna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (!sIdna)
        return false;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string buffer(domain.size() * 4 + 64, '\0');
    status = U_ZERO_ERROR;
    int32_t n = uidna_nameToASCII_UTF8(sIdna, domain.data(), int32_t(domain.size()), buffer.data(),
                                       int32_t(buffer.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second call gets a buffer of that size
    // plus one. status has to be cleared first, because ICU functions do nothing when handed a
    // failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.assign(size_t(n) + 1, '\0');
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        n = uidna_nameToASCII_UTF8(sIdna, domain.data(), int32_t(domain.size()), buffer.data(), int32_t(buffer.size()),
                                   &info, &status);
    }
    // Hyphen places and DNS lengths are not checked by the web's rules.
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // An empty result counts as a failure, so a name that maps to nothing, such as a lone soft
    // hyphen, gives no host.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || n <= 0)
        return false;
    out.assign(buffer.data(), size_t(n));
    return true;
}

} // namespace

bool WebUrl::schemeIsSpecial(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// -1 stands for no default, the same value mPort has for no port. The scheme must be in lower
// case, which is how basicParse() stores it.
int WebUrl::defaultPort(std::string_view s) {
    if (s == "http" || s == "ws")
        return 80;
    if (s == "https" || s == "wss")
        return 443;
    if (s == "ftp")
        return 21;
    return -1;
}

// opaque is true for schemes that are not special: their host is only checked and escaped, while a
// special one is mapped as a domain and may turn out to be IPv4. Brackets mean IPv6 in both cases.
bool WebUrl::parseHost(std::string_view input, bool opaque, std::string& out) {
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']' || input.size() < 2)
            return false;
        return parseIPv6(decodeUtf8(input.substr(1, input.size() - 2)), out);
    }
    if (opaque) {
        const CodePoints cps = decodeUtf8(input);
        for (char32_t c : cps)
            if (forbiddenHostCodePoint(c))
                return false;
        out.clear();
        for (char32_t c : cps)
            percentEncode(out, c, kC0Control);
        return true;
    }
    // Escapes are decoded before the name is mapped, so different spellings meet in one form:
    // "%41" and "a" both end as "a".
    const std::string domain = encodeUtf8(decodeUtf8(percentDecode(input)));
    std::string ascii;
    if (!domainToAscii(domain, ascii))
        return false;
    // This check follows decoding and mapping, since either can bring out a delimiter: "a%2Fb" has
    // become "a/b" here and is refused.
    for (unsigned char c : ascii)
        if (forbiddenDomainCodePoint(c))
            return false;
    // Works on the mapped name, so numbers written in full-width digits are seen as IPv4 too.
    const int ipv4 = parseIPv4(ascii, out);
    if (ipv4 != 0)
        return ipv4 > 0;
    out = ascii;
    return true;
}

// Removes the last segment, but the lone drive letter of a file path stays: ".." from "C:" is
// still "C:".
void WebUrl::shortenPath() {
    if (mScheme == "file" && mPath.size() == 1 && isWindowsDriveLetter(mPath[0], true))
        return;
    if (!mPath.empty())
        mPath.pop_back();
}

// base may be null but must not be out, which is reset before base is read. After false, out can
// hold the parts read so far and is not a result.
bool WebUrl::parse(std::string_view input, const WebUrl* base, WebUrl& out) {
    out = WebUrl();
    return out.basicParse(input, base, State::kNone);
}

bool WebUrl::parse(std::string_view input, std::string_view base, WebUrl& out) {
    WebUrl parsedBase;
    if (!parse(base, nullptr, parsedBase))
        return false;
    return parse(input, &parsedBase, out);
}

// Each pass shows one character to the current state. A state that finds the character belongs to
// the next one changes state and does --p, so that the loop's ++p brings the same character again.
// With override set the call comes from a setter: the parse starts in that state, works on the
// fields already there and, for scheme, host and port, returns as soon as the part is done. In a
// setter's parse true can also mean that the change was not allowed and nothing was altered.
bool WebUrl::basicParse(std::string_view text, const WebUrl* base, State override) {
    const bool hasOverride = override != State::kNone;
    CodePoints in = decodeUtf8(text);
    if (!hasOverride) {
        size_t b = 0;
        size_t e = in.size();
        // Controls and spaces at both ends go only in a full parse; the value of a setter keeps
        // them.
        while (b < e && in[b] <= 0x20)
            ++b;
        while (e > b && in[e - 1] <= 0x20)
            --e;
        in = in.substr(b, e - b);
    }
    {
        // Tabs and line breaks are dropped wherever they stand, in setter values too, so a scheme
        // or host broken over two lines is read as one.
        CodePoints kept;
        kept.reserve(in.size());
        for (char32_t c : in)
            if (c != '\t' && c != '\n' && c != '\r')
                kept.push_back(c);
        in.swap(kept);
    }
    State state = hasOverride ? override : State::kSchemeStart;
    // Collects the current part until a delimiter shows what it was; a state that has used it
    // clears it for the next.
    std::string buffer;
    bool atSignSeen = false;
    bool insideBrackets = false;
    bool passwordTokenSeen = false;
    // Signed: the algorithm steps back before the start.
    const ptrdiff_t size = ptrdiff_t(in.size());
    auto remainingStartsWith = [&](ptrdiff_t p, char32_t c) { return p + 1 < size && in[p + 1] == c; };
    for (ptrdiff_t p = 0;; ++p) {
        // The end of input is handled as one more character, so each state gets a chance to finish
        // its part.
        const char32_t c = p < size && p >= 0 ? in[size_t(p)] : kEof;
        switch (state) {
        case State::kSchemeStart:
            if (c != kEof && isAlpha(c)) {
                buffer += char(lower(c));
                state = State::kScheme;
            } else if (!hasOverride) {
                state = State::kNoScheme;
                --p;
            } else {
                return false;
            }
            break;
        case State::kScheme:
            if (c != kEof && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) {
                buffer += char(lower(c));
            } else if (c == ':') {
                if (hasOverride) {
                    // A setter cannot move an address between special and other schemes, because
                    // host and path are read by different rules there. Such a change is dropped
                    // without an error, like the two below.
                    if (schemeIsSpecial(mScheme) != schemeIsSpecial(buffer))
                        return true;
                    if ((includesCredentials() || mPort >= 0) && buffer == "file")
                        return true;
                    if (mScheme == "file" && mHasHost && mHost.empty())
                        return true;
                }
                mScheme = buffer;
                if (hasOverride) {
                    // A stored port that is the default of the new scheme is dropped: 443 under
                    // http disappears on the change to https.
                    if (mPort == defaultPort(mScheme))
                        mPort = -1;
                    return true;
                }
                buffer.clear();
                if (mScheme == "file") {
                    state = State::kFile;
                } else if (isSpecial() && base && base->mScheme == mScheme) {
                    // With a base of the same special scheme, "http:x" can be a relative link; the
                    // slashes that follow decide.
                    state = State::kSpecialRelativeOrAuthority;
                } else if (isSpecial()) {
                    state = State::kSpecialAuthoritySlashes;
                } else if (remainingStartsWith(p, '/')) {
                    state = State::kPathOrAuthority;
                    ++p;
                } else {
                    // With no slash after the colon the rest is one plain text, as in "mailto:a",
                    // without host or segments.
                    mOpaque = true;
                    mOpaquePath.clear();
                    state = State::kOpaquePath;
                }
            } else if (!hasOverride) {
                // No colon ended the run, so it was no scheme. With p at -1 the loop's ++p reads
                // the text again from its first character.
                buffer.clear();
                state = State::kNoScheme;
                p = -1;
            } else {
                return false;
            }
            break;
        case State::kNoScheme:
            // A text without a scheme needs a base, and against an opaque base only a fragment can
            // be applied.
            if (!base || (base->mOpaque && c != '#'))
                return false;
            if (base->mOpaque && c == '#') {
                mScheme = base->mScheme;
                mOpaque = true;
                mOpaquePath = base->mOpaquePath;
                mQuery = base->mQuery;
                mHasQuery = base->mHasQuery;
                mFragment.clear();
                mHasFragment = true;
                state = State::kFragment;
            } else if (base->mScheme != "file") {
                state = State::kRelative;
                --p;
            } else {
                state = State::kFile;
                --p;
            }
            break;
        case State::kSpecialRelativeOrAuthority:
            if (c == '/' && remainingStartsWith(p, '/')) {
                state = State::kSpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::kRelative;
                --p;
            }
            break;
        case State::kPathOrAuthority:
            if (c == '/') {
                state = State::kAuthority;
            } else {
                state = State::kPath;
                --p;
            }
            break;
        case State::kRelative:
            mScheme = base->mScheme;
            if (c == '/') {
                state = State::kRelativeSlash;
            } else if (isSpecial() && c == '\\') {
                state = State::kRelativeSlash;
            } else {
                // Starts from the parts of the base and replaces them from the first part that the
                // link names. An empty link keeps path and query; the fragment of the base is not
                // taken over.
                mUsername = base->mUsername;
                mPassword = base->mPassword;
                mHost = base->mHost;
                mHasHost = base->mHasHost;
                mPort = base->mPort;
                mPath = base->mPath;
                mQuery = base->mQuery;
                mHasQuery = base->mHasQuery;
                if (c == '?') {
                    mQuery.clear();
                    mHasQuery = true;
                    state = State::kQuery;
                } else if (c == '#') {
                    mFragment.clear();
                    mHasFragment = true;
                    state = State::kFragment;
                } else if (c != kEof) {
                    mQuery.clear();
                    mHasQuery = false;
                    // The last segment of the base gives way to the link: for /a/b and "c" the
                    // path shrinks to /a, and the path state adds c.
                    shortenPath();
                    state = State::kPath;
                    --p;
                }
            }
            break;
        case State::kRelativeSlash:
            if (isSpecial() && (c == '/' || c == '\\')) {
                state = State::kSpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::kAuthority;
            } else {
                // After a single slash the host, credentials and port stay, but the path of the
                // base is not copied, so the link starts at the root.
                mUsername = base->mUsername;
                mPassword = base->mPassword;
                mHost = base->mHost;
                mHasHost = base->mHasHost;
                mPort = base->mPort;
                state = State::kPath;
                --p;
            }
            break;
        case State::kSpecialAuthoritySlashes:
            // Both branches lead to the same state, so "http:h" and "http:/h" are read as if both
            // slashes stood there.
            if (c == '/' && remainingStartsWith(p, '/')) {
                state = State::kSpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::kSpecialAuthorityIgnoreSlashes;
                --p;
            }
            break;
        case State::kSpecialAuthorityIgnoreSlashes:
            // Surplus slashes of either kind are skipped until the authority begins.
            if (c != '/' && c != '\\') {
                state = State::kAuthority;
                --p;
            }
            break;
        case State::kAuthority:
            if (c == '@') {
                // The earlier "@" turned out to be part of the credentials, so it is put back as
                // an escape. In "u:p@q@h" the password is first "p", then "%40q" is added, and the
                // host is "h".
                if (atSignSeen)
                    buffer = "%40" + buffer;
                atSignSeen = true;
                for (char32_t b : decodeUtf8(buffer)) {
                    // Only the first colon parts name and password; later ones are escaped into
                    // the password.
                    if (b == ':' && !passwordTokenSeen) {
                        passwordTokenSeen = true;
                        continue;
                    }
                    percentEncode(passwordTokenSeen ? mPassword : mUsername, b, kUserinfoSet);
                }
                buffer.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (isSpecial() && c == '\\')) {
                // Credentials with no host after them are refused.
                if (atSignSeen && buffer.empty())
                    return false;
                // What is left in buffer is host and port, so p goes back to just before its first
                // character. The distance is counted in code points, as p is, and not in the bytes
                // of buffer.
                p -= ptrdiff_t(decodeUtf8(buffer).size()) + 1;
                buffer.clear();
                state = State::kHost;
            } else {
                appendUtf8(buffer, c);
            }
            break;
        case State::kHost:
        case State::kHostname:
            // File addresses have host rules of their own, among them no port, so the setter is
            // sent to their state.
            if (hasOverride && mScheme == "file") {
                --p;
                state = State::kFileHost;
            } else if (c == ':' && !insideBrackets) {
                if (buffer.empty())
                    return false;
                // The hostname setter takes no port: a value such as "h:80" has no effect.
                if (override == State::kHostname)
                    return true;
                std::string host;
                if (!parseHost(buffer, !isSpecial(), host))
                    return false;
                mHost = host;
                mHasHost = true;
                buffer.clear();
                state = State::kPort;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (isSpecial() && c == '\\')) {
                --p;
                if (isSpecial() && buffer.empty())
                    return false;
                // An address with credentials or a port cannot lose its host, so the setter leaves
                // it as it is.
                if (hasOverride && buffer.empty() && (includesCredentials() || mPort >= 0))
                    return true;
                std::string host;
                if (!parseHost(buffer, !isSpecial(), host))
                    return false;
                mHost = host;
                mHasHost = true;
                buffer.clear();
                state = State::kPathStart;
                if (hasOverride)
                    return true;
            } else {
                // Between brackets a colon belongs to an IPv6 address and does not end the host.
                if (c == '[')
                    insideBrackets = true;
                if (c == ']')
                    insideBrackets = false;
                appendUtf8(buffer, c);
            }
            break;
        case State::kPort:
            if (isDigit(c)) {
                buffer += char(c);
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (isSpecial() && c == '\\') || hasOverride) {
                // An empty port, as in "h:", is accepted and leaves mPort alone. A setter uses
                // only the leading digits: "8080x" gives 8080.
                if (!buffer.empty()) {
                    unsigned long port = 0;
                    for (char d : buffer) {
                        port = port * 10 + unsigned(d - '0');
                        // Tested after each digit, so a long number is refused before it can
                        // overflow.
                        if (port > 65535)
                            return false;
                    }
                    // The default port is stored as -1, so an address reads the same with and
                    // without it.
                    mPort = int(port) == defaultPort(mScheme) ? -1 : int(port);
                    buffer.clear();
                }
                if (hasOverride)
                    return true;
                state = State::kPathStart;
                --p;
            } else {
                return false;
            }
            break;
        case State::kFile:
            mScheme = "file";
            mHost.clear();
            // A file address counts as having a host even when that is empty, which makes href()
            // write "//" for it.
            mHasHost = true;
            if (c == '/' || c == '\\') {
                state = State::kFileSlash;
            } else if (base && base->mScheme == "file") {
                mHost = base->mHost;
                mHasHost = base->mHasHost;
                mPath = base->mPath;
                mQuery = base->mQuery;
                mHasQuery = base->mHasQuery;
                if (c == '?') {
                    mQuery.clear();
                    mHasQuery = true;
                    state = State::kQuery;
                } else if (c == '#') {
                    mFragment.clear();
                    mHasFragment = true;
                    state = State::kFragment;
                } else if (c != kEof) {
                    mQuery.clear();
                    mHasQuery = false;
                    // A link such as "D|/x" names its own drive, so nothing of the base path is
                    // kept.
                    if (!startsWithWindowsDriveLetter(in, size_t(p)))
                        shortenPath();
                    else
                        mPath.clear();
                    state = State::kPath;
                    --p;
                }
            } else {
                state = State::kPath;
                --p;
            }
            break;
        case State::kFileSlash:
            if (c == '/' || c == '\\') {
                state = State::kFileHost;
            } else {
                if (base && base->mScheme == "file") {
                    mHost = base->mHost;
                    mHasHost = base->mHasHost;
                    // A link such as "/x" without a drive stays on the drive of the base: from
                    // "C:/a" it leads to "C:/x".
                    if (!startsWithWindowsDriveLetter(in, size_t(p)) && !base->mPath.empty() &&
                        isWindowsDriveLetter(base->mPath[0], true))
                        mPath.push_back(base->mPath[0]);
                }
                state = State::kPath;
                --p;
            }
            break;
        case State::kFileHost:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (!hasOverride && isWindowsDriveLetter(buffer, false)) {
                    state = State::kPath;
                } else if (buffer.empty()) {
                    mHost.clear();
                    mHasHost = true;
                    if (hasOverride)
                        return true;
                    state = State::kPathStart;
                } else {
                    std::string host;
                    if (!parseHost(buffer, !isSpecial(), host))
                        return false;
                    // For files this name and the empty host mean the same and are stored as the
                    // empty one.
                    if (host == "localhost")
                        host.clear();
                    mHost = host;
                    mHasHost = true;
                    if (hasOverride)
                        return true;
                    buffer.clear();
                    state = State::kPathStart;
                }
            } else {
                appendUtf8(buffer, c);
            }
            break;
        case State::kPathStart:
            // A special address gets at least one segment: with nothing after the host the path
            // state stores an empty one, and pathname() gives "/".
            if (isSpecial()) {
                state = State::kPath;
                if (c != '/' && c != '\\')
                    --p;
            } else if (!hasOverride && c == '?') {
                mQuery.clear();
                mHasQuery = true;
                state = State::kQuery;
            } else if (!hasOverride && c == '#') {
                mFragment.clear();
                mHasFragment = true;
                state = State::kFragment;
            } else if (c != kEof) {
                state = State::kPath;
                if (c != '/')
                    --p;
            } else if (hasOverride && !mHasHost) {
                // Reached when setPathname() is given an empty value on an address without a host;
                // the empty segment makes the path "/".
                mPath.emplace_back();
            }
            break;
        case State::kPath:
            if (c == kEof || c == '/' || (isSpecial() && c == '\\') || (!hasOverride && (c == '?' || c == '#'))) {
                const bool slash = c == '/' || (isSpecial() && c == '\\');
                // Dot segments are resolved while reading: "a/b/../c" stores a and b, drops b and
                // ends as "/a/c".
                if (isDoubleDot(buffer)) {
                    shortenPath();
                    // A dot segment at the end means a directory, so an empty segment keeps the
                    // closing slash: "a/b/.." gives "/a/".
                    if (!slash)
                        mPath.emplace_back();
                } else if (isSingleDot(buffer) && !slash) {
                    mPath.emplace_back();
                } else if (!isSingleDot(buffer)) {
                    // A drive at the start of a file path is stored as "C:" even when written
                    // "C|", the form that shortenPath() looks for.
                    if (mScheme == "file" && mPath.empty() && isWindowsDriveLetter(buffer, false))
                        buffer[1] = ':';
                    mPath.push_back(buffer);
                }
                buffer.clear();
                if (c == '?') {
                    mQuery.clear();
                    mHasQuery = true;
                    state = State::kQuery;
                }
                if (c == '#') {
                    mFragment.clear();
                    mHasFragment = true;
                    state = State::kFragment;
                }
            } else {
                // In a setter "?" and "#" get here as well and are stored as %3F and %23.
                percentEncode(buffer, c, kPathSet);
            }
            break;
        case State::kOpaquePath:
            if (c == '?') {
                mQuery.clear();
                mHasQuery = true;
                state = State::kQuery;
            } else if (c == '#') {
                mFragment.clear();
                mHasFragment = true;
                state = State::kFragment;
            } else if (c != kEof) {
                // Spaces stay unescaped here, which is why stripTrailingSpacesFromOpaquePath() is
                // needed later.
                percentEncode(mOpaquePath, c, kC0Control);
            }
            break;
        case State::kQuery:
            if ((!hasOverride && c == '#') || c == kEof) {
                // The text is appended to mQuery, so each way into this state clears the field
                // first. Only the special set escapes the single quote.
                const EncodeSet set = isSpecial() ? kSpecialQuerySet : kQuerySet;
                for (char32_t b : decodeUtf8(buffer))
                    percentEncode(mQuery, b, set);
                buffer.clear();
                if (c == '#') {
                    mFragment.clear();
                    mHasFragment = true;
                    state = State::kFragment;
                }
            } else if (c != kEof) {
                appendUtf8(buffer, c);
            }
            break;
        case State::kFragment:
            // Appends directly to mFragment, so the field has to be empty on entry.
            if (c != kEof)
                percentEncode(mFragment, c, kFragmentSet);
            break;
        case State::kNone:
            return false;
        }
        // A state that did --p at the end of input has p below size here, so the loop goes on and
        // shows kEof to the next state.
        if (p >= size)
            break;
    }
    return true;
}

// A default port is stored as -1 and therefore does not show.
std::string WebUrl::host() const {
    if (!mHasHost)
        return std::string();
    return mPort < 0 ? mHost : mHost + ":" + std::to_string(mPort);
}

// Each segment brings its own slash, so no segments give an empty text and one empty segment gives
// "/".
std::string WebUrl::pathname() const {
    if (mOpaque)
        return mOpaquePath;
    std::string out;
    for (const std::string& segment : mPath) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string WebUrl::search() const {
    // An empty query looks like none here, while href() still writes its "?".
    return !mHasQuery || mQuery.empty() ? std::string() : "?" + mQuery;
}

std::string WebUrl::hash() const {
    return !mHasFragment || mFragment.empty() ? std::string() : "#" + mFragment;
}

std::string WebUrl::href(bool excludeFragment) const {
    std::string out = mScheme + ":";
    if (mHasHost) {
        out += "//";
        if (includesCredentials()) {
            out += mUsername;
            if (!mPassword.empty())
                out += ":" + mPassword;
            out += '@';
        }
        out += mHost;
        if (mPort >= 0)
            out += ":" + std::to_string(mPort);
    } else if (!mOpaque && mPath.size() > 1 && mPath[0].empty()) {
        // Without a host, a path with the segments "" and "b" would be written "//b" and be read
        // back as the host b. The "/." in front prevents that and disappears as a dot segment on
        // the next parse.
        out += "/.";
    }
    out += pathname();
    if (mHasQuery)
        out += "?" + mQuery;
    if (!excludeFragment && mHasFragment)
        out += "#" + mFragment;
    return out;
}

// A blob address takes the origin of the http or https address in its path. The recursion ends
// after one step, because an inner blob is turned down. Other schemes without a host-based origin,
// file among them, give "null".
std::string WebUrl::origin() const {
    if (mScheme == "blob") {
        WebUrl inner;
        if (parse(pathname(), nullptr, inner) && (inner.mScheme == "http" || inner.mScheme == "https"))
            return inner.origin();
        return "null";
    }
    if (mScheme == "http" || mScheme == "https" || mScheme == "ws" || mScheme == "wss" || mScheme == "ftp")
        return mScheme + "://" + host();
    return "null";
}

// Gives -1 only when no port is stored and the scheme has no default.
int WebUrl::effectivePort() const {
    return mPort >= 0 ? mPort : defaultPort(mScheme);
}

bool WebUrl::setHref(std::string_view value) {
    // Parsed into a separate object, so a refused text leaves this one untouched.
    WebUrl parsed;
    if (!parse(value, nullptr, parsed))
        return false;
    *this = parsed;
    return true;
}

void WebUrl::setProtocol(std::string_view value) {
    std::string text(value);
    // The added colon ends the scheme state. The parse stops at the first colon, so "https:x" is
    // read as "https".
    text += ':';
    basicParse(text, nullptr, State::kSchemeStart);
}

void WebUrl::setUsername(std::string_view value) {
    if (cannotHaveCredentialsOrPort())
        return;
    // The whole value is escaped, ":" and "@" included, so it cannot run on into the password or
    // the host.
    mUsername = percentEncodeText(value, kUserinfoSet);
}

void WebUrl::setPassword(std::string_view value) {
    if (cannotHaveCredentialsOrPort())
        return;
    mPassword = percentEncodeText(value, kUserinfoSet);
}

void WebUrl::setHost(std::string_view value) {
    if (mOpaque)
        return;
    // The host state reads on into a port, so "h:8080" sets both.
    basicParse(value, nullptr, State::kHost);
}

void WebUrl::setHostname(std::string_view value) {
    if (mOpaque)
        return;
    basicParse(value, nullptr, State::kHostname);
}

void WebUrl::setPort(std::string_view value) {
    if (cannotHaveCredentialsOrPort())
        return;
    // Handled here because the port state leaves mPort alone when it gets no digits.
    if (value.empty()) {
        mPort = -1;
        return;
    }
    basicParse(value, nullptr, State::kPort);
}

void WebUrl::setPathname(std::string_view value) {
    if (mOpaque)
        return;
    // The path state appends segments, so the old ones have to go first.
    mPath.clear();
    basicParse(value, nullptr, State::kPathStart);
}

// Once neither query nor fragment follows, spaces at the end of the path would end the whole
// address, and the trimming in basicParse() would lose them on the next read. Removing them here
// lets href() read back to the same address.
void WebUrl::stripTrailingSpacesFromOpaquePath() {
    if (!mOpaque || mHasFragment || mHasQuery)
        return;
    while (!mOpaquePath.empty() && mOpaquePath.back() == ' ')
        mOpaquePath.pop_back();
}

void WebUrl::setSearch(std::string_view value) {
    // An empty value removes the query, while a lone "?" leaves an empty one that href() shows.
    if (value.empty()) {
        mQuery.clear();
        mHasQuery = false;
        stripTrailingSpacesFromOpaquePath();
        return;
    }
    if (value[0] == '?')
        value.remove_prefix(1);
    // Cleared before value is read, so value must not point into this object's own query. A "#" in
    // value does not end the query here and is stored as %23.
    mQuery.clear();
    mHasQuery = true;
    basicParse(value, nullptr, State::kQuery);
}

void WebUrl::setHash(std::string_view value) {
    if (value.empty()) {
        mFragment.clear();
        mHasFragment = false;
        stripTrailingSpacesFromOpaquePath();
        return;
    }
    if (value[0] == '#')
        value.remove_prefix(1);
    // value must not point into the old fragment, which is gone before the parse reads it.
    mFragment.clear();
    mHasFragment = true;
    basicParse(value, nullptr, State::kFragment);
}

// Stores the text without escaping, so the caller passes a query that is already encoded, such as
// the result of serializeForm(). An empty text removes the query.
void WebUrl::setEncodedQuery(const std::string& query) {
    mQuery = query;
    mHasQuery = !query.empty();
    if (!mHasQuery)
        stripTrailingSpacesFromOpaquePath();
}

// Gives the pairs in the order of the text and keeps duplicates. A piece without "=" becomes a
// name with an empty value; empty pieces, as in "a&&b", are skipped.
WebUrl::Params WebUrl::parseForm(std::string_view text) {
    Params out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string_view::npos)
            amp = text.size();
        const std::string_view sequence = text.substr(start, amp - start);
        if (!sequence.empty()) {
            const size_t eq = sequence.find('=');
            std::string name(sequence.substr(0, eq));
            std::string value(eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1));
            // Plus signs become spaces before the escapes are decoded, so an escaped plus
            // survives: "1%2B2+3" gives "1+2 3".
            for (char& c : name)
                if (c == '+')
                    c = ' ';
            for (char& c : value)
                if (c == '+')
                    c = ' ';
            out.emplace_back(encodeUtf8(decodeUtf8(percentDecode(name))), encodeUtf8(decodeUtf8(percentDecode(value))));
        }
        start = amp + 1;
    }
    return out;
}

// The reverse of parseForm(): the value "1+2 3" is written "1%2B2+3".
std::string WebUrl::serializeForm(const Params& params) {
    std::string out;
    auto encode = [&out](const std::string& s) {
        for (char32_t c : decodeUtf8(s)) {
            if (c == ' ')
                out += '+';
            else
                percentEncode(out, c, kFormSet);
        }
    };
    for (const auto& [name, value] : params) {
        // out is empty only before the first pair, since each pair writes at least its "=".
        if (!out.empty())
            out += '&';
        encode(name);
        out += '=';
        encode(value);
    }
    return out;
}

} // namespace tovri
