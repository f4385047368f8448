#pragma once
// The plug-in's script class JSLbsInterface (module HURVLbsPlugin): StartLocation(seqId) starts one location
// request whose answer comes later as a message to page scripts; getPluginVersion() answers the version.

#include "JSInterface/velun.h"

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

// The plug-in's state, used on the main thread: the latest sequence id, the current locator (one at load, dropped
// after each answer) and the delegate kept for the process.
extern std::string mSeqID;
extern std::shared_ptr<HURVTOVLBSLocator> locator;
extern std::shared_ptr<WrapperLBSDelegate> delegate;
