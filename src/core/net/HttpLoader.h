#pragma once
// The http loader of a window's loader chain: http and https loads as transfers of the window's curl service.

#include "core/helper/DataStream.h"
#include "core/helper/Uri.h"

#include <cstddef>

namespace tovri {
namespace net {

class LibCurlService;

// The hints a load reads from its request and writes on its result.
constexpr char kHintValidateFlag[] = "http_validate_flag";
constexpr char kHintStatusCode[] = "http_status_code";

// Refers to its service by id (the loader chain may outlive the window); both belong to the same window.
class LCSLoader : public DataLoader {
public:
    explicit LCSLoader(LibCurlService* service);
    // Takes http and https loads; the callback runs once, on the window's thread.
    bool dispatch(const Uri& uri, LoadCallback callback) override;
    // Waits for the transfer: on the window's thread by ticking the service, elsewhere by handing the transfer to
    // the window's thread. Null when it failed, was cleared or ended with a status that carries no page.
    ObjectPtr<DataStream> loadData(const Uri& uri) override;

private:
    // The service, when it lives and the caller is on its thread.
    LibCurlService* ownService() const;
    ObjectPtr<DataStream> loadOnWindowThread(LibCurlService* service, const Uri& uri);
    ObjectPtr<DataStream> loadFromOtherThread(const Uri& uri);

    ObjectID mServiceId;
    int mWindowId;
    int mOwnerThread;
};

// The transfer's write and header functions (user data: the load item).
size_t writeCallback(char* data, size_t size, size_t count, void* item);
size_t headerCallback(char* data, size_t size, size_t count, void* item);

} // namespace net
} // namespace tovri
