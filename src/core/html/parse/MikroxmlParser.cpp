#include "core/html/parse/MikroxmlParser.h"

#include <cstdio>
#include <cstdlib>

#include "common/private/UString.h"

namespace mikroxml {

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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
        take(p[i]);
        return i + 1;
    }
    return n;
}

struct NamedRef {
    const std::string& name;
    const char* text;
};

// The named references that the markup may use; anything else is an error.
const char* lookupNamedRef(const std::vector<char>& ref) {
    static const std::string sAmp("amp"), sNbsp("nbsp"), sLt("lt"), sGt("gt"), sQuot("quot"), sApos("apos"),
        sCommat("commat"), sCopy("copy"), sExcl("excl"), sColon("colon"), sComma("comma"), sMiddot("middot"),
        sLdquo("ldquo"), sRdquo("rdquo"), sLpar("lpar"), sLsqb("lsqb"), sLcub("lcub"), sRpar("rpar"), sRsqb("rsqb"),
        sRcub("rcub"), sNum("num"), sDollar("dollar"), sPercent("percent");
    static const NamedRef sTable[] = {
        {sAmp, "&"},
        {sNbsp, " "},
        {sLt, "<"},
        {sGt, ">"},
        {sQuot, "\""},
        {sApos, "'"},
        {sCommat, "@"},
        {sCopy, "\xC2\xA9"},
        {sExcl, "!"},
        {sColon, ":"},
        {sComma, ","},
        {sMiddot, "\xC2\xB7"},
        {sLdquo, "\xE2\x80\x9C"},
        {sRdquo, "\xE2\x80\x9D"},
        {sLpar, "("},
        {sLsqb, "["},
        {sLcub, "{"},
        {sRpar, ")"},
        {sRsqb, "]"},
        {sRcub, "}"},
        {sNum, "#"},
        {sDollar, "$"},
        {sPercent, "%"},
    };
    const std::string_view name(ref.data(), ref.size());
    for (const NamedRef& r : sTable)
        if (name == r.name)
            return r.text;
    return nullptr;
}

} // namespace

parser::parser(unsigned line) : mLine(line) {
    mBuf.reserve(256);
    mName.reserve(256);
}

void parser::setError(unsigned line, const char* message) {
    if (mState == state::stopped)
        return;
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " line: %u", line);
    mError = message ? message : "";
    mError += suffix;
    mState = state::stopped;
}

void parser::feed(utki::span<char const> data) {
    if (!mPending.empty() && !data.empty()) {
        std::vector<char> joined;
        joined.swap(mPending);
        joined.insert(joined.end(), data.begin(), data.end());
        feed(utki::span<char const>(joined.data(), joined.size()));
        return;
    }
    const char* p = data.data();
    size_t n = data.size();
    while (n > 0 && mState != state::stopped) {
        size_t used = 1;
        switch (mState) {
        case state::idle:
            used = parseIdle(p, n);
            break;
        case state::tag:
            used = parseTag(p, n);
            break;
        case state::tag_seek_gt:
            used = parseTagSeekGt(p, n);
            break;
        case state::tag_empty:
            if (*p == '\n')
                ++mLine;
            if (*p == '>') {
                on_attributes_end(true);
                if (mState == state::stopped)
                    break;
                on_element_end(utki::span<char const>());
                if (mState != state::stopped)
                    mState = state::idle;
            } else {
                setError(mLine, "Unexpected '/' character in attribute list encountered.");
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
            if (*p == '\n')
                ++mLine;
            if (*p == '"' || *p == '\'') {
                mQuote = *p;
                mState = state::attribute_value;
            } else if (!isWhite(*p)) {
                setError(mLine, "Unexpected character encountered, expected \"'\" or '\"'.");
            }
            break;
        case state::attribute_value:
            used = parseAttributeValue(p, n);
            break;
        case state::content:
            used = parseContent(p, n);
            break;
        case state::ref_char:
            used = parseRefChar(p, n);
            break;
        case state::annotation:
            used = parseAnnotation(p, n);
            break;
        case state::stopped:
            return;
        }
        p += used;
        n -= used;
    }
}

size_t parser::parseIdle(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        switch (c) {
        case '\r':
            break;
        case '<':
            mTagLine = mLine;
            mState = state::tag;
            return i + 1;
        case '&':
            mStateAfterRefChar = state::content;
            mState = state::ref_char;
            return i + 1;
        default:
            if (c == '\n')
                ++mLine;
            mBuf.push_back(c);
            mState = state::content;
            return i + 1;
        }
    }
    return n;
}

void parser::processParsedTagName() {
    if (mBuf.empty()) {
        setError(mLine, "tag name cannot be empty");
        return;
    }
    if (mBuf[0] == '!') {
        mBuf.clear();
        mState = state::annotation;
        return;
    }
    if (mBuf[0] == '/') {
        if (mBuf.size() == 1) {
            setError(mLine, "end tag cannot be empty");
            return;
        }
        on_element_end(utki::span<char const>(mBuf.data() + 1, mBuf.size() - 1));
        mBuf.clear();
        if (mState != state::stopped)
            mState = state::tag_seek_gt;
        return;
    }
    on_element_start(spanOf(mBuf));
    mBuf.clear();
    if (mState != state::stopped)
        mState = state::attributes;
}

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
            if (mBuf.empty()) {
                mBuf.push_back(c);
                continue;
            }
            processParsedTagName();
            if (mState == state::attributes)
                mState = state::tag_empty;
            return i + 1;
        }
        if (c == '>') {
            processParsedTagName();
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

size_t parser::parseTagSeekGt(const char* p, size_t n) {
    return afterWhite(p, n, mLine, [this](char c) {
        if (c == '>') {
            mState = state::idle;
        } else {
            std::string message = "Unexpected character encountered (";
            message += c;
            message += "), expected '>'.";
            setError(mLine, message.c_str());
        }
    });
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
            on_attributes_end(false);
            if (mState != state::stopped)
                mState = state::idle;
            break;
        default:
            mName.push_back(c);
            mNameLine = mLine;
            mState = state::attribute_name;
            break;
        }
    });
}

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
        mName.push_back(c);
    }
    return n;
}

size_t parser::parseAttributeSeekToEquals(const char* p, size_t n) {
    return afterWhite(p, n, mLine, [this](char c) {
        if (c == '=') {
            mState = state::attribute_seek_to_quote;
        } else {
            char message[80];
            snprintf(message, sizeof(message), "Unexpected character encountered (0x%x), expected '='",
                     static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
            setError(mLine, message);
        }
    });
}

size_t parser::parseAttributeValue(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r')
            continue;
        if (c == mQuote) {
            on_attribute_parsed(spanOf(mName), spanOf(mBuf));
            mName.clear();
            mBuf.clear();
            if (mState != state::stopped)
                mState = state::attributes;
            return i + 1;
        }
        if (c == '&') {
            // A reference only when its ';' comes within the next five bytes; otherwise the '&' is dropped.
            for (size_t k = i + 1; k < n && k <= i + 5; ++k) {
                if (p[k] == ';') {
                    mStateAfterRefChar = state::attribute_value;
                    mState = state::ref_char;
                    return i + 1;
                }
            }
            if (i + 5 >= n) {
                mPending.assign(p + i, p + n);
                return n;
            }
            continue;
        }
        if (c == '\n')
            ++mLine;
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
            on_content_parsed(spanOf(mBuf));
            mBuf.clear();
            mTagLine = mLine;
            if (mState != state::stopped)
                mState = state::tag;
            return i + 1;
        case '>':
            setError(mLine, "unexpected '>' in content");
            return i + 1;
        default:
            if (c == '\n')
                ++mLine;
            mBuf.push_back(c);
            break;
        }
    }
    return n;
}

size_t parser::parseRefChar(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == ';') {
            mState = mStateAfterRefChar;
            processParsedRefChar();
            mRefBuf.clear();
            return i + 1;
        }
        if (c == '\n')
            ++mLine;
        mRefBuf.push_back(c);
    }
    return n;
}

void parser::processParsedRefChar() {
    if (mRefBuf.empty())
        return;
    if (mRefBuf[0] == '#') {
        const bool hex = mRefBuf.size() > 1 && mRefBuf[1] == 'x';
        const std::string digits(mRefBuf.data() + (hex ? 2 : 1), mRefBuf.size() - (hex ? 2 : 1));
        char* end = nullptr;
        const unsigned long value = strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (end != digits.c_str() + digits.size()) {
            setError(mLine, "");
            return;
        }
        const unsigned codePoints[2] = {static_cast<unsigned>(value), 0};
        const bxutil::Utf32ToUtf8 utf8(codePoints);
        mBuf.insert(mBuf.end(), utf8.c_str(), utf8.c_str() + utf8.size());
        return;
    }
    if (const char* text = lookupNamedRef(mRefBuf)) {
        mBuf.insert(mBuf.end(), text, text + strlen(text));
        return;
    }
    std::string message = "Unknown name character reference encountered: ";
    message.append(mRefBuf.data(), mRefBuf.size());
    setError(mLine, message.c_str());
}

size_t parser::parseAnnotation(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' && mCountAnnotationLines)
            ++mLine;
        if (c == '>') {
            const size_t s = mBuf.size();
            if (s > 2 && mBuf[s - 1] == '-' && mBuf[s - 2] == '-') {
                mBuf.clear();
                mState = state::idle;
                return i + 1;
            }
        }
        mBuf.push_back(c);
    }
    return n;
}

} // namespace mikroxml
