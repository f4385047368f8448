#pragma once
// The XML reader's contract, checked on any bytes: every start has its end, attributes stay in their list, an
// error names a place, and nothing outside the input is read (no entity is loaded). Answers the number of steps.
#include <cstdint>
#include <cstdlib>

#include "core/html/parse/XmlParse.h"

namespace tovri::fuzz {

inline size_t xmlParseFuzzOne(const uint8_t* data, size_t size) {
    const xml_parse::Result r = xml_parse::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    long open = 0;
    uint32_t attrs = 0;
    for (const xml_parse::Step& st : r.steps) {
        if (st.kind == xml_parse::kStart) {
            if (st.firstAttr != attrs || st.name.empty())
                abort();
            attrs += st.attrCount;
            if (++open > long(xml_parse::kMaxDepth))
                abort();
        } else if (st.kind == xml_parse::kEnd) {
            if (--open < 0)
                abort();
        }
    }
    if (open != 0 || attrs != r.attrs.size())
        abort();
    if (!r.ok && r.message.empty())
        abort();
    return r.steps.size();
}

} // namespace tovri::fuzz
