#pragma once
// The curl service of one window: one multi handle over the host curl's table, every transfer of the window
// advanced inside the window's tick within a time budget, completions, statistics, and the window's script
// requests, WebSockets and TCP sockets. Owned by the window's thread; there is no network thread.

#include "common/private/stringT.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Uri.h"
#include "core/net/INetService.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tovri {
namespace net {

class LoadItem;

class LibCurlService : public INetService {
public:
    // Streams per connection of the multi handle.
    static constexpr long kMaxConcurrentStreams = 4;
    // The code of a transfer ended because its page was cleared.
    static constexpr int kClearedCode = 42;

    explicit LibCurlService(int windowId);
    ~LibCurlService() override;

    // Creates the multi handle when there is none.
    void init();
    void checkMultiHandle();
    // A connection (a WebSocket or a TCP socket) stays open as long as its page wants; any other transfer is a
    // request (a load or an XMLHttpRequest) that ends on its own.
    void addCurlHandler(void* handle, bool connection = false);
    void removeCurlHandler(void* handle);
    // Ends every transfer: open WebSockets are asked to end, the service ticks a little, and what still runs
    // completes with no stream and code 42; the multi handle goes (the next use makes a new one).
    void clear();

    // INetService
    std::vector<NetItem>& getAllNetItems() override;
    double getResStat(ResStatMap& out, double& firstTime) override;
    ObjectPtr<IWebSocket> createWebSocket(const WebSocketCreatorInfo& info) override;
    IXMLHttpRequest* createXMLHttpRequest(XHRCallbacks& callbacks) override;
    bool destroyXMLHttpRequest(IXMLHttpRequest* request) override;
    ObjectPtr<ITcpSocket> createTcpSocket(TcpConnectCallback onConnect, TcpCloseCallback onClose,
                                          TcpReceiveCallback onReceive, int headerSize) override;
    double getTickTimeout() override { return mTickTimeout; }
    void setTickTimeout(const double& ms) override { mTickTimeout = ms; }
    Curl_HttpVersion getHttpVersion() override { return mHttpVersion; }
    void setHttpVersion(const Curl_HttpVersion& version) override { mHttpVersion = version; }
    Curl_SSLVersion getMinSSLVersion() override { return mMinSSLVersion; }
    void setMinSSLVersion(const Curl_SSLVersion& version) override { mMinSSLVersion = version; }
    // Passes of wait, perform and completions until nothing runs, the budget is spent or no data arrived.
    void tick(float dt) override;

    // The http loader: registered at the front of the window's loader chain.
    void registerAsHttpLoader(ObjectPtr<DataStreamMgr> manager);
    // A new easy handle for a load of uri by item, with the loader's options and callbacks.
    void* createCURLHandle(const Uri& uri, LoadItem* item);

    // Statistics, keyed by a request's URL path.
    void beginStat(const stringT& key, const stringT& text);
    void updateStat(const stringT& key, unsigned loaded, const char* text);
    void endStat(const stringT& key, unsigned size, unsigned status);
    // Called whenever a statistics record changes.
    std::vector<std::function<void()>> mStatListeners;

    int getWindowId() const { return mWindowId; }
    int getRunningCount() const { return mRunning; }
    size_t getTransferCount() const { return mTransfers.size(); }
    // Transfers that are requests, not connections.
    size_t getRequestCount() const { return mTransfers.size() - mConnections.size(); }
    void* getMultiHandle() const { return mMulti; }
    bool isClearing() const { return mClearing; }
    // The thread that made the service (the window's).
    int getOwnerThread() const { return mOwnerThread; }
    // Set by a transfer's data callback during a pass.
    void setProgress() { mProgress = true; }
    ResStatMap& getStatTable() { return mStats; }
    // Ends a transfer still on the service now, as if curl had finished it with result.
    void completeTransfer(void* handle, int result) { completeHandle(handle, result); }

private:
    void createMulti();
    void notifyStat();
    // Takes the handle off the transfer lists.
    void forgetHandle(void* handle);
    // Completes one finished handle (its item's completion), removes and frees it.
    void completeHandle(void* handle, int result);

    void* mMulti = nullptr;
    bool mClearing = false;
    int32_t mRunning = 0;
    int32_t mWindowId;
    double mTickTimeout = 1.0;
    Curl_HttpVersion mHttpVersion = kHttpVersionNone;
    Curl_SSLVersion mMinSSLVersion = kSSLVersionNotSet;
    ResStatMap mStats;
    std::vector<void*> mTransfers;
    // The transfers among mTransfers that are connections.
    std::vector<void*> mConnections;
    float mFirstStatTime = 0.0f;
    bool mProgress = false;
    int mOwnerThread = 0;
};

// The timing figures of a transfer as one JSON text.
stringT getCurlStat(void* handle);

} // namespace net
} // namespace tovri
