#pragma once
// Read-only script views of a style sheet: one rule object per selector, with its selector text and its css text.

#include <vector>

#include "common/private/stringT.h"
#include "core/html/style/H5CssSelector.h"
#include "core/html/style/H5StyleSheet.h"
#include "core/script/runtime/ScriptBinding.h"

namespace tovri {

class H5CSSStyleRule : public script::ScriptBinding {
    TW_SCRIPT_CLASS(H5CSSStyleRule, "H5CSSStyleRule")
public:
    explicit H5CSSStyleRule(H5CssSelector* selector);
    ~H5CSSStyleRule() override;

    void gcMark(JSRuntime*, JS_MarkFunc*) override {}
    bool reachable() override { return true; }

    // The rightmost compound's tag alone when it has one; else its simple selectors ("#", ".", ":" or the
    // attribute's name, then the value); left parts joined by one space whatever the combinator.
    stringT getSelectorText();
    // The selector text, " { ", each declaration as "name:value;", then " } ".
    stringT getCssText();

    H5CssSelector* getSelector() const { return mSelector.get(); }

private:
    ObjectPtr<H5CssSelector> mSelector;
};

class H5CSSStyleSheet : public H5StyleSheet, public script::ScriptBinding {
    TW_SCRIPT_CLASS(H5CSSStyleSheet, "H5CSSStyleSheet")
public:
    explicit H5CSSStyleSheet(std::vector<ObjectPtr<H5CssSelector>> selectors);
    ~H5CSSStyleSheet() override;

    void gcMark(JSRuntime*, JS_MarkFunc*) override {}
    bool reachable() override { return true; }

    std::vector<ObjectPtr<H5CSSStyleRule>> getCssRules() const { return mRules; }

private:
    std::vector<ObjectPtr<H5CSSStyleRule>> mRules;
};

} // namespace tovri
