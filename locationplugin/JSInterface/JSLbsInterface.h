#pragma once
// The plug-in's script class JSLbsInterface (module HURVLbsPlugin): StartLocation(seqId) starts one location
// request whose answer comes later as a message to page scripts; getPluginVersion() answers the version.

#include "JSInterface/velun.h"

#include <cstdint>
#include <memory>
#include <string>

class HURVTOVLBSLocator;
class WrapperLBSDelegate;

class JSLbsInterface {
public:
    static void StartLocation(const char* seqId);
    static velun::LunString getPluginVersion();
};

// Defines the script class through the bridge.
void registerJSLbsInterface();

// The state of one window's requests, used on that window's thread (each request is answered in the window that
// asked): the latest sequence id, the current locator (made by a request, dropped after each answer) and the
// delegate that answers that window.
struct LbsWindowState {
    std::string mSeqID;
    std::shared_ptr<HURVTOVLBSLocator> locator;
    std::shared_ptr<WrapperLBSDelegate> delegate;
};

// The state of window, made on first use (from any thread; the table takes a lock).
std::shared_ptr<LbsWindowState> lbsWindowState(int32_t window);
// Forgets every window's state (at shut-down, once the views are gone).
void forgetLbsWindows();
