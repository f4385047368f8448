// What the zip fuzzer's few core files reach of the engine without using it: no worker pool, no window, no
// resource cache object (only its static directory helper runs).
#include "core/helper/AsynQueue.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/window/H5Window.h"

namespace tovri {

void AsynQueue::stop(int, bool) {}

bool H5Window::postTask(int, Task*) {
    return false;
}

stringT hf_cacheVerifyText() {
    return stringT();
}

} // namespace tovri
