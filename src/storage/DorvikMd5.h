#pragma once
// One-shot MD5 through OpenSSL's libcrypto, for the store's file names.

#include <cstddef>
#include <cstdint>

namespace tovri {

// Writes the 16-byte digest; false when libcrypto fails.
bool dorvikMd5Digest(const void* bytes, size_t length, uint8_t digest[16]);

} // namespace tovri
