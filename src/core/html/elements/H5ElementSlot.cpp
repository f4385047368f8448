/*
 * Keeps a host slot attached according to the element's source. setSrc() remembers a new text, and
 * once mReady is set onSrcChanged() asks the window for a slot or drops the present one. Before
 * the document has loaded, the text is only stored, and the hook added in the constructor applies
 * it at load.
 */
#include "core/html/elements/H5ElementSlot.h"

#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"

namespace tovri {

H5ElementSlot::H5ElementSlot(H5Document* document) : H5ElementTag(document) {
    if (!document)
        return;
    if (document->isLoaded()) {
        mReady = true;
        return;
    }
    // The hook is held by the document's signal, so it takes a weak reference and does nothing for
    // an element that has ended.
    WeakPtr<H5Element> self(this);
    mLoadHook = document->sigOnLoad.add([self]() {
        ObjectPtr<H5Element> element = self.lock();
        if (!element)
            return;
        H5ElementSlot* slot = static_cast<H5ElementSlot*>(element.get());
        slot->mReady = true;
        slot->onSrcChanged();
    });
}

H5ElementSlot::~H5ElementSlot() {
    mAttachment = nullptr;
    // A document being destroyed takes its hooks with it (getDocument answers none).
    if (mLoadHook >= 0)
        if (ObjectPtr<H5Document> doc = getDocument())
            doc->sigOnLoad.remove(mLoadHook);
}

void H5ElementSlot::setSrc(const char* text) {
    const stringT value(text ? text : "");
    if (value == mSrc)
        return;
    mSrc = value;
    // Written straight into the map: setAttr would come back here.
    mAttributes[stringT("src")] = value;
    if (mReady)
        onSrcChanged();
}

void H5ElementSlot::doSetAttribute(const NameString& name, const stringT& value) {
    // The base stores the attribute first; setSrc() then compares with mSrc, not with the map, so
    // the new text is still seen as a change.
    H5ElementTag::doSetAttribute(name, value);
    if (name.getString() == "src")
        setSrc(value.c_str());
}

void H5ElementSlot::onSrcChanged() {
    if (!mSrc.empty()) {
        ObjectPtr<H5Document> doc = getDocument();
        H5Window* window = doc ? doc->getWindow() : nullptr;
        mAttachment = window ? window->createSlot(mSrc, this) : ObjectPtr<SlotAttachment>();
    } else {
        mAttachment = nullptr;
    }
    needUpdate(true);
    setFlag(kFlagNeedRepaint, true);
    if (!mAttachment)
        onError();
}

ObjectPtr<SlotAttachmentScriptBinding> H5ElementSlot::getAttachment() {
    if (!mAttachment)
        return nullptr;
    return ObjectPtr<SlotAttachmentScriptBinding>(
        new SlotAttachmentScriptBinding(mAttachment->getSrc(), mAttachment->getIntValue()));
}

bool H5ElementSlot::hasVisibleChildren() {
    // An attached slot counts as visible content even when the element has no children.
    return mAttachment ? true : H5ElementTag::hasVisibleChildren();
}

} // namespace tovri
