/*
 * Loads what a link element points to and hands it to the document. A stylesheet link registers
 * its key first, then starts the load, whose callback stores the text under that key and refreshes
 * the style. A registered key must receive data, empty if need be, because later sheets wait for
 * it; the failure paths and the destructor see to that. An import link has only a hash of its
 * bytes recorded. The callbacks hold weak references, as document or link may be gone when a load
 * ends.
 */
#include "core/html/elements/H5ElementLink.h"

#include <algorithm>

#include "bx/hash.h"
#include "core/helper/DataStream.h"
#include "core/helper/Log.h"
#include "core/html/dom/H5Document.h"
#include "core/html/elements/ElementResourceLoad.h"
#include "core/html/window/H5Window.h"

namespace tovri {

H5ElementLink::H5ElementLink(H5Document* document) : H5ElementTag(document, true, true) {
    setTagName("link");
}

H5ElementLink::~H5ElementLink() {
    // A sheet still awaited when its link goes would hold back every later sheet: it takes its turn empty.
    ObjectPtr<H5Document> doc = getDocument(); // none while the document is being destroyed
    if (!doc)
        return;
    const uint32_t key = getCssKey();
    const std::vector<uint32_t>& keys = doc->getCssKeys();
    // Nothing is owed if the data has already arrived or the key was never registered, as with a
    // link that is no stylesheet.
    if (doc->getCssData(key) || std::find(keys.begin(), keys.end(), key) == keys.end())
        return;
    doc->addCssData(CssData{key, CssText()});
    if (H5Window* window = doc->getWindow()) {
        WeakPtr<H5Document> weakDoc(doc);
        // The refresh waits for the end of the frame instead of running inside the destructor, and
        // is dropped if the document is gone by then.
        window->callEndFrame([weakDoc, key]() {
            if (ObjectPtr<H5Document> d = weakDoc.lock())
                d->refreshStyle(key);
        });
    }
}

void H5ElementLink::parseAttributes() {
    // Parsing again after the first stage would register and load the same sheet a second time.
    if (getInitStage() > 0)
        return;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    const char* relText = getAttr("rel", nullptr);
    const stringT rel(relText ? relText : "");
    const stringT media(getAttr("media", ""));
    const char* hrefText = getAttr("href", nullptr);
    const stringT href(hrefText ? hrefText : "");
    if (doc && relText && rel == "stylesheet" && !href.empty()) {
        const uint32_t key = getCssKey();
        // Registering before the load starts fixes the sheet's turn by its link, whichever load
        // finishes first.
        doc->insertCssVector(key);
        if (window) {
            WeakPtr<H5Document> weakDoc(doc.get());
            WeakPtr<H5Element> weakLink(this);
            elementload::load(
                window, href, true, this,
                [weakDoc, weakLink, key, media, href](const ObjectPtr<DataStream>& stream, const Uri& uri) {
                    ObjectPtr<H5Document> d = weakDoc.lock();
                    if (!d)
                        return;
                    // A sheet that cannot be had still takes its turn, empty, so that the
                    // sheets after it apply.
                    const stringT text = stream ? stream->toString() : stringT();
                    if (!stream)
                        TW_LOGE("Can't load script file %s.", href.c_str());
                    d->addCssData(CssData{key, CssText(text, uri.getFullText(), media)});
                    d->refreshStyle(key);
                    if (!stream)
                        if (ObjectPtr<H5Element> link = weakLink.lock())
                            link->onError();
                });
        } else {
            TW_LOGE("Can't load script file %s.", href.c_str());
            doc->addCssData(CssData{key, CssText(stringT(), href, media)});
            doc->refreshStyle(key);
        }
    } else if (relText && rel == "import" && window) {
        WeakPtr<H5Element> weakLink(this);
        elementload::load(window, href, false, this, [weakLink](const ObjectPtr<DataStream>& stream, const Uri&) {
            ObjectPtr<H5Element> link = weakLink.lock();
            if (!link || !stream)
                return;
            ObjectPtr<DataStream> copy = stream;
            // The cast holds because weakLink was made from this H5ElementLink.
            static_cast<H5ElementLink*>(link.get())->importLink(copy);
        });
    }
    H5ElementTag::parseAttributes();
}

void H5ElementLink::importLink(ObjectPtr<DataStream>& stream) {
    if (!stream)
        return;
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc)
        return;
    doc->addImportedLink(bx::hash<bx::HashMurmur2A>(stream->getData(), stream->size()));
}

} // namespace tovri
