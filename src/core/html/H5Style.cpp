/*
 * Turns declaration text into a map from property name to value and importance, and merges such
 * maps. Text is stripped of comments, cut at semicolons, then split into name, value and important
 * flag by parseDeclaration. Parsed properties and merged blocks are stored under the rule in
 * storeView, so the order of calls decides between values of equal importance. Parsing adds to the
 * entries already present.
 */
#include "core/html/H5Style.h"

#include <cstring>

#include "core/helper/Log.h"
#include "core/html/H5CssString.h"
#include "core/html/H5CssText.h"
#include "core/html/H5NameConstants.h"

namespace tovri {

using csstext::lowerAscii;
using csstext::View;

H5PropertyValue::Counter H5PropertyValue::sCounter;

H5PropertyValue::H5PropertyValue(const char* value, bool isImportant) : text(value), important(isImportant) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

H5PropertyValue::H5PropertyValue(const stringT& value, bool isImportant) : text(value), important(isImportant) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

H5PropertyValue::H5PropertyValue(const H5PropertyValue& other) : text(other.text), important(other.important) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

// A move also counts as a construction, because the moved-from object still runs its destructor
// and lowers the alive count itself.
H5PropertyValue::H5PropertyValue(H5PropertyValue&& other) noexcept
    : text(static_cast<stringT&&>(other.text)), important(other.important) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

H5PropertyValue::~H5PropertyValue() {
    sCounter.alive.fetch_sub(1, std::memory_order_relaxed);
}

H5Style::H5Style() : properties(8) {}

H5Style::H5Style(const H5Style& other) : ReferrenceObject(other), properties(8), flags(other.flags) {
    for (const auto& entry : other.properties)
        properties.insert(entry);
}

H5Style& H5Style::operator=(const H5Style& other) {
    if (this != &other) {
        properties = other.properties;
        flags = other.flags;
    }
    return *this;
}

H5Style::~H5Style() {}

namespace {

// Declarations end at ";" outside quotes and parentheses, so "url(data:image/png;base64,...)" stays whole.
template <class Emit> void splitDeclarations(View text, Emit&& emit) {
    // Quotes are tracked inside parentheses too, so a ")" within a quoted address does not close
    // the group. An unclosed quote or parenthesis makes the rest of the text one piece.
    size_t start = 0;
    int depth = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\' && i + 1 < text.size())
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray ")" must not take the depth below 0, or later semicolons would no longer
            // split.
            if (depth > 0)
                --depth;
        } else if (c == ';' && depth == 0) {
            emit(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last declaration needs no closing semicolon.
    if (start < text.size())
        emit(text.substr(start));
}

} // namespace

void H5Style::parse(const char* text, const char* baseUrl) {
    View all = text ? View(text) : View();
    if (all.find("/*") != View::npos) {
        // The pieces handed to parseDeclaration are views into this copy, so it has to live until
        // the split is done. Text without comments is split in place, with no copy.
        stringT clean;
        csstext::withoutComments(all, [&](View piece) { clean.append(piece.data(), (unsigned)piece.size()); });
        View cleanView(clean.c_str(), clean.size());
        splitDeclarations(cleanView, [&](View piece) { parseDeclaration(piece, baseUrl); });
        return;
    }
    splitDeclarations(all, [&](View piece) { parseDeclaration(piece, baseUrl); });
}

void H5Style::parseProperty(const stringview& declaration, const char* baseUrl) {
    stringview r = declaration.resolved();
    parseDeclaration(View(r.data ? r.data : "", r.size), baseUrl);
}

void H5Style::parseDeclaration(View declaration, const char* baseUrl) {
    // Only the first colon separates name from value, so the colons in
    // "background:url(data:image/png)" after it stay in the value.
    size_t colon = declaration.find(':');
    if (colon == View::npos)
        return;
    View rawName = csstext::trim(declaration.substr(0, colon));
    View value = csstext::trim(declaration.substr(colon + 1));
    if (rawName.empty() || value.empty())
        return;

    csstext::TokenList<2> pieces;
    // A "!" inside quotes or parentheses ("url(a!b.png)") belongs to the value.
    csstext::tokenize(value, "!", {}, "\"'(", [&](View p) { pieces.push(p); });
    if (pieces.size() == 0)
        return;
    bool important = false;
    if (pieces.size() >= 2) {
        // The flag word is compared from its first byte, so " important" is not important.
        View flag = pieces[1];
        static constexpr View kImportant = "important";
        // The length test guards the indexing below. Letters match in either case, so "red
        // !IMPORTANT" gives the value "red" with the flag set.
        important = flag.size() >= kImportant.size();
        for (size_t i = 0; important && i < kImportant.size(); ++i)
            important = lowerAscii(flag[i]) == kImportant[i];
        value = csstext::trim(pieces[0]);
    }

    // Names are lowered before they become keys, so "Color" and "color" share one entry; the value
    // keeps its case.
    stringT name = lowered(rawName);
    NameString id(name);
    if (id == NameString()) {
        // The process-wide name table is full: the page's declaration cannot be keyed.
        TW_LOGW("H5Style: name table full, declaration \"%s\" skipped", name.c_str());
        return;
    }
    addPropertyView(id, value, baseUrl, important);
}

void H5Style::addProperty(const NameString& name, const char* value, const char* baseUrl, bool important) {
    if (!value)
        return;
    addPropertyView(name, View(value), baseUrl, important);
}

void H5Style::storeView(const NameString& name, View value, bool important) {
    auto it = properties.find(name);
    if (it == properties.end()) {
        properties.insert(tinystl::pair<NameString, H5PropertyValue>(
            name, H5PropertyValue(stringT(value.data(), (unsigned)value.size()), important)));
        return;
    }
    H5PropertyValue& entry = it->second;
    // An important entry gives way only to another important one; otherwise the later value wins.
    // After "red !important", a plain "blue" is dropped, while "green !important" replaces it.
    if (!entry.important || important) {
        entry.text.assign(value.data(), value.size());
        entry.important = important;
    }
}

void H5Style::addParsedProperty(const NameString& name, const stringT& value, bool important) {
    storeView(name, View(value.c_str(), value.size()), important);
}

void H5Style::combine(const H5Style& other) {
    // Each entry competes under the storeView rule, so the other block wins ties and its important
    // values keep their flag here.
    for (const auto& entry : other.properties)
        storeView(entry.first, View(entry.second.text.c_str(), entry.second.text.size()), entry.second.important);
    flags |= other.flags;
}

void H5Style::clear() {
    // Only the declarations go; the flags keep their value.
    properties = PropertyMap(8);
}

const H5PropertyValue* H5Style::find(const NameString& name) const {
    auto it = properties.find(name);
    // The pointer leads into this block's own map, so it must not be used after clear() or an
    // assignment to the block. Null means the property is not declared.
    return it == properties.end() ? nullptr : &it->second;
}

const char* H5Style::getValue(const NameString& name) const {
    const H5PropertyValue* v = find(name);
    return v ? v->text.c_str() : nullptr;
}

} // namespace tovri
