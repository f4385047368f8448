#pragma once
// A new document (800 x 600 unless said) whose root is an empty html element holding an empty body, as the element
// tests and benchmarks start from.

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"

namespace blankpage {

inline void make(tovri::ObjectPtr<tovri::H5Document>& doc, tovri::ObjectPtr<tovri::H5Element>& root,
                 tovri::ObjectPtr<tovri::H5Element>& body, int width = 800, int height = 600) {
    doc = new tovri::H5Document();
    doc->setSize(width, height);
    root = doc->createElement("html");
    body = doc->createElement("body");
    doc->setRoot(root.get());
    root->appendChild(body.get());
    doc->setBody(body.get());
}

} // namespace blankpage
