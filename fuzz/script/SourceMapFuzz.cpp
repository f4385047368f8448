// Fuzzes what the back-trace rewrite reads from outside: source maps (any bytes a server sends as
// "<script>.map"), the stack text with page names in it, and map locations. The first byte picks the
// target; every answer is checked against the rules it must keep.
#include "core/script/page/ScriptBacktrace.h"
#include "core/script/runtime/RevSourceMap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const tinystl::stringT<Qallocator> text(reinterpret_cast<const char*>(data + 1), unsigned(size - 1));
    switch (data[0] % 3) {
    case 0: {
        tovri::RevSourceMap map;
        map.init(text);
        for (const auto& item : map.items) {
            (void)item;
        }
        const int lines[] = {1, 2, 3, 17, 1000000, -5, 0};
        for (int line : lines) {
            tovri::SourcePosition p = map.find(line, 1);
            if (map.items.empty() && (p.line != 0 || p.column != 0))
                abort();
        }
        script::findSourceLine(map, text);
        break;
    }
    case 1: {
        std::vector<tinystl::stringT<Qallocator>> lines;
        text.split("\n", lines);
        for (const auto& line : lines) {
            const size_t q = line.find('?');
            if (q == tinystl::stringT<Qallocator>::npos)
                continue;
            auto r = script::rewritePageLine(line, q);
            // The text before the query is kept as it is.
            if (r.size() < q || std::memcmp(r.c_str(), line.c_str(), q) != 0)
                abort();
        }
        break;
    }
    default: {
        script::getSourceMapPath(text);
        tovri::RevSourceMap::vlqRevCode(text);
        tovri::RevSourceMap::handleMappings(text);
        break;
    }
    }
    return 0;
}
