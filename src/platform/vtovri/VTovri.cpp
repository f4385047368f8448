#include "vtovri/VTovri.h"

#include <atomic>
#include <cstring>
#include <curl/curl.h>

namespace Vardel {
namespace Plugin {

template <> VTovri* Singleton<VTovri>::m_pInstance = nullptr;

namespace {

std::atomic<bool> gServicesEnabled{true};

template <typename F> void* entry(F* f) {
    return reinterpret_cast<void*>(f);
}

// libcurl's entry points at the indices the engine reads; 0, 1, 2, 5 and 14 are free slots.
class CurlService : public IVTovriService {
public:
    CurlService() {
        mFuncs[0] = entry(curl_version);
        mFuncs[1] = entry(curl_easy_reset);
        mFuncs[2] = entry(curl_easy_duphandle);
        mFuncs[3] = entry(curl_slist_free_all);
        mFuncs[4] = entry(curl_multi_add_handle);
        mFuncs[5] = entry(curl_multi_strerror);
        mFuncs[6] = entry(curl_multi_wait);
        mFuncs[7] = entry(curl_easy_strerror);
        mFuncs[8] = entry(curl_multi_remove_handle);
        mFuncs[9] = entry(curl_easy_getinfo);
        mFuncs[10] = entry(curl_multi_perform);
        mFuncs[11] = entry(curl_easy_cleanup);
        mFuncs[12] = entry(curl_slist_append);
        mFuncs[13] = entry(curl_multi_cleanup);
        mFuncs[14] = entry(curl_easy_escape);
        mFuncs[15] = entry(curl_global_cleanup);
        mFuncs[16] = entry(curl_global_init);
        mFuncs[17] = entry(curl_multi_init);
        mFuncs[18] = entry(curl_easy_init);
        mFuncs[19] = entry(curl_multi_info_read);
        mFuncs[20] = entry(curl_multi_setopt);
        mFuncs[21] = entry(curl_easy_setopt);
    }
    void** getCurlFuncs() override { return mFuncs; }

private:
    void* mFuncs[kCurlFuncCount];
};

} // namespace

IVTovriService* VTovri::getService(const char* name) {
    static CurlService sCurl;
    if (!gServicesEnabled.load() || !name || std::strcmp(name, "VTovriService") != 0)
        return nullptr;
    return &sCurl;
}

void VTovri::setServicesEnabled(bool enabled) {
    gServicesEnabled.store(enabled);
}

bool VTovri::servicesEnabled() {
    return gServicesEnabled.load();
}

} // namespace Plugin
} // namespace Vardel
