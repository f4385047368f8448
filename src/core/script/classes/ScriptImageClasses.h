#pragma once
// The member lists of the image and Lottie element classes. View thread only.

#include "core/script/runtime/ScriptClass.h"

namespace script {

void h5ElementImageMembers(ScriptRegsitryHelper& helper);
void h5ElementLottieMembers(ScriptRegsitryHelper& helper);

} // namespace script
