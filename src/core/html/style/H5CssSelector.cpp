#include "core/html/style/H5CssSelector.h"

#include <algorithm>
#include <string_view>

#include "core/helper/Log.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5Style.h"
#include "core/html/style/H5MediaQuery.h"

namespace tovri {

using csstext::View;

namespace {

bool isStart(char c) {
    return c == '#' || c == '.' || c == ':' || c == '[';
}

size_t nextStart(View text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (isStart(text[i]))
            return i;
    return View::npos;
}

bool isBlankToken(View t) {
    return t == " " || t == "\t";
}

bool isCombinatorToken(View t) {
    return t == " " || t == "\t" || t == ">" || t == "+" || t == "~";
}

} // namespace

void CssElementSelector::parse(const stringT& textIn) {
    View text(textIn.c_str(), textIn.size());
    size_t pos = nextStart(text, 0);
    tag = lowered(text.substr(0, pos == View::npos ? text.size() : pos));
    while (pos != View::npos && pos < text.size()) {
        CssAttributeSelector sel;
        size_t end = View::npos; // where the next search starts; npos ends the compound
        char c = text[pos];
        if (c == '#' || c == '.') {
            size_t stop = nextStart(text, pos + 1);
            View value = text.substr(pos + 1, stop == View::npos ? View::npos : stop - pos - 1);
            sel.name = c == '#' ? "id" : "class";
            sel.value = fromView(value);
            sel.op = CssAttributeSelector::kEqual;
            if (c == '.')
                csstext::tokenize(value, " ", {}, "\"", [&](View v) { sel.values.push_back(fromView(v)); });
            end = stop;
        } else if (c == ':' && pos + 1 < text.size() && text[pos + 1] == ':') {
            size_t stop = nextStart(text, pos + 2);
            sel.name = "pseudo-el";
            sel.value = lowered(text.substr(pos + 2, stop == View::npos ? View::npos : stop - pos - 2));
            sel.op = CssAttributeSelector::kPseudoElement;
            end = stop;
        } else if (c == ':') {
            size_t stop = View::npos;
            for (size_t i = pos + 1; i < text.size(); ++i)
                if (isStart(text[i]) || text[i] == '(') {
                    stop = i;
                    break;
                }
            size_t valueEnd = stop;
            if (stop != View::npos && text[stop] == '(') {
                size_t close = csstext::matchingClose(text, stop, '(', ')');
                valueEnd = close == View::npos ? View::npos : close + 1;
            }
            sel.name = "pseudo";
            sel.value = lowered(text.substr(pos + 1, valueEnd == View::npos ? View::npos : valueEnd - pos - 1));
            sel.op = (sel.value == "after" || sel.value == "before") ? CssAttributeSelector::kPseudoElement
                                                                     : CssAttributeSelector::kPseudoClass;
            end = valueEnd == View::npos ? View::npos : nextStart(text, valueEnd);
        } else { // '['
            size_t opAt = text.find_first_of("$*=]^|~", pos + 1);
            if (opAt == View::npos) {
                sel.name = lowered(csstext::trim(text.substr(pos + 1)));
                sel.op = CssAttributeSelector::kPresent;
                attributes.push_back(sel);
                return;
            }
            sel.name = lowered(csstext::trim(text.substr(pos + 1, opAt - pos - 1)));
            size_t valueStart = opAt + 1;
            if (text[opAt] == '=') {
                sel.op = CssAttributeSelector::kEqual;
            } else if (text[opAt] == ']') {
                sel.op = CssAttributeSelector::kPresent;
            } else {
                View two = text.substr(opAt, 2);
                sel.op = two == "*="   ? CssAttributeSelector::kContains
                         : two == "^=" ? CssAttributeSelector::kBeginsWith
                         : two == "$=" ? CssAttributeSelector::kEndsWith
                         : two == "~=" ? CssAttributeSelector::kWord
                         : two == "|=" ? CssAttributeSelector::kDashMatch
                                       : CssAttributeSelector::kPresent;
                valueStart = std::min(opAt + 2, text.size());
            }
            if (text[opAt] == ']') {
                end = nextStart(text, opAt + 1);
            } else {
                size_t i = valueStart;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                if (i < text.size() && text[i] == ']') {
                    end = nextStart(text, i + 1);
                } else if (i < text.size() && text[i] == '"') {
                    size_t q = text.find('"', i + 1);
                    sel.value = fromView(text.substr(i + 1, q == View::npos ? View::npos : q - i - 1));
                    end = q == View::npos ? View::npos : nextStart(text, q + 1);
                } else {
                    size_t close = text.find(']', i);
                    sel.value = fromView(csstext::trim(text.substr(i, close == View::npos ? View::npos : close - i)));
                    end = close == View::npos ? View::npos : nextStart(text, close + 1);
                }
            }
        }
        attributes.push_back(sel);
        pos = end;
    }
}

H5CssSelector::H5CssSelector() {}

H5CssSelector::~H5CssSelector() {}

bool H5CssSelector::parse(const stringT& textIn) {
    View text(textIn.c_str(), textIn.size());
    if (text.empty())
        return false;
    std::vector<View> tokens;
    csstext::tokenize(text, {}, " \t>+~", "([", [&](View t) { tokens.push_back(t); });
    if (tokens.empty())
        return false;
    int compounds = 0;
    for (View t : tokens)
        compounds += !isCombinatorToken(t) && !csstext::trim(t).empty();
    if (compounds > kMaxLinks) {
        TW_LOGW("H5CssSelector: more than %d compound selectors, selector dropped", kMaxLinks);
        return false;
    }
    View compound = tokens.back();
    tokens.pop_back();
    char combinator = 0;
    while (!tokens.empty() && isCombinatorToken(tokens.back())) {
        if (combinator == 0 || combinator == ' ')
            combinator = tokens.back()[0];
        tokens.pop_back();
    }
    stringT leftText;
    for (View t : tokens)
        leftText.append(t.data(), (unsigned)t.size());
    leftText.trimSelf();
    View trimmedCompound = csstext::trim(compound);
    if (trimmedCompound.empty() || isBlankToken(compound))
        return false;
    element.parse(fromView(trimmedCompound));
    relation = combinator == '~'   ? kGeneralSibling
               : combinator == '>' ? kChild
               : combinator == '+' ? kAdjacentSibling
                                   : kDescendant;
    if (!leftText.empty()) {
        left = new H5CssSelector();
        if (!left->parse(leftText))
            return false;
    }
    return true;
}

void H5CssSelector::calcSpecificity() {
    for (const CssAttributeSelector& a : element.attributes) {
        if (a.name == "id")
            ++specificity[1];
        else if (a.name == "class")
            specificity[2] += (int32_t)a.values.size();
        else
            ++specificity[2];
    }
    if (!element.tag.empty() && !(element.tag == "*"))
        specificity[3] = 1;
    if (left) {
        left->calcSpecificity();
        for (int i = 0; i < 4; ++i)
            specificity[i] += left->specificity[i];
    }
}

bool operator<(const ObjectPtr<H5CssSelector>& a, const ObjectPtr<H5CssSelector>& b) {
    for (int i = 0; i < 4; ++i)
        if (a->specificity[i] != b->specificity[i])
            return a->specificity[i] < b->specificity[i];
    return a->index < b->index;
}

} // namespace tovri
