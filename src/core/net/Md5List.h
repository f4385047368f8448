#pragma once
// MD5 lists of downloaded bundles and applet slots: "name|digest" lines, then after the last "\n" a digest line,
// the MD5 of the lines followed by the integrity text. Digests are hex, either case.

#include "core/helper/Uri.h"

#include <utility>
#include <vector>

namespace tovri {

// The list file's name inside the checked directory.
extern const char* const kMd5ListFile;

// 32 upper-case hex digits of the MD5 of the bytes.
stringT md5Hex(const void* data, size_t size);

// Checks the shape and the digest line of list text and adds its entries (name as written, digest text) to
// entries. False when there is no "\n" after the first byte, nothing after the last "\n", or the digest line is not
// MD5(body + integrity); entries is then left as it was. Nothing is trimmed.
bool parseMd5List(const stringT& text, const stringT& integrity, KVMap::Map& entries);

// The list text of entries (name, digest) in order, with its digest line.
stringT makeMd5List(const std::vector<std::pair<stringT, stringT>>& entries, const stringT& integrity);

// Whether a listed name stays inside the listed directory once joined to it: not empty, no NUL byte, not absolute
// and no ".." segment.
bool isContainedListName(const stringT& name);

} // namespace tovri
