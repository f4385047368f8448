#pragma once
// The engine's key-value text files (the cache index, the cache header files): one "key|value\n" line per entry,
// no escaping, no header line.

#include "core/helper/Uri.h"

#include <cstddef>

namespace tovri {

// Adds the entries of text to map (not emptied first): lines split at every "\n", each line at every "|"; a line
// with fewer than two parts is skipped; the key is the first part upper-cased (ASCII), the value the second part;
// a later line replaces an earlier one. upperKeys false keeps the keys as written (MD5 lists).
void parseKeyValueText(const char* data, size_t size, KVMap::Map& map, bool upperKeys = true);
// The reading of the cache index, whose lines are appended one at a time: complete lines only (a tail without "\n"
// was torn by a crash), keys upper-cased, an empty value removes the key, a line without a key or with a NUL byte is
// skipped. Returns the lines read; damaged (may be null) is set when a line was torn or skipped.
size_t parseIndexText(const char* data, size_t size, KVMap::Map& map, bool* damaged);
// The map as key-value text, its lines in the map's order.
stringT formatKeyValueText(const KVMap::Map& map);
// One "key|value\n" line appended to out.
void appendKeyValueLine(stringT& out, const stringT& key, const stringT& value);
// An ASCII upper-cased copy.
stringT asciiUpper(const stringT& text);

} // namespace tovri
