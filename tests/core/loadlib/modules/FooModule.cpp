// A native module in a library of its own: "Foo.framework/Foo" with the entry "reg_Foo". Its function add(a, b)
// answers a + b; foo_release_count tells the tests how often the engine released it.
#include "TwLibInfor.h"

#include <cstring>

using namespace tovri;

#define FOO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int gReleases = 0;
// Per calling thread: the engine calls a module on each view's script thread, and a result stays the module's
// until its caller has read it, so views calling add at once must not share one.
constinit thread_local int32_t tSum = 0;
constinit thread_local TwLibValue tResult;
const uint32_t kAddTypes[] = {kTwLibInt, kTwLibInt};
TwLibFunInfor gAdd = {"add", kAddTypes, 2, nullptr};

int32_t intArg(const TwLibParams* p, int i) {
    int32_t v = 0;
    if (p && i < p->count_ && p->values_[i].data_)
        memcpy(&v, p->values_[i].data_, sizeof(v));
    return v;
}

TwLibValue* call(const char* name, TwLibParams* params) {
    if (strcmp(name, "add") != 0)
        return nullptr;
    tSum = intArg(params, 0) + intArg(params, 1);
    tResult.type_ = kTwLibInt;
    tResult.data_ = &tSum;
    tResult.len_ = sizeof(tSum);
    return &tResult;
}

TwLibInfor gInfo = {
    sizeof(TwLibInfor),
    0,
    1,
    0,
    &gAdd,
    nullptr,
    nullptr,
    &call,
    nullptr,
    nullptr,
    [] { ++gReleases; },
    [] { return TW_LIB_HD_VERSION; },
    [] { return "tp"; },
    [] { return "1.0"; },
    [] { return "today"; },
    [] { return "Foo"; },
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

FOO_EXPORT TwLibInfor* reg_Foo() {
    return &gInfo;
}

FOO_EXPORT int foo_release_count() {
    return gReleases;
}
