#include "core/html/css/H5CssMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::View;

namespace {

constexpr int kMaxMathDepth = 32;

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

enum class MathFunction { kNone, kCalc, kMin, kMax, kClamp };

MathFunction mathFunction(View name) {
    if (csstext::equalsNoCase(name, "calc"))
        return MathFunction::kCalc;
    if (csstext::equalsNoCase(name, "min"))
        return MathFunction::kMin;
    if (csstext::equalsNoCase(name, "max"))
        return MathFunction::kMax;
    if (csstext::equalsNoCase(name, "clamp"))
        return MathFunction::kClamp;
    return MathFunction::kNone;
}

// One term: a number and its unit, after the absolute lengths, angles and times are brought to px, deg and s.
struct Dimension {
    double value = 0;
    stringT unit; // empty: a plain number
};

bool canonicalUnit(View unit, double& scale, stringT& out) {
    struct Unit {
        const char* name;
        const char* canonical;
        double scale;
    };
    static const Unit kUnits[] = {
        {"px", "px", 1.0},         {"in", "px", 96.0},        {"cm", "px", 96.0 / 2.54},
        {"mm", "px", 96.0 / 25.4}, {"q", "px", 96.0 / 101.6}, {"pt", "px", 96.0 / 72.0},
        {"pc", "px", 16.0},        {"%", "%", 1.0},           {"em", "em", 1.0},
        {"rem", "rem", 1.0},       {"ex", "ex", 1.0},         {"ch", "ch", 1.0},
        {"vw", "vw", 1.0},         {"vh", "vh", 1.0},         {"vmin", "vmin", 1.0},
        {"vmax", "vmax", 1.0},     {"deg", "deg", 1.0},       {"rad", "deg", 180.0 / 3.14159265358979323846},
        {"grad", "deg", 0.9},      {"turn", "deg", 360.0},    {"s", "s", 1.0},
        {"ms", "s", 0.001},
    };
    if (unit.empty()) {
        scale = 1.0;
        out = stringT();
        return true;
    }
    for (const Unit& u : kUnits)
        if (csstext::equalsNoCase(unit, u.name)) {
            scale = u.scale;
            out = u.canonical;
            return true;
        }
    return false;
}

class Parser {
public:
    explicit Parser(View text, int depth) : mText(text), mDepth(depth) {}

    // The whole text as one sum; false when anything is left over.
    bool whole(Dimension& out) {
        if (!sum(out))
            return false;
        skip();
        return mPos == mText.size();
    }

    // A comma-separated list of sums, as min(), max() and clamp() take.
    bool list(std::vector<Dimension>& out) {
        for (;;) {
            Dimension d;
            if (!sum(d))
                return false;
            out.push_back(d);
            skip();
            if (mPos == mText.size())
                return true;
            if (mText[mPos] != ',')
                return false;
            ++mPos;
        }
    }

private:
    View mText;
    size_t mPos = 0;
    int mDepth;

    void skip() {
        while (mPos < mText.size() && csstext::isSpace(mText[mPos]))
            ++mPos;
    }

    bool sum(Dimension& out) {
        if (!product(out))
            return false;
        for (;;) {
            const size_t before = mPos;
            skip();
            // "+" and "-" between terms need white space on both sides.
            if (mPos == before || mPos + 1 >= mText.size() || (mText[mPos] != '+' && mText[mPos] != '-') ||
                !csstext::isSpace(mText[mPos + 1])) {
                mPos = before;
                return true;
            }
            const bool minus = mText[mPos] == '-';
            ++mPos;
            Dimension rhs;
            if (!product(rhs))
                return false;
            if (rhs.unit != out.unit) {
                // A zero length may stand beside any length only as a number of the same kind: CSS keeps them apart.
                return false;
            }
            out.value += minus ? -rhs.value : rhs.value;
        }
    }

    bool product(Dimension& out) {
        if (!factor(out))
            return false;
        for (;;) {
            const size_t before = mPos;
            skip();
            if (mPos >= mText.size() || (mText[mPos] != '*' && mText[mPos] != '/')) {
                mPos = before;
                return true;
            }
            const bool divide = mText[mPos] == '/';
            ++mPos;
            Dimension rhs;
            if (!factor(rhs))
                return false;
            if (divide) {
                if (!rhs.unit.empty() || rhs.value == 0.0)
                    return false;
                out.value /= rhs.value;
            } else if (rhs.unit.empty()) {
                out.value *= rhs.value;
            } else if (out.unit.empty()) {
                out.value *= rhs.value;
                out.unit = rhs.unit;
            } else {
                return false;
            }
        }
    }

    bool factor(Dimension& out) {
        skip();
        if (mPos >= mText.size())
            return false;
        const char c = mText[mPos];
        if (c == '(') {
            const size_t close = csstext::matchingClose(mText, mPos, '(', ')');
            if (close == View::npos)
                return false;
            Parser inner(mText.substr(mPos + 1, close - mPos - 1), mDepth + 1);
            if (mDepth >= kMaxMathDepth || !inner.whole(out))
                return false;
            mPos = close + 1;
            return true;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t end = mPos;
            while (end < mText.size() && isNameByte(mText[end]))
                ++end;
            if (end >= mText.size() || mText[end] != '(')
                return false;
            const MathFunction f = mathFunction(mText.substr(mPos, end - mPos));
            const size_t close = csstext::matchingClose(mText, end, '(', ')');
            if (f == MathFunction::kNone || close == View::npos || mDepth >= kMaxMathDepth)
                return false;
            if (!evaluate(f, mText.substr(end + 1, close - end - 1), mDepth + 1, out))
                return false;
            mPos = close + 1;
            return true;
        }
        return number(out);
    }

    bool number(Dimension& out) {
        const char* start = mText.data() + mPos;
        size_t i = mPos;
        if (i < mText.size() && (mText[i] == '+' || mText[i] == '-'))
            ++i;
        size_t digits = 0;
        while (i < mText.size() && csstext::isDigit(mText[i]))
            ++i, ++digits;
        if (i < mText.size() && mText[i] == '.') {
            ++i;
            while (i < mText.size() && csstext::isDigit(mText[i]))
                ++i, ++digits;
        }
        if (!digits)
            return false;
        if (i + 1 < mText.size() && (mText[i] == 'e' || mText[i] == 'E') &&
            (csstext::isDigit(mText[i + 1]) || ((mText[i + 1] == '+' || mText[i + 1] == '-') && i + 2 < mText.size() &&
                                                csstext::isDigit(mText[i + 2])))) {
            i += 2;
            while (i < mText.size() && csstext::isDigit(mText[i]))
                ++i;
        }
        const stringT digitsText(start, unsigned(mText.data() + i - start));
        const double v = std::strtod(digitsText.c_str(), nullptr);
        size_t unitEnd = i;
        if (unitEnd < mText.size() && mText[unitEnd] == '%')
            ++unitEnd;
        else
            while (unitEnd < mText.size() && ((mText[unitEnd] >= 'a' && mText[unitEnd] <= 'z') ||
                                              (mText[unitEnd] >= 'A' && mText[unitEnd] <= 'Z')))
                ++unitEnd;
        double scale = 1.0;
        if (!canonicalUnit(mText.substr(i, unitEnd - i), scale, out.unit))
            return false;
        out.value = v * scale;
        mPos = unitEnd;
        return std::isfinite(out.value);
    }

public:
    static bool evaluate(MathFunction f, View inside, int depth, Dimension& out) {
        Parser p(inside, depth);
        if (f == MathFunction::kCalc)
            return p.whole(out);
        std::vector<Dimension> items;
        if (!p.list(items) || items.empty())
            return false;
        for (const Dimension& d : items)
            if (d.unit != items[0].unit)
                return false;
        if (f == MathFunction::kClamp) {
            if (items.size() != 3)
                return false;
            // The minimum wins over the maximum.
            out = items[1];
            out.value = std::max(items[0].value, std::min(items[1].value, items[2].value));
            return true;
        }
        out = items[0];
        for (const Dimension& d : items)
            out.value = f == MathFunction::kMin ? std::min(out.value, d.value) : std::max(out.value, d.value);
        return true;
    }
};

// The next math function's name start and "(" at or after from, outside quotes and url(); false when none.
bool nextMath(View value, size_t from, size_t& start, size_t& open, MathFunction& f) {
    View name;
    for (size_t at = csstext::nextFunctionCall(value, from, name); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, name)) {
        f = mathFunction(name);
        if (f != MathFunction::kNone) {
            start = at - name.size();
            open = at;
            return true;
        }
    }
    return false;
}

// The next "env(" at or after from, outside quotes and url(): start of its name and its parenthesis.
bool nextEnv(View value, size_t from, size_t& start, size_t& open) {
    View name;
    for (size_t at = csstext::nextFunctionCall(value, from, name); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, name)) {
        if (csstext::equalsNoCase(name, "env")) {
            start = at - name.size();
            open = at;
            return true;
        }
    }
    return false;
}

} // namespace

bool cssCallsEnv(View value) {
    size_t start = 0, open = 0;
    return nextEnv(value, 0, start, open);
}

bool cssResolveEnv(View value, stringT& out) {
    out.clear();
    size_t at = 0, start = 0, open = 0;
    while (nextEnv(value, at, start, open)) {
        const size_t close = csstext::matchingClose(value, open, '(', ')');
        if (close == View::npos)
            return false;
        const View inside = value.substr(open + 1, close - open - 1);
        size_t comma = View::npos;
        for (size_t i = 0, depth = 0; i < inside.size() && comma == View::npos; ++i) {
            if (inside[i] == '(')
                ++depth;
            else if (inside[i] == ')' && depth > 0)
                --depth;
            else if (inside[i] == ',' && depth == 0)
                comma = i;
        }
        const View name = csstext::trim(inside.substr(0, comma));
        out.appendBytes(value.data() + at, start - at);
        // The view has no notch or rounded corners: its safe-area insets are 0, as on a desktop browser.
        static constexpr const char* kZero[] = {"safe-area-inset-top", "safe-area-inset-right",
                                                "safe-area-inset-bottom", "safe-area-inset-left"};
        bool zero = false;
        for (const char* z : kZero)
            zero = zero || csstext::equalsNoCase(name, z);
        if (zero) {
            out.append("0px");
        } else if (comma != View::npos) {
            stringT inner;
            const View fallback = csstext::trim(inside.substr(comma + 1));
            if (!cssResolveEnv(fallback, inner))
                return false;
            out.append(inner);
        } else {
            return false;
        }
        at = close + 1;
    }
    out.appendBytes(value.data() + at, value.size() - at);
    return true;
}

bool cssCallsMath(View value) {
    size_t start = 0, open = 0;
    MathFunction f = MathFunction::kNone;
    return nextMath(value, 0, start, open, f);
}

bool cssResolveMath(View value, stringT& out) {
    out.clear();
    size_t at = 0, start = 0, open = 0;
    MathFunction f = MathFunction::kNone;
    while (nextMath(value, at, start, open, f)) {
        const size_t close = csstext::matchingClose(value, open, '(', ')');
        if (close == View::npos)
            return false;
        Dimension d;
        if (!Parser::evaluate(f, value.substr(open + 1, close - open - 1), 0, d))
            return false;
        out.appendBytes(value.data() + at, start - at);
        out.append(cssNumberText(d.value));
        out.append(d.unit);
        at = close + 1;
    }
    out.appendBytes(value.data() + at, value.size() - at);
    return true;
}

} // namespace tovri
