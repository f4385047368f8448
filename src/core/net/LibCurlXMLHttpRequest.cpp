/*
 * Carries a script's XMLHttpRequest over one curl easy handle at a time, driven by the window's
 * curl service. open records the request; send works out the cross-origin state and startTransfer
 * hands a configured handle to the service. During the service's passes the curl callbacks fill
 * the shared response record and queue reports; onCompletion then queues processResponse, which
 * starts the next transfer after a preflight or redirect, or reports the outcome. Pages loaded
 * over http or https have redirects followed here, each answer judged in endHeaderBlock. Reports
 * carry a generation number, so those queued before a newer open or send do nothing.
 */
#include "core/net/LibCurlXMLHttpRequest.h"
#include "core/helper/WebUrl.h"

#include "common/private/BxUtil.h"
#include "core/helper/HtmlMgr.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/UriOrigin.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "common/private/ViewMemory.h"
#include "core/net/CurlFuncs.h"
#include "core/net/CorsRules.h"
#include "core/net/CurlWrapper.h"
#include "core/net/HttpHeaderLine.h"
#include "core/net/LibCurlService.h"
#include "core/script/page/ScriptState.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace tovri {
namespace net {

namespace {

// A header or write callback answer that is not the byte count: curl ends the transfer with its write error.
constexpr size_t kWriteRefused = 0x10000000;
// 128 KiB asked of curl for receiving. setCustomCurlOption runs after this value is set, so a
// recorded kOptBufferSize option replaces it.
constexpr long kReceiveBuffer = 131072;
// What an announced Content-Length makes room for at once.
constexpr unsigned long long kReserveAtMost = 1 << 20;
// These five option numbers are the ones isAllowedCurlOption lets through; any other recorded
// option makes the send fail in setCustomCurlOption.
constexpr int kOptPort = 3;
constexpr int kOptFreshConnect = 74;
constexpr int kOptForbidReuse = 75;
constexpr int kOptDnsCacheTimeout = 92;
constexpr int kOptBufferSize = 98;
// The curl result a callback abort ends with.
constexpr int kAbortedByCallback = 42;
// Ends a synchronous send that passed the script time limit, and selects the timeout callbacks in
// processResponse.
constexpr int kTimedOut = 28;
// Redirects a remote page's request follows, as browsers do.
constexpr int32_t kMaxRedirects = 20;

// Synchronous sends waiting on this thread, one inside another's report.
thread_local int tSyncDepth = 0;
// Four sends may wait inside each other, at depths 0 to 3. A fifth finds the depth at 4, and
// startTransfer(false) completes it as failed without making a handle.
constexpr int kMaxSyncDepth = 4;
// How long a synchronous send lets curl wait for its sockets between passes.
constexpr int kSyncWaitMs = 5;

// The pointer given to curl was made from an IXMLHttpRequest*, so it must go back through that
// same type first. Casting the void* straight to the class could give a wrong address when there
// are several bases.
LibCurlXMLHttpRequest* asTransport(void* request) {
    return static_cast<LibCurlXMLHttpRequest*>(static_cast<IXMLHttpRequest*>(request));
}

// Asked first by each curl callback. terminateRequest only sets a flag, so this check is what
// turns an abort into the end of the running transfer.
bool stopped(LibCurlXMLHttpRequest* transport) {
    return !transport || !transport->getXHRAdapter() || !transport->response() || transport->isTerminated();
}

// Reads a PUT body from the request record.
size_t readBodyCallback(char* buffer, size_t size, size_t count, void* request) {
    // Curl calls this again until it answers 0. With a body of 100000 bytes and a buffer of 65536,
    // the calls give 65536, then 34464, then 0, which ends the upload.
    auto* transport = asTransport(request);
    if (stopped(transport))
        return CURL_READFUNC_ABORT;
    // request() gives a const record, but the upload position must move on. setAdvanceCurlOption
    // sets it back to 0 before each PUT transfer.
    auto& req = const_cast<XHRRequestPackage&>(transport->request());
    const uint64_t left = req.bodyLength - req.uploaded;
    const size_t n = size_t(std::min<uint64_t>(left, uint64_t(size) * count));
    std::memcpy(buffer, req.body.c_str() + req.uploaded, n);
    req.uploaded += n;
    return n;
}

// The port an address goes to: the one it names, else its scheme's.
stringT portOf(const Uri& uri) {
    // An address without a port and one naming its scheme's default compare equal: http with no
    // port and http with port 80 both give "80". Schemes other than http and https give an empty
    // text unless a port is written.
    if (!uri.getPort().empty())
        return uri.getPort();
    if (uri.getKind() == Uri::kHttp)
        return "80";
    if (uri.getKind() == Uri::kHttps)
        return "443";
    return stringT();
}

// Scheme and host are compared without case, the port after defaults are filled in. The path, user
// and password play no part.
bool sameOrigin(const Uri& a, const Uri& b) {
    return a.getScheme().toLowerCase() == b.getScheme().toLowerCase() &&
           a.getHost().toLowerCase() == b.getHost().toLowerCase() && portOf(a) == portOf(b);
}

// The origin of the window's page when it was loaded over http or https (page set to its address), else empty.
stringT remotePageOrigin(int windowId, Uri& page) {
    // Callers read an empty answer as "the cross-origin rules do not apply", and page is then left
    // as it was given.
    H5WindowRef window = H5Window::get(windowId);
    const H5BrowserLocation* location = window ? window->getLocation() : nullptr;
    if (!location || !location->isRemotePage())
        return stringT();
    page = location->getPageUri();
    return hf_originOf(page);
}

bool isHeaderName(const HttpHeaderLine& header, const char* name) {
    return corsEqualNoCase(header.name, name);
}

// Keeps one "Access-Control-Allow-*" answer; a repeated one is not valid and allows nothing.
void keepAllowAnswer(stringT& slot, std::string_view value) {
    // A header value cannot contain a newline, so the marker stands for no real answer. It is not
    // empty either, so a third line keeps the marker: "*" sent twice leaves "\n", not "*".
    slot = slot.empty() ? stringT(value.data(), uint32_t(value.size())) : stringT("\n");
}

} // namespace

XHRResponsePackage::~XHRResponsePackage() {
    // The charge has to go back while memory is still held; the release after it ends the hold
    // that chargeBody took with retain.
    dropCharge();
    if (memory)
        memory->release();
}

// Gives back what the body was counted for. Setting charged to 0 makes a second call give nothing
// back twice, which matters because reset and the destructor both come here after a refused body
// has already dropped its charge.
void XHRResponsePackage::dropCharge() {
    if (memory)
        memory->give(charged);
    charged = 0;
}

// Must run only when no transfer uses this record: curl keeps pointers to the header list, the
// resolve list and the error buffer without copying them. open and send drop or refuse a running
// transfer first, and followRedirect and the preflight step run after completion. The callbacks,
// the debug switch and the hold on the view's memory stay for the next request.
void XHRResponsePackage::reset() {
    dropCharge();
    overBudget = false;
    responseUrl = stringT();
    rawHeaders = stringT();
    headerLines.clear();
    headers.clear();
    foldedHeaders.clear();
    // A new body object rather than an emptied one, so a holder of the old one keeps its bytes
    // unchanged.
    body = ObjectPtr<BinaryData>(new BinaryData());
    received = 0;
    errorMessage = stringT();
    // An abort lasts only until here: the next open or send starts with the flag down, otherwise
    // its callbacks would stop at once.
    terminated.store(false);
    loadingQueued.store(false);
    progressQueued.store(false);
    errorBuffer[0] = 0;
    passedLimit = 0;
    blockStatus = 0;
    blockHasLocation = false;
    blockLocation = stringT();
    blockAllowOrigin = stringT();
    blockAllowMethods = stringT();
    blockAllowHeaders = stringT();
    blockExposeHeaders = stringT();
    redirectUrl = stringT();
    crossed = false;
    corsOpen = false;
    corsRefused = false;
    preflightOk = false;
    mUri = Uri();
    mHttpStatus = 0;
    mHeaderCount = 0;
    mCurlResult = kNoResult;
    mDebugText = stringT();
    tovri_curl_slist_free_all(mHeaders);
    mHeaders = nullptr;
    tovri_curl_slist_free_all(mResolve);
    mResolve = nullptr;
}

// The full list of options setCustomCurlOption will apply. The port is here and in
// isPlaceCurlOption too, so it works for local pages and is skipped for pages from the network.
bool LibCurlXMLHttpRequest::isAllowedCurlOption(int option) {
    return option == kOptPort || option == kOptFreshConnect || option == kOptForbidReuse ||
           option == kOptDnsCacheTimeout || option == kOptBufferSize;
}

// Options that decide where a request goes, by which route, or how its server is checked. For a
// page from the network they are refused when recorded and skipped again when applied, because the
// page may have changed in between.
bool LibCurlXMLHttpRequest::isPlaceCurlOption(int option) {
    switch (option) {
    case kOptPort:
    case CURLOPT_URL:
    case CURLOPT_PROXY:
    case CURLOPT_PROXYPORT:
    case CURLOPT_PROXYTYPE:
    case CURLOPT_HTTPPROXYTUNNEL:
    case CURLOPT_NOPROXY:
    case CURLOPT_PRE_PROXY:
    case CURLOPT_RESOLVE:
    case CURLOPT_CONNECT_TO:
    case CURLOPT_DNS_SERVERS:
    case CURLOPT_DOH_URL:
    case CURLOPT_INTERFACE:
    case CURLOPT_LOCALPORT:
    case CURLOPT_LOCALPORTRANGE:
    case CURLOPT_IPRESOLVE:
    case CURLOPT_UNIX_SOCKET_PATH:
    case CURLOPT_ABSTRACT_UNIX_SOCKET:
    case CURLOPT_PROTOCOLS_STR:
    case CURLOPT_REDIR_PROTOCOLS_STR:
    case CURLOPT_FOLLOWLOCATION:
    case CURLOPT_SSL_VERIFYPEER:
    case CURLOPT_SSL_VERIFYHOST:
    case CURLOPT_SSL_VERIFYSTATUS:
    case CURLOPT_PROXY_SSL_VERIFYPEER:
    case CURLOPT_PROXY_SSL_VERIFYHOST:
    case CURLOPT_SSLVERSION:
    case CURLOPT_CAINFO:
    case CURLOPT_CAPATH:
    case CURLOPT_PINNEDPUBLICKEY:
    case CURLOPT_HTTP_VERSION:
        return true;
    default:
        return false;
    }
}

LibCurlXMLHttpRequest::LibCurlXMLHttpRequest(int windowId, LibCurlService* service, const XHRCallbacks& callbacks)
    : mServiceId(service ? service->getObjectID() : 0), mResponse(new XHRResponsePackage(service)),
      mWindowId(windowId) {
    mResponse->callbacks = callbacks;
    // The function holds a bare this, which works because the response belongs to this object and
    // is deleted in its destructor. While a transfer runs, the reference taken in startTransfer
    // keeps both alive.
    mResponse->mCompletion = [this](const ObjectPtr<DataStream>&, const Uri& uri, int code) {
        onCompletion(uri, code);
    };
}

LibCurlXMLHttpRequest::~LibCurlXMLHttpRequest() {
    mAdapter = nullptr;
    mServiceId = 0;
    delete mResponse;
}

// Looked up by id on each use instead of holding a pointer, since the service may go before the
// request does. Each caller has to handle null.
LibCurlService* LibCurlXMLHttpRequest::service() const {
    return mServiceId ? static_cast<LibCurlService*>(ThreadSafeObjectLifeSet::get(mServiceId)) : nullptr;
}

bool LibCurlXMLHttpRequest::release() {
    // The count is read before the release, because after the last one the object may no longer
    // exist. The answer tells the caller whether its reference was the last.
    const bool last = refCount() == 1;
    ReferrenceObject::release();
    return last;
}

// Queues a report to run later with this object. The reference taken here keeps the object alive
// until the report has run or been dropped, so a queued report never finds it gone.
void LibCurlXMLHttpRequest::postTask(std::function<void(LibCurlXMLHttpRequest*)> fn) {
    addRef();
    const uint32_t generation = mGeneration;
    auto run = [this, generation, fn = std::move(fn)]() {
        // The number is compared when the report runs, not when it is queued. A report queued at
        // generation 3 does nothing if open has since made it 4, but it still gives back its
        // reference.
        if (generation == mGeneration)
            fn(this);
        ReferrenceObject::release();
    };
    // During a synchronous send the window's queue does not run, so reports collect here and
    // waitForOutcome runs them. In the queue they would wait for a script that is itself waiting
    // for them.
    if (mSyncWait) {
        mSyncReports.push_back(std::move(run));
        return;
    }
    // The second function only gives back the reference; it does not run the report.
    auto* task = new ActionTask(std::move(run), [this]() { ReferrenceObject::release(); });
    if (!H5Window::postTask(mWindowId, task))
        delete task;
}

// Ends a running transfer without any report to the page. With no handle it does nothing, so open
// can call it in any state.
void LibCurlXMLHttpRequest::dropTransfer() {
    if (!mHandle)
        return;
    void* handle = mHandle;
    // Cleared first so that nothing reached from the removal takes the handle for a running one.
    // The handle must then leave the service before it is freed, as curl does not allow freeing an
    // easy handle still inside a multi handle.
    mHandle = nullptr;
    if (LibCurlService* svc = service())
        svc->removeCurlHandler(handle);
    tovri_curl_easy_cleanup(static_cast<CURL*>(handle));
    // The reference of the send whose completion will not come.
    ReferrenceObject::release();
}

void LibCurlXMLHttpRequest::open(RequestMessage& message) {
    // A new request: a transfer still running ends without an outcome, its queued reports are not run, and
    // nothing of the last response or its request headers stays.
    dropTransfer();
    // Raised after the old transfer is gone and before the new state is filled in, so reports
    // still waiting in the queue cannot act on the new request.
    ++mGeneration;
    mResponse->reset();
    mRequest.headers.clear();
    mRequest.body = stringT();
    mRequest.bodyLength = 0;
    mRequest.uploaded = 0;
    // Null fields become empty texts, and setBasicCurlOption sends no user or password that is
    // empty. The timeout, extra options and host address are not touched, so they carry over from
    // one open to the next.
    mRequest.password = message.password ? stringT(message.password, message.passwordLength) : stringT();
    mRequest.method = message.method ? stringT(message.method, message.methodLength) : stringT();
    mRequest.user = message.user ? stringT(message.user, message.userLength) : stringT();
    mRequest.uri = Uri(stringT(message.url ? message.url : ""));
    mRequest.async = message.async;
    // Called directly, not queued, so the script sees OPENED before open returns.
    if (mResponse->callbacks.readyStateChange)
        mResponse->callbacks.readyStateChange(this, OPENED);
}

// Adds one header, or joins the value to an earlier one of the same name: "a" and then "b" are
// sent as one line with "a, b". open empties the list, while send keeps it.
void LibCurlXMLHttpRequest::setRequestHeader(const char* name, int nameLength, const char* value, int valueLength) {
    const stringT key(name ? name : "", name ? uint32_t(nameLength) : 0);
    const stringT text(value ? value : "", value ? uint32_t(valueLength) : 0);
    for (auto& entry : mRequest.headers) {
        if (entry.first == key) {
            entry.second = stringT::format("%s, %s", entry.second.c_str(), text.c_str());
            return;
        }
    }
    mRequest.headers.emplace_back(key, text);
}

// In milliseconds, applied when a transfer starts, both to the connection and to the whole
// transfer. A change made while a transfer runs counts only from the next one, and each redirect
// hop or preflight starts with the full time again.
void LibCurlXMLHttpRequest::setTimeout(long long milliseconds) {
    mRequest.timeoutMs = milliseconds;
}

void LibCurlXMLHttpRequest::setCurlEasyOpt(int option, int value) {
    Uri page;
    if (isPlaceCurlOption(option) && !remotePageOrigin(mWindowId, page).empty()) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "XMLHttpRequest: option %d changes where a request goes, refused for a page loaded over the network",
                  option);
        return;
    }
    // One entry per option, the last value winning. Whether the option is allowed at all is
    // checked only when a transfer starts, so a wrong one shows up as a failed send.
    for (auto& entry : mExtraOptions) {
        if (entry.first == option) {
            entry.second = value;
            return;
        }
    }
    mExtraOptions.emplace_back(option, value);
}

void LibCurlXMLHttpRequest::setCurlHostAddress(const stringT& address) {
    Uri page;
    if (!remotePageOrigin(mWindowId, page).empty()) {
        log::logV(nullptr, LG_Engine, LL_Error,
                  "XMLHttpRequest: a host address changes where a request goes, refused for a page loaded over the "
                  "network");
        return;
    }
    // Passed unchanged to curl as one CURLOPT_RESOLVE entry, so it must have curl's
    // host:port:address form. It also stays for later requests.
    mHostAddress = address;
}

void LibCurlXMLHttpRequest::setDebugMode(bool on) {
    mResponse->mDebug = on;
}

stringT LibCurlXMLHttpRequest::getDebugMsg() {
    // What curl saw of a connection the page may not read tells a closed port from a live server.
    if (!responseVisible() || (!mCorsOrigin.empty() && crossOrigin()))
        return stringT();
    return mResponse->mDebugText;
}

void LibCurlXMLHttpRequest::getResponse(char** data, int* length) {
    if (!responseVisible()) {
        if (data)
            *data = nullptr;
        if (length)
            *length = 0;
        return;
    }
    // This points into the response's own buffer and is no copy. It holds only until the body
    // grows or is replaced, which open, send and a refused answer do.
    if (data)
        *data = reinterpret_cast<char*>(mResponse->body->getData());
    if (length)
        *length = int(mResponse->received);
}

uint32_t LibCurlXMLHttpRequest::getHttpStatusCode() {
    if (!responseVisible())
        return 0;
    return uint32_t(mResponse->mHttpStatus);
}

bool LibCurlXMLHttpRequest::crossOrigin() const {
    // Once an answer came from another origin the request stays cross-origin, even if a later hop
    // returns to the page's own. followRedirect carries crossed over its reset for this reason.
    return !mCorsOrigin.empty() && (mResponse->crossed || !sameOrigin(mRequest.uri, mCorsPage));
}

// Three levels: a page without a network origin sees every header, a same-origin request all but
// the cookie headers, and a cross-origin one only what corsExposedHeader accepts from the server's
// expose list.
bool LibCurlXMLHttpRequest::headerVisible(const stringT& name) const {
    if (mCorsOrigin.empty())
        return true;
    const std::string_view key(name.c_str(), name.size());
    if (corsEqualNoCase(key, "set-cookie") || corsEqualNoCase(key, "set-cookie2"))
        return false;
    if (!crossOrigin())
        return true;
    const stringT& expose = mResponse->blockExposeHeaders;
    return corsExposedHeader(key, std::string_view(expose.c_str(), expose.size()));
}

const char* LibCurlXMLHttpRequest::getAllResponseHeader() {
    if (!responseVisible())
        return "";
    if (mCorsOrigin.empty())
        return mResponse->rawHeaders.c_str();
    // Rebuilt on each call, so the text handed out holds only until the next call.
    mVisibleHeaders = stringT();
    for (const auto& [name, line] : mResponse->headerLines)
        if (headerVisible(name))
            mVisibleHeaders += line;
    return mVisibleHeaders.c_str();
}

const char* LibCurlXMLHttpRequest::getResponseHeader(const char* name, int nameLength) {
    if (!name || nameLength < 0 || !responseVisible())
        return "";
    const stringT key(name, uint32_t(nameLength));
    if (!headerVisible(key))
        return "";
    // The name as the server wrote it is tried first, then the lower-case table, so asking for
    // "content-type" finds a "Content-Type" line. A header not sent and one the page may not see
    // both read as an empty text.
    auto it = mResponse->headers.find(key);
    if (it != mResponse->headers.end())
        return it->second.c_str();
    it = mResponse->foldedHeaders.find(key.toLowerCase());
    return it == mResponse->foldedHeaders.end() ? "" : it->second.c_str();
}

const char* LibCurlXMLHttpRequest::getResponseUrl() {
    // Where a refused request ended up is not the page's to know.
    if (!responseVisible())
        return "";
    return mResponse->responseUrl.c_str();
}

// Ends nothing by itself. The next curl callback sees the flag through stopped and gives curl an
// answer that ends the transfer; if send comes before that, it drops the transfer itself.
void LibCurlXMLHttpRequest::terminateRequest() {
    mResponse->terminated.exchange(true);
}

// Sets what all transfers share: headers, credentials, proxy, time limits, certificate checks and
// callbacks. It answers false at the first option curl refuses, and startTransfer then fails the
// send.
bool LibCurlXMLHttpRequest::setBasicCurlOption(void* h) {
    CURL* handle = static_cast<CURL*>(h);
    auto add = [this](const stringT& line) {
        mResponse->mHeaders = tovri_curl_slist_append(mResponse->mHeaders, line.c_str());
    };
    if (mPreflight) {
        // The preflight carries none of the page's headers, only what it asks about.
        add("Origin: " + mOriginHeader);
        add("Access-Control-Request-Method: " + mRequest.method);
        if (!mUnsafeHeaders.empty())
            add("Access-Control-Request-Headers: " + mUnsafeHeaders);
    } else {
        for (const auto& entry : mRequest.headers)
            if (sendsHeader(entry.first))
                add(stringT::format("%s: %s", entry.first.c_str(), entry.second.c_str()));
        // The Origin line goes to servers of another origin than the page's. After a chain of
        // redirects that lost its origin, even a request back to the page's own origin says
        // "null", so that server is not told the page asked it directly.
        if (!mCorsOrigin.empty() && !sameOrigin(mRequest.uri, mCorsPage))
            add("Origin: " + mOriginHeader);
        else if (!mCorsOrigin.empty() && mTainted)
            add("Origin: null");
    }
    // Curl keeps the pointer to this list and does not copy it. The list therefore belongs to the
    // response and is freed by reset, after the transfer has ended.
    if (tovri_curl_easy_setopt(handle, CURLOPT_HTTPHEADER, mResponse->mHeaders) != CURLE_OK)
        return false;
    if (!mRequest.user.empty() && tovri_curl_easy_setopt(handle, CURLOPT_USERNAME, mRequest.user.c_str()) != CURLE_OK)
        return false;
    if (!mRequest.password.empty() &&
        tovri_curl_easy_setopt(handle, CURLOPT_PASSWORD, mRequest.password.c_str()) != CURLE_OK)
        return false;
    // Host and port are set separately and only when given; otherwise curl's own proxy choice
    // stays.
    stringT proxyHost;
    int proxyPort = 0;
    getXHRProxy(proxyHost, proxyPort);
    if (proxyPort != 0 && tovri_curl_easy_setopt(handle, CURLOPT_PROXYPORT, long(proxyPort)) != CURLE_OK)
        return false;
    if (!proxyHost.empty() && tovri_curl_easy_setopt(handle, CURLOPT_PROXY, proxyHost.c_str()) != CURLE_OK)
        return false;
    const stringT agent = HtmlMgr::userAgent();
    // The same pointer type asTransport casts back from. CURLOPT_PRIVATE below carries the
    // response as a LoadItem* instead, as that is how the service knows a transfer.
    void* self = static_cast<IXMLHttpRequest*>(this);
    const long timeout = long(mRequest.timeoutMs);
    // A remote page's request follows its redirects itself, each hop judged on its own.
    const long follow = mCorsOrigin.empty() ? 1L : 0L;
    if (tovri_curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str()) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, follow) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_MAXREDIRS, long(kMaxRedirects)) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_URL, mRequest.uri.getFullText().c_str()) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_HEADERDATA, self) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &responseHeaderCallback) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_WRITEDATA, self) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeMemoryCallback) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progressDataCallback) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_XFERINFODATA, self) != CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(static_cast<LoadItem*>(mResponse))) !=
            CURLE_OK ||
        tovri_curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer) != CURLE_OK)
        return false;
    LibCurlService* svc = service();
    if (svc && svc->getHttpVersion() != kHttpVersionNone &&
        tovri_curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(svc->getHttpVersion())) != CURLE_OK)
        return false;
    // Asks curl to wait for a connection it can share by multiplexing rather than open another at
    // once.
    if (tovri_curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L) != CURLE_OK)
        return false;
    if (svc && svc->getMinSSLVersion() <= kSSLVersionTLS13 &&
        tovri_curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(svc->getMinSSLVersion())) != CURLE_OK)
        return false;
    return true;
}

// Sets the method and the body. An empty method answers false, so a send without a usable open
// completes as failed instead of going out as a GET.
bool LibCurlXMLHttpRequest::setAdvanceCurlOption(void* h) {
    CURL* handle = static_cast<CURL*>(h);
    const stringT& method = mRequest.method;
    bool ok = true;
    if (method == "GET") {
        ok = tovri_curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (method == "POST") {
        // The size is given before the data so that curl does not measure the body as text and
        // stop at a zero byte. Curl does not copy the body, so mRequest.body must stay unchanged
        // while the transfer runs.
        ok = tovri_curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
             tovri_curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(mRequest.bodyLength)) == CURLE_OK &&
             tovri_curl_easy_setopt(handle, CURLOPT_POSTFIELDS, mRequest.body.c_str()) == CURLE_OK;
    } else if (method == "PUT") {
        // A body sent again, for example after a redirect that keeps the method, must start from
        // its first byte.
        mRequest.uploaded = 0;
        void* self = static_cast<IXMLHttpRequest*>(this);
        ok = tovri_curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
             tovri_curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readBodyCallback) == CURLE_OK &&
             tovri_curl_easy_setopt(handle, CURLOPT_READDATA, self) == CURLE_OK &&
             tovri_curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(mRequest.bodyLength)) == CURLE_OK;
    } else if (method == "HEAD") {
        ok = tovri_curl_easy_setopt(handle, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (!method.empty()) {
        // DELETE, OPTIONS, PATCH and any other token (open refused the rest), with the body when there is one.
        ok = tovri_curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        // Giving curl post data would make the request a POST, but the custom name set just before
        // is what goes out. Without a body no post data is set, so no empty body is announced.
        if (ok && mRequest.bodyLength > 0)
            ok = tovri_curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(mRequest.bodyLength)) == CURLE_OK &&
                 tovri_curl_easy_setopt(handle, CURLOPT_POSTFIELDS, mRequest.body.c_str()) == CURLE_OK;
    } else {
        return false;
    }
    // Set before the transfer so there is an address even if it fails. onCompletion replaces it
    // when the service gives one.
    mResponse->responseUrl = mRequest.uri.getFullText();
    return ok && tovri_curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, mResponse->errorBuffer) == CURLE_OK;
}

bool LibCurlXMLHttpRequest::setPreflightOption(void* h) {
    CURL* handle = static_cast<CURL*>(h);
    mResponse->responseUrl = mRequest.uri.getFullText();
    // A preflight that is redirected fails.
    return tovri_curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "OPTIONS") == CURLE_OK &&
           tovri_curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           tovri_curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, mResponse->errorBuffer) == CURLE_OK;
}

// Judges one finished header block for a page from the network; for other pages it answers true at
// once. False makes responseHeaderCallback end the transfer. The result is left in the response:
// preflightOk, redirectUrl, corsOpen or corsRefused, which processResponse reads after completion.
bool LibCurlXMLHttpRequest::endHeaderBlock() {
    XHRResponsePackage* r = mResponse;
    const int status = r->blockStatus;
    // An interim answer (100 Continue) is followed by the real one.
    if (mCorsOrigin.empty() || (status >= 100 && status < 200))
        return true;
    Uri here = mRequest.uri;
    char* url = nullptr;
    if (mHandle && tovri_curl_easy_getinfo(static_cast<CURL*>(mHandle), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
        url)
        here = Uri(stringT(url));
    if (!sameOrigin(here, mCorsPage))
        r->crossed = true;
    // After a chain that lost its origin this is "null", so the server has to allow "null" rather
    // than the page's address.
    const std::string_view origin(mOriginHeader.c_str(), mOriginHeader.size());
    const bool originAllowed =
        corsAllowsOrigin(std::string_view(r->blockAllowOrigin.c_str(), r->blockAllowOrigin.size()), origin);
    if (mPreflight) {
        const std::string_view methods(r->blockAllowMethods.c_str(), r->blockAllowMethods.size());
        const std::string_view method(mRequest.method.c_str(), mRequest.method.size());
        // All must hold: a 2xx status, the origin allowed, and the method simple or listed. A
        // redirect status therefore fails the preflight as well.
        bool ok = status >= 200 && status < 300 && originAllowed &&
                  (corsSimpleMethod(method) || corsListHas(methods, method, false));
        const std::string_view allowed(r->blockAllowHeaders.c_str(), r->blockAllowHeaders.size());
        std::string_view asked(mUnsafeHeaders.c_str(), mUnsafeHeaders.size());
        // Goes through the asked names one by one and stops at the first not allowed. For
        // "x-a,x-b" the first pass checks "x-a" and leaves "x-b"; the second finds no comma,
        // checks "x-b" and leaves nothing.
        while (ok && !asked.empty()) {
            const size_t comma = asked.find(',');
            ok = corsListHas(allowed, asked.substr(0, comma), true);
            asked = comma == std::string_view::npos ? std::string_view() : asked.substr(comma + 1);
        }
        // Only recorded. The preflight is left to finish normally, and processResponse then
        // decides whether the real request goes.
        r->preflightOk = ok;
        return true;
    }
    // Only these five statuses with a Location count as a redirect. A 304, or a 302 without
    // Location, is an ordinary final answer and is checked as one below.
    const bool redirect =
        r->blockHasLocation && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
    if (redirect && !r->blockLocation.empty()) {
        // Every answer of another origin on the way needs the server's leave, a redirect's too.
        if (r->crossed && !originAllowed) {
            r->corsRefused = true;
            log::logV(nullptr, LG_Engine, LL_Error,
                      "XMLHttpRequest: the redirect of %s does not allow the origin %s (Access-Control-Allow-Origin)",
                      here.getFullText().c_str(), mOriginHeader.c_str());
            return false;
        }
        // Location may be relative, so it is resolved against the address that answered. A
        // redirectUrl set here makes processResponse call followRedirect once the transfer ends.
        r->redirectUrl = here.resolveLink(r->blockLocation);
        return true;
    }
    if (r->crossed && !originAllowed) {
        r->corsRefused = true;
        log::logV(nullptr, LG_Engine, LL_Error,
                  "XMLHttpRequest: the answer of %s does not allow the origin %s (Access-Control-Allow-Origin)",
                  here.getFullText().c_str(), mOriginHeader.c_str());
        return false;
    }
    // From here the final answer is open to the page. processResponse treats a finished transfer
    // without this mark as refused.
    r->corsOpen = true;
    return true;
}

// Runs after the other option steps, so these values win over theirs. An option that is not
// allowed, or that curl refuses, fails the whole send instead of being passed over.
bool LibCurlXMLHttpRequest::setCustomCurlOption(void* h) {
    CURL* handle = static_cast<CURL*>(h);
    bool ok = true;
    const bool remote = !mCorsOrigin.empty();
    for (const auto& entry : mExtraOptions) {
        // Recorded before the page came from the network: still not applied to its requests.
        if (remote && isPlaceCurlOption(entry.first))
            continue;
        if (!isAllowedCurlOption(entry.first) ||
            tovri_curl_easy_setopt(handle, entry.first, long(entry.second)) != CURLE_OK) {
            ok = false;
            break;
        }
    }
    if (!mHostAddress.empty() && !remote) {
        // Like the header list, this one is not copied by curl; the response keeps it until reset.
        mResponse->mResolve = tovri_curl_slist_append(mResponse->mResolve, mHostAddress.c_str());
        if (tovri_curl_easy_setopt(handle, CURLOPT_RESOLVE, mResponse->mResolve) != CURLE_OK)
            ok = false;
    }
    return ok;
}

void LibCurlXMLHttpRequest::send(const void* data, size_t length, XHRPostDataType type) {
    LibCurlService* svc = service();
    if (!svc)
        return;
    // An aborted transfer that curl has not ended yet goes now; two running transfers would fill one record.
    if (mHandle && isTerminated())
        dropTransfer();
    // A transfer still running and not aborted: a second send is ignored and the first goes on
    // undisturbed.
    if (mHandle) {
        log::logV(nullptr, LG_Engine, LL_Error, "XMLHttpRequest: send refused while a transfer of %s runs",
                  mRequest.uri.getFullText().c_str());
        return;
    }
    // Each send starts from an empty response; reports of the one before are not run.
    ++mGeneration;
    // Needed even right after open, because one open may be followed by several sends.
    mResponse->reset();
    // A text's length counts one byte more than its characters, so 6 gives a body of 5 bytes.
    // Length 0 is left alone, otherwise the subtraction would wrap around.
    const size_t bodyLength = type == kXHRPostText && length > 0 ? length - 1 : length;
    mRequest.body = data ? stringT(static_cast<const char*>(data), uint32_t(bodyLength)) : stringT();
    mRequest.bodyLength = mRequest.body.size();
    mCorsPage = Uri();
    mCorsOrigin = remotePageOrigin(mWindowId, mCorsPage);
    mUnsafeHeaders = stringT();
    mPreflight = false;
    mOriginHeader = mCorsOrigin;
    // Kept apart from mRequest.uri, which moves with each redirect, so the cross-origin error
    // names the address the script asked for and not the one a server led to.
    mAskedUri = mRequest.uri;
    mHops = 0;
    mTainted = false;
    if (!mCorsOrigin.empty() && !sameOrigin(mRequest.uri, mCorsPage)) {
        // A cross-origin GET or POST with only simple headers goes out directly. Another method
        // such as PUT, or any header returned here, sends a preflight first, and processResponse
        // starts the real request once it is allowed.
        mUnsafeHeaders = unsafeHeaderNames();
        const std::string_view method(mRequest.method.c_str(), mRequest.method.size());
        mPreflight = !corsSimpleMethod(method) || !mUnsafeHeaders.empty();
    }
    const bool sync = !mRequest.async;
    // A synchronous send runs its own reports, the completion of a send that cannot start among them.
    mSyncWait = sync;
    // Synchronous sends inside each other's reports go only so deep.
    startTransfer(!sync || tSyncDepth < kMaxSyncDepth);
    if (sync)
        waitForOutcome();
}

bool LibCurlXMLHttpRequest::sendsHeader(const stringT& name) const {
    // The page's origin is the engine's to say, and what curl or the user says is not the page's.
    return mCorsOrigin.empty() || !corsForbiddenHeader(std::string_view(name.c_str(), name.size()));
}

// Uses the same filter as the sending of headers, so the preflight asks only about headers that
// will really go out.
stringT LibCurlXMLHttpRequest::unsafeHeaderNames() const {
    std::vector<std::pair<stringT, stringT>> asked;
    for (const auto& entry : mRequest.headers)
        if (sendsHeader(entry.first))
            asked.push_back(entry);
    const std::string unsafe = corsUnsafeHeaderNames(asked);
    return stringT(unsafe.c_str(), uint32_t(unsafe.size()));
}

// Prepares the request for the next hop and starts it; called by processResponse once the
// redirecting transfer has ended. False means the hop is refused, and the caller reports a
// cross-origin failure.
bool LibCurlXMLHttpRequest::followRedirect() {
    XHRResponsePackage* r = mResponse;
    const int status = r->blockStatus;
    const Uri from = mRequest.uri;
    const Uri next(r->redirectUrl);
    const char* refusal = nullptr;
    // Redirects 1 to 20 are followed and the 21st is refused. send sets the count back to 0.
    if (++mHops > kMaxRedirects)
        refusal = "too many redirects";
    else if (!hf_isWebAddress(next) || (next.getKind() != Uri::kHttp && next.getKind() != Uri::kHttps))
        refusal = "not an http or https address";
    else if (!sameOrigin(from, next) && (!next.getUserName().empty() || !next.getPassword().empty()))
        refusal = "a redirect to another origin may not carry credentials";
    const stringT& method = mRequest.method;
    // As browsers do: 301 and 302 turn POST into GET, 303 turns every method but HEAD into GET, without the body.
    if (!refusal && (((status == 301 || status == 302) && method == "POST") ||
                     (status == 303 && method != "GET" && method != "HEAD"))) {
        mRequest.method = "GET";
        mRequest.body = stringT();
        mRequest.bodyLength = 0;
        // Headers that describe the body go with it: left in place, a Content-Type for JSON would
        // make the GET count as not simple and be refused on the way to another origin.
        std::vector<std::pair<stringT, stringT>> kept;
        for (const auto& entry : mRequest.headers) {
            const std::string_view name(entry.first.c_str(), entry.first.size());
            if (!corsEqualNoCase(name, "content-type") && !corsEqualNoCase(name, "content-encoding") &&
                !corsEqualNoCase(name, "content-language") && !corsEqualNoCase(name, "content-location"))
                kept.push_back(entry);
        }
        mRequest.headers.swap(kept);
    }
    // A request that would need a preflight does not reach another origin by a redirect.
    const bool crossing = !sameOrigin(next, mCorsPage);
    // Checked after the method change above. A PUT answered with 303 is a GET by now and may
    // cross, while the same PUT answered with 307 is still a PUT and is refused.
    if (!refusal && crossing &&
        (!corsSimpleMethod(std::string_view(mRequest.method.c_str(), mRequest.method.size())) ||
         !unsafeHeaderNames().empty()))
        refusal = "a request that is not simple may not be redirected to another origin";
    if (refusal) {
        log::logV(nullptr, LG_Engine, LL_Error, "XMLHttpRequest: the redirect of %s to %s is refused: %s",
                  from.getFullText().c_str(), r->redirectUrl.c_str(), refusal);
        return false;
    }
    // The origin is lost when a server that is not the page's own sends the request on to yet
    // another origin. From page A, going to B and then C taints the request at the second step; so
    // does going from B back to A. A plain step from A to B does not.
    if (!sameOrigin(from, next) && !sameOrigin(mCorsPage, from))
        mTainted = true;
    // The user and password given to open are for the address asked, as browsers keep Authorization to it.
    if (!sameOrigin(from, next)) {
        mRequest.user = stringT();
        mRequest.password = stringT();
    }
    mOriginHeader = mTainted ? stringT("null") : mCorsOrigin;
    mRequest.uri = next;
    mRequest.uploaded = 0;
    // reset clears this mark, but an answer from another origin must keep the whole chain
    // cross-origin.
    const bool crossed = r->crossed;
    r->reset();
    r->crossed = crossed;
    // Even if this transfer cannot start, its failure arrives through the completion, so the hop
    // counts as followed and true is right.
    startTransfer(true);
    return true;
}

// Makes a handle, sets its options in order and gives it to the service. Any failing step, or ok
// passed as false, goes through the same completion as a finished transfer, so the caller needs no
// error path of its own.
void LibCurlXMLHttpRequest::startTransfer(bool ok) {
    LibCurlService* svc = service();
    CURL* handle = ok && svc ? tovri_curl_easy_init() : nullptr;
    ok = handle != nullptr;
    ok = ok && setBasicCurlOption(handle);
    ok = ok && (mPreflight ? setPreflightOption(handle) : setAdvanceCurlOption(handle));
    ok = ok && setCustomCurlOption(handle);
    // Taken on both paths, because the completion report gives it back whether or not the transfer
    // started.
    addRef();
    mDone = 0;
    if (ok) {
        // Known before the service gets it, since endHeaderBlock asks this handle for its address
        // and dropTransfer removes it.
        mHandle = handle;
        svc->addCurlHandler(handle);
    } else {
        if (handle)
            tovri_curl_easy_cleanup(handle);
        // The completion only queues a report, so an asynchronous send that fails here still
        // returns before the page hears of it. The response keeps kNoResult as its code.
        const LoadItem::Completion completion = mResponse->mCompletion;
        completion(nullptr, mResponse->mUri, -1);
    }
}

// Runs the service until a synchronous send has its outcome. Preflight and redirects are covered
// too: each one's report starts the next transfer, so after the reports have run there is either a
// new handle or mDone.
void LibCurlXMLHttpRequest::waitForOutcome() {
    // The script that called send is still running: nothing else of the window (its task queue, timers, frame
    // callbacks, promise jobs, document update) runs here, only the service's passes and this request's reports.
    ObjectPtr<LibCurlXMLHttpRequest> keep(this);
    const uint32_t generation = mGeneration;
    const uint32_t limitMs = script::ScriptState::timeLimit();
    const double start = bxutil::getTimeInMiniSecond();
    bool overTime = false;
    ++tSyncDepth;
    for (;;) {
        while (!mSyncReports.empty()) {
            // Taken out before running, because a report may queue further ones and would
            // otherwise change the list being walked. The outer loop then picks up the new ones.
            std::vector<std::function<void()>> reports;
            reports.swap(mSyncReports);
            for (auto& report : reports)
                report();
        }
        // Done, or a new open or send from a report's handler took the request over.
        if (mDone || generation != mGeneration || !mHandle)
            break;
        LibCurlService* svc = service();
        if (!svc)
            break;
        // A limit of 0 means no limit. overTime lets this happen once per wait, so the error is
        // logged a single time.
        if (limitMs != 0 && !overTime && bxutil::getTimeInMiniSecond() - start > double(limitMs)) {
            overTime = true;
            log::logV(nullptr, LG_Engine, LL_Error,
                      "XMLHttpRequest: synchronous request to %s passed the script time limit of %u ms, it ends as "
                      "a time-out",
                      mRequest.uri.getFullText().c_str(), limitMs);
            // The completion this causes is queued like any other; continue goes back to run it,
            // and the page gets its timeout callbacks.
            svc->completeTransfer(mHandle, kTimedOut);
            continue;
        }
        // Waits for socket activity, at most 5 ms, so that the loop does not spin while the server
        // is silent. The tick then moves the transfers on.
        if (void* multi = svc->getMultiHandle())
            tovri_curl_multi_wait(static_cast<CURLM*>(multi), kSyncWaitMs);
        svc->tick(0.0f);
    }
    --tSyncDepth;
    // From here on, reports go to the window's queue again.
    mSyncWait = false;
    // Reports left over belong to an earlier request: they only give back their references.
    std::vector<std::function<void()>> rest;
    rest.swap(mSyncReports);
    for (auto& report : rest)
        report();
}

// Raises the count for this body to length, which is a total and not an addition. With 1000
// charged, a call with 4000 takes 3000 more, and a later call with 2000 takes nothing. On false
// the charge stays as it was and the caller has to end the transfer.
bool LibCurlXMLHttpRequest::chargeBody(uint64_t length) {
    XHRResponsePackage* r = mResponse;
    if (length <= r->charged)
        return true;
    if (!r->memory) {
        H5WindowRef window = H5Window::get(mWindowId);
        if (!window)
            return true;
        r->memory = window->getMemory();
        // Held from the first charge until the response is destroyed, so that the charge can be
        // given back even after the window has let go of it.
        r->memory->retain();
    }
    if (!r->memory->take(length - r->charged)) {
        r->overBudget = true;
        log::logV(nullptr, LG_Engine, LL_Error,
                  "XMLHttpRequest: the body of %s passes the view's memory budget of %llu bytes, the request ends",
                  mRequest.uri.getFullText().c_str(), (unsigned long long)ViewMemory::budget());
        return false;
    }
    r->charged = length;
    return true;
}

// Only records and logs. The callers end the transfer by answering curl with a wrong count, and
// processResponse reads passedLimit to name the limit in the error.
void LibCurlXMLHttpRequest::refuseBody(uint32_t limit) {
    mResponse->passedLimit = limit;
    log::logV(nullptr, LG_Engine, LL_Error,
              "XMLHttpRequest: the body of %s passes the limit of %u bytes, the request ends",
              mRequest.uri.getFullText().c_str(), limit);
}

// Called while the service completes a handle, so it only notes the end and queues the rest: a
// page handler run here could open or send while the service is still working with the handle.
void LibCurlXMLHttpRequest::onCompletion(const Uri& uri, int code) {
    // The service frees the handle after this.
    mHandle = nullptr;
    // The service uses the same code for transfers ended because their page was cleared, so these
    // count as aborted too and report nothing to the page.
    if (code == kAbortedByCallback) {
        mResponse->terminated.exchange(true);
        mResponse->mCurlResult = kAbortedByCallback;
    }
    const stringT text = uri.getFullText();
    postTask([text](LibCurlXMLHttpRequest* self) {
        if (!text.empty())
            self->mResponse->responseUrl = text;
        self->processResponse();
        // The reference taken by send.
        self->ReferrenceObject::release();
    });
}

// Decides what follows a finished transfer. A passed preflight or a followed redirect starts
// another transfer and returns without a word to the page; anything else is the outcome and goes
// to the callbacks.
void LibCurlXMLHttpRequest::processResponse() {
    int code = mResponse->mCurlResult;
    if (mPreflight) {
        mPreflight = false;
        if (code == 0 && mResponse->preflightOk) {
            // Allowed: the request itself goes now, from an empty response.
            mResponse->reset();
            startTransfer(true);
            return;
        }
        if (code == 0)
            log::logV(nullptr, LG_Engine, LL_Error, "XMLHttpRequest: the preflight of %s %s did not allow it",
                      mRequest.method.c_str(), mRequest.uri.getFullText().c_str());
        // An abort or a time-out during the preflight keeps its own meaning; every other failure
        // reads as refused by the cross-origin rule.
        if (code != kAbortedByCallback && code != kTimedOut)
            mResponse->corsRefused = true;
    }
    if (code == 0 && isRedirecting()) {
        if (followRedirect())
            return;
        mResponse->corsRefused = true;
    }
    // Set only for the final outcome, which lets waitForOutcome keep going across preflight and
    // redirects.
    mDone = 1;
    const XHRCallbacks& cb = mResponse->callbacks;
    IXMLHttpRequest* self = this;
    // Refused by the cross-origin rule: a network error that shows nothing of the answer. Any failure of a
    // cross-origin request reads the same, so that a closed port is not told from a live server.
    const bool refused = !mCorsOrigin.empty() && code != kAbortedByCallback && code != kTimedOut &&
                         (mResponse->corsRefused || (code == 0 && !mResponse->corsOpen) ||
                          (code != 0 && crossOrigin() && !mResponse->corsOpen));
    if (refused) {
        mResponse->corsRefused = true;
        mResponse->corsOpen = false;
        // The page must find nothing through the getters, so body, headers, status and debug text
        // all go, and the memory counted for the body is given back at once.
        mResponse->body = ObjectPtr<BinaryData>(new BinaryData());
        mResponse->dropCharge();
        mResponse->received = 0;
        mResponse->headers.clear();
        mResponse->foldedHeaders.clear();
        mResponse->rawHeaders = stringT();
        mResponse->headerLines.clear();
        mResponse->mHttpStatus = 0;
        mResponse->mDebugText = stringT();
        // Replaces curl's own code before the message is written, so the text always says -1 and
        // does not show how the connection failed.
        code = -1;
        mResponse->errorMessage =
            stringT::format("{\"curlcode\":\"%d\",\"message\":\"cross-origin request to %s not allowed\"}", code,
                            mAskedUri.getFullText().c_str());
    } else if (code != 0 && mResponse->overBudget)
        mResponse->errorMessage = stringT::format(
            "{\"curlcode\":\"%d\",\"message\":\"response body larger than the view's memory budget\"}", code);
    else if (code != 0 && mResponse->passedLimit != 0)
        mResponse->errorMessage =
            stringT::format("{\"curlcode\":\"%d\",\"message\":\"response body larger than the limit of %u bytes\"}",
                            code, mResponse->passedLimit);
    else if (code != 0)
        mResponse->errorMessage =
            stringT::format("{\"curlcode\":\"%d\",\"message\":\"%s\"}", code, mResponse->errorBuffer);
    // Copied because the error handler may call open, whose reset empties errorMessage, while the
    // upload error callback still needs the text.
    const stringT message = mResponse->errorMessage;
    if (code == 0) {
        // The end of the body always reports its last count, however quickly the answer came.
        if (cb.progress) {
            long total = mResponse->downloadTotal.load();
            if (total <= 0) {
                // An answer quicker than curl's progress report: its length is the header's, when it gives one.
                const auto length = mResponse->foldedHeaders.find(stringT("content-length"));
                total = length != mResponse->foldedHeaders.end() ? std::atol(length->second.c_str()) : 0;
            }
            cb.progress(self, long(mResponse->received), total > 0 ? total : 0);
        }
        if (cb.readyStateChange)
            cb.readyStateChange(self, DONE);
        if (cb.load)
            cb.load(self);
        if (cb.uploadLoad)
            cb.uploadLoad(self);
        if (cb.uploadLoadEnd)
            cb.uploadLoadEnd(self);
        if (cb.loadEnd)
            cb.loadEnd(self);
    } else if (code == kTimedOut) {
        if (cb.timeout)
            cb.timeout(self);
        if (cb.uploadTimeout)
            cb.uploadTimeout(self);
        if (cb.uploadLoadEnd)
            cb.uploadLoadEnd(self);
        if (cb.loadEnd)
            cb.loadEnd(self);
    } else if (code == kAbortedByCallback) {
        // An aborted request calls none of the callbacks here.
        return;
    } else {
        if (cb.error)
            cb.error(self, message.c_str());
        if (cb.uploadError)
            cb.uploadError(self, message.c_str());
        // A send that could not start still has this code from reset. It reports its error but no
        // load end.
        if (code == LoadItem::kNoResult)
            return;
        if (cb.uploadLoadEnd)
            cb.uploadLoadEnd(self);
        if (cb.loadEnd)
            cb.loadEnd(self);
    }
}

// Called by curl for each header line, the status line and the closing blank line included. Any
// answer other than the line's own length ends the transfer, which is why the refusals return one
// more.
size_t responseHeaderCallback(char* line, size_t size, size_t count, void* request) {
    auto* transport = asTransport(request);
    if (stopped(transport))
        return size * count + 1;
    if (!line)
        return size * count;
    XHRResponsePackage* response = transport->response();
    const size_t n = size * count;
    HttpHeaderLine header;
    // For "HTTP/1.1 404 Not Found" the number after the first space gives 404. A line without a
    // space or a number leaves 0, which is no success for a preflight.
    if (n >= 5 && std::strncmp(line, "HTTP/", 5) == 0) {
        // A new answer (an interim one, a redirect, the final one) begins.
        const char* space = static_cast<const char*>(std::memchr(line, ' ', n));
        int status = 0;
        if (space)
            std::from_chars(space + 1, line + n, status);
        response->blockStatus = status;
        response->blockHasLocation = false;
        response->blockLocation = stringT();
        response->blockAllowOrigin = stringT();
        response->blockAllowMethods = stringT();
        response->blockAllowHeaders = stringT();
        response->blockExposeHeaders = stringT();
        // Only the last answer's headers are the response's.
        response->rawHeaders = stringT();
        response->headerLines.clear();
        response->headers.clear();
        response->foldedHeaders.clear();
    } else if ((n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n')) {
        // The blank line closes the block, so all Access-Control and Location lines have been
        // collected and can be judged before any body byte comes.
        if (!transport->endHeaderBlock())
            return n + 1;
    }
    if (splitHttpHeaderLine(line, n, header)) {
        if (isHeaderName(header, "location")) {
            response->blockHasLocation = true;
            response->blockLocation = stringT(header.value.data(), uint32_t(header.value.size()));
        } else if (isHeaderName(header, "access-control-allow-origin"))
            keepAllowAnswer(response->blockAllowOrigin, header.value);
        else if (isHeaderName(header, "access-control-allow-methods"))
            keepAllowAnswer(response->blockAllowMethods, header.value);
        else if (isHeaderName(header, "access-control-allow-headers"))
            keepAllowAnswer(response->blockAllowHeaders, header.value);
        else if (isHeaderName(header, "access-control-expose-headers")) {
            // A list: repeated lines add to it.
            if (!response->blockExposeHeaders.empty())
                response->blockExposeHeaders += ",";
            response->blockExposeHeaders.appendBytes(header.value.data(), uint32_t(header.value.size()));
        }
        const stringT name(header.name.data(), uint32_t(header.name.size()));
        const stringT value(header.value.data(), uint32_t(header.value.size()));
        // A repeated header reads as its values joined, as browsers give it.
        auto join = [&value](std::unordered_map<stringT, stringT>& table, const stringT& key) {
            // emplace leaves an existing entry alone and points to it, so "a" followed by "b"
            // becomes "a, b".
            auto [it, added] = table.emplace(key, value);
            if (!added)
                it->second = it->second + ", " + value;
        };
        // Two tables: one with the name as the server wrote it, one in lower case for lookups that
        // differ in case.
        join(response->headers, name);
        join(response->foldedHeaders, name.toLowerCase());
        response->rawHeaders.appendBytes(line, uint32_t(n));
        response->headerLines.emplace_back(name, stringT(line, uint32_t(n)));
        // The announced size is room made once, not a promise: a longer body still grows up to the limit. A body
        // announced past the limit ends the transfer before any of it comes.
        if (header.name.size() == 14 && strncasecmp(header.name.data(), "Content-Length", 14) == 0) {
            unsigned long long announced = 0;
            // A value that is no number, or too large for the type, leaves 0. The body then gets
            // no room in advance, and the limit is held in writeMemoryCallback as its bytes
            // arrive.
            std::from_chars(header.value.data(), header.value.data() + header.value.size(), announced);
            const uint32_t limit = getMaxBodyBytes();
            if (announced > limit) {
                transport->refuseBody(limit);
                return n + 1;
            }
            // Room for a first part only: many large answers at once would hold their whole sizes before a byte.
            // That room counts against the view's budget as the body's own bytes.
            if (announced > 0 && response->body && transport->responseVisible()) {
                // An announced 5000000 bytes reserves 1048576; an announced 2000 reserves just
                // 2000.
                const unsigned room = unsigned(std::min<unsigned long long>(announced, kReserveAtMost));
                if (!transport->chargeBody(uint64_t(room) + 1))
                    return n + 1;
                response->body->reserve(room);
            }
        }
    }
    // Headers the page may not see yet announce nothing.
    if (transport->inPreflight() || !transport->responseVisible())
        return n;
    // Queued and not called here, because curl is in the middle of this transfer: a handler
    // calling open would free the handle curl is working on.
    transport->postTask([](LibCurlXMLHttpRequest* self) {
        const XHRCallbacks& cb = self->response()->callbacks;
        if (cb.readyStateChange)
            cb.readyStateChange(self, HEADERS_RECEIVED);
    });
    return n;
}

// Takes a piece of the body into the response. The order matters: bodies nobody reads are
// swallowed first, then the cross-origin check, the size limit and the memory budget must pass
// before the bytes count as received.
size_t writeMemoryCallback(char* data, size_t size, size_t count, void* request) {
    auto* transport = asTransport(request);
    if (stopped(transport))
        return kWriteRefused;
    XHRResponsePackage* response = transport->response();
    const size_t n = size * count;
    // The preflight's and a redirect's bodies are nobody's; a body the page may not see is not taken.
    if (transport->inPreflight() || transport->isRedirecting())
        return n;
    if (!transport->responseVisible()) {
        // Marks the reason, so processResponse reports a cross-origin refusal and not curl's write
        // error.
        response->corsRefused = true;
        return kWriteRefused;
    }
    const uint32_t limit = getMaxBodyBytes();
    // The first test also keeps the cast to unsigned from cutting off a larger count.
    if (n > limit || !response->body->appendBounded(data, unsigned(n), limit)) {
        transport->refuseBody(limit);
        return kWriteRefused;
    }
    // The buffer's whole room counts (it grows to twice what it holds).
    if (!transport->chargeBody(uint64_t(response->body->getCapacity()))) {
        // Lets go of the bytes and their charge right away instead of at the next reset.
        // overBudget stays set, and the error message is chosen by it.
        response->body = ObjectPtr<BinaryData>(new BinaryData());
        response->dropCharge();
        return kWriteRefused;
    }
    response->received += n;
    // One LOADING report waits at a time: ten pieces arriving before it runs give one call. The
    // report lowers the flag before calling the page, so data that comes later queues a new one.
    if (!response->loadingQueued.exchange(true))
        transport->postTask([](LibCurlXMLHttpRequest* self) {
            self->response()->loadingQueued.store(false);
            const XHRCallbacks& cb = self->response()->callbacks;
            if (cb.readyStateChange)
                cb.readyStateChange(self, LOADING);
        });
    // Tells the service's tick that data arrived in this pass, one of the things that decide
    // whether it goes on.
    if (LibCurlService* svc = transport->service())
        svc->setProgress();
    return n;
}

int progressDataCallback(void* request, long downloadTotal, long downloadNow, long uploadTotal, long uploadNow) {
    auto* transport = asTransport(request);
    // Curl also calls this while no data moves, so an abort ends a silent transfer too. The answer
    // 1 makes curl finish with code 42, which onCompletion records as an abort.
    if (stopped(transport))
        return 1;
    // Before the final answer's headers pass the cross-origin check the page learns nothing of it, not even its
    // size; of a request to another origin not even how its upload goes.
    const bool visible = transport->responseVisible();
    if (transport->inPreflight() || transport->isRedirecting() || (!visible && transport->crossOrigin()))
        return 0;
    XHRResponsePackage* response = transport->response();
    // The newest counts are stored each time and read when the report runs, so calls made while
    // one is waiting are not lost, only merged into it.
    response->downloadNow.store(downloadNow);
    response->downloadTotal.store(downloadTotal);
    response->uploadNow.store(uploadNow);
    response->uploadTotal.store(uploadTotal);
    if (response->progressQueued.exchange(true))
        return 0;
    // visible is the state at the time of queueing. Upload progress goes out without it, because
    // hidden cross-origin transfers have already returned above.
    transport->postTask([visible](LibCurlXMLHttpRequest* self) {
        XHRResponsePackage* r = self->response();
        r->progressQueued.store(false);
        const XHRCallbacks& cb = r->callbacks;
        if (cb.progress && visible)
            cb.progress(self, r->downloadNow.load(), r->downloadTotal.load());
        if (cb.uploadProgress)
            cb.uploadProgress(self, r->uploadNow.load(), r->uploadTotal.load());
    });
    return 0;
}

} // namespace net
} // namespace tovri
