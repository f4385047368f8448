#pragma once
// HTML's table of named character references ("amp;", "eacute;", and the legacy names taken without ';').

#include <cstddef>

namespace tovri::html_parse {

struct NamedReference {
    const char* name;
    const char* text;
};

// The UTF-8 text of the reference spelled exactly so (name with its ';' when written with one), or null.
const char* findNamedReference(const char* name, size_t size);
size_t namedReferenceCount();

} // namespace tovri::html_parse
