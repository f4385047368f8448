/*
 * Turns the text of a shadow value into a list of layers, or refuses the whole value. The text is
 * cut at its commas, each piece is read token by token as a length, "inset" or a colour, and a
 * layer joins the list only when its whole piece was read. One bad piece empties the list, so
 * callers get a complete result or none. The text-shadow reader runs the box-shadow reader first
 * and then refuses what it does not take.
 */
#include "core/html/css/H5CssShadow.h"

#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssText.h"

namespace tovri {

using csstext::View;

namespace {

// A number with a length unit, or 0 alone.
bool readLength(View token, H5CssLength& out) {
    View unit;
    if (!cssSplitNumber(token, unit))
        return false;
    if (unit.empty()) {
        // A number without a unit is pixels, as everywhere in the engine.
        cssLengthFromView(out, token, View(), 0);
        return true;
    }
    if (!cssIsLengthUnit(unit))
        return false;
    cssLengthFromView(out, token, View(), 0);
    return true;
}

bool readLayer(View layer, H5CssShadow& out) {
    bool ok = true, seenColor = false, lengthsDone = false;
    int lengths = 0;
    csstext::tokenize(layer, " \t\n\r\f", {}, "(", [&](View token) {
        if (!ok)
            return;
        H5CssLength l;
        if (readLength(token, l)) {
            // The lengths stand together.
            if (lengthsDone || lengths == 4) {
                ok = false;
                return;
            }
            H5CssLength* slots[4] = {&out.x, &out.y, &out.blur, &out.spread};
            *slots[lengths++] = l;
            return;
        }
        // Any other token after the first length closes the run, so "1px 2px red 3px" fails at
        // "3px".
        if (lengths > 0)
            lengthsDone = true;
        if (csstext::equalsNoCase(token, "inset")) {
            ok = !out.inset;
            out.inset = true;
            return;
        }
        if (!seenColor && webColorIsReadable(token)) {
            seenColor = true;
            // currentcolor uses up the one colour allowed but leaves hasColor false, just as when
            // no colour is written.
            if (!csstext::equalsNoCase(token, "currentcolor")) {
                out.color = webColorFromString(token);
                out.hasColor = true;
            }
            return;
        }
        ok = false;
    });
    // Both offsets are required. Only the blur is tested for its sign, so offsets and spread may
    // be negative.
    return ok && lengths >= 2 && !(out.blur.value() < 0.0f);
}

} // namespace

bool cssParseShadows(View text, std::vector<H5CssShadow>& out) {
    out.clear();
    text = csstext::trimCss(text);
    if (csstext::equalsNoCase(text, "none"))
        return true;
    bool ok = !text.empty();
    csstext::tokenize(text, {}, ",", "(", [&](View piece) {
        if (!ok)
            return;
        if (piece == ",")
            return;
        H5CssShadow layer;
        ok = readLayer(csstext::trimCss(piece), layer);
        if (ok)
            out.push_back(layer);
    });
    // Commas with nothing between them, before or after.
    size_t commas = 0;
    csstext::tokenize(text, {}, ",", "(", [&](View piece) { commas += piece == "," ? 1 : 0; });
    // Layers must number one more than the commas: "1px 1px," has one comma and one layer, and is
    // refused.
    if (!ok || out.size() != commas + 1) {
        out.clear();
        return false;
    }
    return true;
}

bool cssParseTextShadows(View text, std::vector<H5CssShadow>& out) {
    if (!cssParseShadows(text, out))
        return false;
    // A fourth length is what sets the spread, so this test holds each layer to three.
    for (const H5CssShadow& s : out)
        if (s.inset || s.spread.isSet()) {
            out.clear();
            return false;
        }
    return true;
}

} // namespace tovri
