#pragma once
// The outside service plug-in framework: a singleton that hands out named services. The one service,
// "VTovriService", carries the curl function table, here filled from the system's libcurl.

namespace Vardel {
namespace Plugin {

// A service of the framework.
class IVTovriService {
public:
    virtual ~IVTovriService() = default;
    // The curl function table (kCurlFuncCount entries), or null.
    virtual void** getCurlFuncs() = 0;
};

// Number of entries of the curl function table.
constexpr int kCurlFuncCount = 22;

class VTovri {
public:
    // The service of that name, or null (unknown name, or handing out switched off).
    IVTovriService* getService(const char* name);

    // For tests: with false, every service look-up yields null until switched back on.
    static void setServicesEnabled(bool enabled);
    static bool servicesEnabled();
};

template <typename T> struct Singleton { static T* m_pInstance; };
// Defined once, in VTovri.cpp.
template <> VTovri* Singleton<VTovri>::m_pInstance;

} // namespace Plugin
} // namespace Vardel
