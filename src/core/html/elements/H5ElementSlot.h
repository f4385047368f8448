#pragma once
// The element of the tag "tovslot": a box reserved for a native view that the host draws itself. Its source names
// the host slot; while painting, its children are bracketed by the slot. View thread only.

#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5WindowParts.h"
#include "core/script/runtime/ScriptBinding.h"

namespace tovri {

// What scripts see of a slot's attachment: its source text and handle, copied when asked.
class SlotAttachmentScriptBinding : public script::ScriptBinding {
    TW_SCRIPT_CLASS(SlotAttachmentScriptBinding, "SlotAttachmentScriptBinding")
public:
    SlotAttachmentScriptBinding(const stringT& src, int handle) : mSrc(src), mHandle(handle) {}
    const stringT& getSrc() const { return mSrc; }
    int getHandle() const { return mHandle; }

private:
    stringT mSrc;
    int32_t mHandle;
};

class H5ElementSlot : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementSlot, "H5ElementSlot")
public:
    explicit H5ElementSlot(H5Document* document);
    ~H5ElementSlot() override;

    uint32_t getType() const override { return kTypeSlot | kTypeBox | kTypeNode; }
    void doSetAttribute(const NameString& name, const stringT& value) override;
    bool hasVisibleChildren() override;
    // A null text counts as empty; an equal text does nothing; applied at once once the document has loaded.
    void setSrc(const char* text) override;

    // Null without an attachment; a new object on every call.
    ObjectPtr<SlotAttachmentScriptBinding> getAttachment();
    const ObjectPtr<SlotAttachment>& getSlotAttachment() const { return mAttachment; }
    bool isReady() const { return mReady; }

protected:
    // Makes the attachment for the source, or drops it; "error" when none results.
    void onSrcChanged();

    ObjectPtr<SlotAttachment> mAttachment;
    bool mReady = false;
    int32_t mLoadHook = -1;
    stringT mSrc;
};

} // namespace tovri
