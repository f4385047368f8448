// A glyph stash as the fuzz harnesses and their replay tests use it: a square atlas, top-left origin, 2x oversampling.
#pragma once

#include <string.h>

#include "tvr/fst.h"

inline FSTcontext* makeFuzzStash(int atlasSize) {
    FSTparams params;
    memset(&params, 0, sizeof(params));
    params.width = atlasSize;
    params.height = atlasSize;
    params.flags = FST_ZERO_TOPLEFT;
    params.oversampleX = 2;
    params.oversampleY = 2;
    return fstCreateInternal(&params);
}
