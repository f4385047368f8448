#pragma once

#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"

#include <quickjs.h>

#include <cstddef>
#include <string>

namespace script {

// A legacy container ("TOV2" and a container whose first four bytes may be anything) as a
// copy with "QJBC" written over its first four bytes; null when the buffer is not legacy.
// The caller's buffer is never changed.
tovri::ObjectPtr<tovri::BinaryData> fixPrebuiltFor040(const void* buf, size_t len);

// The one entry that hands a compiled-script buffer to a context: converts a legacy buffer,
// loads it (loadOnly) or loads and runs it, reports and logs failures. Returns the result
// (owned by the caller), the undefined value, or the exception marker. Main thread only.
JSValue doBuffer(JSContext* ctx, const char* buf, size_t len, const char* name, bool loadOnly);

// The name shown in "[jserr]" lines: "index.html?line=12&tag=script" reads "index.html:12".
std::string bufferDisplayName(const char* name);

// Reports an uncaught error and takes over the value (defined by the script runtime).
void reportError(JSContext* ctx, JSValue exception);

} // namespace script
