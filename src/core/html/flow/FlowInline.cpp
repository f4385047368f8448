#include "core/html/flow/FlowInline.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tovri {
namespace flow {

namespace {

// One code point of the paragraph (an atom and a forced break count as one).
struct Char {
    uint32_t item = 0;
    uint32_t byte = 0;
    uint32_t cp = 0;
    uint8_t bytes = 0;
    bool space = false;   // a space that hangs at a line's end
    bool newline = false; // a forced break after it
    uint8_t level = 0;    // bidi level
    bool gap = false;     // a space between words (justification stretches it)
    bool joins = false;   // continues the letter before it (a mark, a joiner): no emergency break before it
    uint16_t fallback = 0; // 1 + the index of the fallback face's box that draws it (line-height: normal), or 0
    float advance = 0.0f;
};

// Letters, digits and syllables: the characters word-break's rules act between.
bool letterLike(uint32_t cp) {
    switch (u_getIntPropertyValue(UChar32(cp), UCHAR_LINE_BREAK)) {
    case U_LB_ALPHABETIC:
    case U_LB_HEBREW_LETTER:
    case U_LB_NUMERIC:
    case U_LB_COMPLEX_CONTEXT:
    case U_LB_IDEOGRAPHIC:
    case U_LB_H2:
    case U_LB_H3:
    case U_LB_JL:
    case U_LB_JV:
    case U_LB_JT:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
        return true;
    default:
        return false;
    }
}

bool joinsBefore(uint32_t cp, uint32_t prev) {
    const int8_t type = u_charType(UChar32(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK || cp == 0x200D ||
           prev == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF);
}

// An inline box edge between characters: before the character at `at`.
struct Mark {
    uint32_t at = 0;
    uint32_t item = 0;
};

uint32_t decode(const char* s, size_t n, size_t i, uint8_t& bytes) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    bytes = 1;
    if (c >= 0xF0) {
        bytes = 4;
        cp = c & 0x07u;
    } else if (c >= 0xE0) {
        bytes = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xC0) {
        bytes = 2;
        cp = c & 0x1Fu;
    } else {
        return cp;
    }
    if (i + bytes > n) {
        bytes = 1;
        return 0xFFFD;
    }
    for (uint8_t k = 1; k < bytes; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return cp;
}

// The break opportunities of the paragraph's text (code point indexes before which a line may end).
void findBreaks(const icu::UnicodeString& text, const std::vector<uint32_t>& charOfUnit, size_t chars,
                std::vector<uint8_t>& allowed) {
    allowed.assign(chars + 1, 0);
    UErrorCode status = U_ZERO_ERROR;
    static thread_local std::unique_ptr<icu::BreakIterator> tIterator;
    if (!tIterator) {
        tIterator.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            tIterator.reset();
    }
    if (!tIterator) {
        // Without ICU's data: after every space.
        return;
    }
    tIterator->setText(text);
    for (int32_t b = tIterator->next(); b != icu::BreakIterator::DONE; b = tIterator->next()) {
        if (size_t(b) < charOfUnit.size())
            allowed[charOfUnit[size_t(b)]] = 1;
        else
            allowed[chars] = 1;
    }
}

bool shapedCodePoint(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0590 && c <= 0x10FF) ||
           (c >= 0x1700 && c <= 0x18AF) || (c >= 0x1900 && c <= 0x1DFF) || (c >= 0x200C && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xA800 && c <= 0xABFF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x11000 && c <= 0x11FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool strongRtl(UChar32 c) {
    if (c < 0x0590)
        return false;
    const UCharDirection d = u_charDirection(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_EMBEDDING ||
           d == U_RIGHT_TO_LEFT_OVERRIDE || d == U_RIGHT_TO_LEFT_ISOLATE;
}

// The formatting characters an inline box's bidi control stands for, before its content (open) or after it.
void bidiControls(BidiControl b, bool open, icu::UnicodeString& out) {
    switch (b) {
    case BidiControl::kNone:
        return;
    case BidiControl::kIsolateLtr:
    case BidiControl::kIsolateRtl:
    case BidiControl::kIsolateAuto:
        out.append(UChar32(open ? (b == BidiControl::kIsolateLtr ? 0x2066 : b == BidiControl::kIsolateRtl ? 0x2067 : 0x2068)
                                : 0x2069));
        return;
    case BidiControl::kEmbedLtr:
    case BidiControl::kEmbedRtl:
        out.append(UChar32(open ? (b == BidiControl::kEmbedLtr ? 0x202A : 0x202B) : 0x202C));
        return;
    case BidiControl::kOverrideLtr:
    case BidiControl::kOverrideRtl:
        out.append(UChar32(open ? (b == BidiControl::kOverrideLtr ? 0x202D : 0x202E) : 0x202C));
        return;
    case BidiControl::kIsolateOverrideLtr:
    case BidiControl::kIsolateOverrideRtl: {
        const bool ltr = b == BidiControl::kIsolateOverrideLtr;
        if (open) {
            out.append(UChar32(ltr ? 0x2066 : 0x2067));
            out.append(UChar32(ltr ? 0x202D : 0x202E));
        } else {
            out.append(UChar32(0x202C));
            out.append(UChar32(0x2069));
        }
        return;
    }
    }
}

// A box edge with a bidi control: before the character at `at`.
struct BidiMark {
    uint32_t at;
    uint32_t item;
};

// The bidi level of each character (of its first UTF-16 unit); false when every one is 0.
bool resolveLevels(const icu::UnicodeString& plain, const std::vector<uint32_t>& plainCharOfUnit,
                   std::vector<Char>& chars, const std::vector<InlineItem>& items,
                   const std::vector<BidiMark>& controls, const InlineParams& params, bool& rtl) {
    rtl = params.rtl && !params.autoDirection;
    bool any = params.rtl || params.autoDirection || !controls.empty();
    // With the boxes' controls: the text again with them in it (their units belong to no character).
    icu::UnicodeString withControls;
    std::vector<uint32_t> mapped;
    const icu::UnicodeString* textOf = &plain;
    const std::vector<uint32_t>* charOf = &plainCharOfUnit;
    if (!controls.empty()) {
        size_t k = 0;
        auto addControls = [&](uint32_t c) {
            for (; k < controls.size() && controls[k].at == c; ++k) {
                const int32_t before = withControls.length();
                const InlineItem& it = items[controls[k].item];
                bidiControls(it.bidi, it.kind == InlineItem::kOpen, withControls);
                mapped.insert(mapped.end(), size_t(withControls.length() - before), UINT32_MAX);
            }
        };
        for (int32_t u = 0; u < plain.length(); ++u) {
            if (u == 0 || plainCharOfUnit[size_t(u)] != plainCharOfUnit[size_t(u - 1)])
                addControls(plainCharOfUnit[size_t(u)]);
            withControls.append(plain.charAt(u));
            mapped.push_back(plainCharOfUnit[size_t(u)]);
        }
        addControls(uint32_t(chars.size()));
        textOf = &withControls;
        charOf = &mapped;
    }
    const icu::UnicodeString& text = *textOf;
    const std::vector<uint32_t>& charOfUnit = *charOf;
    for (int32_t u = 0; u < text.length() && !any;) {
        const UChar32 c = text.char32At(u);
        any = strongRtl(c);
        u += U16_LENGTH(c);
    }
    if (!any || text.length() == 0)
        return rtl;
    static thread_local UBiDi* tBidi = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    if (!tBidi)
        tBidi = ubidi_open();
    if (!tBidi)
        return rtl;
    const UBiDiLevel para = params.autoDirection ? (params.rtl ? UBIDI_DEFAULT_RTL : UBIDI_DEFAULT_LTR)
                                                 : UBiDiLevel(params.rtl ? 1 : 0);
    ubidi_setPara(tBidi, text.getBuffer(), text.length(), para, nullptr, &status);
    if (U_FAILURE(status))
        return rtl;
    const UBiDiLevel* levels = ubidi_getLevels(tBidi, &status);
    if (U_FAILURE(status) || !levels)
        return rtl;
    rtl = (ubidi_getParaLevel(tBidi) & 1) != 0;
    bool odd = rtl;
    for (int32_t u = text.length(); u-- > 0;) {
        if (charOfUnit[size_t(u)] == UINT32_MAX)
            continue;
        chars[charOfUnit[size_t(u)]].level = levels[u];
        odd = odd || (levels[u] & 1);
    }
    return odd || rtl;
}

struct Box {
    float top = 0.0f, bottom = 0.0f; // around the baseline: top negative
};

Box boxOf(const InlineMetrics& m) {
    const float content = m.ascent + m.descent;
    const float half = (m.lineHeight - content) / 2.0f;
    return Box{-(m.ascent + half), m.descent + half};
}

// The baseline shift (down) of an item's vertical-align against the block's strut.
float shiftOf(const InlineItem& it, const InlineMetrics& strut) {
    const float em = strut.ascent + strut.descent;
    switch (it.valign) {
    case VerticalAlign::kSub:
        return std::round(em / 5.0f + 1.0f);
    case VerticalAlign::kSuper:
        return -std::round(em / 3.0f + 1.0f);
    case VerticalAlign::kLength:
        return -it.valignLength;
    default:
        return 0.0f;
    }
}

} // namespace

bool needsShaping(const char* text, size_t length) {
    for (size_t b = 0; b < length;) {
        const unsigned char c = static_cast<unsigned char>(text[b]);
        if (c < 0xCC) { // below U+0300
            b += c < 0x80 ? 1 : 2;
            continue;
        }
        uint8_t bytes = 1;
        const uint32_t cp = decode(text, length, b, bytes);
        if (shapedCodePoint(cp))
            return true;
        b += bytes;
    }
    return false;
}

void layoutInline(const std::vector<InlineItem>& items, const InlineParams& params, float availableWidth,
                  TextMeasurer& measurer, InlineResult& out) {
    out.lines.clear();
    out.fragments.clear();
    out.width = out.height = out.minContent = out.maxContent = 0.0f;
    out.wrapped = false;
    out.rtl = false;

    // The paragraph as code points, with the inline box edges between them.
    std::vector<Char> chars;
    std::vector<Mark> marks;
    std::vector<BidiMark> controls;
    icu::UnicodeString text;
    std::vector<uint32_t> charOfUnit;
    // The line boxes (around the baseline) of the fallback faces that draw code points of normal line height.
    std::vector<Box> fallbacks;
    auto push = [&](const Char& c, UChar32 cp) {
        const int32_t before = text.length();
        text.append(cp);
        for (int32_t u = before; u < text.length(); ++u)
            charOfUnit.push_back(uint32_t(chars.size()));
        chars.push_back(c);
    };
    for (uint32_t i = 0; i < items.size(); ++i) {
        const InlineItem& it = items[i];
        switch (it.kind) {
        case InlineItem::kText:
            for (size_t b = 0; b < it.length;) {
                Char c;
                c.item = i;
                c.byte = uint32_t(b);
                uint32_t cp = decode(it.text, it.length, b, c.bytes);
                b += c.bytes;
                if (cp == '\n' && it.keepLineFeeds) {
                    c.newline = true;
                    push(c, 0x0A);
                    continue;
                }
                if (cp == '\n' || cp == '\t')
                    cp = ' ';
                c.cp = cp;
                c.space = cp == ' ' && it.hangSpaces;
                c.gap = cp == ' ';
                c.joins = !chars.empty() && chars.back().item == i && joinsBefore(cp, chars.back().cp);
                // letter-spacing once per letter: not after the marks and joiners that continue it.
                c.advance = measurer.advance(it.font, cp) + (c.joins ? 0.0f : it.letterSpacing) +
                            (cp == ' ' ? it.wordSpacing : 0.0f);
                if (InlineMetrics fm; it.normalLineHeight && cp >= 0x80 && measurer.fallback(it.font, cp, fm)) {
                    const Box b = boxOf(fm);
                    size_t k = 0;
                    while (k < fallbacks.size() && !(fallbacks[k].top == b.top && fallbacks[k].bottom == b.bottom))
                        ++k;
                    if (k == fallbacks.size() && k < 0xFFFF)
                        fallbacks.push_back(b);
                    if (k < fallbacks.size())
                        c.fallback = uint16_t(k + 1);
                }
                push(c, UChar32(cp));
            }
            break;
        case InlineItem::kAtom: {
            Char c;
            c.item = i;
            c.advance = it.width;
            push(c, 0xFFFC);
            break;
        }
        case InlineItem::kBreak: {
            Char c;
            c.item = i;
            c.newline = true;
            push(c, 0x0A);
            break;
        }
        case InlineItem::kOpen:
        case InlineItem::kClose:
            marks.push_back(Mark{uint32_t(chars.size()), i});
            if (it.bidi != BidiControl::kNone)
                controls.push_back(BidiMark{uint32_t(chars.size()), i});
            break;
        }
    }
    const bool bidi = resolveLevels(text, charOfUnit, chars, items, controls, params, out.rtl);
    // Runs of one text item and one level that need shaping take their advances from the shaper.
    {
        static thread_local std::vector<float> tAdvances;
        std::vector<float>& advances = tAdvances;
        for (size_t a = 0; a < chars.size();) {
            const InlineItem& it = items[chars[a].item];
            size_t e = a + 1;
            if (it.kind != InlineItem::kText || chars[a].newline) {
                a = e;
                continue;
            }
            while (e < chars.size() && chars[e].item == chars[a].item && chars[e].level == chars[a].level &&
                   !chars[e].newline)
                ++e;
            const uint32_t begin = chars[a].byte, end = chars[e - 1].byte + chars[e - 1].bytes;
            const bool rtl = (chars[a].level & 1) != 0;
            if ((rtl || needsShaping(it.text + begin, end - begin)) &&
                measurer.shape(it.font, it.text + begin, end - begin, rtl, advances) &&
                advances.size() >= end - begin) {
                for (size_t c = a; c < e; ++c) {
                    float w = 0.0f;
                    for (uint32_t k = 0; k < chars[c].bytes; ++k)
                        w += advances[chars[c].byte - begin + k];
                    const char byte = it.text[chars[c].byte];
                    const bool space = byte == ' ' || byte == '\t' || byte == '\n';
                    chars[c].advance = w + (chars[c].joins ? 0.0f : it.letterSpacing) + (space ? it.wordSpacing : 0.0f);
                }
            }
            a = e;
        }
    }
    // The close item of each open one, for the boxes' fragments after a line is put in visual order.
    // Boxes that run right to left have their edges on other sides: their lines are placed in visual order.
    const bool rtlBoxes = std::any_of(items.begin(), items.end(),
                                      [](const InlineItem& it) { return it.kind == InlineItem::kOpen && it.rtl; });
    std::vector<uint32_t> closeOf;
    if (bidi || rtlBoxes) {
        closeOf.assign(items.size(), uint32_t(items.size()));
        std::vector<uint32_t> stack;
        for (uint32_t i = 0; i < items.size(); ++i)
            if (items[i].kind == InlineItem::kOpen) {
                stack.push_back(i);
            } else if (items[i].kind == InlineItem::kClose && !stack.empty()) {
                closeOf[stack.back()] = i;
                stack.pop_back();
            }
    }
    // Each item's baseline shift: its own and those of the inline boxes it is in (text shifts with its box).
    std::vector<float> shifts(items.size(), 0.0f);
    {
        std::vector<float> within;
        for (size_t i = 0; i < items.size(); ++i) {
            const InlineItem& it = items[i];
            const float base = within.empty() ? 0.0f : within.back();
            if (it.kind == InlineItem::kText || it.kind == InlineItem::kBreak) {
                shifts[i] = base;
            } else if (it.kind == InlineItem::kClose) {
                shifts[i] = base;
                if (!within.empty())
                    within.pop_back();
            } else {
                shifts[i] = base + shiftOf(it, params.strut);
                if (it.kind == InlineItem::kOpen)
                    within.push_back(shifts[i]);
            }
        }
    }
    const size_t n = chars.size();
    std::vector<uint8_t> allowed;
    findBreaks(text, charOfUnit, n, allowed);
    // word-break between two letters; white space that may not wrap holds its breaks; a forced break always ends
    // its line.
    for (size_t c = 1; c < n; ++c) {
        const InlineItem& prev = items[chars[c - 1].item];
        if (prev.wordBreak != WordBreak::kNormal && prev.kind == InlineItem::kText &&
            items[chars[c].item].kind == InlineItem::kText && letterLike(chars[c - 1].cp) && letterLike(chars[c].cp))
            allowed[c] = prev.wordBreak == WordBreak::kBreakAll ? 1 : 0;
        if (!prev.wraps)
            allowed[c] = 0;
        if (chars[c - 1].newline)
            allowed[c] = 1;
    }
    // The edges before each character (and after the last), with the box edges that close a line kept on it.
    std::vector<float> edgeBefore(n + 1, 0.0f);
    for (const Mark& m : marks)
        edgeBefore[m.at] += items[m.item].edge;

    const bool unlimited = !(availableWidth < INFINITY);
    const std::vector<Exclusion>* exclusions =
        unlimited || !params.exclusions || params.exclusions->empty() ? nullptr : params.exclusions;
    const Box strut = boxOf(params.strut);
    const float strutHeight = strut.bottom - strut.top;
    struct Range {
        uint32_t begin, end; // characters
        float width;         // without hanging spaces
        float indent;
        float top;         // below the floats it could not stand beside
        float start, end2; // the room beside the floats
    };
    // The room of a line at y, `tall` high, beside the floats, and where the first float it meets ends.
    auto roomAt = [&](float y, float tall, float& start, float& end, float& below) {
        start = 0.0f;
        end = unlimited ? INFINITY : availableWidth;
        below = INFINITY;
        if (!exclusions)
            return;
        const float bottom = y + std::max(tall, 0.01f);
        for (const Exclusion& x : *exclusions)
            if (x.top < bottom && x.bottom > y) {
                start = std::max(start, x.left);
                end = std::min(end, availableWidth - x.right);
                below = std::min(below, x.bottom);
            }
    };

    // How far an atom reaches above the baseline it stands on: its own baseline's height, or its middle a quarter
    // of the strut's ascent less descent above it, or its top at the strut's ascent (text-top), or its bottom at the
    // strut's descent (text-bottom).
    auto atomAbove = [&](const InlineItem& it) {
        switch (it.valign) {
        case VerticalAlign::kMiddle:
            return it.height / 2.0f + (params.strut.ascent - params.strut.descent) / 2.0f * 0.5f;
        case VerticalAlign::kTextTop:
            return params.strut.ascent;
        case VerticalAlign::kTextBottom:
            return it.height - params.strut.descent;
        default:
            return it.baseline;
        }
    };

    // A line's text and atoms in visual order (the runs of each level from the highest down to the lowest odd one
    // reversed), placed from x0 on; each inline box spans what it holds with its edges on the sides it draws them:
    // its start edge on its first line, its end edge on its last, left and right as its own direction says.
    struct LineBoxEdge {
        size_t fragment;
        uint32_t item;
        size_t first = SIZE_MAX, last = 0; // its leaves' visual places
        float left = 0.0f, right = 0.0f;
    };
    std::vector<size_t> leaves, order, place;
    std::vector<float> gaps;
    std::vector<LineBoxEdge> lineBoxes;
    auto reorderLine = [&](size_t firstFragment, float x0) {
        leaves.clear();
        gaps.clear();
        uint8_t high = 0, lowOdd = 0xFF;
        float end = x0;
        bool rtlBox = false;
        for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
            const Fragment& f = out.fragments[fi];
            const InlineItem::Kind k = items[f.item].kind;
            if (k == InlineItem::kOpen)
                rtlBox = rtlBox || items[f.item].rtl;
            if (k != InlineItem::kText && k != InlineItem::kAtom)
                continue;
            leaves.push_back(fi);
            gaps.push_back(f.x - end);
            end = f.x + f.width;
            high = std::max(high, f.level);
            if (f.level & 1)
                lowOdd = std::min(lowOdd, f.level);
        }
        if (leaves.empty() || (lowOdd == 0xFF && !rtlBox))
            return;
        order.resize(leaves.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        for (int level = high; lowOdd != 0xFF && level >= lowOdd; --level)
            for (size_t i = 0; i < order.size();) {
                if (out.fragments[leaves[order[i]]].level < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < order.size() && out.fragments[leaves[order[j]]].level >= level)
                    ++j;
                std::reverse(order.begin() + long(i), order.begin() + long(j));
                i = j;
            }
        place.assign(leaves.size(), 0);
        for (size_t v = 0; v < order.size(); ++v)
            place[order[v]] = v;
        // The boxes with leaves on this line: their edges leave the gaps (what is left there is the edges of boxes
        // that hold nothing on the line, which stay before the leaf that follows them).
        lineBoxes.clear();
        for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
            const Fragment& f = out.fragments[fi];
            const InlineItem& it = items[f.item];
            if (it.kind != InlineItem::kOpen)
                continue;
            LineBoxEdge b{fi, f.item};
            size_t firstLeaf = SIZE_MAX, lastLeaf = 0;
            for (size_t i = 0; i < leaves.size(); ++i) {
                const uint32_t item = out.fragments[leaves[i]].item;
                if (item > f.item && item < closeOf[f.item]) {
                    b.first = std::min(b.first, place[i]);
                    b.last = std::max(b.last, place[i]);
                    firstLeaf = std::min(firstLeaf, i);
                    lastLeaf = i;
                }
            }
            if (firstLeaf == SIZE_MAX)
                continue;
            const float open = f.first ? it.edge : 0.0f;
            const float close = f.last && closeOf[f.item] < items.size() ? items[closeOf[f.item]].edge : 0.0f;
            gaps[firstLeaf] -= open;
            if (lastLeaf + 1 < leaves.size())
                gaps[lastLeaf + 1] -= close;
            b.left = it.rtl ? close : open;
            b.right = it.rtl ? open : close;
            lineBoxes.push_back(b);
        }
        float x = x0;
        for (size_t v = 0; v < order.size(); ++v) {
            const size_t i = order[v];
            x += std::max(gaps[i], 0.0f);
            // Outer boxes (the earlier items) open first and close last.
            for (LineBoxEdge& b : lineBoxes)
                if (b.first == v) {
                    x += b.left;
                    out.fragments[b.fragment].x = x;
                }
            Fragment& f = out.fragments[leaves[i]];
            f.x = x;
            x += f.width;
            for (size_t k = lineBoxes.size(); k-- > 0;)
                if (lineBoxes[k].last == v) {
                    out.fragments[lineBoxes[k].fragment].width = x - out.fragments[lineBoxes[k].fragment].x;
                    x += lineBoxes[k].right;
                }
        }
    };

    // Each line is placed as soon as it is broken: the next one's room depends on where it stands.
    float top = 0.0f;
    // Boxes open at a line's start, by their kOpen item.
    std::vector<uint32_t> open;
    size_t markIndex = 0;
    uint32_t lineCount = 0;
    auto placeLine = [&](const Range& r, bool last) {
        const uint32_t li = lineCount;
        const size_t firstFragment = out.fragments.size();
        float x = r.start + r.indent;
        Box line = strut;
        bool content = false;
        struct OpenBox {
            uint32_t item;
            size_t fragment;
        };
        std::vector<OpenBox> boxes;
        auto openBox = [&](uint32_t item, bool first) {
            Fragment f;
            f.item = item;
            f.line = li;
            f.x = x + (first ? items[item].edge : 0.0f);
            f.first = first;
            f.last = false;
            boxes.push_back(OpenBox{item, out.fragments.size()});
            out.fragments.push_back(f);
        };
        for (uint32_t item : open)
            openBox(item, false);
        // The last character drawn: trailing hanging spaces are dropped.
        uint32_t solidEnd = r.end;
        while (solidEnd > r.begin && chars[solidEnd - 1].space)
            --solidEnd;
        // Justified: the room left goes to the spaces between words, on every line but the last and those that end
        // at a forced break.
        const bool lastLike = last || (r.end > r.begin && chars[r.end - 1].newline);
        TextAlign align = params.align;
        if (lastLike)
            align = params.alignLastSet ? params.alignLast : align == TextAlign::kJustify ? TextAlign::kStart : align;
        float justify = 0.0f;
        if (align == TextAlign::kJustify && !unlimited && r.end > r.begin) {
            uint32_t gaps = 0;
            for (uint32_t c = r.begin; c < solidEnd; ++c)
                gaps += chars[c].gap && items[chars[c].item].kind == InlineItem::kText ? 1 : 0;
            const float free = r.end2 - r.start - r.indent - r.width;
            if (gaps > 0 && free > 0.0f)
                justify = free / float(gaps);
        }
        Fragment* run = nullptr;
        for (uint32_t c = r.begin; c <= r.end; ++c) {
            // Box edges before this character: the ones at the line's end stay on it when they close.
            while (markIndex < marks.size() && marks[markIndex].at == c) {
                const InlineItem& it = items[marks[markIndex].item];
                if (c == r.end && c != n && it.kind == InlineItem::kOpen)
                    break;
                if (it.kind == InlineItem::kOpen) {
                    openBox(marks[markIndex].item, true);
                    x += it.edge;
                    content = content || it.edge != 0.0f;
                } else {
                    // The matching box: the innermost open one.
                    if (!boxes.empty()) {
                        Fragment& f = out.fragments[boxes.back().fragment];
                        f.width = x - f.x;
                        f.last = true;
                        boxes.pop_back();
                    }
                    x += it.edge;
                    content = content || it.edge != 0.0f;
                }
                run = nullptr;
                ++markIndex;
            }
            if (c == r.end)
                break;
            const Char& ch = chars[c];
            const InlineItem& it = items[ch.item];
            if (c >= solidEnd) {
                run = nullptr;
                continue;
            }
            if (it.kind == InlineItem::kText) {
                if (ch.newline) {
                    run = nullptr;
                    content = true;
                    continue;
                }
                if (!run || run->item != ch.item || run->level != ch.level) {
                    Fragment f;
                    f.item = ch.item;
                    f.line = li;
                    f.level = ch.level;
                    f.begin = ch.byte;
                    f.end = ch.byte;
                    f.x = x;
                    f.spaceExtra = justify;
                    out.fragments.push_back(f);
                    run = &out.fragments.back();
                    // Later pushes may move the vector: the run is found again by index below.
                }
                const float advance = ch.advance + (ch.gap ? justify : 0.0f);
                if (ch.fallback) {
                    const Box& b = fallbacks[ch.fallback - 1];
                    line.top = std::min(line.top, shifts[ch.item] + b.top);
                    line.bottom = std::max(line.bottom, shifts[ch.item] + b.bottom);
                }
                run->end = ch.byte + ch.bytes;
                run->width += advance;
                x += advance;
                content = true;
                continue;
            }
            run = nullptr;
            if (it.kind == InlineItem::kAtom) {
                Fragment f;
                f.item = ch.item;
                f.line = li;
                f.x = x;
                f.width = it.width;
                f.height = it.height;
                f.baseline = it.baseline;
                f.level = ch.level;
                out.fragments.push_back(f);
                x += it.width;
            }
            content = true;
        }
        // Boxes still open go on to the next line.
        open.clear();
        for (const OpenBox& b : boxes) {
            Fragment& f = out.fragments[b.fragment];
            f.width = x - f.x;
            open.push_back(b.item);
            content = true;
        }
        if (!content && last && r.begin == r.end) {
            out.fragments.resize(firstFragment);
            return;
        }
        if (bidi || rtlBoxes)
            reorderLine(firstFragment, r.start + r.indent);
        ++lineCount;
        // Heights around the baseline.
        for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
            const Fragment& f = out.fragments[fi];
            const InlineItem& it = items[f.item];
            const float shift = shifts[f.item];
            if (it.kind == InlineItem::kAtom) {
                if (it.valign == VerticalAlign::kTop || it.valign == VerticalAlign::kBottom)
                    continue;
                const float above = atomAbove(it), below = it.height - above;
                line.top = std::min(line.top, shift - above);
                line.bottom = std::max(line.bottom, shift + below);
                continue;
            }
            const Box b = boxOf(it.metrics);
            line.top = std::min(line.top, shift + b.top);
            line.bottom = std::max(line.bottom, shift + b.bottom);
        }
        float height = line.bottom - line.top;
        for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
            const InlineItem& it = items[out.fragments[fi].item];
            if (it.kind == InlineItem::kAtom &&
                (it.valign == VerticalAlign::kTop || it.valign == VerticalAlign::kBottom))
                height = std::max(height, it.height);
        }
        const float lineTop = r.top;
        const float baseline = -line.top;
        const float solidWidth = x - r.start;
        const float room = unlimited ? solidWidth : r.end2 - r.start;
        // Wider than its room with an ellipsis asked for: the text is drawn up to the last code point that leaves
        // room for the ellipsis, which follows it.
        if (params.ellipsis > 0.0f && !unlimited && solidWidth > room + 0.01f) {
            const float cutAt = r.end2 - params.ellipsis;
            size_t owner = SIZE_MAX;
            uint32_t c = r.begin;
            for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
                Fragment& f = out.fragments[fi];
                // An atom is not cut: one that does not end before the ellipsis is not drawn.
                if (items[f.item].kind == InlineItem::kAtom)
                    f.hidden = f.x + f.width > cutAt + 0.01f;
                if (items[f.item].kind != InlineItem::kText)
                    continue;
                while (c < r.end && !(chars[c].item == f.item && chars[c].byte == f.begin))
                    ++c;
                f.cut = true;
                f.shownEnd = f.begin;
                f.shownWidth = 0.0f;
                if (f.x >= cutAt)
                    continue;
                for (; c < r.end && chars[c].item == f.item && chars[c].byte < f.end; ++c) {
                    const float advance = chars[c].advance + (chars[c].gap ? f.spaceExtra : 0.0f);
                    if (f.x + f.shownWidth + advance > cutAt + 0.01f)
                        break;
                    f.shownWidth += advance;
                    f.shownEnd = chars[c].byte + chars[c].bytes;
                }
                // The ellipsis follows the last text drawn (or the first piece, when none is).
                if (owner == SIZE_MAX || f.shownEnd > f.begin)
                    owner = fi;
            }
            if (owner != SIZE_MAX)
                out.fragments[owner].ellipsis = params.ellipsis;
        }
        float offset = 0.0f;
        // A justified line with nothing to stretch stands at the start.
        if (align == TextAlign::kJustify && justify == 0.0f)
            align = TextAlign::kStart;
        if (align == TextAlign::kStart)
            align = out.rtl ? TextAlign::kRight : TextAlign::kLeft;
        else if (align == TextAlign::kEnd)
            align = out.rtl ? TextAlign::kLeft : TextAlign::kRight;
        if (align == TextAlign::kRight)
            offset = room - solidWidth;
        else if (align == TextAlign::kCenter)
            offset = (room - solidWidth) / 2.0f;
        for (size_t fi = firstFragment; fi < out.fragments.size(); ++fi) {
            Fragment& f = out.fragments[fi];
            const InlineItem& it = items[f.item];
            const float shift = shifts[f.item];
            f.x += offset;
            if (it.kind == InlineItem::kAtom) {
                if (it.valign == VerticalAlign::kTop)
                    f.y = lineTop;
                else if (it.valign == VerticalAlign::kBottom)
                    f.y = lineTop + height - it.height;
                else
                    f.y = lineTop + baseline + shift - atomAbove(it);
                continue;
            }
            f.y = lineTop + baseline + shift - it.metrics.ascent;
            f.height = it.metrics.ascent + it.metrics.descent;
            f.baseline = it.metrics.ascent;
        }
        LineBox lb;
        lb.top = lineTop;
        lb.height = height;
        lb.baseline = lineTop + baseline;
        lb.left = r.start + r.indent + offset;
        lb.width = solidWidth - r.indent;
        lb.start = r.start;
        lb.end = unlimited ? x : r.end2;
        out.lines.push_back(lb);
        out.width = std::max(out.width, x);
        top = lineTop + height;
    };

    // Greedy: whole segments between opportunities while they fit.
    {
        uint32_t lineBegin = 0;
        float lineWidth = 0.0f; // up to the end of the last segment, spaces included
        float lineSolid = 0.0f; // without the hanging spaces at its end
        bool lineHasContent = false;
        float indent = params.textIndent;
        // The line's room is first that of a line as tall as the strut; once the line is placed and turns out
        // taller, the room over its own height.
        float lineTop = 0.0f, lineTall = strutHeight, lineStart = 0.0f, lineEnd = 0.0f, lineBelow = INFINITY;
        auto moveLine = [&](float y) {
            lineTop = y;
            lineTall = strutHeight;
            roomAt(lineTop, lineTall, lineStart, lineEnd, lineBelow);
        };
        moveLine(top);
        // The line so far were only forced breaks to end lines (with and without its hanging spaces).
        float unwrapped = params.textIndent, unwrappedSolid = 0.0f;
        uint32_t s = 0;
        std::vector<uint32_t> openBefore;
        // False when the line came out taller than the room it was broken for and the floats beside its own height
        // leave it less: it is taken back and broken again from lineBegin in that room (or below the floats).
        auto endLine = [&](uint32_t at, bool last) {
            const size_t fragments = out.fragments.size(), lines = out.lines.size(), marksBefore = markIndex;
            const uint32_t countBefore = lineCount;
            const float topBefore = top, widthBefore = out.width;
            if (exclusions)
                openBefore = open;
            placeLine(Range{lineBegin, at, lineSolid, indent, lineTop, lineStart, lineEnd}, last);
            if (exclusions && out.lines.size() > lines && out.lines.back().height > lineTall + 0.01f) {
                float start = 0.0f, end = 0.0f, below = INFINITY;
                roomAt(lineTop, out.lines.back().height, start, end, below);
                if (start > lineStart + 0.01f || end < lineEnd - 0.01f) {
                    lineTall = out.lines.back().height;
                    lineStart = start;
                    lineEnd = end;
                    lineBelow = below;
                    out.fragments.resize(fragments);
                    out.lines.resize(lines);
                    markIndex = marksBefore;
                    lineCount = countBefore;
                    top = topBefore;
                    out.width = widthBefore;
                    open = openBefore;
                    lineWidth = lineSolid = 0.0f;
                    lineHasContent = false;
                    return false;
                }
            }
            lineBegin = at;
            lineWidth = lineSolid = 0.0f;
            lineHasContent = false;
            indent = 0.0f;
            moveLine(top);
            return true;
        };
        // The end of the pieces counted in the content sizes: the rest of a piece broken between its letters is
        // not counted again.
        uint32_t counted = 0;
        // The width of [s, e) and of the spaces that hang at its end.
        auto measure = [&](uint32_t s, uint32_t e, float& w, float& hang) {
            w = hang = 0.0f;
            for (uint32_t c = s; c < e; ++c) {
                w += edgeBefore[c];
                w += chars[c].advance;
                if (chars[c].space)
                    hang += chars[c].advance;
                else
                    hang = 0.0f;
            }
            if (e == n)
                w += edgeBefore[n];
        };
        while (s < n) {
            uint32_t e = s + 1;
            while (e < n && !allowed[e])
                ++e;
            float w = 0.0f, hang = 0.0f;
            measure(s, e, w, hang);
            float solid = w - hang;
            if (e > counted) {
                counted = e;
                if (items[chars[s].item].overflowWrap == OverflowWrap::kAnywhere && items[chars[s].item].wraps) {
                    // Each letter is a piece of its own.
                    float letter = 0.0f;
                    for (uint32_t c = s; c < e; ++c) {
                        letter = chars[c].joins ? letter + chars[c].advance : chars[c].advance;
                        if (!chars[c].space)
                            out.minContent = std::max(out.minContent, letter + edgeBefore[c]);
                    }
                } else {
                    out.minContent = std::max(out.minContent, solid);
                }
                unwrappedSolid = unwrapped + solid;
                unwrapped += w;
                out.maxContent = std::max(out.maxContent, unwrappedSolid);
                if (chars[e - 1].newline)
                    unwrapped = unwrappedSolid = 0.0f;
            }
            auto roomOf = [&] { return unlimited ? INFINITY : lineEnd - lineStart - indent; };
            if (lineHasContent && lineWidth + solid > roomOf() + 0.01f) {
                out.wrapped = true;
                if (!endLine(s, false)) {
                    s = lineBegin;
                    continue;
                }
            }
            // A first piece that does not fit beside floats goes below them, until it fits or none is beside it.
            while (!lineHasContent && std::isfinite(lineBelow) && solid > roomOf() + 0.01f)
                moveLine(lineBelow);
            // Still wider than the line and its text may break between letters: as many letters as fit (at least
            // one) stay, the rest starts the next line.
            if (!lineHasContent && solid > roomOf() + 0.01f && items[chars[s].item].wraps &&
                items[chars[s].item].overflowWrap != OverflowWrap::kNormal) {
                const float room = roomOf();
                float kept = edgeBefore[s] + chars[s].advance;
                uint32_t cut = s + 1;
                while (cut < e && chars[cut].joins)
                    kept += edgeBefore[cut] + chars[cut].advance, ++cut;
                while (cut < e && !chars[cut].space) {
                    uint32_t next = cut + 1;
                    float more = edgeBefore[cut] + chars[cut].advance;
                    while (next < e && chars[next].joins)
                        more += edgeBefore[next] + chars[next].advance, ++next;
                    if (kept + more > room + 0.01f)
                        break;
                    kept += more;
                    cut = next;
                }
                if (cut < e && !chars[cut].space) {
                    e = cut;
                    measure(s, e, w, hang);
                    solid = w - hang;
                    lineSolid = lineWidth + solid;
                    lineWidth += w;
                    lineHasContent = true;
                    out.wrapped = true;
                    s = endLine(e, false) ? e : lineBegin;
                    continue;
                }
            }
            lineSolid = lineWidth + solid;
            lineWidth += w;
            lineHasContent = true;
            s = e;
            if (chars[e - 1].newline && !endLine(e, e == n))
                s = lineBegin;
            if (s == n && (lineBegin < n || (n == 0 && !marks.empty())) && !endLine(uint32_t(n), true))
                s = lineBegin;
        }
        if (n == 0 && !marks.empty())
            while (!endLine(0, true)) {
            }
    }
    out.height = top;
}

} // namespace flow
} // namespace tovri
