// Shorthand expansion of declaration blocks: the property dispatch and every shorthand's longhands.

#include "core/html/css/H5Style.h"

#include "core/html/css/H5CssGradient.h"

#include "core/html/css/H5CssAnimationValues.h"
#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/WebColor.h"

namespace tovri {

using csstext::isDigit;
using csstext::View;

namespace {

// The entries are parted by ";", the separator classifyBorderToken passes to the search. A style
// added here is at once recognised by border, outline and the four side shorthands.
constexpr View kBorderStyles = "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";

// What one word of a border or outline value sets. Width doubles as the fallback for a word that
// is neither a style nor a colour.
enum class BorderToken { Style, Color, Width };

// Sorts a word by elimination, so the words of "1px solid red" may come in any order: "solid" is
// in the style list, "red" is a colour, and "1px" is what remains. No check is made that the
// remainder is a length: "thick" and an unknown word both come out as Width.
BorderToken classifyBorderToken(View token) {
    if (csstext::valueIndex(token, kBorderStyles, -1, ';') >= 0)
        return BorderToken::Style;
    if (webColorIsColor(token))
        return BorderToken::Color;
    return BorderToken::Width;
}

using Tokens = csstext::TokenList<16>;

// Split at blanks with one grouping character.
Tokens splitBlanks(View value, View group) {
    Tokens t;
    // A blank inside a group does not split, so with "(" in group "calc(1px + 2%) 0" gives two
    // tokens, not four.
    csstext::tokenize(value, " ", {}, group, [&](View v) { t.push(v); });
    return t;
}

// A "%lf" scan converts one value: blanks, sign, then digits or a point and digits.
bool startsWithNumber(View token) {
    size_t i = 0;
    while (i < token.size() && csstext::isSpace(token[i]))
        ++i;
    // At most one sign is skipped: "-5" passes and "--5" does not.
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    if (i < token.size() && isDigit(token[i]))
        return true;
    // A point needs a digit after it: ".5" passes, "." alone does not. The length test comes first
    // so that the read of the next character stays inside the view.
    return i + 1 < token.size() && token[i] == '.' && isDigit(token[i + 1]);
}

// One field of a list shorthand: its current value and the list of values so far.
struct ListField {
    // What an item contributes when it does not mention this field; flush() puts it back into
    // current.
    View defaultValue;
    // A view, not a copy: it points into the value being expanded or at a literal, and that text
    // must live until the next flush().
    View current;
    // Owns copies of the finished items, each followed by one blank.
    stringT list;
    // Ends an item for this field. Resetting current keeps one item's value from leaking into the
    // next: after "2s" is flushed, an item without a duration adds "0s", giving "2s 0s ".
    void flush() {
        list.append(current.data(), (unsigned)current.size());
        list.append(" ", 1);
        current = defaultValue;
    }
    // Drops the blank that the last flush() left. The view points into list, so it is good until
    // list changes or the field goes away.
    View joined() const { return csstext::trim(View(list.c_str(), list.size())); }
};

// Tokens of the list shorthands: blanks, tabs and line feeds separate, "," is kept, parentheses group; one more
// "," ends the last group.
template <class Each> void listTokens(View value, Each&& each) {
    csstext::tokenize(value, " \t\n", ",", "(", each);
    // Items are written out when a token ends them, so without this closing "," the last item
    // would be lost. It also means that an empty value yields one item made of the defaults.
    each(View(","));
}

// The item tail the animation and transition shorthands share: a word before any name is the name, the first time
// after it the duration, the second the delay; a "," or any other word after the name ends the item.
template <size_t N>
void takeTimedItemToken(View token, int& counter, ListField& duration, ListField& delay, ListField& name,
                        ListField* const (&fields)[N]) {
    // counter is the place within the item: 0 before the name, 1 after it, 2 after the duration, 3
    // after the delay. "opacity 1s 0.5s, width 2s" ends as names "opacity width", durations "1s
    // 2s" and delays "0.5s 0s".
    if (H5CssTime::isValidView(token) && counter == 1) {
        duration.current = token;
        counter = 2;
    } else if (H5CssTime::isValidView(token) && counter == 2) {
        delay.current = token;
        counter = 3;
    } else if (token == "," || counter != 0) {
        // All fields are flushed together, also those the item did not mention. That keeps the
        // lists equally long, so that the n-th entry of each list belongs to the n-th item.
        for (ListField* f : fields)
            f->flush();
        counter = 0;
    } else {
        name.current = token;
        counter = 1;
    }
}

// A timing function the shorthands take as one (steps() and its keywords among them, which run as the default).
bool isTimingToken(View token) {
    // substr stops at the end of a shorter token, so the prefix test is fine for a token of fewer
    // than six characters. The arguments of steps() arrive in the same token because listTokens
    // groups at "(".
    return H5CssAnimationTimeingFunction::isValidView(token) || token.substr(0, 6) == "steps(" ||
           token == "step-start" || token == "step-end";
}

const NameString& gapName() {
    // Built on the first call, so it does not depend on the order in which objects at file level
    // are constructed.
    static const NameString n("gap");
    return n;
}

} // namespace

// addPropertyView asks this to decide whether a value with var() is kept whole. A shorthand added
// there must be listed here too, or its unresolved var() text would be split into longhands as if
// it were an ordinary word.
bool H5Style::isShorthand(const NameString& name) {
    if (name == gapName())
        return true;
    // Holds addresses, not copies, so each name is read when the comparison is made.
    static const NameString* const kShorthands[] = {
        &NSBackground,
        &NSMargin,
        &NSPadding,
        &NSBorder,
        &NSBorderLeft,
        &NSBorderRight,
        &NSBorderTop,
        &NSBorderBottom,
        &NSBorderWidth,
        &NSBorderStyle,
        &NSBorderColor,
        &NSBorderRadius,
        &NSBorderRadiusX,
        &NSBorderRadiusY,
        &NSBorderTopLeftRadius,
        &NSBorderTopRightRadius,
        &NSBorderBottomRightRadius,
        &NSBorderBottomLeftRadius,
        &NSBorderImage,
        &NSBorderSpacing,
        &NSOutline,
        &NSFont,
        &NSAnimation,
        &NSTransition,
        &NSDisplayTransition,
    };
    for (const NameString* n : kShorthands)
        if (name == *n)
            return true;
    return false;
}

// The one entry for a property that may be a shorthand. A branch either calls this method again
// for names that may need more splitting (border-radius, then border-radius-x, then the four
// corners) or goes straight to storeView for finished longhands. storeView applies the important
// rule to each longhand separately, so one declaration may win for some sides and lose for others.
void H5Style::addPropertyView(const NameString& name, View value, const char* baseUrl, bool important) {
    // A shorthand that calls var() is expanded for each element once its value is known: it is kept whole.
    if (cssCallsVar(value) && isShorthand(name)) {
        // The marks are set here because the return below skips the branches that set them
        // otherwise. The prefix test covers the whole border family, such as border-left and
        // border-radius.
        if (name == NSOutline)
            flags |= kFlagOutline;
        else if (csstext::View(name.c_str()).substr(0, 6) == "border")
            flags |= kFlagBorder;
        // The text goes in under the shorthand's own name, and storeView raises kFlagVar on the
        // block because the text calls var().
        storeView(name, value, important);
        return;
    }
    // Stage 1: expansions after which the name itself is stored too.
    if (name == NSBackgroundImage) {
        // The image and its base address carry the same important flag, so the same replacement
        // rule is applied to both. The final storeView stores the image a second time, which finds
        // the same text and changes nothing.
        storeView(name, value, important);
        if (baseUrl)
            storeView(NSBackgroundImageBaseURL, View(baseUrl), important);
    } else if (name == NSBorderSpacing) {
        // "2px 4px" gives 2px across and 4px down; "2px" serves both axes. With any other count
        // neither axis is set, though the text as written is still stored under border-spacing at
        // the end.
        Tokens t = splitBlanks(value, "\"(");
        if (t.size() == 2) {
            addPropertyView(NSTovriBorderSpacingX, t[0], baseUrl, important);
            addPropertyView(NSTovriBorderSpacingY, t[1], baseUrl, important);
        } else if (t.size() == 1) {
            addPropertyView(NSTovriBorderSpacingX, t[0], baseUrl, important);
            addPropertyView(NSTovriBorderSpacingY, t[0], baseUrl, important);
        }
    } else if (name == NSOutline) {
        // Set before the words are looked at, so the block counts as having an outline whatever
        // they turn out to be.
        flags |= kFlagOutline;
        csstext::tokenize(value, " ", {}, "(", [&](View token) {
            switch (classifyBorderToken(token)) {
            case BorderToken::Style:
                addPropertyView(NSOutlineStyle, token, baseUrl, important);
                break;
            case BorderToken::Color:
                addPropertyView(NSOutlineColor, token, baseUrl, important);
                break;
            case BorderToken::Width:
                addPropertyView(NSOutlineWidth, token, baseUrl, important);
                break;
            }
        });
    } else if (name == NSBorder) {
        flags |= kFlagBorder;
        // "1px solid red" fills twelve longhands, four for each word, and border itself is stored
        // too at the end. Grouping at "(" keeps a colour such as "rgb(1, 2, 3)" in one token.
        csstext::tokenize(value, " ", {}, "(", [&](View token) {
            switch (classifyBorderToken(token)) {
            case BorderToken::Style:
                for (const NameString* n :
                     {&NSBorderLeftStyle, &NSBorderRightStyle, &NSBorderTopStyle, &NSBorderBottomStyle})
                    addPropertyView(*n, token, baseUrl, important);
                break;
            case BorderToken::Color:
                for (const NameString* n :
                     {&NSBorderLeftColor, &NSBorderRightColor, &NSBorderTopColor, &NSBorderBottomColor})
                    addPropertyView(*n, token, baseUrl, important);
                break;
            case BorderToken::Width:
                for (const NameString* n :
                     {&NSBorderLeftWidth, &NSBorderRightWidth, &NSBorderTopWidth, &NSBorderBottomWidth})
                    addPropertyView(*n, token, baseUrl, important);
                break;
            }
        });
    } else if (name == NSBorderLeft || name == NSBorderRight || name == NSBorderTop || name == NSBorderBottom) {
        // Stage 2 runs the side pass as well; both classify the tokens, so their order does not matter.
    } else if (name == NSBorderTopLeftRadius || name == NSBorderTopRightRadius || name == NSBorderBottomRightRadius ||
               name == NSBorderBottomLeftRadius) {
        flags |= kFlagBorder;
        // Starts with the top left corner and is redirected for the other three. The condition of
        // this branch admits just these four names, so no further check is needed.
        const NameString* x = &NSBorderTopLeftRadiusX;
        const NameString* y = &NSBorderTopLeftRadiusY;
        if (name == NSBorderTopRightRadius)
            x = &NSBorderTopRightRadiusX, y = &NSBorderTopRightRadiusY;
        else if (name == NSBorderBottomRightRadius)
            x = &NSBorderBottomRightRadiusX, y = &NSBorderBottomRightRadiusY;
        else if (name == NSBorderBottomLeftRadius)
            x = &NSBorderBottomLeftRadiusX, y = &NSBorderBottomLeftRadiusY;
        Tokens t = splitBlanks(value, "\"(");
        // A corner may be elliptical: "10px 5px" gives radius x 10px and radius y 5px. Words after
        // the second are ignored.
        if (t.size() >= 2) {
            addPropertyView(*x, t[0], baseUrl, important);
            addPropertyView(*y, t[1], baseUrl, important);
        } else if (t.size() == 1) {
            addPropertyView(*x, t[0], baseUrl, important);
            addPropertyView(*y, t[0], baseUrl, important);
        }
    } else if (name == NSBorderRadius) {
        flags |= kFlagBorder;
        Tokens t;
        // Before the "/" stand the horizontal radii, after it the vertical ones: "10px 20px / 5px"
        // passes "10px 20px" to border-radius-x and "5px" to border-radius-y, which then deal them
        // out to the corners. Without a "/" the same list serves both axes.
        csstext::tokenize(value, "/", {}, "\"", [&](View v) { t.push(v); });
        if (t.size() == 1) {
            addPropertyView(NSBorderRadiusX, t[0], baseUrl, important);
            addPropertyView(NSBorderRadiusY, t[0], baseUrl, important);
        } else if (t.size() >= 2) {
            addPropertyView(NSBorderRadiusX, t[0], baseUrl, important);
            addPropertyView(NSBorderRadiusY, t[1], baseUrl, important);
        }
    } else if (name == NSBorderRadiusX || name == NSBorderRadiusY) {
        bool isX = name == NSBorderRadiusX;
        // Clockwise from the top left, the order the columns of kPick assume. Reordering one
        // without the other would put radii on the wrong corners.
        const NameString* corners[4] = {
            isX ? &NSBorderTopLeftRadiusX : &NSBorderTopLeftRadiusY,
            isX ? &NSBorderTopRightRadiusX : &NSBorderTopRightRadiusY,
            isX ? &NSBorderBottomRightRadiusX : &NSBorderBottomRightRadiusY,
            isX ? &NSBorderBottomLeftRadiusX : &NSBorderBottomLeftRadiusY,
        };
        Tokens t = splitBlanks(value, "\"(");
        // The row is the token count less one, the column the corner, the entry the token to use.
        // For "1px 2px 3px" row 2 is {0, 1, 2, 1}: top left 1px, top right 2px, bottom right 3px,
        // bottom left 2px.
        static const int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        // The range check keeps the row index within kPick: no tokens would give a row before the
        // table and five tokens one past it.
        if (t.size() >= 1 && t.size() <= 4)
            for (int i = 0; i < 4; ++i)
                addPropertyView(*corners[i], t[kPick[t.size() - 1][i]], baseUrl, important);
    } else if (name == NSBorderImage) {
        flags |= kFlagBorder;
        parseShortBorderImage(value, important);
    } else if (name == NSBorderImageSlice) {
        // A longhand, so it is only marked here; its text is stored by the last line of the
        // method.
        flags |= kFlagBorder;
    }

    // Stage 2: expansions that replace the shorthand.
    if (name == NSBackground) {
        // Each branch from here on returns, so the shorthand's own name does not enter the map and
        // its longhands alone carry the value.
        parseShortBackgroundView(value, baseUrl, important);
        return;
    }
    if (name == NSMargin) {
        parseFourSides(NSMarginTop, NSMarginRight, NSMarginBottom, NSMarginLeft, value, important);
        return;
    }
    if (name == NSPadding) {
        parseFourSides(NSPaddingTop, NSPaddingRight, NSPaddingBottom, NSPaddingLeft, value, important);
        return;
    }
    if (name == NSBorderLeft || name == NSBorderRight || name == NSBorderTop || name == NSBorderBottom) {
        // The mark is set here and not in parseShortBorderView, which only stores longhands.
        flags |= kFlagBorder;
        parseShortBorderView(name, value, important);
        return;
    }
    if (name == NSBorderWidth) {
        flags |= kFlagBorder;
        parseFourSides(NSBorderTopWidth, NSBorderRightWidth, NSBorderBottomWidth, NSBorderLeftWidth, value, important);
        return;
    }
    if (name == NSBorderStyle) {
        flags |= kFlagBorder;
        parseFourSides(NSBorderTopStyle, NSBorderRightStyle, NSBorderBottomStyle, NSBorderLeftStyle, value, important);
        return;
    }
    if (name == NSBorderColor) {
        flags |= kFlagBorder;
        parseFourSides(NSBorderTopColor, NSBorderRightColor, NSBorderBottomColor, NSBorderLeftColor, value, important);
        return;
    }
    if (name == gapName()) {
        // Row gap, then column gap (the row gap when one value is given).
        static const NameString kRow("row-gap"), kColumn("column-gap");
        Tokens t = splitBlanks(value, "\"(");
        // "10px 20px" gives row 10px and column 20px; for a single token the last index is 0, so
        // both get it. With any other count the declaration has no effect.
        if (t.size() == 1 || t.size() == 2) {
            storeView(kRow, t[0], important);
            storeView(kColumn, t[t.size() - 1], important);
        }
        return;
    }
    if (name == NSFont) {
        parseShortFontView(value, important);
        return;
    }
    if (name == NSAnimation) {
        parseShortAnimation(value, important);
        return;
    }
    if (name == NSTransition) {
        parseShortTransition(value, important);
        return;
    }
    if (name == NSDisplayTransition) {
        parseShortDisplayTransition(value, important);
        return;
    }
    // Reached by plain longhands, by names with no branch above, and by the names of stage 1,
    // which are thus stored beside the longhands they gave.
    storeView(name, value, important);
}

// 1 token: all four; 2: top and bottom, right and left; 3: top, right and left, bottom; 4 or more: each side.
void H5Style::parseFourSides(const NameString& top, const NameString& right, const NameString& bottom,
                             const NameString& left, View value, bool important) {
    // The sides are finished longhands, so they go straight to storeView. An empty value stores
    // nothing and leaves the sides as they were.
    Tokens t = splitBlanks(value, "\"(");
    switch (t.size()) {
    case 0:
        break;
    case 1:
        storeView(top, t[0], important);
        storeView(bottom, t[0], important);
        storeView(right, t[0], important);
        storeView(left, t[0], important);
        break;
    case 2:
        storeView(top, t[0], important);
        storeView(bottom, t[0], important);
        storeView(right, t[1], important);
        storeView(left, t[1], important);
        break;
    // The left side repeats the right one: "1px 2px 3px" gives top 1px, right 2px, bottom 3px,
    // left 2px.
    case 3:
        storeView(top, t[0], important);
        storeView(right, t[1], important);
        storeView(left, t[1], important);
        storeView(bottom, t[2], important);
        break;
    // Four or more tokens; those after the fourth are ignored.
    default:
        storeView(top, t[0], important);
        storeView(right, t[1], important);
        storeView(bottom, t[2], important);
        storeView(left, t[3], important);
        break;
    }
}

// Stores the defaults first and lets the words replace them, so the order of the two steps
// matters. Both use the same important flag: where an earlier important value refuses the default,
// it refuses the word too. "url(a.png) 30 20 repeat" gives that source, slice "30 20" and repeat
// "repeat".
void H5Style::parseShortBorderImage(View value, bool important) {
    storeView(NSBorderImageSource, "none", important);
    storeView(NSBorderImageSlice, "0", important);
    storeView(NSBorderImageRepeat, "stretch", important);
    storeView(NSBorderImageModel, "fill", important);
    // Slice numbers come only from a run of numeric tokens that starts at the second token.
    stringT slice;
    bool collecting = false;
    size_t i = 0;
    csstext::tokenize(value, " ", {}, "\"", [&](View token) {
        // The first token is taken as the source by its place, without looking at what it is.
        if (i == 0)
            storeView(NSBorderImageSource, token, important);
        bool numeric = startsWithNumber(token);
        // Opens the run at the second token alone. A number that comes later, with no run open, is
        // not taken as a slice.
        if (i == 1 && numeric) {
            slice.assign(token.data(), token.size());
            collecting = true;
        } else if (collecting && numeric) {
            slice.append(" ", 1);
            slice.append(token.data(), (unsigned)token.size());
        } else {
            // Closes the run for good, since it can open only at the second token: in "url(a.png)
            // 30 fill 10" the slice is "30" and the 10 is left out.
            collecting = false;
        }
        if (csstext::valueInList(token, "stretch;repeat"))
            storeView(NSBorderImageRepeat, token, important);
        else if (csstext::valueInList(token, "fill;border"))
            storeView(NSBorderImageModel, token, important);
        ++i;
    });
    // Without slice numbers the "0" stored at the start stays.
    if (!slice.empty())
        storeView(NSBorderImageSlice, View(slice.c_str(), slice.size()), important);
}

namespace {

// The value with blanks around each "/" outside calls and quotes, so that "center/cover" reads as three tokens.
stringT spacedSlashes(View value) {
    // The result is a new string. Callers tokenize it into views, so they must hold it for as long
    // as those views are used.
    stringT out;
    int depth = 0;
    char quote = 0;
    for (char c : value) {
        if (quote) {
            // Only the character that opened the quote closes it, so an apostrophe inside double
            // quotes changes nothing.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            // Inside a call a "/" is left alone: "url(a/b.png)" comes out unchanged.
            ++depth;
        } else if (c == ')' && depth > 0) {
            // A stray ")" is copied without counting. A depth below zero would keep the later
            // slashes from being spaced.
            --depth;
        } else if (c == '/' && depth == 0) {
            out.append(" / ");
            continue;
        }
        out.append(&c, 1);
    }
    return out;
}

// A calc(), min(), max() or clamp() call: a length where a position or a size goes.
bool isMathCall(View token) {
    // Finding "(" also proves that the token is not empty, which the back() after it relies on.
    // Requiring a closing ")" turns down a token such as "calc(1px)x".
    const size_t open = token.find('(');
    if (open == View::npos || token.back() != ')')
        return false;
    const View fn = token.substr(0, open);
    for (const char* name : {"calc", "min", "max", "clamp"})
        if (csstext::equalsNoCase(fn, name))
            return true;
    return false;
}

// A word of background-size after the "/" of a layer.
bool isBackgroundSizeToken(View token) {
    // A leading "-" is not accepted here, unlike in the position tests, so "-5px" after a "/" ends
    // the size words and is read as a position.
    return !token.empty() && (csstext::valueInList(token, "auto;cover;contain") || isDigit(token[0]) ||
                              token[0] == '.' || token[0] == '+' || isMathCall(token));
}

// The words after the "/" of a layer: "/" starts them, one or two size words follow (joined into size). True when
// the token was one of them; any other token ends them.
bool takeSizeWord(View token, int& sizeWords, stringT& size) {
    // sizeWords is -1 outside a size, 0 right after the "/", then the number of words taken. In
    // "center / 50% auto no-repeat", "center" is refused, "/" sets 0, "50%" and "auto" build "50%
    // auto", and "no-repeat" sets -1 and goes back to the caller.
    if (token == "/") {
        sizeWords = 0;
        return true;
    }
    if (sizeWords >= 0 && sizeWords < 2 && isBackgroundSizeToken(token)) {
        // The old count decides: 0 for the first word, so no blank goes before it; 1 for the
        // second, so one does.
        if (sizeWords++)
            size.append(" ", 1);
        size.append(token.data(), unsigned(token.size()));
        return true;
    }
    // A third size-like word also lands here and is handed back, so the caller may read it as a
    // position.
    sizeWords = -1;
    return false;
}

// A comma outside calls and quotes: the value lists several layers.
bool hasTopLevelComma(View value) {
    // A quick way out for the common value without any comma, which saves the tokenizing.
    if (value.find(',') == View::npos)
        return false;
    bool found = false;
    // No character separates silently here; "," is handed over as a piece of its own, which is
    // what the test looks for. The commas of "rgba(0, 0, 0, 0.5)" stay inside their group and do
    // not count.
    csstext::tokenize(value, {}, ",", "(\"'", [&](View piece) { found = found || piece == ","; });
    return found;
}

} // namespace

// Several layers: each gives its image, position and repeat to the lists of the longhands (a layer without them
// takes the initial value); the colour comes from the last layer.
void H5Style::parseLayeredBackground(View value, const char* baseUrl, bool important) {
    // Each layer adds one entry to each list, which keeps the entries of a layer at the same
    // index. "url(a.png) no-repeat, red" gives images "url(a.png), none", repeats "no-repeat,
    // repeat", positions "0% 0%, 0% 0%" and sizes "auto, auto", with red as the colour.
    stringT images, positions, repeats, sizes;
    size_t count = 0;
    csstext::tokenize(value, ",", {}, "(\"'", [&](View rawLayer) {
        View image = "none", repeat = "repeat";
        stringT position, size;
        // image and repeat may point into this string. It lives until the end of the layer, by
        // which time both have been copied into the lists.
        const stringT spaced = spacedSlashes(rawLayer);
        const View layer(spaced.c_str(), spaced.size());
        int sizeWords = -1; // counts the words after "/"
        csstext::tokenize(layer, " ", {}, "(", [&](View token) {
            // Asked first, because a word such as "50%" would otherwise pass as a position. After
            // a "/" it belongs to the size.
            if (takeSizeWord(token, sizeWords, size))
                return;
            // There is one colour for all layers, so it is stored at once; a colour in a later
            // layer replaces it.
            if (webColorIsColor(token))
                storeView(NSBackgroundColor, token, important);
            else if (View("url").substr(0, token.size()) == token.substr(0, 3) || cssCallsGradient(token))
                image = token;
            else if (csstext::valueInList(token, "repeat;repeat-x;repeat-y;no-repeat"))
                repeat = token;
            else if (csstext::valueInList(token, "left;right;top;bottom;center") || isDigit(token[0]) ||
                     token[0] == '-' || token[0] == '.' || token[0] == '+' || isMathCall(token)) {
                if (!position.empty())
                    position.append(" ", 1);
                position.append(token.data(), unsigned(token.size()));
            }
        });
        // The first layer gets no separator, the following ones ", ". Raising count here, once per
        // layer, lets all four lists share the same separator.
        const char* sep = count++ ? ", " : "";
        images.append(sep);
        images.append(image.data(), unsigned(image.size()));
        repeats.append(sep);
        repeats.append(repeat.data(), unsigned(repeat.size()));
        positions.append(sep);
        if (position.empty())
            positions.append("0% 0%");
        else
            positions.append(position);
        sizes.append(sep);
        sizes.append(size.empty() ? stringT("auto") : size);
    });
    // Replaces the single values that parseShortBackgroundView stored before it called this
    // method.
    storeView(NSBackgroundSize, View(sizes.c_str(), sizes.size()), important);
    storeView(NSBackgroundImage, View(images.c_str(), images.size()), important);
    if (baseUrl)
        storeView(NSBackgroundImageBaseURL, View(baseUrl), important);
    storeView(NSBackgroundRepeat, View(repeats.c_str(), repeats.size()), important);
    storeView(NSBackgroundPosition, View(positions.c_str(), positions.size()), important);
}

void H5Style::parseShortBackground(const stringT& value, const char* baseUrl, bool important) {
    parseShortBackgroundView(View(value.c_str(), value.size()), baseUrl, important);
}

// Puts initial values in first, then lets the words replace them, so that a longhand the value
// does not mention does not keep what an earlier declaration gave it: "red" after "red no-repeat"
// sets the repeat back to "repeat".
void H5Style::parseShortBackgroundView(View value, const char* baseUrl, bool important) {
    storeView(NSBackgroundColor, "transparent", important);
    storeView(NSBackgroundImage, "", important);
    storeView(NSBackgroundImageBaseURL, "", important);
    storeView(NSBackgroundRepeat, "repeat", important);
    storeView(NSBackgroundOrigin, "padding-box", important);
    storeView(NSBackgroundClip, "border-box", important);
    storeView(NSBackgroundAttachment, "scroll", important);
    storeView(NSBackgroundSize, "auto", important);
    // The initial values just stored are the whole meaning of a lone "none".
    if (value == "none")
        return;
    if (hasTopLevelComma(value)) {
        parseLayeredBackground(value, baseUrl, important);
        return;
    }
    bool boxSeen = false;
    // A position may be followed by "/" and one or two words of background-size.
    const stringT spaced = spacedSlashes(value);
    stringT size;
    int sizeWords = -1;
    // The order of the tests decides what a word is. Size words come first, since "50%" means a
    // size after "/" and a position elsewhere.
    csstext::tokenize(View(spaced.c_str(), spaced.size()), " ", {}, "(", [&](View token) {
        const bool slash = token == "/";
        if (takeSizeWord(token, sizeWords, size)) {
            // Stored again after each word, as the second may not come: "/ 50% auto" stores "50%"
            // and then "50% auto". The "/" itself stores nothing.
            if (!slash)
                storeView(NSBackgroundSize, View(size.c_str(), size.size()), important);
            return;
        }
        if (webColorIsColor(token)) {
            storeView(NSBackgroundColor, token, important);
        } else if (View("url").substr(0, token.size()) == token.substr(0, 3) || cssCallsGradient(token)) {
            storeView(NSBackgroundImage, token, important);
            if (baseUrl)
                storeView(NSBackgroundImageBaseURL, View(baseUrl), important);
        } else if (csstext::valueInList(token, "repeat;repeat-x;repeat-y;no-repeat")) {
            storeView(NSBackgroundRepeat, token, important);
        } else if (csstext::valueInList(token, "scroll;fixed")) {
            storeView(NSBackgroundAttachment, token, important);
        } else if (csstext::valueInList(token, "border-box;padding-box;content-box")) {
            // The first box word is the origin and the second the clip: "padding-box content-box"
            // gives origin padding-box and clip content-box.
            storeView(boxSeen ? NSBackgroundClip : NSBackgroundOrigin, token, important);
            boxSeen = true;
        } else if (csstext::valueInList(token, "left;right;top;bottom;center") || isDigit(token[0]) ||
                   token[0] == '-' || token[0] == '.' || token[0] == '+' || isMathCall(token)) {
            // Position words join the block's existing position, whose important flag stays.
            auto it = properties.find(NSBackgroundPosition);
            // storeView would replace the text, and "left top" would end as "top". Appending to
            // the entry keeps both words.
            if (it != properties.end()) {
                it->second.text.append(" ", 1);
                it->second.text.append(token.data(), (unsigned)token.size());
                // The text was written directly, so the parsed form and the keyword marks have to
                // be renewed; otherwise typed reads would return the value of the old text.
                it->second.textChanged();
            } else {
                storeView(NSBackgroundPosition, token, important);
            }
        }
    });
}

void H5Style::parseShortBorder(const stringT& name, const stringT& value, bool important) {
    parseShortBorderView(NameString(name), View(value.c_str(), value.size()), important);
}

// Each token goes to the side's width, style or colour by what it is, whatever the order.
void H5Style::parseShortBorderView(const NameString& side, View value, bool important) {
    // Starts with the left side and is redirected for the others. The last test turns down a name
    // that is none of the four, which would otherwise write to the left side.
    const NameString *width = &NSBorderLeftWidth, *style = &NSBorderLeftStyle, *color = &NSBorderLeftColor;
    if (side == NSBorderRight)
        width = &NSBorderRightWidth, style = &NSBorderRightStyle, color = &NSBorderRightColor;
    else if (side == NSBorderTop)
        width = &NSBorderTopWidth, style = &NSBorderTopStyle, color = &NSBorderTopColor;
    else if (side == NSBorderBottom)
        width = &NSBorderBottomWidth, style = &NSBorderBottomStyle, color = &NSBorderBottomColor;
    else if (!(side == NSBorderLeft))
        return;
    // For border-left, "2px dashed blue" stores width 2px, style dashed and colour blue. When two
    // words are of the same kind, the later one replaces the earlier.
    csstext::tokenize(value, " ", {}, "(", [&](View token) {
        switch (classifyBorderToken(token)) {
        case BorderToken::Style:
            storeView(*style, token, important);
            break;
        case BorderToken::Color:
            storeView(*color, token, important);
            break;
        case BorderToken::Width:
            storeView(*width, token, important);
            break;
        }
    });
}

void H5Style::parseShortFont(const stringT& value, bool important) {
    parseShortFontView(View(value.c_str(), value.size()), important);
}

// Reads the words by position: leading style words, an optional size, an optional line height,
// then the family. "italic bold 12px/1.5 Arial, sans-serif" gives style italic, weight bold, size
// 12px, line height 1.5 and family "Arial, sans-serif". The longhands reset first keep their
// initial value when their word is absent; the family is stored in any case at the end.
void H5Style::parseShortFontView(View value, bool important) {
    storeView(NSFontStyle, "normal", important);
    storeView(NSFontVariant, "normal", important);
    storeView(NSFontWeight, "normal", important);
    storeView(NSFontSize, "medium", important);
    storeView(NSLineHeight, "normal", important);
    // Style, variant, weight and stretch words in any order, the size with its line height after a '/' (with or
    // without blanks around it), then the family list as written to the end (blanks inside names and commas stay).
    // Only the first 16 words are looked at: a family that starts later is left empty.
    Tokens tokens;
    // "/" is delivered as a token, so "12px/1.5" and "12px / 1.5" give the same three tokens.
    csstext::tokenize(value, " \t\n\r\f", "/", "\"'(", [&](View token) { tokens.push(token); });
    // The bound for indexing is the number of tokens held, which can be fewer than the value has.
    const size_t n = tokens.kept();
    size_t i = 0;
    for (; i < n; ++i) {
        const View t = tokens[i];
        // "normal" needs no action because the resets already say it, and it does not tell which
        // property it means. The stretch words are stepped over without storing anything;
        // otherwise they would end the loop and be taken for the start of the family.
        if (t == "normal" ||
            csstext::valueInList(t, "ultra-condensed;extra-condensed;condensed;semi-condensed;semi-expanded;expanded;"
                                    "extra-expanded;ultra-expanded"))
            continue;
        if (t == "italic" || t == "oblique")
            storeView(NSFontStyle, t, important);
        else if (t == "small-caps")
            storeView(NSFontVariant, t, important);
        else if (csstext::valueInList(t, "bold;bolder;lighter;100;200;300;400;500;600;700;800;900"))
            storeView(NSFontWeight, t, important);
        else
            break;
    }
    const auto isSize = [](View t) {
        return isDigit(t[0]) || (t[0] == '.' && t.size() > 1 && isDigit(t[1])) || t.substr(0, 5) == "calc(" ||
               csstext::valueInList(t, "xx-small;x-small;small;medium;large;x-large;xx-large;xxx-large;smaller;larger");
    };
    // When no size stands here, "medium" and "normal" stay and the family begins at this token.
    if (i < n && isSize(tokens[i])) {
        storeView(NSFontSize, tokens[i++], important);
        // Needs a token after the "/", so tokens[i + 1] is within the bound.
        if (i + 1 < n && tokens[i] == "/") {
            storeView(NSLineHeight, tokens[i + 1], important);
            i += 2;
        }
    }
    View family;
    // The subtraction turns the token back into an offset, which works because the tokens are
    // views into value itself. Tokenizing a copy would break it. Cutting from value keeps the
    // family's own commas, quotes and blanks.
    if (i < n)
        family = csstext::trim(value.substr(size_t(tokens[i].data() - value.data())));
    storeView(NSFontFamily, family, important);
}

// Each word goes to its field, and each item adds one entry to all eight lists, which are stored
// joined by blanks. Item "fade 2s" thus also contributes a delay of "0s" and a count of "1".
void H5Style::parseShortAnimation(View value, bool important) {
    ListField playState{"running", "running", {}};
    ListField fillMode{"none", "none", {}};
    ListField timing{"ease", "ease", {}};
    ListField iterations{"1", "1", {}};
    ListField direction{"normal", "normal", {}};
    ListField duration{"0s", "0s", {}};
    ListField delay{"0s", "0s", {}};
    ListField name{"none", "none", {}};
    // The order must match the names array below, as the final loop pairs the two by index. A
    // field left out here would not be flushed with the others and its list would stay empty.
    ListField* fields[] = {&playState, &fillMode, &timing, &iterations, &direction, &duration, &delay, &name};
    int counter = 0;
    listTokens(value, [&](View token) {
        // Keywords are tested before times and names, so they may stand before or after the name.
        // An animation whose name equals one of these keywords is therefore read as the keyword.
        if (H5CssAnimationPlayState::isValidView(token)) {
            playState.current = token;
        } else if (H5CssAnimationFillMode::isValidView(token)) {
            fillMode.current = token;
        } else if (isTimingToken(token)) {
            timing.current = token;
        } else if (H5CssAnimationIterationCount::isValidView(token)) {
            iterations.current = token;
        } else if (H5CssAnimationDirection::isValidView(token)) {
            direction.current = token;
        } else {
            takeTimedItemToken(token, counter, duration, delay, name, fields);
        }
    });
    const NameString* names[] = {&NSAnimationPlayState,      &NSAnimationFillMode,  &NSAnimationTimingFunction,
                                 &NSAnimationIterationCount, &NSAnimationDirection, &NSAnimationDuration,
                                 &NSAnimationDelay,          &NSAnimationName};
    // The 8 is the length of both arrays; a new longhand needs a field, a name and a higher count.
    for (int i = 0; i < 8; ++i)
        storeView(*names[i], fields[i]->joined(), important);
}

// The same scheme as parseShortAnimation with four fields.
void H5Style::parseShortTransition(View value, bool important) {
    ListField timing{"ease", "ease", {}};
    ListField duration{"0s", "0s", {}};
    ListField delay{"0s", "0s", {}};
    ListField name{"none", "none", {}};
    ListField* fields[] = {&timing, &duration, &delay, &name};
    int counter = 0;
    listTokens(value, [&](View token) {
        // Timing words are taken out first: takeTimedItemToken would read one as the name, or as
        // the end of the item when a name is already there.
        if (isTimingToken(token)) {
            timing.current = token;
        } else {
            takeTimedItemToken(token, counter, duration, delay, name, fields);
        }
    });
    // Same order as fields, since the loop below pairs them by index.
    const NameString* names[] = {&NSTransitionTimingFunction, &NSTransitionDuration, &NSTransitionDelay,
                                 &NSTransitionName};
    for (int i = 0; i < 4; ++i)
        storeView(*names[i], fields[i]->joined(), important);
}

// Items here have no name, so two flags replace the counter of the other list shorthands. "0.5,
// 0.2" gives rates "0.5 0.2" and timing functions "ease ease".
void H5Style::parseShortDisplayTransition(View value, bool important) {
    ListField timing{"ease", "ease", {}};
    ListField rate{"0.3", "0.3", {}};
    bool timingSeen = false, rateSeen = false;
    listTokens(value, [&](View token) {
        // The flag allows one timing word per item; a second one falls through to the last branch
        // and ends the item.
        if (!timingSeen && H5CssDisplayTransitionTimingFunction::isValidView(token)) {
            timing.current = token;
            timingSeen = true;
        } else if (!rateSeen && cssIsFloatView(token)) {
            rate.current = token;
            rateSeen = true;
        } else {
            // Reached by "," and by a word that does not fit the item; that word itself is
            // dropped. Both lists grow together, and clearing the flags lets the next item set
            // both fields again.
            timing.flush();
            rate.flush();
            timingSeen = rateSeen = false;
        }
    });
    storeView(NSDisplayTransitionTimingFunction, timing.joined(), important);
    storeView(NSDisplayTransitionRate, rate.joined(), important);
}

} // namespace tovri
