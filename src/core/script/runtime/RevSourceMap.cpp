/*
 * Decodes the mappings of a source map into records of absolute positions and searches them for a
 * generated position. init gathers the string literals of the JSON, sorts them by the key before
 * them, splits the mappings text with handleMappings and decodes each segment with vlqRevCode,
 * whose numbers are differences added to running totals. find then does a binary search in items
 * and turns the stored source position, counted from 0, into one counted from 1.
 */
#include "core/script/runtime/RevSourceMap.h"

namespace tovri {

namespace {

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Adds in 64 bits and keeps the sum in the 32-bit range, so hostile maps cannot overflow.
int32_t addClamped(int32_t a, int32_t b) {
    const int64_t s = int64_t(a) + int64_t(b);
    if (s > INT32_MAX)
        return INT32_MAX;
    if (s < INT32_MIN)
        return INT32_MIN;
    return int32_t(s);
}

} // namespace

void RevSourceMap::init(const stringT& json) {
    // The running totals are members, so a second map has to start them from 0 again.
    sourceLine = sourceColumn = genLine = genColumn = sourceIndex = nameIndex = 0;
    file.clear();
    sources.clear();
    names.clear();
    mappings.clear();
    items.clear();

    // Every string literal in order; a backslash takes the next character as it is.
    std::vector<stringT> literals;
    bool inString = false;
    stringT current;
    for (uint32_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString && c == '\\') {
            if (i + 1 < json.size())
                current.push_back(json[++i]);
            continue;
        }
        if (c == '"') {
            if (inString)
                literals.push_back(current);
            current = stringT();
            inString = !inString;
            continue;
        }
        if (inString)
            current.push_back(c);
    }

    // No JSON structure is kept: a literal equal to a key name switches the key, and other
    // literals go to the key seen last. Those before the first known key, or under Dropped, are
    // discarded.
    enum Key { None, Sources, Names, Mappings, File, Dropped } key = None;
    for (const stringT& lit : literals) {
        if (lit == stringT("sources"))
            key = Sources;
        else if (lit == stringT("names"))
            key = Names;
        else if (lit == stringT("mappings"))
            key = Mappings;
        else if (lit == stringT("file"))
            key = File;
        else if (lit == stringT("sourcesContent") || lit == stringT("sourceRoot"))
            key = Dropped;
        else if (key == Sources)
            sources.push_back(lit);
        else if (key == Names)
            names.push_back(lit);
        else if (key == Mappings)
            mappings.push_back(lit);
        else if (key == File)
            file.push_back(lit);
    }

    // Only the first literal under the key is decoded. It is copied because mappings is reused for
    // the tokens.
    const stringT first = mappings.empty() ? stringT() : mappings.front();
    mappings = mappings.empty() ? std::vector<stringT>() : handleMappings(first);
    for (const stringT& token : mappings) {
        if (token == stringT(";")) {
            genLine = addClamped(genLine, 1);
            // Only the generated column restarts on a new line; the source totals run on through
            // the whole text.
            genColumn = 0;
            continue;
        }
        std::vector<int32_t> v = vlqRevCode(token);
        if (v.empty())
            continue;
        genColumn = addClamped(genColumn, v[0]);
        if (v.size() >= 4) {
            sourceIndex = addClamped(sourceIndex, v[1]);
            sourceLine = addClamped(sourceLine, v[2]);
            sourceColumn = addClamped(sourceColumn, v[3]);
            if (v.size() == 5)
                nameIndex = addClamped(nameIndex, v[4]);
            items.push_back({sourceLine, sourceColumn, genLine, genColumn, sourceIndex, nameIndex});
        }
    }
    mappings.clear();
}

std::vector<stringT> RevSourceMap::handleMappings(const stringT& text) {
    std::vector<stringT> tokens;
    stringT segment;
    for (uint32_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ';') {
            if (!segment.empty())
                tokens.push_back(segment);
            segment = stringT();
            tokens.push_back(stringT(";"));
        } else if (c == ',') {
            // Two commas in a row push an empty segment, which init skips because it decodes to no
            // numbers.
            tokens.push_back(segment);
            segment = stringT();
        } else {
            segment.push_back(c);
        }
    }
    if (!segment.empty())
        tokens.push_back(segment);
    return tokens;
}

// Each digit carries five bits, lowest first, and 32 marks that another follows; the lowest bit of
// the finished value is the sign. "gB" is 32 then 1, so the value is 1 << 5 = 32 and the result
// 16. A number cut short is dropped.
std::vector<int32_t> RevSourceMap::vlqRevCode(const stringT& segment) {
    std::vector<int32_t> values;
    uint64_t value = 0;
    int shift = 0;
    for (uint32_t i = 0; i < segment.size(); ++i) {
        const int digit = base64Digit(segment[i]);
        if (digit < 0)
            break;
        // Digits beyond 64 bits carry nothing; the value is cut to 32 bits when complete.
        if (shift < 64)
            value += uint64_t(digit & 0x1F) << shift;
        shift += 5;
        if (digit & 0x20)
            continue;
        const int64_t magnitude = int64_t((value >> 1) & 0x7FFFFFFF);
        values.push_back(int32_t((value & 1) ? -magnitude : magnitude));
        value = 0;
        shift = 0;
    }
    return values;
}

SourcePosition RevSourceMap::find(int line, int column) const {
    SourcePosition pos;
    if (items.empty())
        return pos;
    const int64_t target = int64_t(line) - 1;
    // Lines past the last record are answered unchanged, under the map's own file name.
    if (items.back().genLine < target) {
        pos.line = line;
        pos.column = column;
        pos.source = file.empty() ? stringT() : file.front();
        return pos;
    }
    auto before = [&](const sourceMap_Val& v) {
        // The column test is strict: a record at genColumn 4 comes before column 5 but not before
        // column 4.
        return v.genLine < target || (v.genLine == target && v.genColumn < column);
    };
    // Last record before the position (records are in mappings order).
    size_t lo = 0, hi = items.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (before(items[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    // A position ahead of all records takes the first one.
    const sourceMap_Val& v = lo == 0 ? items.front() : items[lo - 1];
    pos.line = addClamped(v.sourceLine, 1);
    pos.column = addClamped(v.sourceColumn, 1);
    if (v.sourceIndex >= 0 && size_t(v.sourceIndex) < sources.size())
        pos.source = sources[size_t(v.sourceIndex)];
    return pos;
}

} // namespace tovri
