#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tinystl {

// The kit's string hash: h = h * 65599 + byte, over len bytes.
inline size_t hash_string(const char* str, size_t len) {
    size_t h = 0;
    for (size_t i = 0; i < len; ++i) {
        h = h * 65599 + static_cast<unsigned char>(str[i]);
    }
    return h;
}

// Hashes of the built-in key kinds. A key type of another namespace gets its hash from a
// function hash(const Key&) in its own namespace (found by argument-dependent lookup).
template <typename T> std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, size_t> hash(const T& value) {
    return static_cast<size_t>(value);
}

// Pointers are aligned: fold higher bits into the low ones that pick the bucket.
template <typename T> size_t hash(T* const& ptr) {
    const size_t h = reinterpret_cast<size_t>(ptr);
    return h ^ (h >> 4);
}

} // namespace tinystl
