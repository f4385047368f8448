#pragma once
// The location service wrapper: the locator around the location manager (authorization and updates) and the
// adapter that turns its two outcomes into messages to page scripts. Everything here runs on the main thread.

#include "CoreLocation.h"

#include <cstdint>
#include <memory>

class HURVTOVLocationDelegate {
public:
    virtual ~HURVTOVLocationDelegate() = default;
    virtual void didGetLocation(const corelocation::CLLocation& location) = 0;
    virtual void locationFailed(const corelocation::NSError& error, bool lbsDisable) = 0;
};

class HURVTOVLBSLocator : public corelocation::CLLocationManagerDelegate,
                          public std::enable_shared_from_this<HURVTOVLBSLocator> {
public:
    // The locator of window's requests: its location manager answers on that window's thread (0: through the
    // shared main-thread runner).
    explicit HURVTOVLBSLocator(int32_t window = 0) : mWindow(window) {}
    ~HURVTOVLBSLocator() override;

    void startLocation();
    void requestUseAuthorization(corelocation::CLLocationManager* manager);

    void didChangeAuthorizationStatus(corelocation::CLLocationManager* manager, int status) override;
    void didUpdateLocations(corelocation::CLLocationManager* manager,
                            const std::vector<corelocation::CLLocation>& locations) override;
    void didFailWithError(corelocation::CLLocationManager* manager, const corelocation::NSError& error) override;

    // Not owned.
    HURVTOVLocationDelegate* delegate = nullptr;
    corelocation::CLLocation checkinLocation;
    std::shared_ptr<corelocation::CLLocationManager> locationManager;

private:
    int32_t mWindow;
};

// Sends the locator's outcomes to the page of its window under that window's sequence id; one per window.
class WrapperLBSDelegate : public HURVTOVLocationDelegate {
public:
    explicit WrapperLBSDelegate(int32_t window) : mWindow(window) {}
    void didGetLocation(const corelocation::CLLocation& location) override;
    void locationFailed(const corelocation::NSError& error, bool lbsDisable) override;

private:
    int32_t mWindow;
};

// The "User Denied Authorization" and "Cannot Starting CLLocationManager,..." errors.
corelocation::NSError lbsError(const char* description);

// Clears the locator of window's requests of its delegate and drops the plug-in's reference to it.
void releaseLocator(int32_t window);
// The same for the current window (HURVTOVThreadUtils::currentWindow()).
void releaseLocator();
