#pragma once
// The member lists of the canvas element, its 2D context and the text metrics classes. View thread only.

#include "core/script/runtime/ScriptClass.h"

namespace script {

void renderingContextMembers(ScriptRegsitryHelper& helper);
void texMetrMembers(ScriptRegsitryHelper& helper);
void h5ElementCanvasMembers(ScriptRegsitryHelper& helper);

} // namespace script
