/*
 * Maps tag names to the functions that create their elements. The make template gives each class a
 * function of the common maker signature, so the table can hold plain pointers, while svg has its
 * own maker because its class depends on the document's mode. The table is a static constant, so
 * the pointer handed out stays valid while the program runs and the caller must not free it.
 */
#include "core/html/elements/H5ElementFactory.h"

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/elements/H5ElementAnchor.h"
#include "core/html/elements/H5ElementBody.h"
#include "core/html/elements/H5ElementDiv.h"
#include "core/html/elements/H5ElementHead.h"
#include "core/html/elements/H5ElementHtml.h"
#include "core/html/elements/H5ElementIFrame.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/elements/H5ElementLink.h"
#include "core/html/elements/H5ElementMeta.h"
#include "core/html/elements/H5ElementScript.h"
#include "core/html/elements/H5ElementSlot.h"
#include "core/html/elements/H5ElementStyle.h"
#include "core/html/elements/H5ElementSvg.h"
#include "core/html/elements/H5ElementTextArea.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/html/elements/H5ElementTitle.h"
#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/H5ElementImage.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/html/media/H5ElementVideo.h"

namespace tovri {

namespace {

// T must be constructible from a document pointer and derive from H5Element, or the table row that
// names it does not compile.
template <class T> H5Element* make(H5Document* document) {
    return new T(document);
}

// A page without a doctype keeps a plain box for "svg".
H5Element* makeSvg(H5Document* document) {
    // A null document counts as one without standards mode and gets the plain box too.
    if (document && document->isStandardsMode())
        return new H5ElementSvg(document);
    return new H5ElementTag(document, "svg");
}

// Two tags may share one maker, as both lottie names do. The tag "text" makes the text field
// element, not a text node.
const H5ElementFactoryEntry kTable[] = {
    {"html", &make<H5ElementHtml>},
    {"head", &make<H5ElementHead>},
    {"link", &make<H5ElementLink>},
    {"script", &make<H5ElementScript>},
    {"style", &make<H5ElementStyle>},
    {"meta", &make<H5ElementMeta>},
    {"body", &make<H5ElementBody>},
    {"div", &make<H5ElementDiv>},
    {"img", &make<H5ElementImage>},
    {"text", &make<H5ElementTextField>},
    {"br", &make<H5ElementBR>},
    {"a", &make<H5ElementAnchor>},
    {"video", &make<H5ElementVideo>},
    {"audio", &make<H5ElementAudio>},
    {"input", &make<H5ElementInput>},
    {"textarea", &make<H5ElementTextArea>},
    {"canvas", &make<H5ElementCanvas>},
    {"iframe", &make<H5ElementIFrame>},
    {"svg", &makeSvg},
    {"tovslot", &make<H5ElementSlot>},
    {"lottie", &make<H5ElementLottie>},
    {"tovri-lottie", &make<H5ElementLottie>},
    {"title", &make<H5ElementTitle>},
};

} // namespace

const H5ElementFactoryEntry* hf_elementFactoryTable(size_t* count) {
    // The count may be left out by passing null. It is computed from the array, so a new row needs
    // no other change here.
    if (count)
        *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

} // namespace tovri
