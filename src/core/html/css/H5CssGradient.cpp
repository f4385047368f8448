/*
 * Reads a gradient function's text into an H5CssGradient, writes one back as text, and resolves
 * one against a box into geometry and plain colour stops. cssParseGradient checks the name and the
 * parentheses, splits the body at its outer commas, offers the first argument to the reader of
 * that kind's direction, shape or head, and reads the others as stops. After a false result the
 * output may be half filled and must not be used. cssResolveGradient relies on the order of stops
 * that parsing enforces, and its result points into the caller's stop vector, which must outlive
 * it unchanged.
 */
#include "core/html/css/H5CssGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::View;

namespace {

// strtod needs a terminated string, which a view into a longer text is not, hence the copy.
double numberOf(View token) {
    const std::string s(token);
    return std::strtod(s.c_str(), nullptr);
}

// A length or a percentage; a number without a unit only when it is 0.
bool readLengthPercent(View token, H5CssLength& out, bool percent = true) {
    View unit;
    if (!cssSplitNumber(token, unit))
        return false;
    // The unit is the token's tail, so cutting off its length leaves the number: "12px" with unit
    // "px" leaves "12". The negated limit test below also refuses NaN.
    const double v = numberOf(token.substr(0, token.size() - unit.size()));
    // Past this no box is that large.
    if (!(std::fabs(v) <= 1e7))
        return false;
    if (unit.empty()) {
        if (v != 0.0)
            return false;
        out.setNumber(0.0f, H5CssLength::kUnitPx);
        return true;
    }
    if (unit == "%") {
        if (!percent)
            return false;
        out.setNumber(float(v), H5CssLength::kUnitPercent);
        return true;
    }
    if (!cssIsLengthUnit(unit))
        return false;
    cssLengthFromView(out, token, View(), 0);
    // The conversion reports failure through the length itself, so the result is checked before it
    // counts as read.
    return out.isSet() && std::isfinite(out.value());
}

// Brings the four units to degrees: "0.25turn" and "100grad" both give 90. A bare number is
// accepted only as 0, and degrees is written only on success.
bool readAngle(View token, float& degrees) {
    View unit;
    if (!cssSplitNumber(token, unit))
        return false;
    const double v = numberOf(token.substr(0, token.size() - unit.size()));
    double d;
    if (unit.empty() && v == 0.0)
        d = 0.0;
    else if (csstext::equalsNoCase(unit, "deg"))
        d = v;
    else if (csstext::equalsNoCase(unit, "grad"))
        d = v * 0.9;
    else if (csstext::equalsNoCase(unit, "rad"))
        d = v * 180.0 / M_PI;
    else if (csstext::equalsNoCase(unit, "turn"))
        d = v * 360.0;
    else
        return false;
    if (!std::isfinite(d) || std::fabs(d) > 1e9)
        return false;
    degrees = float(d);
    return true;
}

// Holds up to N words without allocating. The views point into the text that was split, and over
// tells that words were dropped, so n alone does not prove that the text was short enough.
template <size_t N> struct Words {
    View w[N];
    size_t n = 0;
    bool over = false;
};

template <size_t N> Words<N> wordsOf(View text) {
    Words<N> out;
    // The "(" keeps a parenthesised group together, so a colour function with spaces inside stays
    // one word.
    csstext::tokenize(text, " \t\n\r\f", {}, "(", [&](View t) {
        if (out.n < N)
            out.w[out.n++] = t;
        else
            out.over = true;
    });
    return out;
}

bool readLinearDirection(View arg, H5CssGradient& g) {
    const Words<4> w = wordsOf<4>(arg);
    if (w.over || w.n == 0)
        return false;
    // A single word must be an angle, so a lone "to" fails here. The assignment in the condition
    // is intended: it sets the flag once the angle has been read.
    if (w.n == 1)
        return readAngle(w.w[0], g.angle) && (g.hasAngle = true);
    if (!csstext::equalsNoCase(w.w[0], "to") || w.n > 3)
        return false;
    for (size_t i = 1; i < w.n; ++i) {
        const View s = w.w[i];
        int* axis = nullptr;
        int v = 0;
        if (csstext::equalsNoCase(s, "left"))
            axis = &g.toX, v = -1;
        else if (csstext::equalsNoCase(s, "right"))
            axis = &g.toX, v = 1;
        else if (csstext::equalsNoCase(s, "top"))
            axis = &g.toY, v = -1;
        else if (csstext::equalsNoCase(s, "bottom"))
            axis = &g.toY, v = 1;
        // Each axis may be named once, in either order: "to top right" sets toY = -1 and toX = 1,
        // while "to left right" finds toX already taken. This needs both fields to be 0 on entry.
        if (!axis || *axis != 0)
            return false;
        *axis = v;
    }
    return true;
}

// One or two words of a position: keywords or lengths, as background-position reads them.
bool readPosition(const View* w, size_t n, H5CssLength& x, H5CssLength& y) {
    if (n == 0 || n > 2)
        return false;
    auto keyword = [](View s, int& axis, float& percent) {
        static const struct {
            const char* name;
            int axis; // 0 x, 1 y, 2 either
            float percent;
        } kWords[] = {{"left", 0, 0}, {"right", 0, 100}, {"top", 1, 0}, {"bottom", 1, 100}, {"center", 2, 50}};
        for (const auto& k : kWords)
            if (csstext::equalsNoCase(s, k.name)) {
                axis = k.axis, percent = k.percent;
                return true;
            }
        return false;
    };
    H5CssLength v[2];
    // The codes are those of the keyword table, with 3 added for a length.
    int axis[2] = {2, 2};
    for (size_t i = 0; i < n; ++i) {
        float p = 0.0f;
        if (keyword(w[i], axis[i], p))
            v[i].setNumber(p, H5CssLength::kUnitPercent);
        else if (readLengthPercent(w[i], v[i]))
            axis[i] = 3; // a length: x first, then y
        else
            return false;
    }
    if (n == 1) {
        // A lone word leaves the other axis centred. Only "top" and "bottom" set y: "top" gives
        // 50% 0%, while "center" or a length goes to x.
        const bool vertical = axis[0] == 1;
        (vertical ? y : x) = v[0];
        (vertical ? x : y).setNumber(50.0f, H5CssLength::kUnitPercent);
        return true;
    }
    // Two words: a y keyword first swaps them; a length stands only where its place says.
    const bool swap = axis[0] == 1 || axis[1] == 0;
    // Swapped words must both be keywords and name different axes. "top left" swaps to x = 0%, y =
    // 0%; "top 10px" is refused for the length and "left right" for naming x twice.
    if (swap && (axis[0] == 3 || axis[1] == 3 || axis[0] == axis[1]))
        return false;
    if (!swap && (axis[0] == 1 || axis[1] == 0))
        return false;
    x = swap ? v[1] : v[0];
    y = swap ? v[0] : v[1];
    return true;
}

// The shape, size and centre of a radial gradient; false when arg is none of them (it is then a colour stop).
bool readRadialShape(View arg, H5CssGradient& g, bool& isShape) {
    const Words<8> w = wordsOf<8>(arg);
    // A false result has two meanings, told apart by this flag: false lets the caller try the
    // argument as a stop, true makes the whole gradient unreadable.
    isShape = false;
    if (w.over || w.n == 0)
        return false;
    static const char* const kExtents[] = {"closest-side", "closest-corner", "farthest-side", "farthest-corner"};
    size_t i = 0;
    int lengths = 0;
    size_t lastLength = 0;
    bool ellipse = false;
    H5CssLength l[2];
    // Shape, size keyword and lengths may come in any order before "at". In "circle 20px at top
    // left" the loop ends at i = 2 and leaves two words for the position.
    for (; i < w.n && !csstext::equalsNoCase(w.w[i], "at"); ++i) {
        const View s = w.w[i];
        if (csstext::equalsNoCase(s, "circle") || csstext::equalsNoCase(s, "ellipse")) {
            // A second shape word is refused, be it the same one or the other.
            if (g.shapeWritten)
                return false;
            g.shapeWritten = true;
            g.circle = csstext::equalsNoCase(s, "circle");
            ellipse = !g.circle;
            continue;
        }
        bool found = false;
        for (int k = 0; k < 4; ++k)
            if (csstext::equalsNoCase(s, kExtents[k])) {
                // A size keyword excludes another one and explicit lengths; the check on lengths
                // below covers the opposite order.
                if (g.extentWritten || lengths > 0)
                    return false;
                g.extent = k, g.extentWritten = found = true;
            }
        if (found)
            continue;
        H5CssLength v;
        if (readLengthPercent(s, v)) {
            // At most two lengths, not negative, together, and not beside a size keyword.
            if (lengths == 2 || g.extentWritten || v.value() < 0.0f || (lengths == 1 && lastLength + 1 != i))
                return false;
            // Remembering the index is what enforces adjacency: in "10px circle 20px" the second
            // length is at 2, not at 0 + 1.
            l[lengths++] = v;
            lastLength = i;
            continue;
        }
        // The first word is no shape word: a colour stop.
        if (i == 0)
            return false;
        isShape = true;
        return false;
    }
    isShape = true;
    if (lengths == 1) {
        // One length: a circle's radius (not a percentage).
        if (ellipse || l[0].isPercent())
            return false;
        // A single length implies a circle even when no shape word was written.
        g.circle = true;
    } else if (lengths == 2) {
        if (g.circle)
            return false;
    }
    // With one length both sizes hold it, so sizeY is filled in either case.
    g.sized = lengths > 0;
    g.sizeX = l[0];
    g.sizeY = lengths == 2 ? l[1] : l[0];
    // What follows "at" is the position; readPosition refuses it when nothing follows.
    if (i < w.n) {
        if (!readPosition(w.w + i + 1, w.n - i - 1, g.centreX, g.centreY))
            return false;
        g.hasCentre = true;
    }
    return i > 0 || g.hasCentre;
}

// A conic stop's position: a percentage, or an angle (degrees in the number).
bool readAnglePercent(View token, H5CssGradient::Stop& s) {
    // Percentages are taken first because readAngle does not know "%".
    View unit;
    if (cssSplitNumber(token, unit) && unit == "%") {
        s.angle = false;
        return readLengthPercent(token, s.position);
    }
    float degrees = 0.0f;
    if (!readAngle(token, degrees))
        return false;
    s.angle = true;
    // The pixel unit is only a carrier for the degrees. Whoever reads the position must look at
    // angle first, as cssGradientText and cssResolveGradient do.
    s.position.setNumber(degrees, H5CssLength::kUnitPx);
    return true;
}

// "from <angle>" and "at <position>" of a conic gradient; false when arg is neither (it is then a colour stop),
// with isHead set when it starts as one but does not read.
bool readConicHead(View arg, H5CssGradient& g, bool& isHead) {
    const Words<6> w = wordsOf<6>(arg);
    // Set before the rest is read, so that a broken head such as "from red" is not mistaken for a
    // stop by the caller.
    isHead = w.n > 0 && (csstext::equalsNoCase(w.w[0], "from") || csstext::equalsNoCase(w.w[0], "at"));
    if (!isHead || w.over)
        return false;
    size_t i = 0;
    if (csstext::equalsNoCase(w.w[0], "from")) {
        if (w.n < 2 || !readAngle(w.w[1], g.from))
            return false;
        g.hasFrom = true;
        i = 2;
    }
    // Whatever follows the angle must be "at" with a position; "at" may also open the head by
    // itself.
    if (i < w.n) {
        if (!csstext::equalsNoCase(w.w[i], "at") || !readPosition(&w.w[i + 1], w.n - i - 1, g.centreX, g.centreY))
            return false;
        g.hasCentre = true;
    }
    return true;
}

// A colour stop (a colour and up to two positions) or a colour hint (a position alone); a conic gradient's
// positions are angles or percentages.
bool readStop(View arg, std::vector<H5CssGradient::Stop>& out, bool conic) {
    const Words<4> w = wordsOf<4>(arg);
    if (w.over || w.n == 0)
        return false;
    H5CssGradient::Stop s;
    auto position = [&](View token) { return conic ? readAnglePercent(token, s) : readLengthPercent(token, s.position); };
    // A position alone is tried before the colour, since the same word cannot start both.
    if (w.n == 1 && position(w.w[0])) {
        s.hint = s.hasPosition = true;
        out.push_back(s);
        return true;
    }
    if (w.n > 3 || !webColorIsReadable(w.w[0]))
        return false;
    // currentColor reads as black, as everywhere in the engine.
    s.color = csstext::equalsNoCase(w.w[0], "currentcolor") ? WebColor::kBlack : webColorFromString(w.w[0]);
    // One stop is stored for each position: "red 10% 30%" becomes red at 10% and red at 30%, a
    // band of plain colour.
    for (size_t i = 1; i < w.n; ++i) {
        if (!position(w.w[i]))
            return false;
        s.hasPosition = true;
        out.push_back(s);
    }
    // The loop did not run for a colour alone, so it is stored here without a position, which
    // cssResolveGradient fills in.
    if (w.n == 1)
        out.push_back(s);
    return true;
}

// Stops a gradient may have (hints count): more and it does not read.
constexpr size_t kMaxStops = 256;

// The order carries meaning: cssParseGradient derives the conic, radial and repeating flags from
// the index.
const char* const kNames[] = {"linear-gradient",           "radial-gradient", "repeating-linear-gradient",
                              "repeating-radial-gradient", "conic-gradient",  "repeating-conic-gradient"};

} // namespace

// Looks only at the last eight characters of each function name, so prefixed names count too. The
// search goes on one character after each hit, so a call nested in another is found. A true result
// does not mean that cssParseGradient can read the value.
bool cssCallsGradient(std::string_view value) {
    View name;
    for (size_t at = csstext::nextFunctionCall(value, 0, name); at != View::npos;
         at = csstext::nextFunctionCall(value, at + 1, name))
        if (csstext::equalsNoCase(name.substr(name.size() < 8 ? 0 : name.size() - 8), "gradient"))
            return true;
    return false;
}

bool cssParseGradient(std::string_view text, H5CssGradient& out) {
    out = H5CssGradient();
    text = csstext::trimCss(text);
    const size_t open = text.find('(');
    // The name is whatever stands before the first "(", and the last character must be the ")" of
    // the call, so text after the call is refused.
    if (open == View::npos || text.empty() || text.back() != ')')
        return false;
    const View name = text.substr(0, open);
    int kind = -1;
    for (int k = 0; k < 6; ++k)
        if (csstext::equalsNoCase(name, kNames[k]))
            kind = k;
    if (kind < 0)
        return false;
    // Index 3, for example, is odd and below 4, so it is radial, and it is one of the three
    // repeating entries.
    out.conic = kind >= 4;
    out.radial = !out.conic && kind % 2 == 1;
    out.repeating = kind == 2 || kind == 3 || kind == 5;
    // Drops the opening and the closing parenthesis: for "linear-gradient(red,blue)" that is 25 -
    // 15 - 2 = 8 characters, "red,blue".
    const View body = text.substr(open + 1, text.size() - open - 2);
    // The body's ")" must close the call: no other group may be left open or closed early.
    int depth = 0;
    // Counting characters knows nothing of strings, so a quote ends the reading. For
    // "linear-gradient(red) (blue)" the depth drops to -1 at the first ")" and the text is
    // refused.
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"' || c == '\'')
            return false;
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0)
            return false;
    }
    if (depth != 0)
        return false;
    // lastComma starts true, so a leading comma fails like a doubled one. If it is still true at
    // the end, the body was empty or ended in a comma.
    bool ok = true, first = true, lastComma = true;
    csstext::tokenize(body, {}, ",", "(", [&](View piece) {
        // The callback cannot stop the tokenizer, so after a failure the remaining pieces are
        // passed over here.
        if (!ok)
            return;
        if (piece == ",") {
            ok = !lastComma;
            lastComma = true;
            return;
        }
        lastComma = false;
        const View arg = csstext::trimCss(piece);
        if (arg.empty()) {
            ok = false;
            return;
        }
        // Only the first argument may be a direction, shape or head; an angle further on has to
        // read as a stop.
        const bool isFirst = first;
        first = false;
        if (isFirst && out.conic) {
            bool isHead = false;
            if (readConicHead(arg, out, isHead))
                return;
            if (isHead) {
                ok = false;
                return;
            }
        } else if (isFirst) {
            if (!out.radial) {
                // Peeks at the first word only; the words dropped from this view are read again by
                // readLinearDirection. Once the word is "to" or an angle the argument is
                // committed, and a failure no longer falls back to a stop.
                const Words<1> w = wordsOf<1>(arg);
                float unused;
                if (w.n == 1 && (csstext::equalsNoCase(w.w[0], "to") || readAngle(w.w[0], unused))) {
                    ok = readLinearDirection(arg, out);
                    return;
                }
            } else {
                bool isShape = false;
                if (readRadialShape(arg, out, isShape))
                    return;
                if (isShape) {
                    ok = false;
                    return;
                }
                // The argument turned out to be a stop, so the shape fields go back to the state
                // of a gradient without a shape.
                out.circle = out.shapeWritten = out.extentWritten = out.sized = out.hasCentre = false;
                out.extent = H5CssGradient::kFarthestCorner;
            }
        }
        // The limit is tested after the push because one argument can add two stops.
        ok = readStop(arg, out.stops, out.conic) && out.stops.size() <= kMaxStops;
    });
    if (!ok || lastComma)
        return false;
    // At least one colour; a hint stands only between two colours.
    int colours = 0;
    for (size_t i = 0; i < out.stops.size(); ++i) {
        if (!out.stops[i].hint) {
            ++colours;
            continue;
        }
        // "red, 30%, blue" passes; "red, 30%" and "red, 20%, 40%, blue" do not. cssResolveGradient
        // reads the neighbours of a hint without checking, so this rule must hold.
        if (i == 0 || i + 1 == out.stops.size() || out.stops[i - 1].hint)
            return false;
    }
    return colours > 0;
}

// Leaves out parts that equal their defaults, such as a centre of 50% 50%, so different spellings
// of one gradient tend to give the same text. The parts it does write follow the syntax
// cssParseGradient reads.
stringT cssGradientText(const H5CssGradient& g) {
    std::string t = g.repeating ? "repeating-" : "";
    t += g.conic ? "conic-gradient(" : g.radial ? "radial-gradient(" : "linear-gradient(";
    auto length = [](const H5CssLength& l) {
        stringT v = cssNumberText(l.value());
        return std::string(v.c_str()) + (l.isPercent() ? "%" : "px");
    };
    std::string head;
    if (g.conic) {
        if (g.hasFrom && g.from != 0.0f)
            head = "from " + std::string(cssNumberText(g.from).c_str()) + "deg";
        const bool centred = g.centreX.isPercent() && g.centreX.value() == 50.0f && g.centreY.isPercent() &&
                             g.centreY.value() == 50.0f;
        if (g.hasCentre && !centred)
            head += (head.empty() ? "at " : " at ") + length(g.centreX) + " " + length(g.centreY);
    } else if (!g.radial) {
        if (g.toX != 0 || g.toY != 0) {
            // Sides take precedence over an angle, and "to bottom" is left out like 180deg. The
            // horizontal side comes first, so "to top right" is written as "to right top".
            if (!(g.toX == 0 && g.toY == 1)) {
                head = "to";
                if (g.toX != 0)
                    head += g.toX < 0 ? " left" : " right";
                if (g.toY != 0)
                    head += g.toY < 0 ? " top" : " bottom";
            }
        } else if (g.hasAngle && g.angle != 180.0f) {
            head = std::string(cssNumberText(g.angle).c_str()) + "deg";
        }
    } else {
        // Indexed by g.extent, so the order must match the list in readRadialShape and the extent
        // constants.
        static const char* const kExtents[] = {"closest-side", "closest-corner", "farthest-side", "farthest-corner"};
        // The word is needed only without a radius; a single length already reads back as a
        // circle.
        if (g.circle && !g.sized)
            head = "circle";
        if (g.sized) {
            head = length(g.sizeX);
            if (!g.circle)
                head += " " + length(g.sizeY);
        } else if (g.extentWritten && g.extent != H5CssGradient::kFarthestCorner) {
            head += (head.empty() ? "" : " ") + std::string(kExtents[g.extent]);
        }
        const bool centred = g.centreX.isPercent() && g.centreX.value() == 50.0f && g.centreY.isPercent() &&
                             g.centreY.value() == 50.0f;
        if (g.hasCentre && !centred)
            head += (head.empty() ? "at " : " at ") + length(g.centreX) + " " + length(g.centreY);
    }
    if (!head.empty())
        t += head + ", ";
    // Stops are written one by one, so a colour with two positions comes out as two stops of that
    // colour.
    for (size_t i = 0; i < g.stops.size(); ++i) {
        const H5CssGradient::Stop& s = g.stops[i];
        if (i > 0)
            t += ", ";
        if (!s.hint)
            t += webColorText(s.color).c_str();
        if (s.hasPosition) {
            if (!s.hint)
                t += ' ';
            // The stored unit of an angle is pixels, so it must not go through length.
            if (s.angle) {
                t += cssNumberText(s.position.value()).c_str();
                t += "deg";
            } else {
                t += length(s.position);
            }
        }
    }
    t += ")";
    return stringT(t.c_str(), unsigned(t.size()));
}

// Works in the box's own coordinates, with y growing downward. stops is the caller's buffer,
// cleared and refilled on each call; alpha scales the alpha of every colour.
void cssResolveGradient(const H5CssGradient& g, float w, float h, uint8_t alpha, std::vector<GradientStop>& stops,
                        GradientGeometry& out) {
    out = GradientGeometry();
    out.radial = g.radial;
    out.repeating = g.repeating;
    out.conic = g.conic;
    stops.clear();
    // The length along which stop lengths are measured: the gradient line, or the ending shape's x radius.
    float along = 0.0f;
    if (g.conic) {
        auto resolve = [](const H5CssLength& l, float whole) {
            return l.isPercent() ? l.value() * whole / 100.0f : l.value();
        };
        out.start = point{g.hasCentre ? resolve(g.centreX, w) : w * 0.5f, g.hasCentre ? resolve(g.centreY, h) : h * 0.5f};
        // A conic gradient has only a centre and a start angle, so along stays 0; its stops are
        // percentages or angles and do not need it.
        out.end = out.start;
        out.startAngle = g.from;
    } else if (!g.radial) {
        float degrees = g.angle;
        if (g.toX != 0 && g.toY != 0) {
            // To a corner: the other two corners lie on the 50% line.
            const float a = std::atan2(h, w) * 180.0f / float(M_PI);
            // For a box of 200 by 100, a is about 26.6°: "to top right" uses 26.6° and "to bottom
            // right" 153.4°. A square gives 45° and 135°.
            degrees = g.toY < 0 ? (g.toX > 0 ? a : -a) : (g.toX > 0 ? 180.0f - a : 180.0f + a);
        } else if (g.toX != 0) {
            degrees = g.toX > 0 ? 90.0f : 270.0f;
        } else if (g.toY != 0) {
            degrees = g.toY > 0 ? 180.0f : 0.0f;
        }
        // 0° points up and angles turn clockwise, hence sine for x and negated cosine for y.
        const double r = double(degrees) * M_PI / 180.0;
        const float dx = float(std::sin(r)), dy = float(-std::cos(r));
        // The line is just long enough for the box's outermost corners to fall on its ends. At 90°
        // in a 200 by 100 box it is 200 long, from (0, 50) to (200, 50).
        along = std::fabs(w * dx) + std::fabs(h * dy);
        out.start = point{w * 0.5f - dx * along * 0.5f, h * 0.5f - dy * along * 0.5f};
        out.end = point{w * 0.5f + dx * along * 0.5f, h * 0.5f + dy * along * 0.5f};
    } else {
        auto resolve = [](const H5CssLength& l, float whole) {
            return l.isPercent() ? l.value() * whole / 100.0f : l.value();
        };
        const float cx = g.hasCentre ? resolve(g.centreX, w) : w * 0.5f;
        const float cy = g.hasCentre ? resolve(g.centreY, h) : h * 0.5f;
        out.start = point{cx, cy};
        float rx = 0.0f, ry = 0.0f;
        if (g.sized) {
            // Percentages refer to the width for x and the height for y; a circle uses the first
            // radius for both.
            rx = resolve(g.sizeX, w);
            ry = g.circle ? rx : resolve(g.sizeY, h);
        } else {
            // Absolute distances, because a position may put the centre outside the box.
            const float nearX = std::min(std::fabs(cx), std::fabs(w - cx)), farX = std::max(std::fabs(cx), std::fabs(w - cx));
            const float nearY = std::min(std::fabs(cy), std::fabs(h - cy)), farY = std::max(std::fabs(cy), std::fabs(h - cy));
            switch (g.extent) {
            case H5CssGradient::kClosestSide:
                rx = g.circle ? std::min(nearX, nearY) : nearX;
                ry = g.circle ? rx : nearY;
                break;
            case H5CssGradient::kFarthestSide:
                rx = g.circle ? std::max(farX, farY) : farX;
                ry = g.circle ? rx : farY;
                break;
            case H5CssGradient::kClosestCorner:
                // A circle reaches the corner by the diagonal: sides 30 and 40 away give 50. The
                // ellipse keeps the ratio of the side distances, and √2 makes it pass through the
                // corner, as 1/2 + 1/2 = 1.
                rx = g.circle ? std::hypot(nearX, nearY) : nearX * float(M_SQRT2);
                ry = g.circle ? rx : nearY * float(M_SQRT2);
                break;
            // Farthest corner, the default extent: centred in a 200 by 100 box, the ellipse has
            // radii of about 141.4 and 70.7.
            default:
                rx = g.circle ? std::hypot(farX, farY) : farX * float(M_SQRT2);
                ry = g.circle ? rx : farY * float(M_SQRT2);
                break;
            }
        }
        out.radiusX = rx;
        out.radiusY = ry;
        along = rx;
    }
    // Offsets: percentages of the line, lengths over it; the first and last default to 0 and 1, each at least the
    // one before it, and the ones without a position spread evenly between their neighbours.
    const size_t n = g.stops.size();
    // Without stops the geometry is set but no stop data is attached.
    if (n == 0)
        return;
    // The buffer keeps its capacity between calls, which spares an allocation each time, and each
    // thread has its own.
    std::vector<float>& at = *[] {
        thread_local std::vector<float> scratch;
        return &scratch;
    }();
    // NaN marks an offset that is not known yet; the passes below replace every one of them.
    at.assign(n, NAN);
    for (size_t i = 0; i < n; ++i) {
        const H5CssGradient::Stop& s = g.stops[i];
        // All three forms end as a fraction: 90° gives 0.25, 25% gives 0.25, and 50px on a line of
        // 200 gives 0.25. On a line of no length, pixel positions fall to 0.
        if (s.hasPosition)
            at[i] = s.angle                  ? s.position.value() / 360.0f
                    : s.position.isPercent() ? s.position.value() / 100.0f
                                             : (along > 0.0f ? s.position.value() / along : 0.0f);
    }
    if (std::isnan(at[0]))
        at[0] = 0.0f;
    if (std::isnan(at[n - 1]))
        at[n - 1] = n > 1 ? 1.0f : at[0];
    // Offsets of 0.6 and then 0.3 become 0.6 and 0.6. This must precede the spreading, which works
    // between the corrected neighbours.
    float highest = at[0];
    for (size_t i = 1; i < n; ++i)
        if (!std::isnan(at[i]))
            highest = at[i] = std::max(at[i], highest);
    for (size_t i = 1; i < n;) {
        if (!std::isnan(at[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        // Needs no bound, because the last offset has been set above. Offsets 0, unset, unset, 0.9
        // give i = 1 and j = 3, and the gaps are filled with 0.3 and 0.6.
        while (std::isnan(at[j]))
            ++j;
        const float from = at[i - 1], to = at[j];
        for (size_t k = i; k < j; ++k)
            at[k] = from + (to - from) * float(k - i + 1) / float(j - i + 1);
        i = j;
    }
    auto withAlpha = [alpha](WebColor c) {
        // Adding 127 rounds to the nearest value: 128 scaled by 128 is 16511 / 255, stored as 64.
        c.a = uint8_t((unsigned(c.a) * alpha + 127) / 255);
        return c;
    };
    for (size_t i = 0; i < n; ++i) {
        const H5CssGradient::Stop& s = g.stops[i];
        if (!s.hint) {
            stops.push_back(GradientStop{at[i], withAlpha(s.color)});
            continue;
        }
        // A hint: the mix of the colours around it follows a power curve that is half at the hint.
        const WebColor a = withAlpha(g.stops[i - 1].color), b = withAlpha(g.stops[i + 1].color);
        const float p0 = at[i - 1], p1 = at[i + 1], ph = at[i];
        // With both colours at one offset there is no room for a blend, and the division below
        // would be by zero.
        if (!(p1 > p0))
            continue;
        // A hint on the first colour makes the second one start at once, as a hard edge at p0.
        if (ph <= p0) {
            stops.push_back(GradientStop{p0, b});
            continue;
        }
        // A hint on the second colour holds the first one up to p1, where the edge then falls.
        if (ph >= p1) {
            stops.push_back(GradientStop{p1, a});
            continue;
        }
        // With p0 = 0, p1 = 1 and the hint at 0.25, e is 0.5, and the mix at t = 0.25 is 0.25^0.5
        // = 0.5. The tests above keep the inner quotient strictly between 0 and 1.
        const float e = std::log(0.5f) / std::log((ph - p0) / (p1 - p0));
        // Sixteen straight pieces stand in for the curve. The loop adds the 15 inner stops only,
        // as the colours on both sides supply the ends.
        constexpr int kSteps = 16;
        for (int k = 1; k < kSteps; ++k) {
            const float t = float(k) / kSteps;
            const float mix = std::pow(t, e);
            auto lerp = [mix](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (float(y) - x) * mix)); };
            WebColor c;
            c.r = lerp(a.r, b.r), c.g = lerp(a.g, b.g), c.b = lerp(a.b, b.b), c.a = lerp(a.a, b.a);
            stops.push_back(GradientStop{p0 + (p1 - p0) * t, c});
        }
    }
    // Taken only after the last push, because a growing vector moves its data. Changing stops
    // later makes this pointer invalid.
    out.stops = stops.data();
    out.stopCount = unsigned(stops.size());
}

} // namespace tovri
