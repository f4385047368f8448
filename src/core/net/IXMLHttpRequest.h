#pragma once
// The transport of one script request as the script object sees it, and the callbacks it reports through.

#include "common/private/stringT.h"

#include <cstddef>
#include <cstdint>

namespace tovri {
namespace net {

enum RequestState : int32_t {
    UNSENT = 0,
    OPENED = 1,
    HEADERS_RECEIVED = 2,
    LOADING = 3,
    DONE = 4,
};

// The kind of body handed to send: text (its length counts a terminating NUL) or binary.
enum XHRPostDataType : int32_t {
    kXHRPostText = 0,
    kXHRPostBinary = 1,
};

// What open receives; the pointers live only during the call.
struct RequestMessage {
    const char* method = nullptr;
    const char* password = nullptr;
    const char* user = nullptr;
    const char* url = nullptr;
    uint8_t async = 1;
    uint32_t methodLength = 0;
    uint32_t urlLength = 0;
    uint32_t userLength = 0;
    uint32_t passwordLength = 0;
};

class IXMLHttpRequest;

struct XHRCallbacks {
    void (*error)(IXMLHttpRequest*, const char*) = nullptr;
    void (*load)(IXMLHttpRequest*) = nullptr;
    void (*loadEnd)(IXMLHttpRequest*) = nullptr;
    void (*timeout)(IXMLHttpRequest*) = nullptr;
    void (*readyStateChange)(IXMLHttpRequest*, RequestState) = nullptr;
    void (*progress)(IXMLHttpRequest*, long, long) = nullptr;
    void (*uploadError)(IXMLHttpRequest*, const char*) = nullptr;
    void (*uploadLoad)(IXMLHttpRequest*) = nullptr;
    void (*uploadLoadEnd)(IXMLHttpRequest*) = nullptr;
    void (*uploadTimeout)(IXMLHttpRequest*) = nullptr;
    void (*uploadProgress)(IXMLHttpRequest*, long, long) = nullptr;
};

class IXMLHttpRequest {
public:
    virtual ~IXMLHttpRequest() = default;
    virtual void open(RequestMessage& message) = 0;
    virtual void send(const void* data, size_t length, XHRPostDataType type) = 0;
    virtual void setDebugMode(bool on) = 0;
    virtual stringT getDebugMsg() = 0;
    virtual void setCurlEasyOpt(int option, int value) = 0;
    virtual void setCurlHostAddress(const stringT& address) = 0;
    virtual void getResponse(char** data, int* length) = 0;
    virtual uint32_t getHttpStatusCode() = 0;
    virtual const char* getAllResponseHeader() = 0;
    virtual const char* getResponseHeader(const char* name, int nameLength) = 0;
    virtual const char* getResponseUrl() = 0;
    virtual void terminateRequest() = 0;
    virtual void setRequestHeader(const char* name, int nameLength, const char* value, int valueLength) = 0;
    virtual void setTimeout(long long milliseconds) = 0;
    virtual const char* getErrorMsg() = 0;
    virtual void* getXHRAdapter() = 0;
    virtual void setXhrAdapter(void* adapter) = 0;
    virtual void addRef() = 0;
    // True when this was the last reference.
    virtual bool release() = 0;
};

} // namespace net
} // namespace tovri
