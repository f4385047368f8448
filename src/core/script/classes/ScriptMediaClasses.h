#pragma once
// The member lists of the audio and video element classes. View thread only.

#include "core/script/runtime/ScriptClass.h"

namespace script {

void h5ElementAudioMembers(ScriptRegsitryHelper& helper);
void h5ElementVideoMembers(ScriptRegsitryHelper& helper);

} // namespace script
