/*
 * Judges whether the value of a CSS declaration is one the engine's readers understand, and holds
 * small helpers for splitting numbers, finding var() calls and folding letter case. The main check
 * looks the property up in a sorted rule table. Before the rule is applied, custom properties,
 * values with var() and the wide keywords are accepted, and function calls without a reader are
 * refused. What is left is cut into tokens and matched against the kind the rule names. A property
 * without a rule passes once its function calls do. Apart from the constant tables there is no
 * shared state, so the calls can come in any order.
 */
#include "core/html/css/H5CssReadable.h"

#include "core/html/css/H5CssGradient.h"

#include "common/private/CalcFormula.h"

#include <algorithm>
#include <cstdint>

#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssShadow.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/WebColor.h"

namespace tovri {

using csstext::View;

namespace {

// Selects the branch of the switch in cssValueReadable. The kind also decides whether math of
// several units may appear: kLength, kSides, kPair, kCorner and kRadius let it through, the others
// refuse calc() and its relatives before their tokens are looked at.
enum class Kind : uint8_t {
    kLength,     // one length or a keyword of the list
    kColor,      // one colour
    kKeyword,    // one keyword of the list, exact bytes (the keyword readers compare so)
    kNumber,     // one number, "%" allowed
    kInteger,    // one integer or a keyword of the list
    kSides,      // one to four lengths or keywords of the list
    kStyleSides, // one to four border styles
    kColorSides, // one to four colours
    kBorder,     // a border style, colour and width in any order, each at most once
    kRadius,     // one to four lengths, a "/" and one to four more
    kCorner,     // one or two lengths
    kKeywordPair, // one or two keywords of the list
    kPair,       // one or two lengths or keywords of the list
    kShadow,     // a box-shadow list
};

// One row of the table, matched by exact name. The keywords are joined by ";" and may be null; how
// strictly they compare depends on the kind, since isLength ignores case and isKeyword does not.
struct Rule {
    const char* name;
    Kind kind;
    const char* keywords;
    // A negative length or number is invalid (sizes, paddings, border widths, flex factors).
    bool nonNegative = false;
};

// Shared by the style longhands, the border shorthands and border-style, so a word added here is
// accepted by all of them.
constexpr const char* kBorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
// In the border shorthands these words are tried last, after the styles and the colours.
constexpr const char* kBorderWidths = "thin;medium;thick";
constexpr const char* kAlign = "auto;flex-start;center;flex-end;stretch;baseline;space-between;space-around";

// Sorted by name, for the binary search of findRule.
constexpr Rule kRules[] = {
    {"align-content", Kind::kKeyword, kAlign},
    {"align-items", Kind::kKeyword, kAlign},
    {"align-self", Kind::kKeyword, kAlign},
    {"background-color", Kind::kColor, nullptr},
    {"border", Kind::kBorder, nullptr},
    {"border-bottom", Kind::kBorder, nullptr},
    {"border-bottom-color", Kind::kColor, nullptr},
    {"border-bottom-left-radius", Kind::kCorner, nullptr},
    {"border-bottom-right-radius", Kind::kCorner, nullptr},
    {"border-bottom-style", Kind::kKeyword, kBorderStyles},
    {"border-bottom-width", Kind::kLength, kBorderWidths, true},
    {"border-color", Kind::kColorSides, nullptr},
    {"border-left", Kind::kBorder, nullptr},
    {"border-left-color", Kind::kColor, nullptr},
    {"border-left-style", Kind::kKeyword, kBorderStyles},
    {"border-left-width", Kind::kLength, kBorderWidths, true},
    {"border-radius", Kind::kRadius, nullptr},
    {"border-right", Kind::kBorder, nullptr},
    {"border-right-color", Kind::kColor, nullptr},
    {"border-right-style", Kind::kKeyword, kBorderStyles},
    {"border-right-width", Kind::kLength, kBorderWidths, true},
    {"border-style", Kind::kStyleSides, nullptr},
    {"border-top", Kind::kBorder, nullptr},
    {"border-top-color", Kind::kColor, nullptr},
    {"border-top-left-radius", Kind::kCorner, nullptr},
    {"border-top-right-radius", Kind::kCorner, nullptr},
    {"border-top-style", Kind::kKeyword, kBorderStyles},
    {"border-top-width", Kind::kLength, kBorderWidths, true},
    {"border-width", Kind::kSides, kBorderWidths, true},
    {"bottom", Kind::kLength, "auto"},
    {"box-shadow", Kind::kShadow, nullptr},
    {"color", Kind::kColor, nullptr},
    {"column-gap", Kind::kLength, "normal", true},
    {"flex-basis", Kind::kLength, "auto", true},
    {"flex-direction", Kind::kKeyword, "column;column-reverse;row;row-reverse"},
    {"flex-grow", Kind::kNumber, nullptr, true},
    {"flex-shrink", Kind::kNumber, nullptr, true},
    {"flex-wrap", Kind::kKeyword, "nowrap;wrap;wrap-reverse"},
    {"font-size", Kind::kLength, "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger", true},
    {"gap", Kind::kPair, "normal", true},
    {"height", Kind::kLength, "auto", true},
    {"justify-content", Kind::kKeyword, "flex-start;center;flex-end;space-between;space-around;space-evenly"},
    {"left", Kind::kLength, "auto"},
    {"margin", Kind::kSides, "auto"},
    {"margin-bottom", Kind::kLength, "auto"},
    {"margin-left", Kind::kLength, "auto"},
    {"margin-right", Kind::kLength, "auto"},
    {"margin-top", Kind::kLength, "auto"},
    {"max-height", Kind::kLength, "none", true},
    {"max-width", Kind::kLength, "none;min-content;max-content", true},
    {"min-height", Kind::kLength, "auto", true},
    {"min-width", Kind::kLength, "auto;min-content;max-content", true},
    {"opacity", Kind::kNumber, nullptr},
    {"outline", Kind::kBorder, nullptr},
    {"outline-color", Kind::kColor, nullptr},
    {"outline-style", Kind::kKeyword, kBorderStyles},
    {"outline-width", Kind::kLength, kBorderWidths, true},
    {"overflow", Kind::kKeywordPair, "visible;hidden;scroll;auto;clip;no-display;no-content"},
    {"overflow-x", Kind::kKeyword, "visible;hidden;scroll;auto;clip"},
    {"overflow-y", Kind::kKeyword, "visible;hidden;scroll;auto;clip"},
    {"padding", Kind::kSides, "", true},
    {"padding-bottom", Kind::kLength, "", true},
    {"padding-left", Kind::kLength, "", true},
    {"padding-right", Kind::kLength, "", true},
    {"padding-top", Kind::kLength, "", true},
    {"pointer-events", Kind::kKeyword, "auto;none"},
    // "static" and "sticky" read as the default, relative.
    {"position", Kind::kKeyword, "relative;absolute;fixed;static;sticky"},
    {"right", Kind::kLength, "auto"},
    {"row-gap", Kind::kLength, "normal", true},
    {"top", Kind::kLength, "auto"},
    {"visibility", Kind::kKeyword, "inherit;visible;hidden;collapse"},
    {"white-space", Kind::kKeyword, "normal;nowrap;pre;pre-line;pre-wrap"},
    {"width", Kind::kLength, "auto;fit-content;min-content;max-content", true},
    {"z-index", Kind::kInteger, "auto"},
};

// Binary search by bytes, so a row out of order in kRules could be missed, and the name has to
// come in lower case. lower_bound gives the first row not less than the name, hence the second
// comparison: "flex" lands on "flex-basis", which differs, and the result is null.
const Rule* findRule(View name) {
    const Rule* end = kRules + sizeof(kRules) / sizeof(kRules[0]);
    const Rule* it = std::lower_bound(kRules, end, name, [](const Rule& r, View n) { return View(r.name) < n; });
    return it != end && View(it->name) == name ? it : nullptr;
}

// The same five characters tokensAre splits at; the two sets have to stay alike, or trimming and
// splitting would disagree.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII only: an escape or a byte above 127 ends the name for cssFoldCase.
bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Calls a function the engine has no reader for, outside quotes and url(...); with lengths, the math functions of
// several units are read.
bool callsUnknownFunction(View value, bool lengths) {
    // Names are compared whole, so "minmax" is not taken for "min". With lengths set, just env()
    // is still refused here; the math calls are then left to the checks that follow.
    static constexpr const char* kUnknown[] = {"calc",
                                               "min",
                                               "max",
                                               "clamp",
                                               "env"};
    // The search yields the position of the "(" and the name before it. Going on from at + 1
    // enters the call's arguments, so a calc() nested in another function is found too.
    View name;
    for (size_t at = csstext::nextFunctionCall(value, 0, name); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, name))
        for (const char* unknown : kUnknown)
            if (csstext::equalsNoCase(name, unknown) && (!lengths || csstext::equalsNoCase(name, "env")))
                return true;
    return false;
}

// Gradients are background images: each one the value calls reads.
bool gradientsReadable(View name, View value) {
    // Under any other property a gradient makes the value unreadable, because cssValueReadable
    // asks this only when the value calls one.
    if (name != "background-image" && name != "background")
        return false;
    View fn;
    for (size_t at = csstext::nextFunctionCall(value, 0, fn); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, fn)) {
        // The last eight letters decide, which covers "linear-gradient" as well as repeating and
        // prefixed forms. The size test comes first, as the subtraction would wrap around for a
        // shorter name.
        if (fn.size() < 8 || !csstext::equalsNoCase(fn.substr(fn.size() - 8), "gradient"))
            continue;
        // The scan starts on the "(" itself, so depth is 1 before a ")" can be met and the
        // unsigned count does not wrap. In "linear-gradient(rgb(0,0,0), red)" it goes 1, 2, 1, 0,
        // and close is the last ")".
        size_t depth = 0, close = View::npos;
        for (size_t i = at; i < value.size() && close == View::npos; ++i) {
            if (value[i] == '(')
                ++depth;
            else if (value[i] == ')' && --depth == 0)
                close = i;
        }
        H5CssGradient g;
        // The slice runs from the first letter of the name to the ")". For "linear-gradient(red,
        // blue)" at is 15 and close is 25, giving start 0 and length 26. An unclosed call leaves
        // close at npos and has to be ruled out before this arithmetic.
        if (close == View::npos || !cssParseGradient(value.substr(at - fn.size(), close + 1 - (at - fn.size())), g))
            return false;
        // Continues behind the whole call; what is nested in a gradient was the parser's to judge.
        at = close;
    }
    return true;
}

// A token of the value starts with "-" and a digit or a point ("-5px", "-.5"); "-webkit-x" is no number. Terms inside
// a function call (calc(), min()) do not count: its result is held at 0 where it is used.
bool hasNegativeNumber(View value) {
    // Stops at 0 on a stray ")", so the text after it still counts as outside a call.
    int depth = 0;
    for (size_t i = 0; i + 1 < value.size(); ++i) {
        if (value[i] == '(')
            ++depth;
        else if (value[i] == ')' && depth > 0)
            --depth;
        // The minus has to open a token, being first or behind a blank. The one in "1e-3" belongs
        // to an exponent and is passed over.
        if (depth > 0 || value[i] != '-' || (i > 0 && !isBlank(value[i - 1])))
            continue;
        const char c = value[i + 1];
        if ((c >= '0' && c <= '9') || c == '.')
            return true;
    }
    return false;
}

// Matches exact bytes, unlike the keyword test in isLength. Position 0 is the first word of the
// list, so a match is any index from 0 up; a null list matches nothing.
bool isKeyword(View token, const char* keywords) {
    return keywords && *keywords && csstext::valueIndex(token, View(keywords), -1, ';') >= 0;
}

// Tries the keywords, then a number with its unit, then a math call of mixed units. A number
// without a unit passes as well, whatever its value.
bool isLength(View token, const char* keywords) {
    // The length readers' keyword lists are matched without regard to case.
    if (keywords) {
        // Walks the list word by word. For "thin;medium;thick" the pairs b, e are 0, 4, then 5,
        // 11, then 12, 17, the last e being the list's size as no ";" follows; b becomes 18 and
        // the loop ends.
        const View list(keywords);
        for (size_t b = 0; b < list.size();) {
            size_t e = list.find(';', b);
            if (e == View::npos)
                e = list.size();
            if (csstext::equalsNoCase(list.substr(b, e - b), token))
                return true;
            b = e + 1;
        }
    }
    View unit;
    // Without a leading number the token can still be a call such as "calc(100% - 20px)". The look
    // at the last byte keeps plain words away from the formula parser. Formula numbers start at 0,
    // so just a negative result means no.
    if (!cssSplitNumber(token, unit))
        return !token.empty() && token.back() == ')' && cssMixedLengthFormula(token) >= 0;
    return unit.empty() || unit == "%" || cssIsLengthUnit(unit);
}

// The whole token has to be the number: "1.5" passes, "1.5px" does not, and "50%" depends on
// percent.
bool isNumber(View token, bool percent) {
    View unit;
    return cssSplitNumber(token, unit) && (unit.empty() || (percent && unit == "%"));
}

// A sign is fine ("-2"), a decimal point is not, even in "2.0".
bool isInteger(View token) {
    View unit;
    return cssSplitNumber(token, unit) && unit.empty() && token.find('.') == View::npos;
}

// Blank-separated tokens, parentheses grouped; false when a token fails or the count is outside lo..hi.
template <class Test> bool tokensAre(View value, size_t lo, size_t hi, Test&& test) {
    // Counting goes on after a failure while test is no longer called, so a test that keeps state,
    // as in borderReadable, sees no token behind the one it refused. An empty value counts 0
    // tokens and fails wherever lo is 1.
    size_t count = 0;
    bool ok = true;
    // Grouping by "(" keeps "rgb(1, 2, 3)" as one token despite its blanks.
    csstext::tokenize(value, " \t\n\r\f", {}, "(", [&](View token) {
        ok = ok && test(token);
        ++count;
    });
    return ok && count >= lo && count <= hi;
}

// The three flags live across the calls of the lambda and make the order free: "1px solid red" and
// "red 1px solid" both pass, while "solid dashed" fails at its second word.
bool borderReadable(View value) {
    bool style = false, color = false, width = false;
    return tokensAre(value, 1, 3, [&](View token) {
        bool* seen;
        // Classed as the shorthand classes them: a word its colour test refuses is a width.
        if (isKeyword(token, kBorderStyles))
            seen = &style;
        else if (webColorIsColor(token)) {
            // A colour that cannot be read refuses the value at once; it must not fall through to
            // the width test.
            if (!webColorIsReadable(token))
                return false;
            seen = &color;
        } else if (isLength(token, kBorderWidths))
            seen = &width;
        else
            return false;
        // A second token of a class already seen makes the shorthand invalid.
        if (*seen)
            return false;
        *seen = true;
        return true;
    });
}

// Each side of the slash needs one to four lengths, so "10px 20px / 5px" passes and "10px /" fails
// on its empty second half. A second slash stays in the right part, where no length test accepts
// it.
bool radiusReadable(View value) {
    const size_t slash = value.find('/');
    auto lengths = [](View part) { return tokensAre(part, 1, 4, [](View t) { return isLength(t, nullptr); }); };
    if (slash == View::npos)
        return lengths(value);
    return lengths(value.substr(0, slash)) && lengths(value.substr(slash + 1));
}

// Properties without a rule here whose readers take a formula of lengths and percentages where a length goes.
bool takesFormulas(View name) {
    // cssValueReadable consults this for names without a rule and then has their math checked by
    // mathCallsAreFormulas, for transform with sums only.
    static constexpr const char* kNames[] = {"background", "background-position", "background-position-x",
                                             "background-position-y", "background-size", "transform"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    return false;
}

// Every outermost calc(), min(), max() or clamp() call of the value is a formula of lengths and percentages (the
// readers of those properties take no other math); with linear, sums only (no min(), max() or clamp() in them).
bool mathCallsAreFormulas(View value, bool linear) {
    View fn;
    for (size_t at = csstext::nextFunctionCall(value, 0, fn); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, fn)) {
        const bool math = csstext::equalsNoCase(fn, "calc") || csstext::equalsNoCase(fn, "min") ||
                          csstext::equalsNoCase(fn, "max") || csstext::equalsNoCase(fn, "clamp");
        // The search continues inside such a function, which is how the calc() in
        // "translate(calc(50% - 10px))" is reached.
        if (!math)
            continue;
        size_t depth = 0, close = View::npos;
        for (size_t i = at; i < value.size() && close == View::npos; ++i) {
            if (value[i] == '(')
                ++depth;
            else if (value[i] == ')' && --depth == 0)
                close = i;
        }
        if (close == View::npos)
            return false;
        // The call is passed with its name and both parentheses, the form cssMixedLengthFormula
        // asks for. Math that comes down to a single unit gives no formula and is refused here.
        const int formula = cssMixedLengthFormula(value.substr(at - fn.size(), close + 1 - (at - fn.size())));
        if (formula < 0)
            return false;
        const calcformula::Op* ops = nullptr;
        const int count = calcformula::terms(float(formula), &ops);
        // The operations cover the whole formula, nested calls included, so a min() within a
        // calc() is caught although the search does not visit it. Without linear the loop does not
        // run.
        for (int i = 0; linear && i < count; ++i)
            if (ops[i].kind == calcformula::kMin || ops[i].kind == calcformula::kMax ||
                ops[i].kind == calcformula::kClamp)
                return false;
        // Skips the inside of the call; its nested math is part of the formula already checked.
        at = close;
    }
    return true;
}

} // namespace

// Tells a refusal for the sign apart from other reasons: true for "padding" with "-5px", false for
// "margin" with the same value and for a property without a rule.
bool cssNegativeRefused(View name, View value) {
    const Rule* rule = findRule(name);
    return rule && rule->nonNegative && hasNegativeNumber(csstext::trim(value));
}

// The result is the position of the "(", not of the name: 3 for "var(--a)". To find the next call,
// pass the result plus one.
size_t cssNextVar(View value, size_t from) {
    View name;
    for (size_t at = csstext::nextFunctionCall(value, from, name); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, name))
        if (csstext::equalsNoCase(name, "var"))
            return at;
    return View::npos;
}

bool cssCallsVar(View value) {
    // "var(" takes four characters, so shorter values skip the search.
    return value.size() >= 4 && cssNextVar(value, 0) != View::npos;
}

// Splits a token into a leading number and the rest. The unit is a view into the token and lives
// no longer than its text. It is set on failure too: "auto" returns false with the whole word as
// the unit.
bool cssSplitNumber(std::string_view token, std::string_view& unit) {
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "+" are
    // not. A second point ends the number and goes to the unit.
    size_t digits = 0;
    bool point = false;
    for (; i < token.size(); ++i) {
        if (token[i] >= '0' && token[i] <= '9')
            ++digits;
        else if (token[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // An exponent ("1e3px"), not the e of em or ex.
    if (digits > 0 && i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        // Looks ahead with its own index and moves i only when a digit follows. In "1e3px" at goes
        // from 2 to 3 and the unit is "px"; in "2em" an "m" follows the e, i stays, and the unit
        // is "em".
        size_t at = i + 1;
        if (at < token.size() && (token[at] == '+' || token[at] == '-'))
            ++at;
        if (at < token.size() && token[at] >= '0' && token[at] <= '9') {
            while (at < token.size() && token[at] >= '0' && token[at] <= '9')
                ++at;
            i = at;
        }
    }
    unit = token.substr(i);
    return digits > 0;
}

// Case is ignored. "%" is not in the list, so callers that take percentages test for it
// themselves.
bool cssIsLengthUnit(View unit) {
    static constexpr const char* kUnits[] = {"px", "em", "rem", "ex", "in", "cm", "mm", "pt", "pc", "vw", "vh",
                                             "vmin", "vmax"};
    for (const char* u : kUnits)
        if (csstext::equalsNoCase(unit, u))
            return true;
    return false;
}

// The order matters: each early acceptance has to come before the checks that would refuse the
// same text, and the function checks before the return for names without a rule.
bool cssValueReadable(View name, View value) {
    // A custom property may hold any text; it is judged where var() puts it to use.
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-')
        return true;
    // Read when it is known, for each element (invalid there when it does not read then).
    if (cssCallsVar(value))
        return true;
    // Several kinds compare the value as a whole, so a blank left at either end would make a valid
    // keyword fail.
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isBlank(value.back()))
        value.remove_suffix(1);
    // Valid for every property, and most keyword lists of the table leave them out, so this has to
    // precede the rule.
    for (const char* wide : {"inherit", "initial", "unset", "revert"})
        if (csstext::equalsNoCase(value, wide))
            return true;
    const Rule* rule = findRule(name);
    const bool formulas = !rule && takesFormulas(name);
    // True where a length may be a formula. Colours, numbers, border shorthands and shadows stay
    // false and refuse math outright. "flex" has no rule and is named here so that its math
    // passes.
    const bool lengths = rule ? (rule->kind == Kind::kLength || rule->kind == Kind::kSides ||
                                 rule->kind == Kind::kPair || rule->kind == Kind::kCorner || rule->kind == Kind::kRadius)
                              : name == "flex" || formulas;
    if (callsUnknownFunction(value, lengths))
        return false;
    if (formulas && !mathCallsAreFormulas(value, name == "transform"))
        return false;
    if (cssCallsGradient(value) && !gradientsReadable(name, value))
        return false;
    // Nothing is known about the syntax of such a property, so passing the function checks is
    // enough.
    if (!rule)
        return true;
    // Checked once for the whole value, since the token tests below accept either sign: "width:
    // -5px" stops here, "left: -5px" goes on.
    if (rule->nonNegative && hasNegativeNumber(value))
        return false;
    switch (rule->kind) {
    case Kind::kLength:
        return tokensAre(value, 1, 1, [&](View t) { return isLength(t, rule->keywords); });
    case Kind::kColor:
        return webColorIsReadable(value);
    case Kind::kKeyword:
        return isKeyword(value, rule->keywords);
    case Kind::kNumber:
        return isNumber(value, true);
    case Kind::kInteger:
        return isInteger(value) || isKeyword(value, rule->keywords);
    case Kind::kSides:
        return tokensAre(value, 1, 4, [&](View t) { return isLength(t, rule->keywords); });
    case Kind::kStyleSides:
        return tokensAre(value, 1, 4, [](View t) { return isKeyword(t, kBorderStyles); });
    case Kind::kColorSides:
        return tokensAre(value, 1, 4, [](View t) { return webColorIsReadable(t); });
    case Kind::kBorder:
        return borderReadable(value);
    case Kind::kRadius:
        return radiusReadable(value);
    case Kind::kCorner:
        return tokensAre(value, 1, 2, [](View t) { return isLength(t, nullptr); });
    case Kind::kKeywordPair:
        return tokensAre(value, 1, 2, [&](View t) { return isKeyword(t, rule->keywords); });
    case Kind::kShadow: {
        // The parsed layers are thrown away; just the success of the parse counts.
        std::vector<H5CssShadow> layers;
        return cssParseShadows(value, layers);
    }
    case Kind::kPair:
        return tokensAre(value, 1, 2, [&](View t) { return isLength(t, rule->keywords); });
    }
    // Every kind returns from its case. A new one without a case would end up here and accept any
    // value.
    return true;
}

// Any property with a rule counts, also one whose rule has no keywords, such as "opacity"; the
// list adds properties the table lacks.
bool cssTakesKeywords(View name) {
    static constexpr const char* kKeywordProperties[] = {"display",
                                                         "text-align",
                                                         "vertical-align",
                                                         "direction",
                                                         "word-break",
                                                         "text-transform",
                                                         "text-decoration",
                                                         "font-weight",
                                                         "font-style",
                                                         "transform",
                                                         "animation-direction",
                                                         "animation-fill-mode",
                                                         "animation-iteration-count",
                                                         "animation-play-state",
                                                         "animation-timing-function",
                                                         "transition-timing-function"};
    if (findRule(name))
        return true;
    for (const char* k : kKeywordProperties)
        if (name == k)
            return true;
    return false;
}

// Ignores case and returns the listed spelling, which has the same length as the name given.
// cssFoldCase relies on that when it overwrites the name in place. Null means the name has no
// capitals to restore.
const char* cssFunctionSpelling(View name) {
    static constexpr const char* kMixedCase[] = {"translateX", "translateY", "translateZ", "translate3d", "scaleX",
                                                 "scaleY",     "scaleZ",     "scale3d",    "rotateX",     "rotateY",
                                                 "rotateZ",    "rotate3d",   "skewX",      "skewY",       "matrix3d"};
    for (const char* n : kMixedCase)
        if (csstext::equalsNoCase(name, n))
            return n;
    return nullptr;
}

// Lowers ASCII capitals outside the parts whose case carries meaning. Use out only when the result
// is true: on false it may be untouched or hold a plain copy.
bool cssFoldCase(View name, View value, stringT& out) {
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-')
        return false;
    // Values of these can carry names or strings chosen by the page, where case makes a
    // difference.
    static constexpr const char* kKeepCase[] = {"animation",     "animation-name", "content",     "counter-increment",
                                                "counter-reset", "font",           "font-family", "quotes"};
    for (const char* keep : kKeepCase)
        if (name == keep)
            return false;
    // Avoids the copy for plain lower-case values. A "(" counts as well, because "translatex(5px)"
    // has no capital and yet needs its X back.
    size_t first = View::npos;
    for (size_t i = 0; i < value.size() && first == View::npos; ++i)
        if ((value[i] >= 'A' && value[i] <= 'Z') || value[i] == '(')
            first = i;
    if (first == View::npos)
        return false;
    // Folding never changes the length, so one index serves both value and the copy. Tests read
    // value, writes go to p.
    out.assign(value.data(), (unsigned)value.size());
    char* p = out.data();
    bool changed = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Quoted text is skipped up to the matching quote. Without one, the rest of the value
        // stays as written.
        if (c == '"' || c == '\'') {
            const size_t end = value.find(c, i + 1);
            if (end == View::npos)
                break;
            i = end;
            continue;
        }
        if (c == '(') {
            // Walks back from the "(" to the start of the name; a bare parenthesis gives an empty
            // name.
            size_t start = i;
            while (start > 0 && isNameByte(value[start - 1]))
                --start;
            const View function = value.substr(start, i - start);
            // Function names keep their written spelling ("translateX"), whatever the case they came in.
            if (const char* spelling = cssFunctionSpelling(function)) {
                // The letters before the "(" have been lowered by now, so capitals are put back:
                // "TRANSLATEX(5PX)" becomes "translatex", p[9] turns into "X", and the end result
                // is "translateX(5px)".
                for (size_t k = 0; k < function.size(); ++k)
                    if (p[start + k] != spelling[k]) {
                        p[start + k] = spelling[k];
                        changed = true;
                    }
            }
            if (csstext::equalsNoCase(function, "url")) {
                // An unquoted address may depend on case, so folding resumes behind the ")".
                const size_t end = value.find(')', i);
                if (end == View::npos)
                    break;
                i = end;
            } else if (csstext::equalsNoCase(function, "var")) {
                // A custom property's name is the page's: its case stays.
                size_t k = i + 1;
                while (k < value.size() && isBlank(value[k]))
                    ++k;
                while (k < value.size() && isNameByte(value[k]))
                    ++k;
                // One less, as the loop's own step adds it again. In "VAR(--Main, RED)" k stops at
                // the comma, 10, and folding resumes there, giving "var(--Main, red)": the name is
                // kept, the fallback is lowered.
                i = k - 1;
            }
            continue;
        }
        // Compared by range rather than by locale, so the bytes of UTF-8 characters pass through
        // unchanged.
        if (c >= 'A' && c <= 'Z') {
            p[i] = char(c - 'A' + 'a');
            changed = true;
        }
    }
    return changed;
}

} // namespace tovri
