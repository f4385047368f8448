#pragma once
// An opaque object a native module handed to scripts (value code 11): the pointer and the module that made
// it. The pointer is never dereferenced; when the script object is collected it goes back to the module's
// pfun_release_custom_.

#include "core/html/events/EventTarget.h"

namespace script {

class TwLibCustomValue : public tovri::EventTarget {
    TW_SCRIPT_CLASS(TwLibCustomValue, "TwLibCustomValue")
public:
    TwLibCustomValue(unsigned int* ptr, const tinystl::stringT<Qallocator>& libName);
    ~TwLibCustomValue() override;

    bool isNull() const { return mPtr == nullptr; }
    const tinystl::stringT<Qallocator>& libName() const { return mLibName; }
    unsigned int* ptr() const { return mPtr; }

private:
    unsigned int* mPtr;
    tinystl::stringT<Qallocator> mLibName;
};

} // namespace script
