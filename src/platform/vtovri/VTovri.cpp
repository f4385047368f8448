#include "vtovri/VTovri.h"

#include "vtovri/HostCurl.h"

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

// The table at the indices the engine reads: string lists, strerror and the global entries straight from libcurl,
// the easy and multi entries through the host curl layer (its handles carry the ws, wss and tcp transfers).
class CurlService : public IVTovriService {
public:
    CurlService() {
        using namespace hostcurl;
        mFuncs[0] = entry(curl_version);
        mFuncs[1] = entry(easyReset);
        mFuncs[2] = entry(easyDuphandle);
        mFuncs[3] = entry(curl_slist_free_all);
        mFuncs[4] = entry(multiAddHandle);
        mFuncs[5] = entry(curl_multi_strerror);
        mFuncs[6] = entry(multiWait);
        mFuncs[7] = entry(curl_easy_strerror);
        mFuncs[8] = entry(multiRemoveHandle);
        mFuncs[9] = entry(easyGetinfo);
        mFuncs[10] = entry(multiPerform);
        mFuncs[11] = entry(easyCleanup);
        mFuncs[12] = entry(curl_slist_append);
        mFuncs[13] = entry(multiCleanup);
        mFuncs[14] = entry(easyEscape);
        mFuncs[15] = entry(curl_global_cleanup);
        mFuncs[16] = entry(curl_global_init);
        mFuncs[17] = entry(multiInit);
        mFuncs[18] = entry(easyInit);
        mFuncs[19] = entry(multiInfoRead);
        mFuncs[20] = entry(multiSetopt);
        mFuncs[21] = entry(easySetopt);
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
