/*
 * Builds the script-facing text of style rules from parsed selectors. A sheet wraps each selector
 * it is given in one rule, and the rule shares that selector instead of copying it. Both texts are
 * rebuilt from the selector on every call, so they follow its current declarations; the css text
 * starts with the selector text.
 */
#include "core/html/style/H5CSSStyleSheet.h"

#include "core/html/css/H5Style.h"

namespace tovri {

namespace {

stringT compoundText(const CssElementSelector& compound) {
    // A tag hides the compound's other parts: div.note gives "div", while *.note gives ".note".
    if (!compound.tag.empty() && !(compound.tag == "*"))
        return compound.tag;
    stringT out;
    for (const CssAttributeSelector& a : compound.attributes) {
        if (a.name == "id")
            out.append("#");
        else if (a.name == "class")
            out.append(".");
        else if (a.name == "pseudo" || a.name == "pseudo-el")
            out.append(":");
        else
            out.append(a.name);
        out.append(a.value);
    }
    return out;
}

} // namespace

H5CSSStyleRule::H5CSSStyleRule(H5CssSelector* selector) : mSelector(selector) {}

H5CSSStyleRule::~H5CSSStyleRule() = default;

stringT H5CSSStyleRule::getSelectorText() {
    if (!mSelector)
        return stringT();
    // From the right: a compound with a tag ends the text, so the parts to its left are not written.
    std::vector<const H5CssSelector*> chain;
    // For "ul li .x" the walk collects .x, then li, and stops there; written backwards, the chain
    // gives "li .x".
    for (const H5CssSelector* s = mSelector.get(); s; s = s->left.get()) {
        chain.push_back(s);
        const stringT& tag = s->element.tag;
        if (!tag.empty() && !(tag == "*"))
            break;
    }
    stringT out;
    for (size_t i = chain.size(); i-- > 0;) {
        if (i + 1 < chain.size())
            out.append(" ");
        out.append(compoundText(chain[i]->element));
    }
    return out;
}

stringT H5CSSStyleRule::getCssText() {
    stringT out = getSelectorText();
    out.append(" { ");
    // Without a selector or a style block the braces are still written, with nothing between them.
    if (mSelector && mSelector->style)
        for (const auto& kv : mSelector->style->properties)
            out.append(stringT::format("%s:%s;", kv.first.c_str(), kv.second.text.c_str()));
    out.append(" } ");
    return out;
}

H5CSSStyleSheet::H5CSSStyleSheet(std::vector<ObjectPtr<H5CssSelector>> selectorList) {
    mRules.reserve(selectorList.size());
    for (const auto& s : selectorList)
        mRules.push_back(ObjectPtr<H5CSSStyleRule>(new H5CSSStyleRule(s.get())));
}

H5CSSStyleSheet::~H5CSSStyleSheet() {
    mRules.clear();
}

} // namespace tovri
