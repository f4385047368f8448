#pragma once
// The JSON reader's harness (JsonParseFuzz.cpp): what one input gives, and whether that answer is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

namespace jsonfuzz {

// "refused: <error>", "read: <the start of its writing>", or a fault: "mismatch" (the two readers disagree),
// "unstable writing", "unreadable writing: <error>", "extended refused: <error>".
std::string check(const uint8_t* data, size_t size);
bool isFault(const std::string& answer);

} // namespace jsonfuzz
