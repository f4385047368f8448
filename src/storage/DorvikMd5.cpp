/*
 * Computes an MD5 digest in one EVP_Digest call, hashing null bytes as empty input whatever length
 * says.
 */
#include "storage/DorvikMd5.h"

#include <openssl/evp.h>

namespace tovri {

bool dorvikMd5Digest(const void* bytes, size_t length, uint8_t digest[16]) {
    unsigned int size = 0;
    static const uint8_t kEmpty = 0;
    return EVP_Digest(bytes ? bytes : &kEmpty, bytes ? length : 0, digest, &size, EVP_md5(), nullptr) == 1 &&
           size == 16;
}

} // namespace tovri
