/*
 * Finds the curl function table through the framework's "VTovriService" and holds the process-wide
 * network settings. The table is read without a lock once it is stored, and looked up under a
 * mutex before that; global init and clean-up go through it too. The service creator and the body
 * limit are atomics, while the two proxy pairs are plain fields, so they have to be set before
 * other threads read them.
 */
#include "core/net/CurlWrapper.h"

#include "vtovri/VTovri.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tovri {

TovriVardelDravCurlWrapper* TovriVardelDravCurlWrapper::m_pInstance = nullptr;

void** TovriVardelDravCurlWrapper::GetCurlFuncs() {
    // Once found, the table is only read; views on several threads may ask for it first at the same time.
    if (TovriVardelDravCurlWrapper* inst = std::atomic_ref(m_pInstance).load(std::memory_order_acquire))
        if (void** funcs = std::atomic_ref(inst->mFuncs).load(std::memory_order_acquire))
            return funcs;
    // Threads that find no table queue here and test again under the lock, so that one of them
    // creates the instance and the others reuse it.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!m_pInstance)
        std::atomic_ref(m_pInstance).store(new TovriVardelDravCurlWrapper(), std::memory_order_release);
    if (m_pInstance->mFuncs)
        return m_pInstance->mFuncs;
    using Vardel::Plugin::Singleton;
    using Vardel::Plugin::VTovri;
    // The framework's singleton is shared: one that already exists is used, not replaced.
    if (!Singleton<VTovri>::m_pInstance)
        Singleton<VTovri>::m_pInstance = new VTovri();
    Vardel::Plugin::IVTovriService* service = Singleton<VTovri>::m_pInstance->getService("VTovriService");
    if (!service)
        return nullptr;
    void** funcs = service->getCurlFuncs();
    // The release store pairs with the acquire load at the top, so a thread that sees the pointer
    // also sees what was written before it. A null table leaves the field null, and the next call
    // asks again.
    std::atomic_ref(m_pInstance->mFuncs).store(funcs, std::memory_order_release);
    return funcs;
}

// True means that the call was made; the code that curl's init returned is not passed on.
bool hf_curlGlobalInit(long flags) {
    void** funcs = TovriVardelDravCurlWrapper::GetCurlFuncs();
    if (!funcs)
        return false;
    reinterpret_cast<int (*)(long)>(funcs[kCurlGlobalInit])(flags);
    return true;
}

bool hf_curlGlobalCleanup() {
    void** funcs = TovriVardelDravCurlWrapper::GetCurlFuncs();
    if (!funcs)
        return false;
    reinterpret_cast<void (*)()>(funcs[kCurlGlobalCleanup])();
    return true;
}

namespace net {

namespace {
std::atomic<INetService*> gNetCreator{nullptr};
std::atomic<uint32_t> gMaxBodyBytes{kDefaultMaxBodyBytes};

struct ProxyPair {
    stringT host;
    int port = 0;
};

// Never destroyed: a request on another thread may read a pair while the process exits.
ProxyPair& xhrProxy() {
    static ProxyPair* pair = new ProxyPair();
    return *pair;
}

ProxyPair& webSocketProxy() {
    static ProxyPair* pair = new ProxyPair();
    return *pair;
}
} // namespace

void NetMgr::setNetCreator(INetService* creator) {
    gNetCreator.store(creator);
}

INetService* NetMgr::getNetCreator() {
    return gNetCreator.load();
}

void setXHRProxy(const stringT& host, const int& port) {
    xhrProxy().host = host;
    xhrProxy().port = port;
}

void setWebSocketProxy(const stringT& host, const int& port) {
    webSocketProxy().host = host;
    webSocketProxy().port = port;
}

void setProxy(const stringT& host, const int& port) {
    setXHRProxy(host, port);
    setWebSocketProxy(host, port);
}

void getXHRProxy(stringT& host, int& port) {
    host = xhrProxy().host;
    port = xhrProxy().port;
}

void getWebSocketProxy(stringT& host, int& port) {
    host = webSocketProxy().host;
    port = webSocketProxy().port;
}

// For example, 0 stores 67108864 (64 MiB), 1000 stays 1000, and 0xFFFFFFFF is cut to 0x7FFFFFFE.
void setMaxBodyBytes(uint32_t bytes) {
    // A buffer keeps one spare byte after its bytes: the limit stays below the 32-bit length's end.
    gMaxBodyBytes.store(bytes == 0 ? kDefaultMaxBodyBytes : std::min<uint32_t>(bytes, 0x7FFFFFFEu));
}

uint32_t getMaxBodyBytes() {
    return gMaxBodyBytes.load();
}

} // namespace net
} // namespace tovri
