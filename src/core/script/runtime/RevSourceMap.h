#pragma once
// A version-3 source map read backwards: from a generated position to its source position.

#include "common/private/stringT.h"

#include <cstdint>
#include <vector>

namespace tovri {

struct sourceMap_Val {
    int32_t sourceLine;
    int32_t sourceColumn;
    int32_t genLine;
    int32_t genColumn;
    int32_t sourceIndex;
    int32_t nameIndex;
};

// Line and column count from 1.
struct SourcePosition {
    int32_t line = 0;
    int32_t column = 0;
    stringT source;
};

class RevSourceMap {
public:
    void runString(const stringT& json) { init(json); }
    void init(const stringT& json);
    static std::vector<stringT> handleMappings(const stringT& mappings);
    static std::vector<int32_t> vlqRevCode(const stringT& segment);
    // line counts from 1.
    SourcePosition find(int line, int column) const;

    int32_t sourceLine = 0;
    int32_t sourceColumn = 0;
    int32_t genLine = 0;
    int32_t genColumn = 0;
    int32_t sourceIndex = 0;
    int32_t nameIndex = 0;
    std::vector<stringT> file;
    std::vector<stringT> sources;
    std::vector<stringT> names;
    std::vector<stringT> mappings;
    std::vector<sourceMap_Val> items;
};

} // namespace tovri
