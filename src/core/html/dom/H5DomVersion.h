#pragma once
// A count of the changes to this thread's element trees and attributes (links to parents, attribute names and the
// values set through setAttr): the script's live lists keep their items while it stays the same. Per thread, as
// a view's elements live on its thread.

#include <cstdint>

namespace tovri {

inline constinit thread_local uint64_t tDomVersion = 1;

inline void hf_domChanged() {
    ++tDomVersion;
}

} // namespace tovri
