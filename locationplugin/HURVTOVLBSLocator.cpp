/*
 * Carries one window's location request from start to the message sent to the page. startLocation
 * checks the device switch and the authorization status, then starts updates, asks for permission
 * or reports a failure; the manager's callbacks take the request on from there. Outcomes pass
 * through the delegate pointer to WrapperLBSDelegate, which reads the sequence id, releases the
 * locator and then sends the message. That release can drop the last outside reference while a
 * locator method is still running, so methods that may answer first hold a shared pointer to
 * themselves.
 */
#include "HURVTOVLBSLocator.h"

#include "HURVLbsLog.h"
#include "HURVTOVCore.h"
#include "JSInterface/JSLbsInterface.h"

#include <cstdio>

using namespace corelocation;

// Both callers' errors carry the same domain and code, so the description is what tells them
// apart.
NSError lbsError(const char* description) {
    NSError e;
    e.domain = kCLErrorDomain;
    e.code = kCLErrorDenied;
    e.userInfo["description"] = description;
    return e;
}

HURVTOVLBSLocator::~HURVTOVLBSLocator() {
    HURV_LOG("", "HURVLBSLocator dealloc called...");
    delegate = nullptr;
    // The manager is shared and may outlive this object, so its pointer back here is cleared
    // before updates stop and the reference goes.
    if (locationManager) {
        locationManager->setDelegate(nullptr);
        locationManager->stopUpdatingLocation();
        locationManager.reset();
    }
}

void HURVTOVLBSLocator::startLocation() {
    // Kept across its own calls: an answer drops the plug-in's reference.
    std::shared_ptr<HURVTOVLBSLocator> self = shared_from_this();
    // A repeated start reuses the manager, so the runner is installed once, when the manager is
    // made.
    if (!locationManager) {
        locationManager = CLLocationManager::create();
        if (mWindow != 0) {
            // The id is copied to a local so that the runner captures no pointer to this locator.
            const int32_t window = mWindow;
            locationManager->setRunner([window](std::function<void()> block) {
                return HURVTOVThreadUtils::runInWindow(window, std::move(block));
            });
        }
    }
    if (!CLLocationManager::locationServicesEnabled()) {
        HURV_LOG("", "Cannot Starting CLLocationManager");
        // This answers before startLocation returns. WrapperLBSDelegate's releaseLocator clears
        // the delegate member on the way, so nothing after the call may rely on it.
        if (delegate)
            delegate->locationFailed(lbsError("Cannot Starting CLLocationManager,Device turn off Location Service"),
                                     true);
        return;
    }
    HURV_LOG("", "Starting CLLocationManager");
    // Set before updates or permission are asked for, so that their callbacks have a receiver.
    locationManager->setDelegate(this);
    locationManager->setDistanceFilter(200.0);
    locationManager->setDesiredAccuracy(kCLLocationAccuracyBest);
    const int status = CLLocationManager::authorizationStatus();
    HURV_LOG("", "[CLLocationManager authorizationStatus] is:%d", status);
    if (status == kCLAuthorizationStatusAuthorizedWhenInUse || status == kCLAuthorizationStatusAuthorizedAlways) {
        HURV_LOG("", "startUpdatingLocation called.");
        locationManager->startUpdatingLocation();
    } else if (status == kCLAuthorizationStatusNotDetermined) {
        // No answer is sent on this path; the request stays open until
        // didChangeAuthorizationStatus brings the user's choice.
        requestUseAuthorization(locationManager.get());
    } else if (delegate) {
        delegate->locationFailed(lbsError("User Denied Authorization"), true);
    }
}

void HURVTOVLBSLocator::requestUseAuthorization(CLLocationManager* manager) {
    HURV_LOG("", "requestUseAuthorization called.");
    manager->requestWhenInUseAuthorization();
}

void HURVTOVLBSLocator::didChangeAuthorizationStatus(CLLocationManager*, int status) {
    std::shared_ptr<HURVTOVLBSLocator> self = shared_from_this();
    // An undetermined status matches neither branch and leaves the request waiting.
    if (status == kCLAuthorizationStatusAuthorizedAlways || status == kCLAuthorizationStatusAuthorizedWhenInUse) {
        if (locationManager)
            locationManager->startUpdatingLocation();
    } else if (status != kCLAuthorizationStatusNotDetermined && delegate) {
        delegate->locationFailed(lbsError("User Denied Authorization"), true);
    }
}

void HURVTOVLBSLocator::didUpdateLocations(CLLocationManager*, const std::vector<CLLocation>& locations) {
    std::shared_ptr<HURVTOVLBSLocator> self = shared_from_this();
    HURV_LOG("", "did Update To Location");
    // An empty list sends no answer and keeps the locator for a later update.
    if (locations.empty())
        return;
    // Core Location orders the list from oldest to newest, so the last entry is the current
    // position.
    checkinLocation = locations.back();
    if (delegate)
        delegate->didGetLocation(checkinLocation);
}

// Passes the manager's own error on with lbsDisable false, so the page sees isDisable "false"; a
// denied permission or a switched-off service reports "true".
void HURVTOVLBSLocator::didFailWithError(CLLocationManager*, const NSError& error) {
    std::shared_ptr<HURVTOVLBSLocator> self = shared_from_this();
    HURV_LOG("", "did Fail With Error");
    if (delegate)
        delegate->locationFailed(error, false);
}

void WrapperLBSDelegate::didGetLocation(const CLLocation& location) {
    HURV_LOG("", "DidGetLocationListener, latitude: %f, longitude: %f", location.coordinate.latitude,
             location.coordinate.longitude);
    char latitude[64];
    char longitude[64];
    // The message map holds text, and %f writes six decimals: 31.2304 becomes "31.230400".
    std::snprintf(latitude, sizeof(latitude), "%f", location.coordinate.latitude);
    std::snprintf(longitude, sizeof(longitude), "%f", location.coordinate.longitude);
    std::map<std::string, std::string> dictionary = {{"latitude", latitude}, {"longitude", longitude}};
    // The id is copied and the locator released before sending, so a StartLocation that follows
    // from the message makes a fresh locator and cannot change the id of this answer.
    const std::string seqId = lbsWindowState(mWindow)->mSeqID;
    releaseLocator(mWindow);
    HURVTOVMessageUtils::sendMsgToJs(mWindow, seqId, "DidGetLocationListener", dictionary);
}

void WrapperLBSDelegate::locationFailed(const NSError& error, bool lbsDisable) {
    HURV_LOG("", "locationFailed with error: %s", error.localizedDescription().c_str());
    std::map<std::string, std::string> dictionary = {{"errorCode", std::to_string(error.code)},
                                                     {"errorMsg", error.localizedDescription()},
                                                     {"isDisable", lbsDisable ? "true" : "false"}};
    const std::string seqId = lbsWindowState(mWindow)->mSeqID;
    releaseLocator(mWindow);
    HURVTOVMessageUtils::sendMsgToJs(mWindow, seqId, "LocationFailedListener", dictionary);
}

void releaseLocator(int32_t window) {
    std::shared_ptr<LbsWindowState> state = lbsWindowState(window);
    // The locator may live on through a self reference, so its delegate is cleared first; later
    // callbacks then send nothing. With no locator present this does nothing, so releasing twice
    // is harmless.
    if (state->locator)
        state->locator->delegate = nullptr;
    state->locator.reset();
}

void releaseLocator() {
    releaseLocator(HURVTOVThreadUtils::currentWindow());
}
