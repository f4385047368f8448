/*
 * Evaluates calc(), min(), max() and clamp() inside CSS value text, and replaces env() by its
 * value or fallback. One recursive grammar does the parsing, with two sets of rules: OneUnit
 * computes a number at once, and Mixed builds an Expr tree when OneUnit fails. The tree is
 * flattened to postfix operations and interned in the calcformula table, whose id then stands for
 * the formula. The remaining functions load those operations by id to convert their units, add to
 * them or print them. Because the operations are postfix, an operator follows its operands and
 * states how many it takes.
 */
#include "core/html/css/H5CssMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/html/css/H5CssLength.h"
#include "core/html/css/H5CssText.h"
#include "common/private/CalcFormula.h"

namespace tovri {

using csstext::View;

namespace {

// Bounds the recursion through brackets and nested calls, so that deeply nested text fails to
// parse instead of using up the stack.
constexpr int kMaxMathDepth = 32;

// Digits, "-" and "_" belong to a name, so "min-x(" is looked up as one whole name and refused,
// not taken for min().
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

// Absolute units are scaled to one common unit, which lets OneUnit add them: 1in becomes 96px and
// 0.5turn becomes 180deg. Relative units keep their own name with scale 1, since their size is not
// known here. An unknown unit gives false.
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

// calc()'s grammar of sums, products, brackets, calls and numbers, shared by the one-unit reader and the formula
// reader: Rules gives the value type, how two values add, multiply and divide, how a call is evaluated and how a
// number with its unit is read.
template <class Rules>
class MathGrammar {
public:
    using Value = typename Rules::Value;

    // The text is held as a view and must outlive the parser. depth counts the brackets and calls
    // already entered around it.
    MathGrammar(View text, int depth) : mText(text), mDepth(depth) {}

    // The whole text as one sum; false when anything is left over.
    bool whole(Value& out) {
        if (!sum(out))
            return false;
        // sum() stops in front of trailing white space, so it has to be skipped before testing for
        // the end.
        skip();
        return mPos == mText.size();
    }

    // A comma-separated list of at most `most` sums, as min(), max() and clamp() take.
    bool list(std::vector<Value>& out, size_t most) {
        for (;;) {
            Value v;
            // An empty argument fails here because sum() finds no factor, so "min()" and a
            // trailing comma are both refused.
            if (!sum(v) || out.size() >= most)
                return false;
            out.push_back(std::move(v));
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

    // Folds terms from left to right into out, so "10px - 2px - 3px" becomes 8px and then 5px.
    // product() reads each term, which makes "*" and "/" bind tighter.
    bool sum(Value& out) {
        if (!product(out))
            return false;
        for (;;) {
            const size_t before = mPos;
            skip();
            // "+" and "-" between terms need white space on both sides.
            if (mPos == before || mPos + 1 >= mText.size() || (mText[mPos] != '+' && mText[mPos] != '-') ||
                !csstext::isSpace(mText[mPos + 1])) {
                // The position goes back to before the white space, leaving the rest to the
                // caller. In "1px +2px" the sum ends after "1px", and whole() then fails on the
                // leftover "+2px".
                mPos = before;
                return true;
            }
            const bool minus = mText[mPos] == '-';
            ++mPos;
            Value rhs;
            if (!product(rhs) || !Rules::add(out, std::move(rhs), minus))
                return false;
        }
    }

    // White space around "*" and "/" is optional, unlike around "+" and "-". "2px + 3 * 4px"
    // reaches sum() as 2px and 12px.
    bool product(Value& out) {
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
            Value rhs;
            if (!factor(rhs) || !(divide ? Rules::divide(out, rhs) : Rules::multiply(out, std::move(rhs))))
                return false;
        }
    }

    bool factor(Value& out) {
        skip();
        // At the depth limit Mixed refuses plain numbers as well, while OneUnit still reads them
        // and refuses just brackets and calls.
        if (mPos >= mText.size() || (Rules::kDepthBoundsNumbers && mDepth >= kMaxMathDepth))
            return false;
        const char c = mText[mPos];
        if (c == '(') {
            const size_t close = csstext::matchingClose(mText, mPos, '(', ')');
            if (close == View::npos)
                return false;
            // The bracket's inside gets a parser of its own and must be consumed to its end. The
            // outer parser then continues after the closing bracket.
            MathGrammar inner(mText.substr(mPos + 1, close - mPos - 1), mDepth + 1);
            if (mDepth >= kMaxMathDepth || !inner.whole(out))
                return false;
            mPos = close + 1;
            return true;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t end = mPos;
            while (end < mText.size() && isNameByte(mText[end]))
                ++end;
            // The bracket must follow the name directly, so "min (1px, 2px)" is refused, as is a
            // bare word.
            if (end >= mText.size() || mText[end] != '(')
                return false;
            const MathFunction f = mathFunction(mText.substr(mPos, end - mPos));
            const size_t close = csstext::matchingClose(mText, end, '(', ')');
            if (f == MathFunction::kNone || close == View::npos || mDepth >= kMaxMathDepth)
                return false;
            if (!Rules::call(f, mText.substr(end + 1, close - end - 1), mDepth + 1, out))
                return false;
            mPos = close + 1;
            return true;
        }
        return Rules::number(mText, mPos, out);
    }
};

// A number with its unit at text[pos], pos moved past it.
bool readDimension(View text, size_t& pos, Dimension& out) {
    // Only the number's start is remembered here; pos itself moves once the unit is known to be
    // valid.
    const char* start = text.data() + pos;
    size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while
    // "." and a lone sign are not.
    size_t digits = 0;
    while (i < text.size() && csstext::isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && csstext::isDigit(text[i]))
            ++i, ++digits;
    }
    if (!digits)
        return false;
    // The e starts an exponent when a digit follows, directly or after a sign. "1e3px" is 1000px,
    // while in "2em" the e is left for the unit.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') &&
        (csstext::isDigit(text[i + 1]) ||
         ((text[i + 1] == '+' || text[i + 1] == '-') && i + 2 < text.size() && csstext::isDigit(text[i + 2])))) {
        i += 2;
        while (i < text.size() && csstext::isDigit(text[i]))
            ++i;
    }
    // strtod reads up to a terminating zero, which a view does not promise, so the number's
    // characters are copied out first.
    const stringT digitsText(start, unsigned(text.data() + i - start));
    const double v = std::strtod(digitsText.c_str(), nullptr);
    size_t unitEnd = i;
    if (unitEnd < text.size() && text[unitEnd] == '%')
        ++unitEnd;
    else
        while (unitEnd < text.size() &&
               ((text[unitEnd] >= 'a' && text[unitEnd] <= 'z') || (text[unitEnd] >= 'A' && text[unitEnd] <= 'Z')))
            ++unitEnd;
    double scale = 1.0;
    if (!canonicalUnit(text.substr(i, unitEnd - i), scale, out.unit))
        return false;
    out.value = v * scale;
    pos = unitEnd;
    // A number too large for a double, such as 1e999, becomes infinite and is refused.
    return std::isfinite(out.value);
}

// Values of one unit, worked out as they are read: terms of different units do not add.
struct OneUnit {
    using Value = Dimension;
    static constexpr bool kDepthBoundsNumbers = false;

    static bool add(Dimension& out, Dimension rhs, bool minus) {
        // A zero length may stand beside any length only as a number of the same kind: CSS keeps them apart.
        if (rhs.unit != out.unit)
            return false;
        out.value += minus ? -rhs.value : rhs.value;
        return true;
    }
    // The divisor must be a plain number other than zero, so the unit of out stays as it is: 10px
    // / 2 is 5px, and 10px / 2px fails.
    static bool divide(Dimension& out, const Dimension& rhs) {
        if (!rhs.unit.empty() || rhs.value == 0.0)
            return false;
        out.value /= rhs.value;
        return true;
    }
    // At most one side may carry a unit, and the product takes it: 2 * 3px is 6px. A length times
    // a length fails.
    static bool multiply(Dimension& out, Dimension rhs) {
        if (rhs.unit.empty()) {
            out.value *= rhs.value;
        } else if (out.unit.empty()) {
            out.value *= rhs.value;
            out.unit = rhs.unit;
        } else {
            return false;
        }
        return true;
    }
    static bool number(View text, size_t& pos, Dimension& out) {
        return readDimension(text, pos, out);
    }
    // Nested calls come back here through the grammar's factor(), each one level deeper. calc() is
    // a single sum; the others take a list whose items must all share one unit.
    static bool call(MathFunction f, View inside, int depth, Dimension& out) {
        MathGrammar<OneUnit> p(inside, depth);
        if (f == MathFunction::kCalc)
            return p.whole(out);
        std::vector<Dimension> items;
        if (!p.list(items, SIZE_MAX) || items.empty())
            return false;
        for (const Dimension& d : items)
            if (d.unit != items[0].unit)
                return false;
        if (f == MathFunction::kClamp) {
            if (items.size() != 3)
                return false;
            // The minimum wins over the maximum.
            out = items[1];
            // With clamp(20px, 15px, 10px), the inner min gives 10 and the outer max gives 20.
            out.value = std::max(items[0].value, std::min(items[1].value, items[2].value));
            return true;
        }
        // Starting from the first item gives the result its unit, and the loop then changes the
        // value alone.
        out = items[0];
        for (const Dimension& d : items)
            out.value = f == MathFunction::kMin ? std::min(out.value, d.value) : std::max(out.value, d.value);
        return true;
    }
};

// The next math function's name start and "(" at or after from, outside quotes and url(); false when none.
bool nextMath(View value, size_t from, size_t& start, size_t& open, MathFunction& f) {
    View name;
    // The search resumes just after each "(", so it goes into functions it does not know and finds
    // the calc() within translate(calc(1px + 2px)).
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


// ---- formulas of lengths in several units ----

// Term units of a formula: the kit's px (0) and % (1), then the relative units the caller resolves.
constexpr const char* kFormulaUnits[] = {"px", "%", "em", "rem", "ex", "ch", "vw", "vh", "vmin", "vmax"};
// The index in kFormulaUnits is what an operation stores as its unit. kTermOrder, emit() and the
// switch in cssFormulaInPixels rely on the same numbering, so all of them must change together.
constexpr int kFormulaUnitCount = 10;
// The order Chromium writes the terms of a sum in: percentages, then the units by name.
constexpr int kTermOrder[] = {1, 5, 2, 4, 0, 3, 7, 9, 8, 6};

// A sum of terms and of min/max/clamp calls, or one such call.
struct Expr {
    enum Kind : uint8_t { kSum, kMin, kMax, kClamp } kind = kSum;
    double number = 0;            // a plain number (only while the expression is one)
    bool isNumber = false;
    bool negated = false;         // of a call: taken with a minus
    // One slot for each entry of kFormulaUnits, so terms of one unit merge as they are added: 1em
    // + 2em leaves 3 in slot 2.
    double coef[kFormulaUnitCount] = {};
    // Records that a unit was written even if its coefficient is 0, which emit() needs to keep a
    // 0% term.
    bool used[kFormulaUnitCount] = {};
    std::vector<Expr> args;       // of a sum: calls added to it; of a call: its arguments
};

// Multiplies the whole expression by k, in place. For a call the size of k goes into the arguments
// and its sign into negated: min(10px, 5%) times -2 becomes the negated min(20px, 10%). Scaling
// the arguments by a negative number would instead require min and max to change places.
bool scaleExpr(Expr& e, double k) {
    if (e.kind == Expr::kSum) {
        e.number *= k;
        for (double& c : e.coef)
            c *= k;
        for (Expr& a : e.args)
            if (!scaleExpr(a, k))
                return false;
        return true;
    }
    // A call keeps its arguments' signs and takes the minus itself, as Chromium writes it ("100% - min(...)").
    const double magnitude = std::fabs(k);
    if (magnitude != 1.0)
        for (Expr& a : e.args)
            if (!scaleExpr(a, magnitude))
                return false;
    if (k < 0)
        e.negated = !e.negated;
    return true;
}

// Wraps a call as the sole operand of a new sum, so that add() can merge two operands field by
// field. A sum passes through unchanged.
Expr asSum(Expr e) {
    if (e.kind == Expr::kSum)
        return e;
    Expr s;
    s.args.push_back(std::move(e));
    return s;
}

// Values of several units, kept as sums of terms and calls (formulas) for the layout to work out.
struct Mixed {
    using Value = Expr;
    static constexpr bool kDepthBoundsNumbers = true;

    // A plain number and a length do not add, so "5px + 2" fails. Subtraction is done by scaling
    // the right side by -1 and then adding.
    static bool add(Expr& out, Expr rhs, bool minus) {
        if (rhs.isNumber != out.isNumber)
            return false;
        if (minus && !scaleExpr(rhs, -1.0))
            return false;
        if (out.isNumber) {
            out.number += rhs.number;
            return true;
        }
        Expr lhs = asSum(std::move(out));
        rhs = asSum(std::move(rhs));
        for (int u = 0; u < kFormulaUnitCount; ++u) {
            lhs.coef[u] += rhs.coef[u];
            lhs.used[u] = lhs.used[u] || rhs.used[u];
        }
        // Calls cannot be merged with one another, so they are collected as further operands of
        // the sum. More than 32 of them make the expression fail.
        for (Expr& a : rhs.args)
            lhs.args.push_back(std::move(a));
        if (lhs.args.size() > 32)
            return false;
        out = std::move(lhs);
        return true;
    }
    static bool divide(Expr& out, const Expr& rhs) {
        return rhs.isNumber && rhs.number != 0.0 && scaleExpr(out, 1.0 / rhs.number);
    }
    // One side has to be a plain number, and the other is scaled by it. Two plain numbers take the
    // first path and give a number.
    static bool multiply(Expr& out, Expr rhs) {
        if (rhs.isNumber)
            return scaleExpr(out, rhs.number);
        if (!out.isNumber)
            return false;
        // The factor is saved first because the next line overwrites out.
        const double k = out.number;
        out = std::move(rhs);
        return scaleExpr(out, k);
    }
    // One number with its unit: the token up to the next space, comma, bracket or operator, read whole.
    static bool number(View text, size_t& pos, Expr& out) {
        // A "+" or "-" does not end the token, because it may be a sign or part of an exponent.
        // "10px+5px" is therefore one token, and it fails because readDimension stops after
        // "10px".
        size_t end = pos;
        while (end < text.size() && !csstext::isSpace(text[end]) && text[end] != ',' && text[end] != ')' &&
               text[end] != '(' && text[end] != '*' && text[end] != '/')
            ++end;
        Dimension d;
        size_t at = 0;
        const View token = text.substr(pos, end - pos);
        if (!readDimension(token, at, d) || at != token.size())
            return false;
        pos = end;
        out = Expr();
        if (d.unit.empty()) {
            out.isNumber = true;
            out.number = d.value;
            return true;
        }
        // Absolute lengths arrive here already in px, so 1in is stored as 96 in slot 0. Angles and
        // times have no slot and make the formula fail.
        for (int u = 0; u < kFormulaUnitCount; ++u)
            if (d.unit == kFormulaUnits[u]) {
                out.coef[u] = d.value;
                out.used[u] = true;
                return true;
            }
        return false;
    }
    // calc() leaves no trace of its own: its inner expression is handed up as it is. The other
    // calls keep their arguments, which must all be lengths or percentages, at most 32 of them and
    // exactly three for clamp().
    static bool call(MathFunction f, View inside, int depth, Expr& out) {
        MathGrammar<Mixed> p(inside, depth);
        if (f == MathFunction::kCalc)
            return p.whole(out);
        std::vector<Expr> items;
        if (!p.list(items, 32) || items.empty() || (f == MathFunction::kClamp && items.size() != 3))
            return false;
        for (const Expr& e : items)
            if (e.isNumber)
                return false;
        out = Expr();
        out.kind = f == MathFunction::kMin ? Expr::kMin : f == MathFunction::kMax ? Expr::kMax : Expr::kClamp;
        out.args = std::move(items);
        return true;
    }
};

// Postfix terms of the expression; false past the kit's limits.
bool emit(const Expr& e, std::vector<calcformula::Op>& ops) {
    if (ops.size() > 64)
        return false;
    if (e.kind != Expr::kSum) {
        // Arguments come first and the operator after them with their count. "100% - min(10px,
        // 5vw)" becomes 100%, 10px, 5vw, min of 2, negate, add of 2.
        for (const Expr& a : e.args)
            if (!emit(a, ops))
                return false;
        const uint8_t kind = e.kind == Expr::kMin ? calcformula::kMin : e.kind == Expr::kMax ? calcformula::kMax : calcformula::kClamp;
        ops.push_back(calcformula::Op{kind, 0, uint16_t(e.args.size()), 0.0f});
        if (e.negated)
            ops.push_back(calcformula::Op{calcformula::kNegate, 0, 1, 0.0f});
        return true;
    }
    int count = 0;
    // Terms with a zero coefficient are dropped, except a percentage that was written. "0% + 5px"
    // keeps its 0% and so still counts as a formula with a percentage, while "0em + 5% + 5px"
    // loses the 0em.
    for (int u : kTermOrder)
        if (e.coef[u] != 0.0 || (e.used[u] && u == 1)) {
            // A coefficient can be finite as a double and still overflow the float that an
            // operation holds.
            if (!std::isfinite(float(e.coef[u])))
                return false;
            ops.push_back(calcformula::Op{calcformula::kTerm, uint8_t(u), 0, float(e.coef[u])});
            ++count;
        }
    for (const Expr& a : e.args) {
        if (!emit(a, ops))
            return false;
        ++count;
    }
    // When every term was dropped, a 0px term stands in, since each expression has to leave one
    // operand for the operator after it.
    if (count == 0) {
        ops.push_back(calcformula::Op{calcformula::kTerm, 0, 0, 0.0f});
        count = 1;
    }
    if (count > 1)
        ops.push_back(calcformula::Op{calcformula::kAdd, 0, uint16_t(count), 0.0f});
    return true;
}

// The text of the entry that ends at index end (exclusive) of ops; begin gets its first index.
stringT formulaText(const calcformula::Op* ops, int end, int& begin, bool top) {
    // Works backwards from the operator at end - 1, calling itself for nested operands. begin
    // tells the caller where this entry starts, which is also where the operand before it ends.
    // top is true for the outermost entry and decides whether calc() is written around a sum or a
    // negation.
    if (end <= 0) {
        begin = 0;
        return stringT();
    }
    const calcformula::Op& op = ops[end - 1];
    auto term = [](const calcformula::Op& t) {
        stringT s = cssNumberText(t.value);
        s.append(t.unit < kFormulaUnitCount ? kFormulaUnits[t.unit] : "px");
        return s;
    };
    if (op.kind == calcformula::kTerm) {
        begin = end - 1;
        return term(op);
    }
    if (op.kind == calcformula::kNegate) {
        stringT out(top ? "calc(-1 * " : "-1 * ");
        out.append(formulaText(ops, end - 1, begin, false));
        if (top)
            out.append(")");
        return out;
    }
    std::vector<stringT> parts;
    std::vector<bool> negative;
    // The last operand lies directly before the operator, so operands are collected from last to
    // first and reversed afterwards. This relies on op.count complete operands being there.
    int at = end - 1;
    for (int k = 0; k < op.count; ++k) {
        const calcformula::Op& last = ops[at - 1];
        if (op.kind == calcformula::kAdd && last.kind == calcformula::kTerm) {
            // The sign is kept apart from the number so that it can become the joining operator,
            // giving "100% - 10px" and not "100% + -10px".
            negative.push_back(last.value < 0);
            calcformula::Op positive = last;
            positive.value = std::fabs(last.value);
            parts.push_back(term(positive));
            at -= 1;
        } else if (op.kind == calcformula::kAdd && last.kind == calcformula::kNegate) {
            // The operand under the negation is printed without its minus, which becomes the " - "
            // before it. Since the walk runs backwards, k == op.count - 1 is the operand written
            // first.
            int b = 0;
            stringT inner = formulaText(ops, at - 1, b, false);
            // A first operand takes its minus as a factor.
            if (k == op.count - 1)
                inner = stringT("-1 * ") + inner;
            parts.push_back(inner);
            negative.push_back(k != op.count - 1);
            at = b;
        } else {
            int b = 0;
            parts.push_back(formulaText(ops, at, b, false));
            negative.push_back(false);
            at = b;
        }
    }
    begin = at;
    std::reverse(parts.begin(), parts.end());
    std::reverse(negative.begin(), negative.end());
    stringT out;
    if (op.kind == calcformula::kAdd) {
        // A sum inside min(), max() or clamp() needs no calc() of its own: "min(5% + 10px, 3em)".
        if (top)
            out.append("calc(");
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i == 0)
                out.append(negative[i] ? "-" : "");
            else
                out.append(negative[i] ? " - " : " + ");
            out.append(parts[i]);
        }
        if (top)
            out.append(")");
        return out;
    }
    out.append(op.kind == calcformula::kMin ? "min(" : op.kind == calcformula::kMax ? "max(" : "clamp(");
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(", ");
        out.append(parts[i]);
    }
    out.append(")");
    return out;
}

// The formula of a whole call text, -1 when it is none.
int mixedFormula(View call) {
    // The text must be exactly one call, its first bracket closed by its last character.
    // "calc(1px) + calc(2%)" starts and ends correctly but is refused by the matchingClose test.
    call = csstext::trim(call);
    size_t open = call.find('(');
    if (open == View::npos || call.empty() || call.back() != ')')
        return -1;
    const MathFunction f = mathFunction(call.substr(0, open));
    if (f == MathFunction::kNone || csstext::matchingClose(call, open, '(', ')') != call.size() - 1)
        return -1;
    Expr e;
    // A result without a unit is no length, so it gets no formula.
    if (!Mixed::call(f, call.substr(open + 1, call.size() - open - 2), 0, e) || e.isNumber)
        return -1;
    std::vector<calcformula::Op> ops;
    if (!emit(e, ops))
        return -1;
    return calcformula::intern(ops.data(), int(ops.size()));
}

} // namespace

bool cssCallsEnv(View value) {
    size_t start = 0, open = 0;
    return nextEnv(value, 0, start, open);
}

bool cssResolveEnv(View value, stringT& out) {
    // out is rebuilt from the start, so value must not be a view into it. When the function
    // returns false, out may hold the part done so far.
    out.clear();
    size_t at = 0, start = 0, open = 0;
    while (nextEnv(value, at, start, open)) {
        const size_t close = csstext::matchingClose(value, open, '(', ')');
        if (close == View::npos)
            return false;
        const View inside = value.substr(open + 1, close - open - 1);
        size_t comma = View::npos;
        // Finds the first comma outside nested brackets, which separates the name from the
        // fallback. Without one, comma stays npos and the whole inside is taken as the name.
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
        // A known inset wins over its fallback: env(safe-area-inset-top, 20px) gives 0px.
        if (zero) {
            out.append("0px");
        } else if (comma != View::npos) {
            // The fallback may call env() again, so it is resolved by the same function. Plain
            // text such as "20px" comes back unchanged.
            stringT inner;
            const View fallback = csstext::trim(inside.substr(comma + 1));
            if (!cssResolveEnv(fallback, inner))
                return false;
            out.append(inner);
        } else {
            // An unknown name without a fallback makes the whole value fail, not just this call.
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

// Copies value to out with each outermost math call replaced, so "calc(1in + 4px) auto" becomes
// "100px auto". As in cssResolveEnv, value must not view into out, and out may be incomplete when
// false is returned.
bool cssResolveMath(View value, stringT& out) {
    out.clear();
    size_t at = 0, start = 0, open = 0;
    MathFunction f = MathFunction::kNone;
    while (nextMath(value, at, start, open, f)) {
        const size_t close = csstext::matchingClose(value, open, '(', ')');
        if (close == View::npos)
            return false;
        Dimension d;
        // A failure here can mean differing units or bad syntax. mixedFormula() parses the same
        // call again and tells the two apart.
        if (!OneUnit::call(f, value.substr(open + 1, close - open - 1), 0, d)) {
            // Lengths in several units stay a call, written as Chromium writes it; the readers take it.
            const int formula = mixedFormula(value.substr(start, close + 1 - start));
            if (formula < 0)
                return false;
            out.appendBytes(value.data() + at, start - at);
            out.append(cssFormulaText(float(formula)));
            at = close + 1;
            continue;
        }
        out.appendBytes(value.data() + at, start - at);
        out.append(cssNumberText(d.value));
        out.append(d.unit);
        // Resuming after the closing bracket skips calls nested in this one, which were evaluated
        // with it.
        at = close + 1;
    }
    out.appendBytes(value.data() + at, value.size() - at);
    return true;
}

int cssMixedLengthFormula(View call) {
    return mixedFormula(call);
}

int cssFormulaInPixels(float formula, const CssUnitSizes& sizes, float* pixels) {
    // -1 is returned both on failure and when the formula comes down to plain pixels. The NaN set
    // here lets the caller tell them apart, as it is replaced in the second case.
    if (pixels)
        *pixels = NAN;
    const calcformula::Op* ops = nullptr;
    const int count = calcformula::terms(formula, &ops);
    if (!count)
        return -1;
    // The interned operations are read-only, so the units are changed in a copy that is interned
    // as a formula of its own.
    std::vector<calcformula::Op> out(ops, ops + count);
    bool percent = false;
    for (calcformula::Op& op : out) {
        if (op.kind != calcformula::kTerm)
            continue;
        double px = op.value;
        switch (op.unit) {
        case 0:
            break;
        // Percentages stay as they are, because their base is not known until layout.
        case 1:
            percent = true;
            continue;
        case 2:
            px *= sizes.fontSize;
            break;
        case 3:
            px *= sizes.rootFontSize;
            break;
        // ex and ch both count as half the font size: 2ex at a 16px font is 16px.
        case 4:
        case 5:
            px *= sizes.fontSize * 0.5;
            break;
        case 6:
            px *= sizes.viewportWidth / 100.0;
            break;
        case 7:
            px *= sizes.viewportHeight / 100.0;
            break;
        case 8:
            px *= std::min(sizes.viewportWidth, sizes.viewportHeight) / 100.0;
            break;
        default:
            px *= std::max(sizes.viewportWidth, sizes.viewportHeight) / 100.0;
            break;
        }
        op.unit = 0;
        // A product that overflows the float is replaced by 0, so the formula itself holds no
        // infinity.
        op.value = std::isfinite(float(px)) ? float(px) : 0.0f;
    }
    // Terms of one unit added up, as Chromium keeps them: "calc(50% + 1em + 2px)" is "calc(50% + 18px)".
    std::vector<calcformula::Op> merged;
    // Rebuilds the postfix list, shrinking each sum whose operands are all single terms. With a
    // 16px font, 50%, 16px, 2px, add of 3 becomes 50%, 18px, add of 2.
    for (size_t i = 0; i < out.size(); ++i) {
        const calcformula::Op& op = out[i];
        if (op.kind == calcformula::kAdd) {
            // The operands just before it that are px terms become one.
            int taken = 0, pxAt = -1;
            float px = 0.0f;
            size_t k = merged.size();
            int remaining = op.count;
            std::vector<calcformula::Op> operands;
            // Takes the sum's operands off the end of merged while they are single terms. A call
            // or a nested sum among them stops the walk with remaining above 0, and that sum is
            // then kept as it stands.
            while (remaining > 0 && k > 0 && merged[k - 1].kind == calcformula::kTerm) {
                operands.insert(operands.begin(), merged[k - 1]);
                --k, --remaining;
            }
            if (remaining > 0) {
                merged.push_back(op);
                continue;
            }
            merged.resize(k);
            for (const calcformula::Op& t : operands) {
                if (t.unit == 0) {
                    px += t.value;
                    // The first px term marks the place where the px total goes, so the order of
                    // the terms does not change.
                    if (pxAt < 0)
                        pxAt = int(merged.size()), merged.push_back(t), ++taken;
                } else {
                    merged.push_back(t), ++taken;
                }
            }
            if (pxAt >= 0)
                merged[size_t(pxAt)].value = px;
            // A sum reduced to one operand needs no operator: 1em + 2px leaves the single term
            // 18px.
            if (taken > 1)
                merged.push_back(calcformula::Op{calcformula::kAdd, 0, uint16_t(taken), 0.0f});
            continue;
        }
        merged.push_back(op);
    }
    const int id = calcformula::intern(merged.data(), int(merged.size()));
    if (id < 0)
        return -1;
    if (!percent) {
        // No percentage is left, so the base has no influence and 0 serves as well as any other.
        if (pixels)
            *pixels = calcformula::resolve(float(id), 0.0f);
        return -1;
    }
    return id;
}

int cssFormulaPlus(float formula, float px) {
    const calcformula::Op* ops = nullptr;
    const int count = calcformula::terms(formula, &ops);
    if (!count)
        return -1;
    std::vector<calcformula::Op> out(ops, ops + count);
    // In a sum that ends with a px term the amount is added to that term: 50% + 10px plus 5
    // becomes 50% + 15px.
    if (out.back().kind == calcformula::kAdd && out[out.size() - 2].kind == calcformula::kTerm && out[out.size() - 2].unit == 0) {
        out[out.size() - 2].value += px;
    } else {
        // Otherwise the whole old formula becomes the first operand of a new sum of two, which
        // works for a call, a single term or a sum that ends differently.
        out.push_back(calcformula::Op{calcformula::kTerm, 0, 0, px});
        out.push_back(calcformula::Op{calcformula::kAdd, 0, 2, 0.0f});
    }
    return calcformula::intern(out.data(), int(out.size()));
}

int cssFormulaOfSum(const H5CssLength* const* parts, int count) {
    std::vector<calcformula::Op> ops;
    bool relative = false;
    int terms = 0;
    for (int i = 0; i < count; ++i) {
        const H5CssLength* l = parts[i];
        // Null, unset and keyword parts add nothing to the sum and are not counted as operands.
        if (!l || !l->isSet() || l->isKeyword())
            continue;
        if (l->isCalc()) {
            const calcformula::Op* own = nullptr;
            const int n = calcformula::terms(l->value(), &own);
            if (!n)
                continue;
            // A complete postfix formula acts as one operand, so its operations are appended
            // unchanged and terms rises by one, however many operations it has.
            ops.insert(ops.end(), own, own + n);
            relative = true;
        } else {
            relative = relative || l->isPercent();
            // Anything but a percentage is taken as px, so other units must have been converted by
            // the caller.
            ops.push_back(calcformula::Op{calcformula::kTerm, uint8_t(l->isPercent() ? 1 : 0), 0, l->value()});
        }
        ++terms;
    }
    // Without a percentage or a formula among the parts the sum is a plain number, and no formula
    // is made for it.
    if (!relative)
        return -1;
    if (terms > 1)
        ops.push_back(calcformula::Op{calcformula::kAdd, 0, uint16_t(terms), 0.0f});
    return calcformula::intern(ops.data(), int(ops.size()));
}

stringT cssFormulaText(float formula) {
    const calcformula::Op* ops = nullptr;
    const int count = calcformula::terms(formula, &ops);
    if (!count)
        return stringT();
    int begin = 0;
    stringT text = formulaText(ops, count, begin, true);
    // formulaText() writes a single term bare even at the top, so calc() is put around it here:
    // 50% becomes "calc(50%)".
    if (ops[count - 1].kind == calcformula::kTerm) {
        stringT wrapped("calc(");
        wrapped.append(text);
        wrapped.append(")");
        return wrapped;
    }
    return text;
}

} // namespace tovri
