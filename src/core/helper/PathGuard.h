#pragma once
// Keeping paths that pages give inside the directories they may use: a path is made canonical ("." and ".."
// folded, symbolic links of the part that exists resolved) and then compared with each allowed directory.

#include "common/private/stringT.h"

namespace tovri {

// The canonical absolute form of path; a relative path is taken against base. False for an empty path, a
// relative path without a base, or one too long for the file system.
bool hf_canonicalPath(const stringT& path, const stringT& base, stringT& out);

// Whether path (made canonical, relative against root) is root itself or lies under it. On success out holds
// the canonical path, the one to use from then on: it names what was checked.
bool hf_confinePath(const stringT& path, const stringT& root, stringT& out);

} // namespace tovri
