#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include "common/private/stringT.h"

namespace bxutil {

extern const stringT kBase64Chars;

stringT base64Encode(const char* bytes, unsigned long length);
// Skips space, tab, line feed and carriage return; stops at the first "=" or other byte outside the alphabet.
stringT base64Decode(const char* text, unsigned long length);

} // namespace bxutil
