// A native module loaded with dependencies ("Dep.framework/Dep", entry "reg_Dep"); its function marker()
// answers 1.
#include "TwLibInfor.h"

#include <cstring>

using namespace tovri;

namespace {

// Describes a module with one function and hands the descriptor out through reg_Dep. Descriptor,
// function entry and result are static, so the returned pointers stay valid while the library is
// loaded; call ignores its arguments and returns the same gResult each time.
int32_t gOne = 1;
TwLibValue gResult;
TwLibFunInfor gMarker = {"marker", nullptr, 0, nullptr};

TwLibValue* call(const char*, TwLibParams*) {
    gResult.type_ = kTwLibInt;
    gResult.data_ = &gOne;
    gResult.len_ = sizeof(gOne);
    return &gResult;
}

TwLibInfor gInfo = {
    sizeof(TwLibInfor),
    0,
    1,
    0,
    &gMarker,
    nullptr,
    nullptr,
    &call,
    nullptr,
    nullptr,
    nullptr,
    [] { return TW_LIB_HD_VERSION; },
    nullptr,
    nullptr,
    nullptr,
    [] { return "Dep"; },
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

extern "C" __attribute__((visibility("default"))) TwLibInfor* reg_Dep() {
    return &gInfo;
}
