#pragma once
// The log sink that forwards engine lines to the host's log entry.

#include "IPluginImp.h"
#include "core/helper/Log.h"

#include <atomic>

namespace tw_plugin {

class TwPluginLogImpl : public tovri::log::ILogImplement {
public:
    void logOutput(JSContext* context, tovri::ELogGroup group, tovri::ELogLevel level, const char* text) override;
    bool isThreadSafe() override { return true; }
};

// The host's services table (borrowed from twStartup until twShutdown).
extern std::atomic<IPluginImp*> gTwWindowImp;

TwPluginLogImpl& pluginLogImpl();

} // namespace tw_plugin
