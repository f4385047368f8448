#pragma once

#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"

#include <cstddef>

namespace script {

// A legacy container ("TOV2" and a container whose first four bytes may be anything) as a
// copy with "QJBC" written over its first four bytes; null when the buffer is not legacy.
// The caller's buffer is never changed.
tovri::ObjectPtr<tovri::BinaryData> fixPrebuiltFor040(const void* buf, size_t len);

} // namespace script
