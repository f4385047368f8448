#pragma once
// Loads of the script and style-sheet files that link and script elements name. Each load ends exactly once:
// with the data, or with none when nothing could be loaded or nothing arrived within the time-out; a later
// arrival is dropped. View thread only.

#include <functional>

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/Uri.h"

namespace tovri {

class H5Element;
class H5Window;

namespace elementload {

// Seconds a script or style-sheet load may take before it counts as failed.
float getTimeout();
void setTimeout(float seconds);

using Callback = std::function<void(const ObjectPtr<DataStream>& stream, const Uri& uri)>;

// Asks the window's loader chain for url on behalf of element. done runs on the view thread, only while the
// window and the element exist, with the stream (null on failure or time-out) and the resolved address.
void load(H5Window* window, const stringT& url, bool styleSheet, H5Element* element, Callback done);

} // namespace elementload
} // namespace tovri
