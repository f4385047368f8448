/*
 * Splits the text of a key-frame rule at its outer braces into a trimmed name and body.
 */
#include "core/html/H5CssAnamationClipSelector.h"

#include <string_view>

#include "core/html/H5CssText.h"

namespace tovri {

void H5CssAnamationClipSelector::create(H5CssAnamationClipSelector& rule, const stringT& text, const char* baseUrl) {
    rule.mName.clear();
    rule.mBody.clear();
    rule.mBaseUrl = baseUrl ? baseUrl : "";
    std::string_view all(text.c_str(), text.size());
    size_t open = all.find('{');
    if (open == std::string_view::npos)
        return;
    // Key frames have braces of their own, so the last "}" is the outer one: "a { 0% {x} }" gives
    // "0% {x}". Without one after the "{", the body runs to the end.
    size_t close = all.rfind('}');
    std::string_view name = csstext::trim(all.substr(0, open));
    std::string_view body =
        csstext::trim(close != std::string_view::npos && close > open ? all.substr(open + 1, close - open - 1)
                                                                      : all.substr(open + 1));
    rule.mName.assign(name.data(), name.size());
    rule.mBody.assign(body.data(), body.size());
}

} // namespace tovri
