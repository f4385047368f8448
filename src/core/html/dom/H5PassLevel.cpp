/*
 * Counts the element pass levels nested on this thread, and lets the first refusal under an
 * outermost pass write one error.
 */
#include "core/html/dom/H5PassLevel.h"

#include "core/helper/Log.h"

namespace tovri {

namespace {

thread_local int tDepth = 0;
// Set by the first refusal until the outermost pass ends.
thread_local bool tLogged = false;

} // namespace

H5PassLevel::H5PassLevel() : mEntered(tDepth < kMaxPassDepth) {
    if (mEntered)
        ++tDepth;
    else
        refused(true);
}

H5PassLevel::~H5PassLevel() {
    // Only an entered level is counted down, as a refused one never raised the count. At zero the
    // next outermost pass may log again.
    if (mEntered && --tDepth == 0)
        tLogged = false;
}

void H5PassLevel::refused(bool tooDeep) {
    if (tLogged)
        return;
    tLogged = true;
    if (tooDeep)
        log::logV(nullptr, LG_Engine, LL_Error,
                  "element tree deeper than %d levels; deeper elements are left as they were", kMaxPassDepth);
    else
        log::logV(nullptr, LG_Engine, LL_Error,
                  "no memory for a stack segment at %d levels; deeper elements are left as they were", tDepth);
}

int H5PassLevel::depth() {
    return tDepth;
}

} // namespace tovri
