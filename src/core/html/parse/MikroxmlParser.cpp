/*
 * Push parser that turns bytes, fed in pieces of any size, into callbacks for text, tags,
 * attributes and comments. feed hands the rest of the input to the handler of mState; handlers
 * answer how many bytes they used, and since partial text stays in mBuf, mName and mRefBuf, a
 * piece may end in the middle of a tag or reference. A reference is read in a state of its own and
 * returns to the one kept in mStateAfterRefChar. Callbacks may stop the parse through setError,
 * which is why the state is tested after them before it is moved on. Call end after the last feed,
 * or trailing text stays in mBuf.
 */
#include "core/html/parse/MikroxmlParser.h"

#include <cstdio>
#include <cstdlib>

#include "core/html/parse/NamedReferences.h"

namespace mikroxml {

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// OR with 0x20 folds upper case to lower: 'F' (0x46) becomes 'f' (0x66).
bool isHexDigit(char c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// The span points into the vector, so a callback that gets it must copy what it keeps: the buffers
// are cleared right after the call.
utki::span<char const> spanOf(const std::vector<char>& v) {
    return utki::span<char const>(v.data(), v.size());
}

// Past white space (counting its lines) to the first other byte, which goes to take; returns the bytes used, all n
// when no other byte came.
template <class Take> size_t afterWhite(const char* p, size_t n, unsigned& line, Take take) {
    for (size_t i = 0; i < n; ++i) {
        if (isWhite(p[i])) {
            if (p[i] == '\n')
                ++line;
            continue;
        }
        // take is called at most once and usually changes the state, so the scan must end here and
        // let feed choose the next handler. As line is the parser's own counter, take already sees
        // the newlines that were skipped.
        take(p[i]);
        return i + 1;
    }
    return n;
}

// Expects a code point that numericReference has passed, so there is no check for surrogates or
// for values past 0x10FFFF. For example 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29
// give C3 A9.
void appendUtf8(std::vector<char>& out, unsigned c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A numeric reference's code point as HTML takes it: no NUL, surrogate or value past Unicode, and the C1 controls
// read as windows-1252.
unsigned numericReference(unsigned value) {
    // Indexed by value - 0x80: 0x80 gives 0x20AC, the euro sign. Entries such as 0x81, which
    // windows-1252 leaves without a character, map to themselves.
    static const unsigned short kC1[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
    };
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return kC1[value - 0x80];
    return value;
}

// Looks at the first seven bytes in either case and at nothing after them, so "DOCTYPE html"
// matches. The text is what followed "<!", without those two bytes.
bool isDoctype(const std::vector<char>& text) {
    static const char kWord[] = "doctype";
    if (text.size() < 7)
        return false;
    for (size_t i = 0; i < 7; ++i)
        if ((text[i] | 0x20) != kWord[i])
            return false;
    return true;
}

} // namespace

// line is the number of the first line fed, for markup that starts further down in a larger text.
// The buffers keep their capacity when cleared, so short names and values rarely allocate.
parser::parser(unsigned line) : mLine(line) {
    mBuf.reserve(256);
    mName.reserve(256);
}

void parser::setError(unsigned line, const char* message) {
    // The first error holds: a later one, raised while the callers unwind, must not replace its
    // message or line.
    if (mState == state::stopped)
        return;
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " line: %u", line);
    mError = message ? message : "";
    mError += suffix;
    mState = state::stopped;
}

// May be called again and again, with one character sequence split between calls. Once stopped,
// the parser ignores the remaining input.
void parser::feed(utki::span<char const> data) {
    const char* p = data.data();
    size_t n = data.size();
    while (n > 0 && mState != state::stopped) {
        // A handler that answers 0 has changed the state and leaves the byte to the next one.
        size_t used = 1;
        switch (mState) {
        case state::idle:
        case state::content:
            used = parseContent(p, n);
            break;
        case state::tag_open: {
            const char c = *p;
            // Whatever is not used here is read again in the next state: the first letter of
            // "<div" has to reach parseTag, which collects the name.
            used = 0;
            if (isAlpha(c)) {
                // Text before a tag is delivered only now that '<' is known to start markup. It
                // must also leave mBuf before the tag's name is collected there.
                flushContent();
                if (mState != state::stopped)
                    mState = state::tag;
            } else if (c == '/') {
                // Nothing is flushed yet, because "</>" vanishes without splitting the text:
                // "a</>b" arrives as the single text "ab".
                mState = state::end_tag_open;
                used = 1;
            } else if (c == '!') {
                flushContent();
                if (mState != state::stopped)
                    mState = state::markup_declaration;
                used = 1;
            } else if (c == '?') {
                flushContent();
                if (mState != state::stopped)
                    mState = state::bogus_comment;
            } else {
                // "a < b": the '<' is text.
                mBuf.push_back('<');
                mState = state::content;
            }
            break;
        }
        case state::end_tag_open: {
            const char c = *p;
            used = 0;
            if (isAlpha(c)) {
                flushContent();
                // The slash in front marks the name as that of an end tag for
                // processParsedTagName. It must follow the flush, or it would be delivered as
                // text.
                mBuf.push_back('/');
                if (mState != state::stopped)
                    mState = state::tag;
            } else if (c == '>') {
                // "</>" is dropped.
                mState = mBuf.empty() ? state::idle : state::content;
                used = 1;
            } else {
                flushContent();
                if (mState != state::stopped)
                    mState = state::bogus_comment;
            }
            break;
        }
        case state::tag:
            used = parseTag(p, n);
            break;
        case state::tag_seek_gt:
            used = parseTagSeekGt(p, n);
            break;
        case state::tag_empty:
            if (*p == '>') {
                on_attributes_end(true);
                if (mState == state::stopped)
                    break;
                // The empty name tells the handler to close the element just started by "<name/>";
                // no end tag follows in the input.
                on_element_end(utki::span<char const>());
                if (mState != state::stopped)
                    mState = state::idle;
            } else {
                // A '/' that closes nothing is read as white space.
                mState = state::attributes;
                used = 0;
            }
            break;
        case state::attributes:
            used = parseAttributes(p, n);
            break;
        case state::attribute_name:
            used = parseAttributeName(p, n);
            break;
        case state::attribute_seek_to_equals:
            used = parseAttributeSeekToEquals(p, n);
            break;
        case state::attribute_seek_to_quote:
            // This state takes one byte at a time, so it counts newlines itself. A byte left for
            // the next state is never white space, so no newline is counted twice.
            if (*p == '\n')
                ++mLine;
            if (*p == '"' || *p == '\'') {
                mQuote = *p;
                mState = state::attribute_value;
            } else if (*p == '>') {
                // "<a b=>" gives b the empty value and ends the tag.
                attributeParsed(utki::span<char const>());
                attributesEnd();
            } else if (!isWhite(*p)) {
                mState = state::attribute_value_unquoted;
                // The first byte belongs to the value and is read again, so that a reference right
                // at the start, as in "a=&amp;", is recognised.
                used = 0;
            }
            break;
        case state::attribute_value:
            used = parseAttributeValue(p, n);
            break;
        case state::attribute_value_unquoted:
            used = parseAttributeValueUnquoted(p, n);
            break;
        case state::ref_char:
            used = parseRefChar(p, n);
            break;
        case state::markup_declaration:
            used = parseMarkupDeclaration(p, n);
            break;
        case state::comment:
            used = parseComment(p, n);
            break;
        case state::bogus_comment:
            used = parseBogusComment(p, n);
            break;
        case state::stopped:
            return;
        }
        p += used;
        n -= used;
    }
}

// Delivers what the end of input completes: pending text, an unfinished reference and an open
// comment. It does nothing after an error.
void parser::end() {
    if (mState == state::stopped)
        return;
    // The input ended inside a reference, as in "a &amp". It is resolved with 0 as a terminator
    // that matches nothing, and the earlier state is put back first because the switch below
    // depends on it.
    if (mState == state::ref_char) {
        mState = mStateAfterRefChar;
        processParsedRefChar(0);
        mRefBuf.clear();
    }
    switch (mState) {
    // The '<' was held back until the next byte could tell its meaning. With no such byte it is
    // text: "a <" arrives whole.
    case state::tag_open:
        mBuf.push_back('<');
        break;
    case state::end_tag_open:
        mBuf.push_back('<');
        mBuf.push_back('/');
        break;
    case state::idle:
    case state::content:
        break;
    case state::markup_declaration:
    case state::comment:
    case state::bogus_comment:
        // HTML keeps a comment that the text ends in.
        if (!(mState == state::bogus_comment && isDoctype(mBuf)))
            on_comment_parsed(spanOf(mBuf));
        mBuf.clear();
        if (mState != state::stopped)
            mState = state::idle;
        return;
    // A tag or attribute cut off in the middle brings no callback or error from here, and mState
    // keeps showing where it broke off.
    default:
        return;
    }
    flushContent();
    if (mState != state::stopped)
        mState = state::idle;
}

// Empty text is not reported, so "<b></b>" brings no content callback. The buffer is cleared after
// the call because the span points into it.
void parser::flushContent() {
    if (mBuf.empty())
        return;
    on_content_parsed(spanOf(mBuf));
    mBuf.clear();
}

// Reports the name in mName with this value and makes both buffers ready for the next attribute.
// value may point into mBuf, so the clearing has to come after the callback. The state becomes
// attributes; a caller that has already read the '>' or '/' moves it on from there.
void parser::attributeParsed(utki::span<char const> value) {
    on_attribute_parsed(spanOf(mName), value);
    mName.clear();
    mBuf.clear();
    if (mState != state::stopped)
        mState = state::attributes;
}

void parser::attributesEnd() {
    on_attributes_end(false);
    if (mState != state::stopped)
        mState = state::idle;
}

void parser::processParsedTagName() {
    // mBuf is never empty here: a start tag enters the tag state with its first letter still to be
    // read, and an end tag with '/' already stored.
    if (mBuf[0] == '/') {
        on_element_end(utki::span<char const>(mBuf.data() + 1, mBuf.size() - 1));
        mBuf.clear();
        // An end tag has no attribute callbacks, so it gets its own state, by which parseTag also
        // tells the two kinds apart.
        if (mState != state::stopped)
            mState = state::tag_seek_gt;
        return;
    }
    on_element_start(spanOf(mBuf));
    mBuf.clear();
    if (mState != state::stopped)
        mState = state::attributes;
}

// Collects the name up to white space, '/' or '>', across feeds if need be, and passes it on in
// the case it was written.
size_t parser::parseTag(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (isWhite(c)) {
            if (c == '\n')
                ++mLine;
            processParsedTagName();
            return i + 1;
        }
        if (c == '/') {
            processParsedTagName();
            // After an end tag the state is tag_seek_gt and must stay so: "</p/>" is skipped to
            // its '>' and never taken for an empty element.
            if (mState == state::attributes)
                mState = state::tag_empty;
            return i + 1;
        }
        if (c == '>') {
            processParsedTagName();
            // True for a start tag that was not stopped: "<p>" has no attributes, but the handler
            // still gets its end-of-attributes call. "</p>" goes straight to idle.
            if (mState == state::attributes)
                on_attributes_end(false);
            if (mState != state::stopped)
                mState = state::idle;
            return i + 1;
        }
        mBuf.push_back(c);
    }
    return n;
}

// What follows an end tag's name up to its '>' (HTML reads attributes there and drops them).
size_t parser::parseTagSeekGt(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\n')
            ++mLine;
        if (p[i] == '>') {
            mState = state::idle;
            return i + 1;
        }
    }
    return n;
}

size_t parser::parseAttributes(const char* p, size_t n) {
    return afterWhite(p, n, mLine, [this](char c) {
        switch (c) {
        case '/':
            mState = state::tag_empty;
            break;
        case '=':
            setError(mLine, "unexpected '=' encountered");
            break;
        case '>':
            attributesEnd();
            break;
        default:
            mName.push_back(c);
            // Kept apart from mLine, which moves on if the value runs over several lines.
            mNameLine = mLine;
            mState = state::attribute_name;
            break;
        }
    });
}

// Names end at white space, '=', '>' or '/'; any other byte, quotes included, becomes part of the
// name.
size_t parser::parseAttributeName(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (isWhite(c)) {
            if (c == '\n')
                ++mLine;
            mState = state::attribute_seek_to_equals;
            return i + 1;
        }
        if (c == '=') {
            mState = state::attribute_seek_to_quote;
            return i + 1;
        }
        if (c == '>' || c == '/') {
            // A bare attribute ("<input checked>") has the empty value.
            attributeParsed(utki::span<char const>());
            if (mState == state::stopped)
                return i + 1;
            if (c == '>')
                attributesEnd();
            else
                mState = state::tag_empty;
            return i + 1;
        }
        mName.push_back(c);
    }
    return n;
}

size_t parser::parseAttributeSeekToEquals(const char* p, size_t n) {
    return afterWhite(p, n, mLine, [this](char c) {
        if (c == '=') {
            mState = state::attribute_seek_to_quote;
            return;
        }
        // A byte other than '=' shows that the name before the white space had no value. In
        // "checked disabled" the 'd' reports checked as empty and then starts the next name, so
        // the report, which clears mName, has to come before the push.
        attributeParsed(utki::span<char const>());
        if (mState == state::stopped)
            return;
        if (c == '>') {
            attributesEnd();
        } else if (c == '/') {
            mState = state::tag_empty;
        } else {
            mName.push_back(c);
            mNameLine = mLine;
            mState = state::attribute_name;
        }
    });
}

size_t parser::parseAttributeValue(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        // Carriage returns are dropped, so a CRLF inside a value is stored as one newline.
        if (c == '\r')
            continue;
        if (c == mQuote) {
            attributeParsed(spanOf(mBuf));
            return i + 1;
        }
        // The text read so far stays in mBuf, and the decoded reference is appended to it when
        // this state resumes.
        if (c == '&') {
            mStateAfterRefChar = state::attribute_value;
            mState = state::ref_char;
            return i + 1;
        }
        if (c == '\n')
            ++mLine;
        mBuf.push_back(c);
    }
    return n;
}

// The value ends at white space or '>'. A '/' is part of it: "<a href=/x/>" has the value "/x/"
// and is not an empty element.
size_t parser::parseAttributeValueUnquoted(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (isWhite(c)) {
            if (c == '\n')
                ++mLine;
            attributeParsed(spanOf(mBuf));
            return i + 1;
        }
        if (c == '>') {
            attributeParsed(spanOf(mBuf));
            if (mState != state::stopped)
                attributesEnd();
            return i + 1;
        }
        if (c == '&') {
            mStateAfterRefChar = state::attribute_value_unquoted;
            mState = state::ref_char;
            return i + 1;
        }
        mBuf.push_back(c);
    }
    return n;
}

size_t parser::parseContent(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        switch (c) {
        case '\r':
            break;
        case '&':
            mStateAfterRefChar = state::content;
            mState = state::ref_char;
            return i + 1;
        case '<':
            // The line of the '<' is noted before the tag's own newlines move mLine on.
            mTagLine = mLine;
            mState = state::tag_open;
            return i + 1;
        default:
            if (c == '\n')
                ++mLine;
            mBuf.push_back(c);
            mState = state::content;
            break;
        }
    }
    return n;
}

// Collects what follows '&' into mRefBuf, without the '&', until a byte that cannot belong to the
// reference. That byte goes to processParsedRefChar, which tells whether it was part of the
// reference.
size_t parser::parseRefChar(const char* p, size_t n) {
    // Names are at most 32 bytes; digits past these many are dropped (the value is out of range anyway).
    constexpr size_t kMaxRef = 40;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (mRefBuf.empty() && c == '#') {
            mRefBuf.push_back(c);
            continue;
        }
        if (!mRefBuf.empty() && mRefBuf[0] == '#') {
            if (mRefBuf.size() == 1 && (c == 'x' || c == 'X')) {
                mRefBuf.push_back(c);
                continue;
            }
            // The digits start after "#" or "#x", so prefix is 1 or 2 and also selects which
            // digits are allowed.
            const size_t prefix = mRefBuf.size() > 1 && (mRefBuf[1] | 0x20) == 'x' ? 2 : 1;
            if (prefix == 2 ? isHexDigit(c) : isDigit(c)) {
                // Leading zeros are kept as one, so that a long run of them still reads as the value after it.
                if (mRefBuf.size() == prefix + 1 && mRefBuf.back() == '0')
                    mRefBuf.back() = c;
                else if (mRefBuf.size() < kMaxRef)
                    mRefBuf.push_back(c);
                continue;
            }
        } else if ((isAlpha(c) || isDigit(c)) && mRefBuf.size() < kMaxRef) {
            mRefBuf.push_back(c);
            continue;
        }
        // Put back before the byte is handed on: if it is not used, the '<' of "&amp<b>" or the
        // closing quote of a value must be read by the state that the reference interrupted.
        mState = mStateAfterRefChar;
        const bool used = processParsedRefChar(c);
        mRefBuf.clear();
        return used ? i + 1 : i;
    }
    return n;
}

// Appends the meaning of mRefBuf to mBuf, or the reference as it was written when it has none.
// Answers true when the terminator, a ';', was consumed; otherwise the caller reads that byte
// again.
bool parser::processParsedRefChar(char terminator) {
    auto literal = [this]() {
        mBuf.push_back('&');
        mBuf.insert(mBuf.end(), mRefBuf.begin(), mRefBuf.end());
    };
    if (!mRefBuf.empty() && mRefBuf[0] == '#') {
        const bool hex = mRefBuf.size() > 1 && (mRefBuf[1] | 0x20) == 'x';
        const size_t prefix = hex ? 2 : 1;
        // "&#" or "&#x" without digits is plain text.
        if (mRefBuf.size() == prefix) {
            literal();
            return false;
        }
        unsigned long value = 0;
        for (size_t i = prefix; i < mRefBuf.size(); ++i) {
            const char c = mRefBuf[i];
            const unsigned digit = isDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
            value = value * (hex ? 16 : 10) + digit;
            // Tested after each digit, so the product cannot overflow however many digits there
            // are. The value 0x110000 is just past Unicode, which numericReference turns into
            // U+FFFD.
            if (value > 0x10FFFF) {
                value = 0x110000;
                break;
            }
        }
        appendUtf8(mBuf, numericReference(unsigned(value)));
        // The ';' is optional for numbers: "&#65x" gives "A", and the x is read again as text.
        return terminator == ';';
    }
    if (mRefBuf.empty()) {
        literal();
        return false;
    }
    if (terminator == ';') {
        // The full name is looked up with its ';' first, since some names exist only in that form.
        // The ';' is taken off again so that the search below sees the name alone.
        mRefBuf.push_back(';');
        const char* text = tovri::html_parse::findNamedReference(mRefBuf.data(), mRefBuf.size());
        mRefBuf.pop_back();
        if (text) {
            mBuf.insert(mBuf.end(), text, text + strlen(text));
            return true;
        }
    }
    // The longest legacy name that the text starts with ("&ampx" is "&x", "&notit;" is "¬it;").
    const bool inAttribute =
        mStateAfterRefChar == state::attribute_value || mStateAfterRefChar == state::attribute_value_unquoted;
    // Tries ever shorter beginnings, so the longest match wins. For "&notit;" the lengths 5 and 4
    // fail and 3 finds "not"; "it" is appended after its text and the ';' is read again.
    for (size_t k = mRefBuf.size(); k > 0; --k) {
        const char* text = tovri::html_parse::findNamedReference(mRefBuf.data(), k);
        if (!text)
            continue;
        // In a value, "?a=1&copy=2" stays as written.
        if (inAttribute && (k < mRefBuf.size() || terminator == '='))
            break;
        mBuf.insert(mBuf.end(), text, text + strlen(text));
        mBuf.insert(mBuf.end(), mRefBuf.begin() + std::ptrdiff_t(k), mRefBuf.end());
        return false;
    }
    literal();
    return false;
}

// After "<!": "--" starts a comment; anything else is a bogus comment (a doctype among them) up to '>'.
size_t parser::parseMarkupDeclaration(const char* p, size_t n) {
    const char c = *p;
    if (mBuf.empty() && c == '-') {
        mBuf.push_back(c);
        return 1;
    }
    if (mBuf.size() == 1 && c == '-') {
        mBuf.clear();
        mState = state::comment;
        return 1;
    }
    (void)n;
    // A single '-' stays in mBuf as the start of the bogus comment: "<!-x>" is the comment "-x".
    // The byte is not used, so that the '>' of "<!>" can end it at once.
    mState = state::bogus_comment;
    return 0;
}

// The end is recognised at '>' by looking back at what was collected, so it is found even when
// split between feeds.
size_t parser::parseComment(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' && mCountAnnotationLines)
            ++mLine;
        if (c == '\r')
            continue;
        if (c == '>') {
            const size_t s = mBuf.size();
            size_t cut = 0;
            bool ends = true;
            // The dashes that close the comment are already in mBuf and are cut from its text:
            // "a-->" has "a--" stored, s is 3, and "a" is delivered. "--!>" closes too and cuts
            // three bytes.
            if (s >= 2 && mBuf[s - 1] == '-' && mBuf[s - 2] == '-')
                cut = 2;
            else if (s >= 3 && mBuf[s - 1] == '!' && mBuf[s - 2] == '-' && mBuf[s - 3] == '-')
                cut = 3;
            else if (s == 0 || (s == 1 && mBuf[0] == '-'))
                cut = s; // "<!-->" and "<!--->"
            else
                ends = false;
            if (ends) {
                on_comment_parsed(utki::span<char const>(mBuf.data(), s - cut));
                mBuf.clear();
                if (mState != state::stopped)
                    mState = state::idle;
                return i + 1;
            }
        }
        // A '>' that closes nothing is ordinary comment text, as in "<!--a>b-->".
        mBuf.push_back(c);
    }
    return n;
}

// Runs to the first '>', whatever dashes or quotes come before it. A doctype is read the same way
// but brings no callback.
size_t parser::parseBogusComment(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' && mCountAnnotationLines)
            ++mLine;
        if (c == '\r')
            continue;
        if (c == '>') {
            if (!isDoctype(mBuf))
                on_comment_parsed(spanOf(mBuf));
            mBuf.clear();
            if (mState != state::stopped)
                mState = state::idle;
            return i + 1;
        }
        mBuf.push_back(c);
    }
    return n;
}

} // namespace mikroxml
