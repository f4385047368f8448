#pragma once
// The location service the location plug-in uses (see README.md): a location manager with authorization,
// updates and failures reported to its delegate on the main thread. The source is a fixed one (from the
// environment) or GeoClue2 over D-Bus.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corelocation {

extern const char* const kCLErrorDomain;
constexpr long kCLErrorLocationUnknown = 0;
constexpr long kCLErrorDenied = 1;
constexpr double kCLLocationAccuracyBest = -1.0;

enum CLAuthorizationStatus : int {
    kCLAuthorizationStatusNotDetermined = 0,
    kCLAuthorizationStatusRestricted = 1,
    kCLAuthorizationStatusDenied = 2,
    kCLAuthorizationStatusAuthorizedAlways = 3,
    kCLAuthorizationStatusAuthorizedWhenInUse = 4,
};

struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
};

struct CLLocation {
    CLLocationCoordinate2D coordinate;
};

struct NSError {
    std::string domain;
    long code = 0;
    std::map<std::string, std::string> userInfo;
    // The "NSLocalizedDescription" entry, else the "description" entry, else a text naming domain and code.
    std::string localizedDescription() const;
};

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void didChangeAuthorizationStatus(CLLocationManager* manager, int status) = 0;
    virtual void didUpdateLocations(CLLocationManager* manager, const std::vector<CLLocation>& locations) = 0;
    virtual void didFailWithError(CLLocationManager* manager, const NSError& error) = 0;
};

// Used on the main thread. Delegate calls come later through the main-thread runner, and only while the manager
// has a delegate and (for updates and failures) is updating.
class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
public:
    static std::shared_ptr<CLLocationManager> create();
    ~CLLocationManager();

    static bool locationServicesEnabled();
    static int authorizationStatus();
    using Runner = std::function<bool(std::function<void()>)>;
    // How blocks reach the main thread (the owner's runner); without one nothing is delivered.
    static void setMainThreadRunner(Runner runner);
    // This manager's own way to its main thread (the thread that made it), in place of the shared runner.
    void setRunner(Runner runner) { mRunner = std::move(runner); }
    // Stops every GeoClue request of every manager and waits for its worker to end (at shut-down; from any
    // thread). Their answers are dropped.
    static void stopAllRequests();
    // GeoClue workers not yet joined.
    static size_t runningRequests();

    void setDelegate(CLLocationManagerDelegate* delegate) { mDelegate = delegate; }
    CLLocationManagerDelegate* delegate() const { return mDelegate; }
    void setDistanceFilter(double metres) { mDistanceFilter = metres; }
    double distanceFilter() const { return mDistanceFilter; }
    void setDesiredAccuracy(double accuracy) { mDesiredAccuracy = accuracy; }
    double desiredAccuracy() const { return mDesiredAccuracy; }
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void requestWhenInUseAuthorization();
    bool isUpdating() const { return mUpdating; }

private:
    CLLocationManager() = default;
    // Runs fn on the main thread later if the manager still wants it (a delegate, and updating when required).
    void deliver(bool whileUpdating, std::function<void(CLLocationManager*, CLLocationManagerDelegate*)> fn);
    bool runOnMain(std::function<void()> block) const;
    void startGeoClue();

    CLLocationManagerDelegate* mDelegate = nullptr;
    double mDistanceFilter = 0;
    double mDesiredAccuracy = 0;
    bool mUpdating = false;
    // Raised by stopUpdatingLocation: a GeoClue request of this manager ends.
    std::shared_ptr<std::atomic<bool>> mCancel;
    Runner mRunner;
};

} // namespace corelocation
