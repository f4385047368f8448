#include "CoreLocation.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace corelocation {

const char* const kCLErrorDomain = "kCLErrorDomain";

namespace {

std::mutex gRunnerLock;
std::function<bool(std::function<void()>)> gRunner;
// The answer to the authorization prompt, once given (-1: none yet).
std::atomic<int> gAnswered{-1};

std::string setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool geoClueSource() {
    return setting("TW_LOCATION_SOURCE") == "geoclue";
}

bool runOnMain(std::function<void()> block) {
    std::function<bool(std::function<void()>)> runner;
    {
        std::lock_guard<std::mutex> guard(gRunnerLock);
        runner = gRunner;
    }
    return runner && runner(std::move(block));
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

GeoClueResult failed(long code, const std::string& text) {
    GeoClueResult r;
    r.kind = GeoClueResult::Failed;
    r.error = makeError(code, text);
    return r;
}

// One request: a client, its first location, and the client stopped again. Blocking; run on a worker.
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
    if (sd_bus_call_method(bus, kGeoClue, kManagerPath, kManagerIface, "GetClient", &error, &reply, "") < 0) {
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
    sd_bus_set_property(bus, kGeoClue, client.c_str(), kClientIface, "DesktopId", nullptr, "s", "twkit");
    sd_bus_set_property(bus, kGeoClue, client.c_str(), kClientIface, "DistanceThreshold", nullptr, "u", 200u);
    sd_bus_set_property(bus, kGeoClue, client.c_str(), kClientIface, "RequestedAccuracyLevel", nullptr, "u", 8u);
    if (sd_bus_match_signal(bus, &slot, kGeoClue, client.c_str(), kClientIface, "LocationUpdated", &onLocationUpdated,
                            &wait) < 0) {
        result = failed(kCLErrorLocationUnknown, "GeoClue: cannot watch the client");
        goto done;
    }
    sd_bus_error_free(&error);
    if (sd_bus_call_method(bus, kGeoClue, client.c_str(), kClientIface, "Start", &error, nullptr, "") < 0) {
        if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED))
            result.kind = GeoClueResult::Denied;
        else
            result = failed(kCLErrorLocationUnknown,
                            std::string("GeoClue: ") + (error.message ? error.message : "cannot start"));
        goto done;
    }
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (!wait.got && !cancel->load() && std::chrono::steady_clock::now() < deadline) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0)
                break;
            if (r == 0)
                sd_bus_wait(bus, 50 * 1000);
        }
    }
    if (wait.got) {
        double latitude = 0, longitude = 0;
        sd_bus_error_free(&error);
        if (sd_bus_get_property_trivial(bus, kGeoClue, wait.path.c_str(), kLocationIface, "Latitude", &error, 'd',
                                        &latitude) >= 0 &&
            sd_bus_get_property_trivial(bus, kGeoClue, wait.path.c_str(), kLocationIface, "Longitude", &error, 'd',
                                        &longitude) >= 0) {
            result.kind = GeoClueResult::Fix;
            result.location.coordinate = {latitude, longitude};
        } else {
            result = failed(kCLErrorLocationUnknown, "GeoClue: the location cannot be read");
        }
    } else if (!cancel->load()) {
        result = failed(kCLErrorLocationUnknown, "GeoClue: no location in time");
    }
    sd_bus_call_method(bus, kGeoClue, client.c_str(), kClientIface, "Stop", nullptr, nullptr, "");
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

void CLLocationManager::setMainThreadRunner(std::function<bool(std::function<void()>)> runner) {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    gRunner = std::move(runner);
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
    mCancel = cancel;
    std::weak_ptr<CLLocationManager> weak = weak_from_this();
    double timeout = std::strtod(setting("TW_LOCATION_TIMEOUT").c_str(), nullptr);
    if (!(timeout > 0))
        timeout = 30;
    std::thread([weak, cancel, timeout] {
        const GeoClueResult result = requestGeoClue(cancel, timeout);
        if (cancel->load())
            return;
        runOnMain([weak, cancel, result] {
            std::shared_ptr<CLLocationManager> self = weak.lock();
            if (!self || cancel->load() || !self->mDelegate || !self->mUpdating)
                return;
            self->mCancel.reset();
            if (result.kind == GeoClueResult::Fix)
                self->mDelegate->didUpdateLocations(self.get(), {result.location});
            else if (result.kind == GeoClueResult::Denied)
                self->mDelegate->didChangeAuthorizationStatus(self.get(), kCLAuthorizationStatusDenied);
            else
                self->mDelegate->didFailWithError(self.get(), result.error);
        });
    }).detach();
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
