/*
 * Pairs a native pointer with its module's name and gives it back through that module's descriptor
 * on destruction.
 */
#include "core/loadlib/TwLibCustomValue.h"

#include "TwLibInfor.h"
#include "core/helper/Log.h"
#include "core/loadlib/TwLibLoader.h"

namespace script {

TwLibCustomValue::TwLibCustomValue(unsigned int* ptr, const tinystl::stringT<Qallocator>& libName)
    : mPtr(ptr), mLibName(libName) {}

TwLibCustomValue::~TwLibCustomValue() {
    tovri::loadlib::TwLibLoader* loader = tovri::loadlib::gLibLoader;
    // Looked up now, not stored: the loader or library may be gone, and then the pointer is only
    // reported.
    tovri::TwLibInfor* info = loader ? loader->getLibInfoByName(mLibName) : nullptr;
    if (info && info->pfun_release_custom_) {
        info->pfun_release_custom_(mPtr);
        return;
    }
    tovri::log::logV(nullptr, tovri::LG_Engine, tovri::LL_Warning,
                     "~TwLibCustomValue GC Warning lib do not found name:%s", mLibName.c_str());
}

} // namespace script
