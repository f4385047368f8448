/*
 * Picks a page's layout mode from how its source begins: one scan steps over a byte-order mark,
 * white space and comments, then matches the document type declaration, and the mode query keeps
 * only whether that match succeeded.
 */
#include "PageMode.h"

namespace tfbs {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    // The first test keeps the unsigned subtraction from wrapping. `word` must be in lower case,
    // as only the text's side is folded.
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i])
            return false;
    return true;
}

} // namespace

bool findHtmlDoctype(std::string_view text, size_t& begin, size_t& end) {
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (;;) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (text.compare(i, 4, "<!--") != 0)
            break;
        const size_t close = text.find("-->", i + 4);
        if (close == std::string_view::npos)
            return false;
        i = close + 3;
    }
    if (!startsWithNoCase(text, i, "<!doctype"))
        return false;
    size_t k = i + 9;
    if (k >= text.size() || !isSpace(text[k]))
        return false;
    while (k < text.size() && isSpace(text[k]))
        ++k;
    if (!startsWithNoCase(text, k, "html"))
        return false;
    k += 4;
    // The name is "html" itself, not a longer one.
    if (k >= text.size() || !(isSpace(text[k]) || text[k] == '>'))
        return false;
    const size_t gt = text.find('>', k);
    if (gt == std::string_view::npos)
        return false;
    // Written only on success. For "<!DOCTYPE html>" the name starts at 10, `k` ends at 14 on the
    // ">", so `begin` is 0 and `end` 15.
    begin = i;
    end = gt + 1;
    return true;
}

PageMode pageModeOf(std::string_view text) {
    size_t begin = 0, end = 0;
    return findHtmlDoctype(text, begin, end) ? PageMode::kStandards : PageMode::kEngine;
}

} // namespace tfbs
