#pragma once
// The tags the document's factory knows and the maker of each. View thread only.

#include <cstddef>

namespace tovri {

class H5Document;
class H5Element;

// Makes one element of a class for a document; the caller takes the new element.
typedef H5Element* (*H5ElementMaker)(H5Document* document);

struct H5ElementFactoryEntry {
    const char* tag;
    H5ElementMaker make;
};

// The factory's table, in the order the document fills its map.
const H5ElementFactoryEntry* hf_elementFactoryTable(size_t* count);

} // namespace tovri
