#pragma once

#include "bx/string.h"

#include <cstdint>

namespace bx {

// Operating-system id of the calling thread; never 0 for a live thread.
uint32_t getTid();

// Sleeps the calling thread for ms milliseconds.
void sleep(uint32_t ms);

// Copies the variable's value with its terminating zero into out (capacity *inOutSize) and sets
// *inOutSize to the value's length. False when unset or when it does not fit; then *inOutSize is
// the length needed (0 when unset).
bool getEnv(char* out, uint32_t* inOutSize, const StringView& name);

} // namespace bx
