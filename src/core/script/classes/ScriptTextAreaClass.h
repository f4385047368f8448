#pragma once
// The member table of the text area class. View thread only.

#include "core/script/runtime/ScriptClass.h"

namespace script {

void h5ElementTextAreaMembers(ScriptRegsitryHelper& helper);

} // namespace script
