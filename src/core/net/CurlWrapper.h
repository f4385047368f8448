#pragma once
// The curl function table of the outside service framework, the process-wide network-service holder and the
// process-wide proxy settings and the limit of received bodies.

#include "common/private/stringT.h"

#include <cstdint>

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

// The proxy of script requests and that of WebSockets: a host and a port each, "" and 0 until set. Meant to be set
// before requests start; a request reads its pair once, when it sets its options.
void setXHRProxy(const stringT& host, const int& port);
void setWebSocketProxy(const stringT& host, const int& port);
// Both pairs, the script-request one first.
void setProxy(const stringT& host, const int& port);
void getXHRProxy(stringT& host, int& port);
void getWebSocketProxy(stringT& host, int& port);

// The most bytes one received body (an http load, a script request) or one WebSocket message may hold; past it
// the transfer ends with an error. Process-wide, read at each received block; 0 restores the default.
constexpr uint32_t kDefaultMaxBodyBytes = 64u << 20;
void setMaxBodyBytes(uint32_t bytes);
uint32_t getMaxBodyBytes();

} // namespace net
} // namespace tovri
