#pragma once
// The transport of one script request over the host curl: keeps the request, builds the easy handle when it is
// sent, collects headers, body and status through curl's callbacks and reports to the script object through
// the callback table, every report a task on the window's queue. Made by the window's curl service; lives on
// the window's thread.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"
#include "core/helper/Uri.h"
#include "core/net/IXMLHttpRequest.h"
#include "core/net/LoadItem.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovri {
class ViewMemory;
namespace net {

class LibCurlService;

struct XHRRequestPackage {
    Uri uri;
    stringT user;
    stringT method;
    stringT password;
    stringT body;
    uint64_t bodyLength = 0;
    int64_t timeoutMs = 0;
    uint8_t async = 1;
    // Request headers in the order first set.
    std::vector<std::pair<stringT, stringT>> headers;
    // Bytes of a PUT body already handed to curl.
    uint64_t uploaded = 0;
};

struct XHRResponsePackage : public LoadItem {
    explicit XHRResponsePackage(LibCurlService* service) : LoadItem(service) {}

    stringT responseUrl;
    // The header lines of the last answer (a redirect's or an interim answer's are dropped at the next status
    // line), each with its name.
    stringT rawHeaders;
    std::vector<std::pair<stringT, stringT>> headerLines;
    // Values by name, a repeated header's values joined with ", ".
    std::unordered_map<stringT, stringT> headers;
    // The same values under their lower-case names: field names match in any letter case.
    std::unordered_map<stringT, stringT> foldedHeaders;
    ObjectPtr<BinaryData> body = ObjectPtr<BinaryData>(new BinaryData());
    uint64_t received = 0;
    stringT errorMessage;
    XHRCallbacks callbacks;
    std::atomic<bool> terminated{false};
    // A LOADING report or a progress report waits on the window's queue: later chunks add none (one per tick, not
    // one per chunk); the progress report reads the latest figures.
    std::atomic<bool> loadingQueued{false};
    std::atomic<bool> progressQueued{false};
    std::atomic<long> downloadNow{0};
    std::atomic<long> downloadTotal{0};
    std::atomic<long> uploadNow{0};
    std::atomic<long> uploadTotal{0};
    // At least curl's CURL_ERROR_SIZE.
    char errorBuffer[256] = {};
    // The body limit the response passed (the transfer ends with an error), 0 while it did not.
    uint32_t passedLimit = 0;
    // The cross-origin check (pages loaded over the network). Of the header block being received: its status,
    // whether it names a Location, and its "Access-Control-Allow-*" answers.
    int blockStatus = 0;
    bool blockHasLocation = false;
    stringT blockLocation;
    stringT blockAllowOrigin;
    stringT blockAllowMethods;
    stringT blockAllowHeaders;
    stringT blockExposeHeaders;
    // The next address of a redirect a remote page's request follows itself (empty: the answer is final); its body
    // is dropped.
    stringT redirectUrl;
    // Of the transfer: an answer came from another origin; the script may see the response; the final answer
    // did not allow the page's origin; the preflight allowed the request.
    bool crossed = false;
    bool corsOpen = false;
    bool corsRefused = false;
    bool preflightOk = false;

    // What the body holds of the view's memory budget (taken chunk by chunk as it comes); past the budget the
    // transfer ends with an error.
    ViewMemory* memory = nullptr;
    uint64_t charged = 0;
    bool overBudget = false;

    ~XHRResponsePackage();
    // Back to a record with no response: body, headers, status, result and messages of a transfer that ran.
    void reset();
    // Gives back what the body held of the budget.
    void dropCharge();
};

class LibCurlXMLHttpRequest : public ReferrenceObject, public IXMLHttpRequest {
public:
    // The options a page may set through setCurlEasyOpt: port, fresh connect, forbid reuse, DNS cache time-out,
    // receive buffer size.
    static bool isAllowedCurlOption(int option);
    // The options that change where a request goes or how it is checked (host, port, address, proxy, protocol,
    // TLS checks): refused for a page loaded over the network.
    static bool isPlaceCurlOption(int option);

    LibCurlXMLHttpRequest(int windowId, LibCurlService* service, const XHRCallbacks& callbacks);
    ~LibCurlXMLHttpRequest() override;

    // IXMLHttpRequest
    void open(RequestMessage& message) override;
    void send(const void* data, size_t length, XHRPostDataType type) override;
    void setCurlEasyOpt(int option, int value) override;
    void setCurlHostAddress(const stringT& address) override;
    void setDebugMode(bool on) override;
    stringT getDebugMsg() override;
    void getResponse(char** data, int* length) override;
    uint32_t getHttpStatusCode() override;
    const char* getAllResponseHeader() override;
    const char* getResponseHeader(const char* name, int nameLength) override;
    const char* getResponseUrl() override;
    void terminateRequest() override;
    void setRequestHeader(const char* name, int nameLength, const char* value, int valueLength) override;
    void setTimeout(long long milliseconds) override;
    const char* getErrorMsg() override { return ""; }
    void* getXHRAdapter() override { return mAdapter; }
    void setXhrAdapter(void* adapter) override { mAdapter = adapter; }
    void addRef() override { ReferrenceObject::addRef(); }
    bool release() override;

    const XHRRequestPackage& request() const { return mRequest; }
    XHRResponsePackage* response() const { return mResponse; }
    bool isDone() const { return mDone; }
    bool isTerminated() const { return mResponse->terminated.load(); }
    LibCurlService* service() const;

    // The three option steps on a new handle; false at the first option curl refuses.
    bool setBasicCurlOption(void* handle);
    bool setAdvanceCurlOption(void* handle);
    bool setCustomCurlOption(void* handle);
    // The outcome by the load item's curl result.
    void processResponse();

    // Runs fn on the window thread with a reference on the transport; dropped (the reference given back) when
    // the window is gone, and not run once a new open or send has begun. While a synchronous send waits for its
    // outcome, the reports go to that send's own queue.
    void postTask(std::function<void(LibCurlXMLHttpRequest*)> fn);
    // Notes (and logs) that the response body passes the limit; the callback then ends the transfer.
    void refuseBody(uint32_t limit);
    // Takes the body's growth to length bytes from the window's memory budget; false (logged) when it would pass
    // it, and the callback then ends the transfer.
    bool chargeBody(uint64_t length);
    // Whether a transfer of this transport is on the service.
    bool isTransferring() const { return mHandle != nullptr; }
    // The page's origin when the cross-origin rule holds its requests (a page loaded over http or https), else
    // empty. Such a request's response stays hidden from the script until its final answer allows the page: one
    // from the page's own origin, or with "Access-Control-Allow-Origin" naming the origin or "*". A cross-origin
    // request that is not simple goes after a preflight (OPTIONS) that allows its method and headers.
    const stringT& corsOrigin() const { return mCorsOrigin; }
    bool inPreflight() const { return mPreflight; }
    bool responseVisible() const { return mCorsOrigin.empty() || mResponse->corsOpen; }
    // A remote page's request whose address, or an answer on its way, is of another origin.
    bool crossOrigin() const;
    // Whether the script may read the response header name (remote pages: never "Set-Cookie"; of a cross-origin
    // answer only the safelisted ones and those "Access-Control-Expose-Headers" names).
    bool headerVisible(const stringT& name) const;
    bool isRedirecting() const { return !mResponse->redirectUrl.empty(); }
    // A header block ended (the empty line): the cross-origin check of a final answer. False ends the transfer.
    bool endHeaderBlock();

private:
    // Makes the easy handle of the request (or of its preflight) and puts it on the service; with ok false (or
    // when an option is refused) the transfer ends at once as failed.
    void startTransfer(bool ok);
    bool setPreflightOption(void* handle);
    // The preflight's outcome: the request itself starts, or it ends as a network error.
    void preflightDone(int code);
    // The next hop of a redirected request of a remote page, judged as browsers do: false refuses it.
    bool followRedirect();
    // The page's headers that need a preflight, as "Access-Control-Request-Headers" names them.
    stringT unsafeHeaderNames() const;
    // Whether the page's header goes on the wire (a remote page's forbidden ones and its "Origin" do not).
    bool sendsHeader(const stringT& name) const;
    void onCompletion(const Uri& uri, int code);
    // Takes a running transfer off the service without an outcome and gives back the reference of its send.
    void dropTransfer();
    // A synchronous send: passes of the window's curl service and this request's own reports until the outcome
    // has been processed, bounded by the script time limit.
    void waitForOutcome();

    void* mAdapter = nullptr;
    ObjectID mServiceId = 0;
    XHRRequestPackage mRequest;
    XHRResponsePackage* mResponse = nullptr;
    std::vector<std::pair<int32_t, int32_t>> mExtraOptions;
    stringT mHostAddress;
    int32_t mWindowId;
    uint8_t mDone = 0;
    // The easy handle while it is on the service.
    void* mHandle = nullptr;
    // Counts opens and sends: reports of an earlier one are not run.
    uint32_t mGeneration = 0;
    // Reports of a synchronous send, run by its own wait; active while that wait runs.
    bool mSyncWait = false;
    std::vector<std::function<void()>> mSyncReports;
    stringT mCorsOrigin;
    Uri mCorsPage;
    // The transfer on the service is the preflight.
    bool mPreflight = false;
    // The preflight's "Access-Control-Request-Headers".
    stringT mUnsafeHeaders;
    // The "Origin" a remote page's request carries: the page's, "null" once a redirect went from another origin
    // to a third.
    stringT mOriginHeader;
    // The address send was given (a redirect's own is not told in a refusal).
    Uri mAskedUri;
    int32_t mHops = 0;
    bool mTainted = false;
    // The filtered header block getAllResponseHeader answers.
    stringT mVisibleHeaders;
};

// The curl callbacks of a transfer; the user pointer is the transport.
size_t responseHeaderCallback(char* line, size_t size, size_t count, void* request);
size_t writeMemoryCallback(char* data, size_t size, size_t count, void* request);
int progressDataCallback(void* request, long downloadTotal, long downloadNow, long uploadTotal, long uploadNow);

} // namespace net
} // namespace tovri
