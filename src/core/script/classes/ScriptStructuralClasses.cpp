// The member tables of the structural element kinds that have members of their own: the script element, the slot
// and the text element. The div, comment and link classes have only their toString pair.

#include "core/html/elements/H5ElementScript.h"
#include "core/html/elements/H5ElementSlot.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

void h5ElementScriptMembers(ScriptRegsitryHelper& h) {
    h.accessor("async", &TW_SCRIPT_THUNK(&H5ElementScript::isAsync)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementScript::setAsync)::ScriptCFunctionSetter);
    h.accessor("src", &TW_SCRIPT_THUNK(&H5ElementScript::getSrc)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementScript::setSrc)::ScriptCFunctionSetter);
    // Both are "textContent" under another name.
    h.accessor("text", &TW_SCRIPT_THUNK(&H5Element::getText)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5Element::setText)::ScriptCFunctionSetter);
    h.accessor("content", &TW_SCRIPT_THUNK(&H5Element::getText)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5Element::setText)::ScriptCFunctionSetter);
}

// Read on any box (a slot answers the empty text, as every box without a source), written on slots only.
void h5ElementSlotMembers(ScriptRegsitryHelper& h) {
    h.accessor("src", &TW_SCRIPT_THUNK(&H5ElementTag::getSrc)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&H5ElementSlot::setSrc)::ScriptCFunctionSetter);
    h.accessor("attachment", &TW_SCRIPT_THUNK(&H5ElementSlot::getAttachment)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&stubNotImplemented)::ScriptCFunctionSetter);
}

void slotAttachmentMembers(ScriptRegsitryHelper& h) {
    h.accessor("src", &TW_SCRIPT_THUNK(&SlotAttachmentScriptBinding::getSrc)::ScriptCFunctionGetter, nullptr);
    h.accessor("handle", &TW_SCRIPT_THUNK(&SlotAttachmentScriptBinding::getHandle)::ScriptCFunctionGetter, nullptr);
}

void h5ElementTextFieldMembers(ScriptRegsitryHelper& h) {
    h.accessor("calcHeight", &TW_SCRIPT_THUNK(&H5ElementTextField::calcHeight)::ScriptCFunctionGetter, nullptr);
}

} // namespace script
