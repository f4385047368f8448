// A library whose entry answers a descriptor of the wrong size ("Bad.framework/Bad", entry "reg_Bad").
#include "TwLibInfor.h"

namespace {
tovri::TwLibInfor gInfo = {};
}

extern "C" __attribute__((visibility("default"))) tovri::TwLibInfor* reg_Bad() {
    gInfo.size_ = 100;
    return &gInfo;
}
