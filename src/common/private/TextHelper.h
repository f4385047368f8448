#pragma once
// Environment helpers and the small text parsers of the style and element code.

#include "common/private/stringT.h"

namespace tovri {

// The variable's value; empty when unset, empty or longer than 4,095 bytes.
stringT hf_getEnv(const char* name);
// fallback when the value is empty; otherwise whether it is exactly "true".
bool hf_getEnvBool(const char* name, bool fallback);
// With '%': the leading integer divided by 100 ('50%' gives 0.5); otherwise strtof.
float hf_strtof(const char* text, void* unused = nullptr);

// Position of the close bracket that balances the open one at start; -1 when none or start is past the end.
int findCloseBracket(const stringT& text, int start, char open, char close);
// 0-based index of the first item of list equal to value; notFound when none, when either is empty or
// separator is 0.
int valueIndex(const stringT& value, const stringT& list, int notFound = -1, char separator = ';');
bool valueInList(const stringT& value, const stringT& list, char separator = ';');

// Tokenizer of style values: separators end tokens and are dropped, keptSeparators end tokens and become
// one-byte tokens, groupOpeners open a region that is not split. Empty tokens are dropped.
template <typename Vec>
void splitString(const stringT& text, Vec& out, const stringT& separators, const stringT& keptSeparators,
                 const stringT& groupOpeners);
void splitStringImpl(const stringT& text, void (*add)(void*, const char*, unsigned), void* ctx,
                     const stringT& separators, const stringT& keptSeparators, const stringT& groupOpeners);

// Truncation toward zero plus one when the dropped fraction is at least 0.5.
int roundF(float x);
int roundD(double x);

template <typename Vec>
void splitString(const stringT& text, Vec& out, const stringT& separators, const stringT& keptSeparators,
                 const stringT& groupOpeners) {
    splitStringImpl(
        text, [](void* ctx, const char* p, unsigned n) { static_cast<Vec*>(ctx)->push_back(stringT(p, n)); }, &out,
        separators, keptSeparators, groupOpeners);
}

} // namespace tovri
