#pragma once
// Module specifiers as the page compiler and the run time both read them: a specifier taken against the name of
// the module (or script) that imports it, and the import map's look-up of a bare one. Names are paths or addresses;
// the two sides must answer alike, so this stays free of either side's types.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modspec {

// "http:", "data:", "file:": a scheme of two or more letters (one letter would be a drive).
inline bool hasScheme(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') ||
                            (i > 0 && ((s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':';
}

// A specifier that names no path: neither "/", "./", "../" nor an address.
inline bool isBare(std::string_view s) {
    return !(s.rfind("/", 0) == 0 || s.rfind("./", 0) == 0 || s.rfind("../", 0) == 0 || hasScheme(s));
}

// The specifier taken against the importer's name: its query and fragment cut, "." and ".." folded. An address
// keeps its scheme and host; a relative path keeps the ".." that climb above its start.
inline std::string resolve(std::string_view base, std::string_view spec) {
    if (hasScheme(spec))
        return std::string(spec);
    base = base.substr(0, base.find_first_of("?#"));
    std::string prefix; // "scheme://host" of an address
    std::string_view path = base;
    if (hasScheme(base)) {
        const size_t colon = base.find(':');
        size_t start = colon + 1;
        if (base.compare(start, 2, "//") == 0) {
            const size_t slash = base.find('/', start + 2);
            start = slash == std::string_view::npos ? base.size() : slash;
        }
        prefix = std::string(base.substr(0, start));
        path = base.substr(start);
    }
    std::string joined;
    if (!spec.empty() && spec[0] == '/') {
        joined = std::string(spec);
    } else {
        const size_t slash = path.rfind('/');
        joined = std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
        joined += spec;
    }
    const std::string tail = joined.substr(std::min(joined.find_first_of("?#"), joined.size()));
    joined.resize(joined.size() - tail.size());
    const bool absolute = !joined.empty() && joined[0] == '/';
    std::vector<std::string> parts;
    size_t at = absolute ? 1 : 0;
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(at, end - at);
        const bool last = end == joined.size();
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            if (last)
                parts.emplace_back();
        } else if (part == ".") {
            if (last)
                parts.emplace_back();
        } else if (!part.empty() || last) {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    std::string out = prefix + (absolute ? "/" : "");
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out + tail;
}

using Imports = std::vector<std::pair<std::string, std::string>>;

// A scope of an import map: the entries that apply to the modules whose name is its prefix or, for a prefix that
// ends in "/", starts with it.
struct Scope {
    std::string prefix;
    Imports imports;
};

// The entry for a bare specifier in one list: the entry of the same name, else the longest entry that ends in "/" and
// starts the specifier, with the rest appended. matched is false when no entry names it; an entry that names it with
// no usable address (a prefix whose address does not end in "/") answers empty, and the look-up stops there.
inline std::string lookUpIn(const Imports& imports, std::string_view spec, bool& matched) {
    const std::pair<std::string, std::string>* best = nullptr;
    matched = false;
    for (const auto& entry : imports) {
        if (entry.first == spec) {
            matched = true;
            return entry.second;
        }
        if (!entry.first.empty() && entry.first.back() == '/' && spec.rfind(entry.first, 0) == 0 &&
            (!best || entry.first.size() > best->first.size()))
            best = &entry;
    }
    if (!best)
        return {};
    matched = true;
    if (best->second.empty() || best->second.back() != '/')
        return {};
    return best->second + std::string(spec.substr(best->first.size()));
}

// The import map's address of a bare specifier in its top-level entries. Empty when no entry maps it.
inline std::string lookUp(const Imports& imports, std::string_view spec) {
    bool matched = false;
    return lookUpIn(imports, spec, matched);
}

// Whether a scope applies to the module named referrer (its query and fragment count, as in its address).
inline bool inScope(std::string_view prefix, std::string_view referrer) {
    return prefix == referrer || (!prefix.empty() && prefix.back() == '/' && referrer.rfind(prefix, 0) == 0);
}

// The address of a bare specifier imported by referrer: the scopes that apply to it, the longest prefix first, then
// the top-level entries. Empty when none maps it, or the first that names it gives no usable address.
inline std::string lookUp(const Imports& imports, const std::vector<Scope>& scopes, std::string_view referrer,
                          std::string_view spec) {
    std::vector<const Scope*> applying;
    for (const Scope& scope : scopes)
        if (inScope(scope.prefix, referrer))
            applying.push_back(&scope);
    // Most specific first: a longer prefix that applies lies within a shorter one.
    for (size_t i = 1; i < applying.size(); ++i)
        for (size_t j = i; j > 0 && applying[j]->prefix.size() > applying[j - 1]->prefix.size(); --j)
            std::swap(applying[j], applying[j - 1]);
    for (const Scope* scope : applying) {
        bool matched = false;
        std::string address = lookUpIn(scope->imports, spec, matched);
        if (matched)
            return address;
    }
    return lookUp(imports, spec);
}

} // namespace modspec
