#pragma once
// The engine clock in double precision (BxUtil.h has the single-precision reading and the test clock).

namespace bxutil {

// Seconds since the engine time base, as getTimeFromStart counts them, with sub-millisecond steps however long
// the process runs; the test clock's value while one is set.
double getTimeFromStartPrecise();

} // namespace bxutil
