/*
 * Parses style sheet text into a flat list of selectors, with animation clips kept beside it and
 * fonts passed to the document, and answers which rules may concern an element. The parser walks
 * the text rule by rule; the blocks of conditional at-rules come back into the same parser,
 * carrying their media list. A lazily built index, tied to a generation counter that changes to
 * the selectors must raise, serves the lookup of candidate rules. The same index tells how far a
 * changed class, id, attribute or pseudo-class can affect other boxes, and the restyle code
 * gathers those answers over several sheets.
 */
#include "core/html/style/H5StyleSheet.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/helper/Log.h"
#include "core/helper/Uri.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5Style.h"
#include "core/html/dom/H5Document.h"
#include "core/html/style/H5ClassList.h"

namespace tovri {

using csstext::skipBlanks;
using csstext::View;

namespace {

// The first ";" in [pos, limit) outside quotes and parentheses, or npos. The limit is the at-rule's block, so the
// scans of successive at-rules do not overlap and a sheet of many at-rules is read in linear time.
size_t statementEnd(View text, size_t pos, size_t limit) {
    // The callback stops the walk at the first ";" by returning false. The index it yields counts
    // from pos, so pos is added back unless nothing was found.
    size_t end =
        csstext::forEachTopLevel(text.substr(pos, limit - pos), [&](size_t i) { return text[pos + i] != ';'; });
    return end == View::npos ? end : pos + end;
}

// The next place of a byte at or after pos, remembered so that a sheet is searched once for it whatever the number
// of rules (npos stays npos).
struct NextOf {
    char byte;
    size_t at = 0;
    bool known = false;
    size_t from(View text, size_t pos) {
        // The remembered place stays right only while pos does not move backwards between calls: a
        // found byte at 40 answers pos 10 and pos 30 alike, and the text is searched again once
        // pos passes 40.
        if (!known || (at != View::npos && at < pos)) {
            at = text.find(byte, pos);
            known = true;
        }
        return at;
    }
};

// "@media" rules nest by recursion; deeper ones are dropped so that page text cannot exhaust the stack.
constexpr int kMaxMediaNesting = 16;
// Counts the open "@media" and "@supports" blocks together. It is per thread, so sheets parsed at
// the same time do not use up each other's depth.
thread_local int tMediaNesting = 0;

// Prefix test over as many characters as the shorter of the two.
bool agrees(View text, View keyword) {
    size_t n = std::min(text.size(), keyword.size());
    return text.substr(0, n) == keyword.substr(0, n);
}

// A page's font may come from the page's own place or over http(s); the family must stay one line of the font
// cache and carry no "|".
bool fontFaceAllowed(const stringT& family, const stringT& source) {
    for (char c : family)
        if (c == '|' || c == '\n' || c == '\r')
            return false;
    // The source is judged as written, before it is resolved against the sheet's address; a kind
    // other than these three is refused.
    Uri uri(source);
    int kind = uri.getKind();
    return kind == Uri::kRelative || kind == Uri::kHttp || kind == Uri::kHttps;
}

// One "(name: value)" test of "@supports": a name the engine reads and a value it takes.
bool supportsDeclaration(View inside) {
    const size_t colon = inside.find(':');
    if (colon == View::npos)
        return false;
    const View name = csstext::trim(inside.substr(0, colon));
    View value = csstext::trim(inside.substr(colon + 1));
    if (name.empty() || value.empty())
        return false;
    // A custom property may hold any text, so a non-empty value is enough.
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-')
        return true;
    stringT lower(name.data(), unsigned(name.size()));
    for (char& c : lower)
        c = csstext::lowerAscii(c);
    if (!H5Style::readsProperty(View(lower.c_str(), lower.size())))
        return false;
    // Every display value but none lays out as flex: only those two are the engine's.
    if (lower == "display")
        return csstext::equalsNoCase(value, "flex") || csstext::equalsNoCase(value, "none");
    // value may come to point into these strings, so they are declared here and not inside the
    // blocks that fill them.
    stringT worked, environment;
    if (cssCallsEnv(value)) {
        // An env() call that cannot be resolved here still counts as supported.
        if (!cssResolveEnv(value, environment))
            return true;
        value = View(environment.c_str(), environment.size());
    }
    // Math beside a var() is left unworked, since the variable's value is not known from the
    // condition alone.
    if (!cssCallsVar(value) && cssCallsMath(value)) {
        if (!cssResolveMath(value, worked))
            return false;
        value = View(worked.c_str(), worked.size());
    }
    stringT folded;
    if (cssFoldCase(View(lower.c_str(), lower.size()), value, folded))
        value = View(folded.c_str(), folded.size());
    return cssValueReadable(View(lower.c_str(), lower.size()), value);
}

// A "@supports" condition: "not", "and", "or" over parenthesised tests, declarations and selector(); an unknown
// form is false.
bool supportsCondition(View text, int depth) {
    text = csstext::trim(text);
    // Each nested pair of parentheses and each "not" adds one to depth, which bounds the recursion
    // on page text.
    if (text.empty() || depth > 16)
        return false;
    // The keyword must be followed by a blank or "(", so "nothing" is not read as "not".
    auto word = [](View t, View w) {
        return t.size() > w.size() && csstext::equalsNoCase(t.substr(0, w.size()), w) &&
               (csstext::isSpace(t[w.size()]) || t[w.size()] == '(');
    };
    if (word(text, "not"))
        return !supportsCondition(text.substr(3), depth + 1);
    // The top-level terms and the operators between them.
    std::vector<View> terms;
    bool conjunction = false, disjunction = false;
    size_t i = 0;
    while (i < text.size()) {
        i = csstext::skipBlanks(text, i);
        if (i >= text.size())
            break;
        View rest = text.substr(i);
        // Operators are looked for only after a first term. A leading "and" is therefore read as
        // the head of a term, and fails below because it is neither empty nor "selector".
        if (!terms.empty() && word(rest, "and")) {
            conjunction = true;
            i += 3;
            continue;
        }
        if (!terms.empty() && word(rest, "or")) {
            disjunction = true;
            i += 2;
            continue;
        }
        size_t open = text.find('(', i);
        if (open == View::npos)
            return false;
        // The text before the parenthesis: empty for a plain test, "selector" for the function
        // form.
        const View head = csstext::trim(text.substr(i, open - i));
        const size_t close = csstext::matchingClose(text, open, '(', ')');
        if (close == View::npos)
            return false;
        if (!head.empty() && !csstext::equalsNoCase(head, "selector"))
            return false;
        terms.push_back(text.substr(i, close + 1 - i));
        i = close + 1;
    }
    // "and" and "or" may not be mixed on one level; "(a) and ((b) or (c))" is accepted because the
    // inner group is judged by its own call.
    if (terms.empty() || (conjunction && disjunction))
        return false;
    auto one = [depth, &word](View term) {
        const size_t open = term.find('(');
        const View head = csstext::trim(term.substr(0, open));
        // The term ends at its matching ")", so two characters besides those before "(" are cut:
        // "(display: flex)" has 15 characters and leaves the 13 of "display: flex".
        const View inside = csstext::trim(term.substr(open + 1, term.size() - open - 2));
        if (!head.empty()) {
            // The selector is parsed only to see whether the engine can read it, and is then
            // thrown away.
            H5CssSelector selector;
            return !inside.empty() && selector.parse(stringT(inside.data(), unsigned(inside.size())));
        }
        if (!inside.empty() && (inside[0] == '(' || word(inside, "not")))
            return supportsCondition(inside, depth + 1);
        return supportsDeclaration(inside);
    };
    // An "or" list ends at the first true term and any other list at the first false one. A single
    // term sets neither flag and goes the second way, so reaching the end means false for "or" and
    // true otherwise.
    for (View term : terms) {
        const bool yes = one(term);
        if (disjunction && yes)
            return true;
        if (!disjunction && !yes)
            return false;
    }
    return !disjunction;
}

} // namespace

void H5StyleSheet::parseStyleSheet(const char* text, const char* baseUrl, H5Document* doc,
                                   ObjectPtr<H5MediaQueryList>& media) {
    parseStyleSheet(text ? View(text) : View(), baseUrl, doc, media);
}

// Comments are removed first, so a brace or ";" inside one cannot end a rule. The views below
// point into that cleaned copy. Each turn of the loop takes one whole rule starting at pos and
// moves pos behind it; a rule without its closing brace ends the parse. A non-null media list is
// attached to the selectors read here.
void H5StyleSheet::parseStyleSheet(std::string_view textIn, const char* baseUrl, H5Document* doc,
                                   ObjectPtr<H5MediaQueryList>& media) {
    stringT copy;
    csstext::withoutComments(textIn, [&](View piece) { copy.append(piece.data(), (unsigned)piece.size()); });
    View text(copy.c_str(), copy.size());
    // Both searchers need a pos that only grows, which each branch of the loop keeps to.
    NextOf nextOpen{'{'}, nextClose{'}'};
    size_t pos = skipBlanks(text, 0);
    while (pos < text.size()) {
        if (text[pos] != '@') {
            size_t open = nextOpen.from(text, pos);
            size_t close = nextClose.from(text, pos);
            if (open == View::npos || close == View::npos)
                return;
            if (close < open) {
                // A stray "}" starts a rule prelude no selector can read: the rule it begins goes, up to the end
                // of its block.
                const size_t end = csstext::matchingClose(text, open, '{', '}');
                // In "} a { color: red } b { }" the block of "a" is skipped and parsing goes on at
                // "b".
                if (end == View::npos)
                    return;
                pos = skipBlanks(text, end + 1);
                continue;
            }
            ObjectPtr<H5Style> style(new H5Style());
            style->parse(text.substr(open + 1, close - open - 1), baseUrl);
            // All selectors of the rule share this one style object.
            parse_selectors(stringview(text.data() + pos, (uint32_t)(open - pos)), style, media);
            if (media && mediaSink) {
                // With a sink, the list is collected there instead of being given to the document.
                // It is compared by pointer, so the rules of one "@media" block add it once.
                if (std::none_of(mediaSink->begin(), mediaSink->end(),
                                 [&](const ObjectPtr<H5MediaQueryList>& l) { return l.get() == media.get(); }))
                    mediaSink->push_back(media);
            } else if (media && doc) {
                doc->addMediaList(media);
            }
            pos = skipBlanks(text, close + 1);
            continue;
        }
        size_t open = nextOpen.from(text, pos);
        // A statement at-rule ("@import ...;", "@charset ...;") ends at its ";" and leaves the next rule alone.
        size_t end = statementEnd(text, pos, open == View::npos ? text.size() : open);
        if (end != View::npos) {
            View statement = text.substr(pos, end + 1 - pos);
            parse_atrule(stringT(statement.data(), (unsigned)statement.size()), baseUrl, doc, media);
            pos = skipBlanks(text, end + 1);
            continue;
        }
        size_t close = open == View::npos ? View::npos : csstext::matchingClose(text, open, '{', '}');
        // An at-rule whose block is not closed takes the rest of the text, and nothing after it is
        // parsed.
        if (close == View::npos) {
            View rest = text.substr(pos);
            parse_atrule(stringT(rest.data(), (unsigned)rest.size()), baseUrl, doc, media);
            return;
        }
        View rule = text.substr(pos, close + 1 - pos);
        parse_atrule(stringT(rule.data(), (unsigned)rule.size()), baseUrl, doc, media);
        pos = skipBlanks(text, close + 1);
    }
}

// Adds either all selectors of a prelude or none: they are gathered in a local list and reach the
// sheet only after the last one has been read. Returns false when the rule is dropped.
bool H5StyleSheet::parse_selectors(const stringview& textIn, const ObjectPtr<H5Style>& style,
                                   ObjectPtr<H5MediaQueryList>& media) {
    stringview r = textIn.resolved();
    View text = csstext::trim(View(r.data ? r.data : "", r.size));
    // Commas inside quotes, parentheses (":not(a, b)") and brackets do not separate selectors. One selector the
    // engine cannot read (or an empty one) drops the whole rule, as in browsers.
    std::vector<ObjectPtr<H5CssSelector>> list;
    // afterComma starts as true so that a leading comma is an error, like a doubled one; a
    // trailing comma leaves it true for the test after the loop. ",a", "a,,b" and "a," all drop
    // the rule.
    bool valid = !text.empty(), afterComma = true;
    csstext::tokenize(text, {}, ",", "\"([", [&](View piece) {
        if (!valid)
            return;
        if (piece == ",") {
            valid = !afterComma;
            afterComma = true;
            return;
        }
        View trimmed = csstext::trim(piece);
        ObjectPtr<H5CssSelector> selector(new H5CssSelector());
        selector->mediaList = media;
        selector->style = style;
        if (trimmed.empty() || !selector->parse(stringT(trimmed.data(), (unsigned)trimmed.size()))) {
            valid = false;
            return;
        }
        afterComma = false;
        list.push_back(selector);
    });
    if (!valid || afterComma)
        return false;
    for (ObjectPtr<H5CssSelector>& selector : list) {
        selector->calcSpecificity();
        add_selector(selector);
    }
    return !list.empty();
}

// Appends one selector and keeps the ":has()" flags up to date. The generation must move with the
// list, or ruleIndex() could hand out positions that no longer fit.
void H5StyleSheet::add_selector(const ObjectPtr<H5CssSelector>& selector) {
    ++mGeneration;
    // The selector's place in source order, taken before it is appended.
    selector->index = (int32_t)selectors.size();
    selectors.push_back(selector);
    bool subject = false;
    // The chain runs from the rightmost compound leftwards through left.
    for (const H5CssSelector* link = selector.get(); link; link = link->left.get())
        for (const CssAttributeSelector& a : link->element.attributes) {
            // The search covers the whole value, so a ":has()" inside ":not()" is found as well.
            if (a.op != CssAttributeSelector::kPseudoClass || a.value.find("has(") == stringT::npos)
                continue;
            mRelational = true;
            // Only a ":has()" standing directly on the rightmost compound makes the selector a
            // subject. "a:has(b)" does; "a:has(b) c" and "a:not(:has(b))" set the whole flag
            // instead.
            if (link != selector.get() || std::strncmp(a.value.c_str(), "has(", 4) != 0)
                mRelationalWhole = true;
            else
                subject = true;
            // A "+" or "~" anywhere in the value sets the flag, even the plus of
            // "nth-child(2n+1)", so it can be set more often than needed.
            if (std::strpbrk(a.value.c_str(), "+~"))
                mRelationalSiblings = true;
        }
    // Done after the walk, so a selector with several ":has()" tests is listed once.
    if (subject)
        mRelationalSubjects.push_back(selector);
}

void H5StyleSheet::clear() {
    // The kept index points into the compounds of the selectors dropped here; the new generation
    // stops ruleIndex() from returning it again.
    ++mGeneration;
    selectors.clear();
    animationClips.clear();
    mRelational = false;
    mRelationalSiblings = false;
    mRelationalWhole = false;
    mRelationalSubjects.clear();
}

bool H5StyleSheet::supports(std::string_view condition) {
    return supportsCondition(View(condition.data(), condition.size()), 0);
}

void H5StyleSheet::sortSelectors() {
    // The index stores positions in selectors, and sorting moves them.
    ++mGeneration;
    std::sort(selectors.begin(), selectors.end(),
              [](const ObjectPtr<H5CssSelector>& a, const ObjectPtr<H5CssSelector>& b) { return a < b; });
}

// Handles one at-rule, from its "@" to its ";" or closing brace. The keyword picks the branch, and
// an at-rule matching no branch is ignored.
void H5StyleSheet::parse_atrule(const stringT& ruleText, const char* baseUrl, H5Document* doc,
                                ObjectPtr<H5MediaQueryList>& media) {
    View text(ruleText.c_str(), ruleText.size());
    if (agrees(text, "@import"))
        return; // nothing is fetched
    if (agrees(text, "@media")) {
        size_t open = text.find('{');
        if (open == View::npos)
            return;
        if (tMediaNesting >= kMaxMediaNesting) {
            TW_LOGW("@media nested deeper than %d levels dropped", kMaxMediaNesting);
            return;
        }
        // The caller cut the text at the matching brace, so the last "}" is the one that closes
        // this block.
        size_t close = text.rfind('}');
        // 6 is the length of "@media". The keyword test also accepts a shorter text, so for "@m{"
        // the start is limited to the brace at 2; without that, open - 6 would wrap around.
        View mediaText = csstext::trim(text.substr(std::min<size_t>(6, open), open - std::min<size_t>(6, open)));
        ObjectPtr<H5MediaQueryList> list =
            H5MediaQueryList::createFromString(stringT(mediaText.data(), (unsigned)mediaText.size()), doc);
        View inner =
            close != View::npos && close > open ? text.substr(open + 1, close - open - 1) : text.substr(open + 1);
        ++tMediaNesting;
        // The rules inside get the new list as their media list, so they can be switched later
        // without parsing again.
        parseStyleSheet(inner, baseUrl, doc, list);
        --tMediaNesting;
        return;
    }
    if (agrees(text, "@supports")) {
        // Its rules count when the engine reads the condition's declarations, as those of "@media" when it matches.
        size_t open = text.find('{');
        if (open == View::npos || tMediaNesting >= kMaxMediaNesting)
            return;
        size_t close = text.rfind('}');
        const size_t skip = std::min<size_t>(9, open);
        // The condition is decided once, here: when it is false the block is skipped and leaves no
        // selectors behind.
        if (!supportsCondition(csstext::trim(text.substr(skip, open - skip)), 0))
            return;
        View inner =
            close != View::npos && close > open ? text.substr(open + 1, close - open - 1) : text.substr(open + 1);
        ++tMediaNesting;
        // The surrounding media list is passed on unchanged, as the condition itself needs no
        // later evaluation.
        parseStyleSheet(inner, baseUrl, doc, media);
        --tMediaNesting;
        return;
    }
    bool keyframes = agrees(text, "@keyframes");
    if (keyframes || agrees(text, "@animationclip")) {
        // 10 and 14 are the lengths of the two keywords; the limit keeps substr() within a shorter
        // text.
        size_t skip = std::min<size_t>(keyframes ? 10 : 14, text.size());
        H5CssAnamationClipSelector clip;
        View rest = text.substr(skip);
        H5CssAnamationClipSelector::create(clip, stringT(rest.data(), (unsigned)rest.size()), baseUrl);
        // A later clip of the same name replaces the earlier one.
        animationClips[clip.getName()] = clip;
        return;
    }
    if (agrees(text, "@font-face")) {
        size_t open = text.find('{');
        size_t close = text.rfind('}');
        if (open == View::npos || close == View::npos || close < open)
            return;
        // Family at 0 and source at 1; all four are handed to the document in this order.
        stringT values[4];
        View body = text.substr(open + 1, close - open - 1);
        // One declaration per line; the first descriptor a line holds is read from it.
        size_t start = 0;
        while (start < body.size()) {
            size_t nl = body.find('\n', start);
            size_t end = nl == View::npos ? body.size() : nl;
            View line = body.substr(start, end - start);
            // Fields are tried from 0 to 3 and the first hit ends the search, so a line fills at
            // most one field. A later line for the same field overwrites it.
            for (int i = 0; i < 4; ++i) {
                View value;
                if (csstext::fontFaceValue(line, csstext::FontFaceField(i), value)) {
                    values[i].assign(value.data(), value.size());
                    break;
                }
            }
            start = end + 1;
        }
        if (!doc)
            return;
        if (!fontFaceAllowed(values[0], values[1])) {
            TW_LOGW("@font-face refused: family \"%s\" src \"%s\"", values[0].c_str(), values[1].c_str());
            return;
        }
        // A relative source is resolved against the sheet's address; a null address counts as
        // empty.
        Uri base(stringT(baseUrl ? baseUrl : ""));
        doc->addCustomFont(values[0], base.resolveLink(values[1]), values[2], values[3]);
    }
}

// Leaves out empty when no url() is found. "linear-gradient(red, blue), url( a.png )" gives
// "a.png": the gradient only raises and lowers depth, and the blanks around the name are cut.
void H5StyleSheet::parse_css_url(const stringT& text, stringT& out) {
    // The first url() outside other functions and strings: an image list's first image layer ("none", a colour or
    // a gradient name none). Its argument is a string, or the text up to ")" without the blanks around it.
    out.clear();
    const View v(text.c_str(), text.size());
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    auto nameByte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    size_t depth = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"' || c == '\'') {
            // Strings are skipped whole, so parentheses inside them do not change depth. An
            // unclosed string ends the search.
            const size_t close = v.find(c, i + 1);
            if (close == View::npos)
                return;
            i = close;
        } else if (c == ')') {
            // A stray ")" at depth 0 must not take the unsigned counter below zero.
            depth -= depth > 0;
        } else if (c == '(') {
            // The byte before "url" must not belong to a name, so "myurl(" counts as an ordinary
            // function.
            const bool url = depth == 0 && i >= 3 && csstext::equalsNoCase(v.substr(i - 3, 3), "url") &&
                             (i == 3 || !nameByte(v[i - 4]));
            if (!url) {
                ++depth;
                continue;
            }
            size_t p = i + 1;
            while (p < v.size() && blank(v[p]))
                ++p;
            if (p < v.size() && (v[p] == '"' || v[p] == '\'')) {
                const size_t close = v.find(v[p], p + 1);
                if (close != View::npos)
                    out.assign(v.data() + p + 1, close - p - 1);
                return;
            }
            // An unclosed url( runs to the end of the text.
            size_t e = std::min(v.find(')', p), v.size());
            while (e > p && blank(v[e - 1]))
                --e;
            out.assign(v.data() + p, e - p);
            return;
        }
    }
}

namespace {

void appendAll(const std::unordered_map<stringT, std::vector<uint32_t>, bxutil::StringHash>& map, const stringT& key,
               std::vector<uint32_t>& out) {
    auto it = map.find(key);
    if (it != map.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

} // namespace

namespace {

// Tells whether the selector may depend on the "style" attribute. It looks for the word anywhere
// in the text, so "[data-style]" also gives true: an unneeded yes is possible, while an attribute
// test naming "style" is not missed.
bool selectorReadsStyle(const H5CssSelector& selector) {
    for (const H5CssSelector* s = &selector; s; s = s->left.get())
        for (const CssAttributeSelector& a : s->element.attributes) {
            if (a.op == CssAttributeSelector::kPseudoElement)
                continue;
            // A pseudo-class argument such as ":not([style])" is read when it is evaluated.
            const stringT& text = a.op == CssAttributeSelector::kPseudoClass ? a.value : a.name;
            if (std::strstr(text.c_str(), "style"))
                return true;
        }
    return false;
}

// ":not()" and ":is()" arguments nested deeper than this add nothing more (matching stops there too).
constexpr int kMaxReachNesting = 16;

// The name of a pseudo-class value ("nth-child(2n)": "nth-child") and its argument (inside the parentheses).
View pseudoClassName(View value, View* argument) {
    const size_t open = value.find('(');
    *argument = View();
    if (open != View::npos) {
        // Without a closing parenthesis the argument runs to the end of the value.
        const size_t close = csstext::matchingClose(value, open, '(', ')');
        *argument = value.substr(open + 1, close == View::npos ? View::npos : close - open - 1);
    }
    return csstext::trim(value.substr(0, open));
}

bool takesSelectors(View name) {
    return name == "not" || name == "is" || name == "where" || name == "matches" || name == "any" ||
           name == "-webkit-any";
}

// The key the index lists a selector under: the id, else the first class, else the tag of its rightmost compound
// (all null: universal).
struct RuleKey {
    // The pointers lead into the compound they were read from and are valid only as long as it is.
    const stringT* id = nullptr;
    const stringT* cls = nullptr;
    const stringT* tag = nullptr;
};

// Fills every key the compound offers; callers then take the id before the class and the class
// before the tag. One key is enough, because an element matching "div.note#top" must have the id
// "top".
RuleKey ruleKeyOf(const CssElementSelector& compound) {
    RuleKey key;
    for (const CssAttributeSelector& a : compound.attributes) {
        // Only the shorthand forms serve as keys; other attribute tests are passed over.
        if (a.op != CssAttributeSelector::kEqual || !a.shorthand)
            continue;
        if (!key.id && a.name == "id")
            key.id = &a.value;
        else if (!key.cls && a.name == "class" && !a.values.empty())
            key.cls = &a.values[0];
    }
    if (!compound.tag.empty() && !(compound.tag == "*"))
        key.tag = &compound.tag;
    return key;
}

void addSubject(std::unordered_map<stringT, H5RuleSubjects, bxutil::StringHash>& map, const stringT& name,
                const RuleKey& key) {
    // Records which boxes the rule can finally style when name changes somewhere above them. A
    // subject without a key could be any box, hence the flag.
    H5RuleSubjects& subjects = map[name];
    if (key.id)
        subjects.ids.insert(*key.id);
    else if (key.cls)
        subjects.classes.insert(*key.cls);
    else if (key.tag)
        subjects.tags.insert(*key.tag);
    else
        subjects.any = true;
}

// Notes the names of compound under reach (and, where they reach below, the rule's subject key); the pseudo-classes
// (those inside an argument too) are tried on the element through owner, the compound of the chain.
void noteReach(H5RuleIndex& index, const CssElementSelector& compound, const CssElementSelector& owner, uint8_t reach,
               int depth, const RuleKey& subject) {
    // True when the change can touch boxes deeper in the tree; only then are subject keys kept to
    // narrow the search.
    const bool below = (reach & (kReachDescendants | kReachSiblingSubtrees)) != 0;
    for (const CssAttributeSelector& a : compound.attributes) {
        switch (a.op) {
        case CssAttributeSelector::kPseudoElement:
            continue;
        case CssAttributeSelector::kPseudoClass: {
            View argument;
            const View name = pseudoClassName(View(a.value.c_str(), a.value.size()), &argument);
            auto& list = index.pseudoReach[stringT(name.data(), unsigned(name.size()))];
            bool known = false;
            for (H5RuleIndex::PseudoReach& r : list)
                if (r.compound == &owner) {
                    r.reach |= reach;
                    known = true;
                }
            if (!known)
                list.push_back(H5RuleIndex::PseudoReach{&owner, reach});
            if (takesSelectors(name) && !argument.empty() && depth < kMaxReachNesting)
                csstext::tokenize(argument, ",", {}, "\"([", [&](View piece) {
                    const View t = csstext::trim(piece);
                    // inner lives only for this call, so the index stores the address of owner
                    // instead. The names inside the argument get the same reach as the compound
                    // around them: in ".a:not(.b)" both classes are noted.
                    CssElementSelector inner;
                    if (!t.empty() && inner.parse(stringT(t.data(), unsigned(t.size()))))
                        noteReach(index, inner, owner, reach, depth + 1, subject);
                });
            continue;
        }
        default:
            break;
        }
        if (a.shorthand && a.op == CssAttributeSelector::kEqual && a.name == "class") {
            for (const stringT& v : a.values) {
                index.classReach[v] |= reach;
                if (below)
                    addSubject(index.classSubjects, v, subject);
            }
        } else if (a.shorthand && a.op == CssAttributeSelector::kEqual && a.name == "id") {
            index.idReach[a.value] |= reach;
            if (below)
                addSubject(index.idSubjects, a.value, subject);
        } else {
            // Tests such as "[class~=x]" also land here, under the attribute's name.
            index.attributeReach[a.name] |= reach;
            if (below)
                addSubject(index.attributeSubjects, a.name, subject);
        }
    }
}

// The reach of a compound left of a combinator, from the reach of the compound right of it: through a descendant
// or child combinator the boxes below; through a sibling combinator the later siblings, and the boxes below them
// when the right compound reaches further down.
uint8_t reachLeftOf(int32_t relation, uint8_t right) {
    // Reading "a + b c" from the right: "c" reaches itself, "b" its descendants, and "a", a
    // sibling left of "b", the subtrees of later siblings.
    if (relation == H5CssSelector::kDescendant || relation == H5CssSelector::kChild)
        return kReachDescendants;
    uint8_t r = 0;
    if (right & (kReachSelf | kReachSiblings))
        r |= kReachSiblings;
    if (right & (kReachDescendants | kReachSiblingSubtrees))
        r |= kReachSiblingSubtrees;
    return r;
}

void noteChainReach(H5RuleIndex& index, const H5CssSelector& selector) {
    uint8_t reach = kReachSelf;
    const RuleKey subject = ruleKeyOf(selector.element);
    for (const H5CssSelector* link = &selector; link; link = link->left.get()) {
        noteReach(index, link->element, link->element, reach, 0, subject);
        reach = reachLeftOf(link->relation, reach);
    }
}

} // namespace

// Returns the index for the current selectors, building it when the kept one is out of date. The
// lock is shared by all sheets and held during the build, so calls from several threads do not
// build or replace it at once.
std::shared_ptr<const H5RuleIndex> H5StyleSheet::ruleIndex() const {
    static std::mutex sIndexLock;
    std::lock_guard<std::mutex> guard(sIndexLock);
    // The count and the buffer address also catch changes to the vector that did not raise the
    // generation, as far as they move or resize it.
    if (mIndex && mIndex->generation == mGeneration && mIndex->count == selectors.size() &&
        mIndex->data == static_cast<const void*>(selectors.data()))
        return mIndex;
    // A new object is built rather than the old one changed, because callers may still hold the
    // old one.
    auto index = std::make_shared<H5RuleIndex>();
    index->generation = mGeneration;
    index->count = selectors.size();
    index->data = selectors.data();
    for (uint32_t i = 0; i < selectors.size(); ++i) {
        const H5CssSelector* s = selectors[i].get();
        if (!s)
            continue;
        if (!index->styleAttribute)
            index->styleAttribute = selectorReadsStyle(*s);
        // Every compound of the chain is noted for reach, while the lookup lists below use the
        // rightmost compound alone.
        noteChainReach(*index, *s);
        const RuleKey key = ruleKeyOf(s->element);
        // Each selector goes into exactly one list, under its strongest key.
        if (key.id)
            index->ids[*key.id].push_back(i);
        else if (key.cls)
            index->classes[*key.cls].push_back(i);
        else if (key.tag)
            index->tags[*key.tag].push_back(i);
        else
            index->universal.push_back(i);
    }
    mIndex = index;
    return index;
}

// Fills out with the positions of selectors that may match an element, in ascending order. The key
// is only a first filter, so each candidate still needs a full match. The positions hold until the
// selectors change.
void H5StyleSheet::candidates(const stringT& tag, const char* id, const H5ClassList& classes,
                              std::vector<uint32_t>& out) const {
    out.clear();
    const std::shared_ptr<const H5RuleIndex> held = ruleIndex();
    const H5RuleIndex& index = *held;
    out.insert(out.end(), index.universal.begin(), index.universal.end());
    appendAll(index.tags, tag, out);
    if (id && !index.ids.empty())
        appendAll(index.ids, stringT(id), out);
    if (!index.classes.empty())
        for (const stringT& c : classes)
            appendAll(index.classes, c, out);
    // The lists were appended key by key: universal 4, tag 1 and 6, class 2 become 1, 2, 4, 6. A
    // class repeated on the element would bring its rules twice, hence the unique step.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

uint8_t H5StyleSheet::changeReach(H5StyleChange kind, const stringT& name) const {
    return changeReach(kind, name, nullptr, nullptr);
}

// Returns the reach bits for a changed name, or 0 when no selector of the sheet notes it. When the
// change reaches below and subjects are known, below points to them; heldOut must then be
// non-null.
uint8_t H5StyleSheet::changeReach(H5StyleChange kind, const stringT& name, const H5RuleSubjects** below,
                                  std::shared_ptr<const H5RuleIndex>* heldOut) const {
    if (below)
        *below = nullptr;
    std::shared_ptr<const H5RuleIndex> held = ruleIndex();
    const auto& map = kind == H5StyleChange::kClass ? held->classReach
                      : kind == H5StyleChange::kId  ? held->idReach
                                                    : held->attributeReach;
    if (map.empty())
        return 0;
    auto it = map.find(name);
    if (it == map.end())
        return 0;
    if (below && (it->second & (kReachDescendants | kReachSiblingSubtrees))) {
        const auto& subjects = kind == H5StyleChange::kClass ? held->classSubjects
                               : kind == H5StyleChange::kId  ? held->idSubjects
                                                             : held->attributeSubjects;
        auto found = subjects.find(name);
        if (found != subjects.end()) {
            *below = &found->second;
            *heldOut = std::move(held);
        }
    }
    return it->second;
}

// Keeps an index alive for the subject pointers taken from it. An index already held needs no
// second slot; false means that all slots are taken by other ones.
bool H5RestyleReach::hold(const std::shared_ptr<const H5RuleIndex>& index) {
    if (!index)
        return true;
    for (std::shared_ptr<const H5RuleIndex>& h : mHeld) {
        if (!h)
            h = index;
        if (h == index)
            return true;
    }
    return false;
}

void H5RestyleReach::matchAllBelow() {
    // Subject keys no longer matter once every box below counts as reached.
    mAny = true;
    mSubjects.clear();
}

void H5RestyleReach::add(const H5StyleSheet& sheet, H5StyleChange kind, const stringT& name, bool builtInSheet) {
    if (name.empty())
        return;
    const H5RuleSubjects* below = nullptr;
    std::shared_ptr<const H5RuleIndex> held;
    const uint8_t reach = sheet.changeReach(kind, name, &below, &held);
    if (!reach)
        return;
    // The bits are gathered before the early return, so they stay complete even after the subjects
    // have been given up.
    bits |= reach;
    if (builtInSheet)
        bits |= kReachBuiltInSheet;
    if (mAny || !(reach & (kReachDescendants | kReachSiblingSubtrees)))
        return;
    // hold() comes last, so a slot is used only for subjects that will really be kept.
    if (!below || below->any || !hold(held)) {
        // Every box below can match.
        matchAllBelow();
        return;
    }
    if (std::find(mSubjects.begin(), mSubjects.end(), below) == mSubjects.end())
        mSubjects.push_back(below);
    mReadsIds = mReadsIds || !below->ids.empty();
}

void H5RestyleReach::merge(const H5RestyleReach& other) {
    bits |= other.bits;
    if (mAny)
        return;
    if (other.mAny) {
        matchAllBelow();
        return;
    }
    // All indexes must be held before any subject pointer is copied; if one finds no slot, the
    // result widens to every box below.
    for (const std::shared_ptr<const H5RuleIndex>& held : other.mHeld)
        if (!hold(held)) {
            matchAllBelow();
            return;
        }
    for (const H5RuleSubjects* s : other.mSubjects)
        if (std::find(mSubjects.begin(), mSubjects.end(), s) == mSubjects.end())
            mSubjects.push_back(s);
    mReadsIds = mReadsIds || other.mReadsIds;
}

// Tells whether a box below the change can be the subject of a noted rule; one shared tag, id or
// class is enough. When "open" changes and the rule is ".open .item", only boxes with the class
// "item" give true.
bool H5RestyleReach::reachesBox(const stringT& tag, const char* id, const H5ClassList& classes) const {
    if (mAny)
        return true;
    for (const H5RuleSubjects* s : mSubjects) {
        if (!s->tags.empty() && s->tags.count(tag))
            return true;
        if (id && !s->ids.empty() && s->ids.count(stringT(id)))
            return true;
        if (!s->classes.empty())
            for (const stringT& c : classes)
                if (s->classes.count(c))
                    return true;
    }
    return false;
}

// Joins the reach of all compounds that use the pseudo-class and match the element, as decided by
// the caller's test. The name comes without colon or argument, as in "nth-child".
uint8_t H5StyleSheet::pseudoClassReach(const char* name, CompoundTest matches, void* context) const {
    const std::shared_ptr<const H5RuleIndex> held = ruleIndex();
    if (held->pseudoReach.empty() || !name)
        return 0;
    auto it = held->pseudoReach.find(stringT(name));
    if (it == held->pseudoReach.end())
        return 0;
    uint8_t reach = 0;
    for (const H5RuleIndex::PseudoReach& r : it->second)
        if ((r.reach & ~reach) && matches(*r.compound, context))
            reach |= r.reach;
    return reach;
}

} // namespace tovri
