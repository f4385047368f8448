#pragma once
// Code-point classes of the text field's layout, from the script engine's Unicode tables.

namespace bxutil {

// A cased letter (upper or lower case) of any script.
bool isLatinNationalLetter(unsigned codePoint);
// A code point of the Unicode script Arabic (Script, not Script_Extensions).
bool isArabicLetter(unsigned codePoint);

} // namespace bxutil
