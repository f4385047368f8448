#pragma once
// The window's queue of timers (a heap, the one due first on top), as its timer and page code share it.

#include "core/html/window/H5Window.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tovri {

// Takes every timer of these ids out of the heap in one pass and orders the rest again (linear in its size).
void hf_dropTimers(std::vector<TimerTask>& heap, const std::unordered_set<uint32_t>& ids);

} // namespace tovri
