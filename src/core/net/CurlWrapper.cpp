#include "core/net/CurlWrapper.h"

#include "vtovri/VTovri.h"

#include <atomic>

namespace tovri {

TovriVardelDravCurlWrapper* TovriVardelDravCurlWrapper::m_pInstance = nullptr;

void** TovriVardelDravCurlWrapper::GetCurlFuncs() {
    // First called under the start-up lock; afterwards the cached table is only read.
    if (!m_pInstance)
        m_pInstance = new TovriVardelDravCurlWrapper();
    if (m_pInstance->mFuncs)
        return m_pInstance->mFuncs;
    using Vardel::Plugin::Singleton;
    using Vardel::Plugin::VTovri;
    if (!Singleton<VTovri>::m_pInstance)
        Singleton<VTovri>::m_pInstance = new VTovri();
    Vardel::Plugin::IVTovriService* service = Singleton<VTovri>::m_pInstance->getService("VTovriService");
    if (!service)
        return nullptr;
    m_pInstance->mFuncs = service->getCurlFuncs();
    return m_pInstance->mFuncs;
}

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

} // namespace net
} // namespace tovri
