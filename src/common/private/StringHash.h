#pragma once
// Hash of engine strings for the standard hash maps (the container kit's string hash).

#include "common/private/stringT.h"

#include <cstddef>

namespace bxutil {

struct StringHash {
    size_t operator()(const stringT& s) const { return tinystl::hashBytes(s.c_str(), s.size()); }
};

} // namespace bxutil
