#pragma once
// One fuzz input through the compiled-page reader: a document is created from the bytes (anything that is not a
// compiled page gives the built-in page), then updated once. The answer, asserted by the seed replay test: the
// number of nodes of the tree, plus 1,000,000 when the bytes verify as a compiled page.

#include <cstddef>
#include <cstdint>

#include "core/helper/DataStream.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"

namespace tovri::fuzz {

inline size_t pageReaderFuzzOne(const uint8_t* data, size_t size) {
    hf_setMainThreadID();
    static const bool ready = [] {
        NameString::init();
        return true;
    }();
    (void)ready;
    ObjectPtr<H5Document> doc(new H5Document(nullptr));
    ObjectPtr<DataStream> stream(new DataStream());
    if (size)
        stream->setData(data, unsigned(size), false);
    doc->create(stream, nullptr, nullptr, nullptr, "file:///fuzz/page.tov?q#f");
    size_t nodes = 0;
    H5Document::forEachElement(doc->getRoot(), [&nodes](H5Element*) { ++nodes; });
    doc->setSize(320.0f, 240.0f);
    doc->update(0.016f);
    if (H5Element* root = doc->getRoot())
        root->clearRecursive();
    return nodes + (H5Document::verifyPage(data, size) ? 1000000u : 0u);
}

} // namespace tovri::fuzz
