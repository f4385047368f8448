#pragma once
// The DOM's errors as the page sees them.

#include <quickjs.h>

#include <cstdint>

#include "core/script/runtime/DomErrors.h"

namespace tovri {
class ViewMemory;
}

namespace script {

// Whether bytes more would take the view past its memory budget; if so, throws QuotaExceededError ("Failed to
// <what>: ...") in the current script. A null budget refuses nothing.
bool refusedByBudget(const tovri::ViewMemory* memory, uint64_t bytes, const char* what);
// The same error for what was refused already.
void throwBudgetSpent(const char* what);

} // namespace script
