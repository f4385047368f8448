#pragma once
// The script object "XMLHttpRequest" of a page, its upload object and its three event classes. The object owns
// one transport made by the window's curl service; the transport's reports arrive as window tasks and become
// events here. Owned by the window's thread.

#include "core/html/events/ElementEvent.h"
#include "core/html/events/EventTarget.h"
#include "core/net/IXMLHttpRequest.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptVar.h"

#include <atomic>
#include <cstdint>

// The handler property accessors of an event target, by key.
#define TW_XHR_HANDLER(NAME)                                                                                           \
    const script::ScriptVar& get##NAME##Delegate() {                                                                   \
        return getEventListener(stringT(#NAME));                                                                       \
    }                                                                                                                  \
    void set##NAME##Delegate(const script::ScriptVar& value) {                                                         \
        setEventListener(stringT(#NAME), value);                                                                       \
    }
#define TW_XHR_UPLOAD_HANDLERS                                                                                         \
    TW_XHR_HANDLER(onabort)                                                                                            \
    TW_XHR_HANDLER(onerror) TW_XHR_HANDLER(onload) TW_XHR_HANDLER(onloadend) TW_XHR_HANDLER(onloadstart)               \
        TW_XHR_HANDLER(onprogress) TW_XHR_HANDLER(ontimeout)

namespace tovri {
namespace net {

// load, loadstart, loadend, timeout, abort and readystatechange of a request or its upload object.
class xmlhttprequest_event : public ElementEvent {
    TW_SCRIPT_CLASS(xmlhttprequest_event, "xmlhttprequest_event")
public:
    explicit xmlhttprequest_event(EventTarget* target) : ElementEvent(target, "xmlhttprequestevent") {}
};

class xmlhttprequest_progress_event : public ElementEvent {
    TW_SCRIPT_CLASS(xmlhttprequest_progress_event, "xmlhttprequest_progress_event")
public:
    explicit xmlhttprequest_progress_event(EventTarget* target) : ElementEvent(target, "xmlhttprequestprogressevent") {}
    // loaded and total as numbers; computable when total > 0 and total >= loaded.
    void setCounts(long loaded, long total);
    script::ScriptVar GetTotalData() const { return mTotal; }
    script::ScriptVar GetLoadedlData() const { return mLoaded; }
    script::ScriptVar GetComputable() const { return mComputable; }

private:
    script::ScriptVar mTotal;
    script::ScriptVar mLoaded;
    script::ScriptVar mComputable;
};

class xmlhttprequest_error_event : public ElementEvent {
    TW_SCRIPT_CLASS(xmlhttprequest_error_event, "xmlhttprequest_error_event")
public:
    explicit xmlhttprequest_error_event(EventTarget* target) : ElementEvent(target, "xmlhttprequesterrorevent") {}
    void SetMessage(const stringT& message) {
        if (&message != &mMessage)
            mMessage = message;
    }
    stringT GetMessage() const { return mMessage; }

private:
    stringT mMessage;
};

// The event operations a request and its upload object share.
class XHREventTarget : public EventTarget {
public:
    void loadStartCallBack();
    void loadCallBack();
    void loadEndCallBack();
    void timeoutCallBack();
    void abortCallBack();
    void progressCallBack(long loaded, long total);
    void errorCallBack(const stringT& message);

protected:
    // Fires a plain event under key when a function is there to take it.
    void firePlain(const stringT& key);
};

class XMLHttpRequestUpload : public XHREventTarget {
    TW_SCRIPT_CLASS(XMLHttpRequestUpload, "XMLHttpRequestUpload")
public:
    TW_XHR_UPLOAD_HANDLERS
};

class XMLHttpRequest : public XHREventTarget {
    TW_SCRIPT_CLASS(XMLHttpRequest, "XMLHttpRequest")
public:
    TW_XHR_UPLOAD_HANDLERS
    TW_XHR_HANDLER(onreadystatechange)
    enum ResponseType : int32_t { kEmpty = 0, kText = 1, kJson = 2, kBlob = 3, kDocument = 4, kArrayBuffer = 5 };

    // new XMLHttpRequest(): the new object as the call's result; without a window it throws.
    static int create(script::CallStack& stack);
    // The reason phrase of an HTTP status code, "" for a code the table does not name.
    static const char* parseHttpStatus(unsigned code);

    explicit XMLHttpRequest(JSContext* ctx);
    ~XMLHttpRequest() override;

    // Kept alive while a transfer it sent has not finished.
    void gcMark(JSRuntime* rt, JS_MarkFunc* mark) override;

    int open(script::CallStack& stack);
    void send(const script::ScriptVar& body);
    void abort();
    void setRequestHeader(const stringT& name, const stringT& value);
    stringT getResponseHeader(const stringT& name);
    stringT getAllResponseHeaders();
    int getReadyState() const { return mReadyState; }
    uint32_t getStatus();
    stringT getStatusText();
    script::ScriptVar getResponse();
    script::ScriptVar getResponseText();
    stringT getResponseUrl();
    stringT getResponseType() const;
    void setResponseType(const stringT& type);
    long long getTimeoutNum() const { return mTimeout; }
    void setTimeoutNum(long long ms);
    // The upload object, made on the first call.
    XMLHttpRequestUpload* createUploadObject();
    XMLHttpRequestUpload* getUploadObject() const { return mUpload.get(); }
    void setDebugMode(bool on);
    stringT getDebugMsg();
    void setCurlEasyOpt(int option, int value);
    void setCurlHostAddress(const stringT& address);

    // The error report: the message (wrapped as JSON unless it is already), the failed flag, the log line,
    // error on this object and on the upload object.
    void throwException(const stringT& message);
    void readyStateChangeCallBack();
    // A state report from the transport.
    void onReadyState(RequestState state);
    void onLoadEnd();

    bool isFailed() const { return mFailed; }
    bool isFinished() const { return mFinished.load(); }
    bool isAsync() const { return mAsync; }
    const stringT& getErrorMessage() const { return mErrorMessage; }
    const stringT& getRequestUrl() const { return mRequestUrl; }
    IXMLHttpRequest* getTransport() const { return mTransport; }

private:
    void setFinished() { mFinished.exchange(true); }
    // The response's bytes as text, decoded by the charset its Content-Type declares.
    script::ScriptVar responseString(JSContext* ctx, size_t length);
    // loadstart on this object and on the upload object.
    void fireLoadStarts();

    bool mAsync = true;
    bool mFailed = false;
    int32_t mResponseLength = 0;
    int32_t mResponseType = kEmpty;
    char* mResponseData = nullptr;
    stringT mRequestUrl;
    int64_t mTimeout = 0;
    stringT mErrorMessage;
    RequestState mReadyState = UNSENT;
    ObjectPtr<XMLHttpRequestUpload> mUpload;
    IXMLHttpRequest* mTransport = nullptr;
    std::atomic<bool> mFinished{false};
    // A transfer was started by send and its outcome has not been reported yet.
    bool mInFlight = false;
    int32_t mWindowId = 0;
};

// "http://" before a URL that names no scheme.
stringT completeUrl(const stringT& url);
// The text before its first "#".
stringT removeFragmentIdentifier(const stringT& url);

// The transport's reports, given to it in the callback table.
void errorCallBackBase(IXMLHttpRequest* request, const char* message);
void loadCallBackBase(IXMLHttpRequest* request);
void loadEndCallBackBase(IXMLHttpRequest* request);
void timeoutCallBackBase(IXMLHttpRequest* request);
void readyStateChangeBase(IXMLHttpRequest* request, RequestState state);
void progressCallBackBase(IXMLHttpRequest* request, long loaded, long total);
void uploadErrorCallBackBase(IXMLHttpRequest* request, const char* message);
void uploadLoadCallBackBase(IXMLHttpRequest* request);
void uploadLoadEndCallBackBase(IXMLHttpRequest* request);
void uploadTimoutCallBackBase(IXMLHttpRequest* request);
void uploadProgressCallBackBase(IXMLHttpRequest* request, long sent, long total);

} // namespace net
} // namespace tovri
