#pragma once
// The location service wrapper: the locator around the location manager (authorization and updates) and the
// adapter that turns its two outcomes into messages to page scripts. Everything here runs on the main thread.

#include "CoreLocation.h"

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
};

// Sends the locator's outcomes to page scripts under the plug-in's sequence id; one for the process.
class WrapperLBSDelegate : public HURVTOVLocationDelegate {
public:
    void didGetLocation(const corelocation::CLLocation& location) override;
    void locationFailed(const corelocation::NSError& error, bool lbsDisable) override;
};

// The "User Denied Authorization" and "Cannot Starting CLLocationManager,..." errors.
corelocation::NSError lbsError(const char* description);

// Clears the current locator's delegate and drops the plug-in's reference to it.
void releaseLocator();
