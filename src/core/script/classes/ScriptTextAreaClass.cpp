// The member table of the text area class: its texts, caret and selection placement by element coordinates, the
// clipboard operations and the "change", "input" and "statechange" handler properties.

#include "core/script/classes/ScriptTextAreaClass.h"

#include "core/html/elements/H5ElementTextArea.h"
#include "core/script/classes/ScriptElementBinding.h"

namespace script {

using namespace tovri;

// Registers the script members of H5ElementTextArea on the helper it is given. Each entry pairs a
// script-visible name with a thunk built at compile time from a pointer to a member function, so a
// script's call or property access ends in the element's own method. No element is touched here
// and no state is kept.
void h5ElementTextAreaMembers(ScriptRegsitryHelper& h) {
    using T = H5ElementTextArea;
    // The getter comes first and the setter second; passing both makes the property assignable,
    // unlike the tree members, which give null as the setter.
    h.accessor("placeholder", &TW_SCRIPT_THUNK(&T::getPlaceholder)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setPlaceholder)::ScriptCFunctionSetter);
    h.accessor("value", &TW_SCRIPT_THUNK(&T::getValue)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setValue)::ScriptCFunctionSetter);
    // The 2 is the declared argument count, written by hand beside the thunk, so a changed
    // parameter list needs it changed too.
    h.method("updateCursorPosition", 2, &TW_SCRIPT_THUNK(&T::updateCursorPosition)::ScriptCFunction);
    h.method("updateSelectionHead", 2, &TW_SCRIPT_THUNK(&T::updateSelectionHead)::ScriptCFunction);
    h.method("updateSelectionTail", 2, &TW_SCRIPT_THUNK(&T::updateSelectionTail)::ScriptCFunction);
    h.method("copy", 0, &TW_SCRIPT_THUNK(&T::copy)::ScriptCFunction);
    h.method("paste", 0, &TW_SCRIPT_THUNK(&T::paste)::ScriptCFunction);
    h.method("cut", 0, &TW_SCRIPT_THUNK(&T::cut)::ScriptCFunction);
    // Scripts see only the quoted name; the C++ accessor pair behind it can be renamed without
    // affecting pages.
    h.accessor("onchange", &TW_SCRIPT_THUNK(&T::getonchangeDelegate)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setonchangeDelegate)::ScriptCFunctionSetter);
    h.accessor("oninput", &TW_SCRIPT_THUNK(&T::getoninputDelegate)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setoninputDelegate)::ScriptCFunctionSetter);
    h.accessor("onstatechange", &TW_SCRIPT_THUNK(&T::getonstatechangeDelegate)::ScriptCFunctionGetter,
               &TW_SCRIPT_THUNK(&T::setonstatechangeDelegate)::ScriptCFunctionSetter);
}

} // namespace script
