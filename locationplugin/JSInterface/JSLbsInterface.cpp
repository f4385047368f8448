#include "JSInterface/JSLbsInterface.h"

#include "HURVLbsLog.h"
#include "HURVTOVLBSLocator.h"

std::string mSeqID;
std::shared_ptr<HURVTOVLBSLocator> locator = std::make_shared<HURVTOVLBSLocator>();
std::shared_ptr<WrapperLBSDelegate> delegate = std::make_shared<WrapperLBSDelegate>();

namespace {

const velun::CTypeInfo* typeVoid() {
    static const velun::CTypeInfo t("void", false, false, false, false, false);
    return &t;
}

const velun::CTypeInfo* typeString() {
    static const velun::CTypeInfo t("string", false, false, false, false, false);
    return &t;
}

const velun::CTypeInfo* typeConstString() {
    static const velun::CTypeInfo t("string", false, false, true, false, false);
    return &t;
}

const velun::CFunctionInfo* startLocationSignature() {
    static const velun::CFunctionInfo s(typeVoid(), {typeConstString()});
    return &s;
}

const velun::CFunctionInfo* getPluginVersionSignature() {
    static const velun::CFunctionInfo s(typeString(), {});
    return &s;
}

} // namespace

void JSLbsInterface::StartLocation(const char* seqId) {
    HURV_LOG(seqId ? seqId : "", "LbsInterface::StartLocation");
    // The script thread is the main thread here, so the hand-over needs no lock.
    mSeqID = seqId ? seqId : "";
    if (!locator)
        locator = std::make_shared<HURVTOVLBSLocator>();
    locator->delegate = delegate.get();
    HURVTOVThreadUtils::runInMainThread([] {
        if (locator)
            locator->startLocation();
    });
}

velun::LunString JSLbsInterface::getPluginVersion() {
    return velun::LunString("5.30.100.2609");
}

void registerJSLbsInterface() {
    velun::DefineClass<JSLbsInterface>("JSLbsInterface")
        .Function("StartLocation", VELUN_CALLBACK(&JSLbsInterface::StartLocation), startLocationSignature())
        .Function("getPluginVersion", VELUN_CALLBACK(&JSLbsInterface::getPluginVersion), getPluginVersionSignature())
        .Register();
}
