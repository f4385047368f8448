/*
 * Writes and checks lists of names and digests, sealed by a last line that hashes the entries
 * together with an integrity text. makeMd5List and parseMd5List must hash exactly the same bytes,
 * or a valid list is refused.
 */
#include "core/net/Md5List.h"

#include "core/helper/MD5.h"
#include "core/net/KeyValueText.h"

#include <cstring>

namespace tovri {

const char* const kMd5ListFile = "md5list";

stringT md5Hex(const void* data, size_t size) {
    stringT out;
    MD5::sumBuffer(static_cast<const unsigned char*>(data), int(size), out, true);
    return out;
}

bool parseMd5List(const stringT& text, const stringT& integrity, KVMap::Map& entries) {
    if (text.empty())
        return false;
    // In "a|X\nD" the last newline is at 3, so the body is "a|X" and the digest line "D".
    const size_t last = text.rfind('\n');
    if (last == stringT::npos || last == 0 || last + 1 >= text.size())
        return false;
    stringT salted(text.c_str(), unsigned(last));
    salted.append(integrity);
    const stringT check(text.c_str() + last + 1, unsigned(text.size() - last - 1));
    const stringT expected = md5Hex(salted.c_str(), salted.size());
    // md5Hex gives upper-case digits, so raising the given line makes the comparison ignore case.
    const stringT given = asciiUpper(check);
    if (given.size() != expected.size() || memcmp(given.c_str(), expected.c_str(), expected.size()) != 0)
        return false;
    parseKeyValueText(text.c_str(), last, entries, false);
    return true;
}

stringT makeMd5List(const std::vector<std::pair<stringT, stringT>>& entries, const stringT& integrity) {
    stringT body;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i)
            body.push_back('\n');
        body.append(entries[i].first);
        body.push_back('|');
        body.append(entries[i].second);
    }
    // Hashed before the separating newline is added, because the parser leaves that newline out
    // too.
    stringT salted = body + integrity;
    body.push_back('\n');
    body.append(md5Hex(salted.c_str(), salted.size()));
    return body;
}

bool isContainedListName(const stringT& name) {
    if (name.empty() || name[0] == '/' || memchr(name.c_str(), '\0', name.size()))
        return false;
    size_t start = 0;
    // Checks each part between slashes: "a/../b" is refused, while "a/..b" passes because that
    // part is three characters long.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == stringT::npos)
            end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace tovri
