/*
 * Fills a hidden comment node's text, at construction and by later appends.
 */
#include "core/html/dom/H5ElementComment.h"

namespace tovri {

H5ElementComment::H5ElementComment(const char* text, H5Document* document) : H5Element(document, false) {
    setFlag(kFlagHidden, true);
    // mText is still empty here, so appending sets it.
    setData(text);
}

H5ElementComment::~H5ElementComment() = default;

void H5ElementComment::setData(const char* text) {
    if (text)
        mText.append(text);
}

} // namespace tovri
