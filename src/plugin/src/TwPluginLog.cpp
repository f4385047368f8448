#include "plugin/src/TwPluginLog.h"

namespace tw_plugin {

std::atomic<IPluginImp*> gTwWindowImp{nullptr};

void TwPluginLogImpl::logOutput(JSContext*, tovri::ELogGroup group, tovri::ELogLevel level, const char* text) {
    IPluginImp* imp = gTwWindowImp.load();
    if (imp && imp->log)
        imp->log(int(group), int(level), text ? text : "");
    else
        tovri::log::logToStandardError(group, level, text); // a host without a log entry loses no line
}

TwPluginLogImpl& pluginLogImpl() {
    static TwPluginLogImpl sImpLog;
    return sImpLog;
}

} // namespace tw_plugin
