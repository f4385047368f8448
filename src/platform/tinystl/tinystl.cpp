// The container kit is header-only; this unit checks that its headers stand alone.
#include "tinystl/allocator.h"
#include "tinystl/hash.h"
#include "tinystl/pair.h"
#include "tinystl/unordered_map.h"
#include "tinystl/unordered_set.h"
#include "tinystl/vector.h"

namespace tinystl {
template class vector<int>;
template class unordered_map<unsigned, int>;
template class unordered_set<void*>;
} // namespace tinystl
