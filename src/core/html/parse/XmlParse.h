#pragma once
// XML text (DOMParser's XML types) read with libxml2 into a flat list of tree steps in document order. External
// entities and DTDs are never loaded and nothing goes to the network; internal entities are expanded within
// libxml2's amplification limits. Parsing stops at the first error, as browsers render up to it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovri::xml_parse {

enum StepKind : uint8_t {
    kStart = 1,     // name = local name, ns, prefix; attributes follow in attrs
    kEnd = 2,
    kText = 3,      // text
    kCdata = 4,     // text
    kPi = 7,        // name = target, text = data
    kComment = 8,   // text
    kDoctype = 10,  // name, publicId in ns, systemId in text
};

struct Attribute {
    std::string ns;  // empty: no namespace
    std::string prefix;
    std::string local;
    std::string value;
};

struct Step {
    StepKind kind = kEnd;
    bool hasNs = false;  // an element's namespace given (an empty ns with hasNs false is null)
    std::string name;
    std::string ns;
    std::string prefix;
    std::string text;
    uint32_t firstAttr = 0;  // kStart: attrs[firstAttr, firstAttr + attrCount)
    uint32_t attrCount = 0;
};

struct Result {
    std::vector<Step> steps;
    std::vector<Attribute> attrs;
    bool ok = true;
    int line = 0;
    int column = 0;
    std::string message;  // the first error, as libxml2 words it (no trailing newline)
};

// Elements nest at most this deep; deeper is an error.
constexpr unsigned kMaxDepth = 512;

// Parses UTF-8 text (an encoding the XML declaration names is ignored: the text is already decoded). Every kStart
// has its kEnd, also after an error.
Result parse(std::string_view utf8);

} // namespace tovri::xml_parse
