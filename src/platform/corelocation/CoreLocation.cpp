#include "CoreLocation.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <type_traits>

namespace corelocation {

const char* const kCLErrorDomain = "kCLErrorDomain";

namespace {

std::mutex gRunnerLock;
CLLocationManager::Runner gRunner;

// The GeoClue workers: each request's thread with its stop flag. Finished ones are joined when the next starts,
// the rest at shut-down.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex gWorkersLock;
std::vector<Worker>& workers() {
    static auto* list = new std::vector<Worker>();
    return *list;
}
// The answer to the authorization prompt, once given (-1: none yet).
std::atomic<int> gAnswered{-1};

std::string setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool geoClueSource() {
    return setting("TW_LOCATION_SOURCE") == "geoclue";
}

CLLocationManager::Runner sharedRunner() {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    return gRunner;
}

NSError makeError(long code, const std::string& description) {
    NSError e;
    e.domain = kCLErrorDomain;
    e.code = code;
    if (!description.empty())
        e.userInfo["description"] = description;
    return e;
}

// GeoClue2 over D-Bus.
const char kGeoClue[] = "org.freedesktop.GeoClue2";
const char kManagerPath[] = "/org/freedesktop/GeoClue2/Manager";
const char kManagerIface[] = "org.freedesktop.GeoClue2.Manager";
const char kClientIface[] = "org.freedesktop.GeoClue2.Client";
const char kLocationIface[] = "org.freedesktop.GeoClue2.Location";

// The bus of TW_LOCATION_DBUS (an address), else the system bus; null when it cannot be reached.
sd_bus* openBus() {
    sd_bus* bus = nullptr;
    const std::string address = setting("TW_LOCATION_DBUS");
    if (address.empty()) {
        if (sd_bus_open_system(&bus) < 0)
            return nullptr;
        return bus;
    }
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

bool geoClueOnBus() {
    sd_bus* bus = openBus();
    if (!bus)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           &error, &reply, "s", kGeoClue) >= 0)
        sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return has != 0;
}

// What a GeoClue request ended with.
struct GeoClueResult {
    enum Kind { Fix, Denied, Failed } kind = Failed;
    CLLocation location;
    NSError error;
};

struct UpdateWait {
    std::string path;
    bool got = false;
};

int onLocationUpdated(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* wait = static_cast<UpdateWait*>(userdata);
    const char* oldPath = nullptr;
    const char* newPath = nullptr;
    if (sd_bus_message_read(m, "oo", &oldPath, &newPath) >= 0 && newPath) {
        wait->path = newPath;
        wait->got = true;
    }
    return 0;
}

// A method call answered, failed, or given up because the request was stopped. Blocking; on the worker.
struct Pending {
    bool done = false;
    int result = 0;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
};

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Pending*>(userdata);
    p->done = true;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        sd_bus_error_copy(&p->error, sd_bus_message_get_error(reply));
        const int e = sd_bus_message_get_errno(reply);
        p->result = e > 0 ? -e : -EIO;
    } else {
        p->reply = sd_bus_message_ref(reply);
        p->result = 1;
    }
    return 0;
}

// Sends m (taken over) and waits for its answer while the request is not stopped: the answer's result (< 0 on
// failure, with error filled; -ECANCELED when stopped), and the reply when asked for.
int callUnlessStopped(sd_bus* bus, sd_bus_message* m, const std::atomic<bool>& cancel, sd_bus_error* error,
                      sd_bus_message** reply) {
    Pending p;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_async(bus, &slot, m, &onReply, &p, 0);
    sd_bus_message_unref(m);
    if (r < 0)
        return r;
    while (!p.done && !cancel.load()) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (r == 0)
            sd_bus_wait(bus, 50 * 1000);
    }
    // Unreferencing the slot forgets a call still waiting.
    sd_bus_slot_unref(slot);
    if (!p.done) {
        sd_bus_error_free(&p.error);
        return r < 0 ? r : -ECANCELED;
    }
    if (error)
        sd_bus_error_move(error, &p.error);
    sd_bus_error_free(&p.error);
    if (reply)
        *reply = p.reply;
    else
        sd_bus_message_unref(p.reply);
    return p.result;
}

sd_bus_message* newCall(sd_bus* bus, const char* path, const char* iface, const char* member) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, kGeoClue, path, iface, member) < 0)
        return nullptr;
    return m;
}

// Properties.Set of a client property with a value of one basic type: the answer's result, with error filled on
// failure.
template <class T>
int setClientProperty(sd_bus* bus, const std::string& client, const char* name, const char* type, T value,
                      const std::atomic<bool>& cancel, sd_bus_error* error) {
    sd_bus_message* m = newCall(bus, client.c_str(), "org.freedesktop.DBus.Properties", "Set");
    if (!m)
        return -ENOMEM;
    // A string goes in as its text; a number as the address of its value.
    const void* data = nullptr;
    if constexpr (std::is_pointer_v<T>)
        data = value;
    else
        data = &value;
    int r = sd_bus_message_append(m, "ss", kClientIface, name);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0)
        r = sd_bus_message_append_basic(m, type[0], data);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r < 0) {
        sd_bus_message_unref(m);
        return r;
    }
    return callUnlessStopped(bus, m, cancel, error, nullptr);
}

// Properties.Get of a double of the location object.
int getLocationDouble(sd_bus* bus, const std::string& path, const char* name, double* out,
                      const std::atomic<bool>& cancel) {
    sd_bus_message* m = newCall(bus, path.c_str(), "org.freedesktop.DBus.Properties", "Get");
    if (!m)
        return -ENOMEM;
    if (sd_bus_message_append(m, "ss", kLocationIface, name) < 0) {
        sd_bus_message_unref(m);
        return -ENOMEM;
    }
    sd_bus_message* reply = nullptr;
    int r = callUnlessStopped(bus, m, cancel, nullptr, &reply);
    if (r >= 0)
        r = sd_bus_message_read(reply, "v", "d", out);
    sd_bus_message_unref(reply);
    return r;
}

GeoClueResult failed(long code, const std::string& text) {
    GeoClueResult r;
    r.kind = GeoClueResult::Failed;
    r.error = makeError(code, text);
    return r;
}

// One request: a client, its first location, and the client stopped again. Blocking; run on a worker. Every
// wait ends soon after the request is stopped.
GeoClueResult requestGeoClue(const std::shared_ptr<std::atomic<bool>>& cancel, double timeoutSeconds) {
    sd_bus* bus = openBus();
    if (!bus)
        return failed(kCLErrorLocationUnknown, "GeoClue: the bus cannot be reached");
    GeoClueResult result;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_slot* slot = nullptr;
    std::string client;
    UpdateWait wait;
    const char* path = nullptr;
    int r = 0;
    if (sd_bus_message* m = newCall(bus, kManagerPath, kManagerIface, "GetClient"))
        r = callUnlessStopped(bus, m, *cancel, &error, &reply);
    else
        r = -ENOMEM;
    if (r < 0) {
        if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED)) {
            result.kind = GeoClueResult::Denied;
        } else {
            result = failed(kCLErrorLocationUnknown,
                            std::string("GeoClue: ") + (error.message ? error.message : "no client"));
        }
        goto done;
    }
    if (sd_bus_message_read(reply, "o", &path) < 0 || !path) {
        result = failed(kCLErrorLocationUnknown, "GeoClue: no client");
        goto done;
    }
    client = path;
    // GeoClue refuses to start a client without its desktop id.
    sd_bus_error_free(&error);
    r = setClientProperty(bus, client, "DesktopId", "s", "twkit", *cancel, &error);
    if (r >= 0)
        r = setClientProperty(bus, client, "DistanceThreshold", "u", uint32_t(200), *cancel, &error);
    if (r >= 0)
        r = setClientProperty(bus, client, "RequestedAccuracyLevel", "u", uint32_t(8), *cancel, &error);
    if (r < 0) {
        if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED))
            result.kind = GeoClueResult::Denied;
        else
            result = failed(kCLErrorLocationUnknown,
                            std::string("GeoClue: ") + (error.message ? error.message : std::strerror(-r)));
        goto done;
    }
    if (sd_bus_match_signal(bus, &slot, kGeoClue, client.c_str(), kClientIface, "LocationUpdated", &onLocationUpdated,
                            &wait) < 0) {
        result = failed(kCLErrorLocationUnknown, "GeoClue: cannot watch the client");
        goto done;
    }
    sd_bus_error_free(&error);
    if (sd_bus_message* m = newCall(bus, client.c_str(), kClientIface, "Start"))
        r = callUnlessStopped(bus, m, *cancel, &error, nullptr);
    else
        r = -ENOMEM;
    if (r < 0) {
        if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED))
            result.kind = GeoClueResult::Denied;
        else
            result = failed(kCLErrorLocationUnknown,
                            std::string("GeoClue: ") + (error.message ? error.message : "cannot start"));
        goto stop;
    }
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (!wait.got && !cancel->load() && std::chrono::steady_clock::now() < deadline) {
            r = sd_bus_process(bus, nullptr);
            if (r < 0)
                break;
            if (r == 0)
                sd_bus_wait(bus, 50 * 1000);
        }
    }
    if (wait.got) {
        double latitude = 0, longitude = 0;
        if (getLocationDouble(bus, wait.path, "Latitude", &latitude, *cancel) >= 0 &&
            getLocationDouble(bus, wait.path, "Longitude", &longitude, *cancel) >= 0) {
            result.kind = GeoClueResult::Fix;
            result.location.coordinate = {latitude, longitude};
        } else {
            result = failed(kCLErrorLocationUnknown, "GeoClue: the location cannot be read");
        }
    } else if (!cancel->load()) {
        result = failed(kCLErrorLocationUnknown, "GeoClue: no location in time");
    }
stop:
    // The client is stopped also when the request was: a short wait of its own.
    if (sd_bus_message* m = newCall(bus, client.c_str(), kClientIface, "Stop")) {
        sd_bus_call(bus, m, 500 * 1000, nullptr, nullptr);
        sd_bus_message_unref(m);
    }
done:
    sd_bus_slot_unref(slot);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}

int statusNamed(const std::string& text, int fallback) {
    static const struct {
        const char* name;
        int status;
    } kNames[] = {{"notDetermined", 0}, {"restricted", 1}, {"denied", 2}, {"always", 3}, {"whenInUse", 4}};
    for (const auto& n : kNames)
        if (text == n.name)
            return n.status;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '4')
        return text[0] - '0';
    return fallback;
}

} // namespace

std::string NSError::localizedDescription() const {
    auto it = userInfo.find("NSLocalizedDescription");
    if (it != userInfo.end())
        return it->second;
    it = userInfo.find("description");
    if (it != userInfo.end())
        return it->second;
    char text[160];
    std::snprintf(text, sizeof(text), "The operation couldn't be completed. (%s error %ld.)", domain.c_str(), code);
    return text;
}

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
    return std::shared_ptr<CLLocationManager>(new CLLocationManager());
}

CLLocationManager::~CLLocationManager() {
    stopUpdatingLocation();
}

bool CLLocationManager::locationServicesEnabled() {
    if (geoClueSource())
        return geoClueOnBus();
    return setting("TW_LOCATION_SERVICES") != "off";
}

int CLLocationManager::authorizationStatus() {
    const int answered = gAnswered.load();
    if (answered >= 0)
        return answered;
    if (geoClueSource())
        return kCLAuthorizationStatusAuthorizedWhenInUse;
    return statusNamed(setting("TW_LOCATION_AUTHORIZATION"), kCLAuthorizationStatusAuthorizedWhenInUse);
}

void CLLocationManager::setMainThreadRunner(Runner runner) {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    gRunner = std::move(runner);
}

bool CLLocationManager::runOnMain(std::function<void()> block) const {
    Runner runner = mRunner ? mRunner : sharedRunner();
    return runner && runner(std::move(block));
}

void CLLocationManager::stopAllRequests() {
    std::vector<Worker> stopping;
    {
        std::lock_guard<std::mutex> guard(gWorkersLock);
        stopping.swap(workers());
    }
    for (Worker& w : stopping)
        w.cancel->store(true);
    for (Worker& w : stopping)
        if (w.thread.joinable())
            w.thread.join();
}

size_t CLLocationManager::runningRequests() {
    std::lock_guard<std::mutex> guard(gWorkersLock);
    return workers().size();
}

void CLLocationManager::deliver(bool whileUpdating,
                                std::function<void(CLLocationManager*, CLLocationManagerDelegate*)> fn) {
    std::weak_ptr<CLLocationManager> weak = weak_from_this();
    runOnMain([weak, whileUpdating, fn] {
        std::shared_ptr<CLLocationManager> self = weak.lock();
        if (!self || !self->mDelegate || (whileUpdating && !self->mUpdating))
            return;
        fn(self.get(), self->mDelegate);
    });
}

void CLLocationManager::startUpdatingLocation() {
    mUpdating = true;
    if (geoClueSource()) {
        startGeoClue();
        return;
    }
    const std::string error = setting("TW_LOCATION_ERROR");
    if (!error.empty()) {
        const size_t colon = error.find(':');
        const long code = std::strtol(error.c_str(), nullptr, 10);
        NSError e = makeError(code, colon == std::string::npos ? std::string() : error.substr(colon + 1));
        deliver(true, [e](CLLocationManager* m, CLLocationManagerDelegate* d) { d->didFailWithError(m, e); });
        return;
    }
    double latitude = 0, longitude = 0;
    if (std::sscanf(setting("TW_LOCATION_FIX").c_str(), "%lf,%lf", &latitude, &longitude) != 2) {
        NSError e = makeError(kCLErrorLocationUnknown, "No location fix is set (TW_LOCATION_FIX)");
        deliver(true, [e](CLLocationManager* m, CLLocationManagerDelegate* d) { d->didFailWithError(m, e); });
        return;
    }
    CLLocation fix;
    fix.coordinate = {latitude, longitude};
    deliver(true, [fix](CLLocationManager* m, CLLocationManagerDelegate* d) { d->didUpdateLocations(m, {fix}); });
}

void CLLocationManager::startGeoClue() {
    if (mCancel)
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    mCancel = cancel;
    std::weak_ptr<CLLocationManager> weak = weak_from_this();
    double timeout = std::strtod(setting("TW_LOCATION_TIMEOUT").c_str(), nullptr);
    if (!(timeout > 0))
        timeout = 30;
    // The worker answers through this manager's way to its main thread, taken now, on that thread.
    Runner runner = mRunner ? mRunner : sharedRunner();
    std::vector<Worker> finished;
    std::lock_guard<std::mutex> guard(gWorkersLock);
    for (auto it = workers().begin(); it != workers().end();) {
        if (it->done->load()) {
            finished.push_back(std::move(*it));
            it = workers().erase(it);
        } else {
            ++it;
        }
    }
    workers().push_back(Worker{std::thread([weak, cancel, done, timeout, runner] {
                                   pthread_setname_np(pthread_self(), "tw.geoclue");
                                   const GeoClueResult result = requestGeoClue(cancel, timeout);
                                   if (!cancel->load() && runner) {
                                       runner([weak, cancel, result] {
                                           std::shared_ptr<CLLocationManager> self = weak.lock();
                                           if (!self || cancel->load() || !self->mDelegate || !self->mUpdating)
                                               return;
                                           self->mCancel.reset();
                                           if (result.kind == GeoClueResult::Fix)
                                               self->mDelegate->didUpdateLocations(self.get(), {result.location});
                                           else if (result.kind == GeoClueResult::Denied)
                                               self->mDelegate->didChangeAuthorizationStatus(
                                                   self.get(), kCLAuthorizationStatusDenied);
                                           else
                                               self->mDelegate->didFailWithError(self.get(), result.error);
                                       });
                                   }
                                   done->store(true);
                               }),
                               cancel, done});
    // These have nothing left to do: joining them under the lock is quick.
    for (Worker& w : finished)
        w.thread.join();
}

void CLLocationManager::stopUpdatingLocation() {
    mUpdating = false;
    if (mCancel) {
        mCancel->store(true);
        mCancel.reset();
    }
}

void CLLocationManager::requestWhenInUseAuthorization() {
    int status = kCLAuthorizationStatusAuthorizedWhenInUse;
    if (!geoClueSource() && setting("TW_LOCATION_PROMPT") == "denied")
        status = kCLAuthorizationStatusDenied;
    gAnswered.store(status);
    deliver(false, [status](CLLocationManager* m, CLLocationManagerDelegate* d) {
        d->didChangeAuthorizationStatus(m, status);
    });
}

} // namespace corelocation
