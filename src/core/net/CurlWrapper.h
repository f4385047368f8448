#pragma once
// The curl function table of the outside service framework, and the process-wide network-service holder.

namespace tovri {

// Indices of the curl function table that the engine calls.
enum ECurlFunc : int {
    kCurlSlistFreeAll = 3,
    kCurlMultiAddHandle = 4,
    kCurlMultiWait = 6,
    kCurlEasyStrerror = 7,
    kCurlMultiRemoveHandle = 8,
    kCurlEasyGetinfo = 9,
    kCurlMultiPerform = 10,
    kCurlEasyCleanup = 11,
    kCurlSlistAppend = 12,
    kCurlMultiCleanup = 13,
    kCurlGlobalCleanup = 15,
    kCurlGlobalInit = 16,
    kCurlMultiInit = 17,
    kCurlEasyInit = 18,
    kCurlMultiInfoRead = 19,
    kCurlMultiSetopt = 20,
    kCurlEasySetopt = 21,
};

class TovriVardelDravCurlWrapper {
public:
    // The table, or null; asks the framework on every call until it gets one, then keeps it.
    static void** GetCurlFuncs();

    static TovriVardelDravCurlWrapper* m_pInstance;
    void** mFuncs = nullptr;
};

// libcurl's global init (flags) and clean-up through the table; false without a table.
bool hf_curlGlobalInit(long flags);
bool hf_curlGlobalCleanup();

namespace net {

class INetService;

// Holds one borrowed network-service creator for the host; the engine never reads it.
class NetMgr {
public:
    static void setNetCreator(INetService* creator);
    static INetService* getNetCreator();
};

} // namespace net
} // namespace tovri
