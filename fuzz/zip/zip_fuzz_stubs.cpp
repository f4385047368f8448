// What the zip fuzzer's few core files reach of the window layer without using it: no worker pool, no window.
#include "core/helper/AsynQueue.h"
#include "core/html/window/H5Window.h"

namespace tovri {

void AsynQueue::stop(int, bool) {}

bool H5Window::postTask(int, Task*) {
    return false;
}

} // namespace tovri
