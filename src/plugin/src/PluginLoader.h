#pragma once
// The host-file loader of every view: asks the host's loadFile for each URL first, merges requests for the same
// URL, and brings the host's answer (on any thread) back to the thread of each view that waits for it.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"

#include <functional>
#include <vector>

namespace tw_plugin {

using StreamCallback = std::function<void(const tovri::ObjectPtr<tovri::DataStream>&)>;

// One view's share of one host load.
class FileLoading : public tovri::ReferrenceObject {
public:
    FileLoading(int windowId, const tovri::stringT& url) : mWindowId(windowId), mUrl(url) {}
    // Calls every callback, in order, with the delivered data (null when there is none).
    void callLoaded();

    int mWindowId;
    tovri::stringT mUrl;
    tovri::ObjectPtr<tovri::DataStream> mData;
    std::vector<StreamCallback> mCallbacks;
};

class PluginLoader : public tovri::DataLoader {
public:
    explicit PluginLoader(int windowId) : mWindowId(windowId) {}
    bool dispatch(const tovri::Uri& uri, LoadCallback callback) override;
    tovri::ObjectPtr<tovri::DataStream> loadData(const tovri::Uri& uri) override;

    // Turns of 15 ms that a synchronous load waits for the host.
    static int sSyncWaitTurns;

private:
    int mWindowId;
};

// Hands the URL to the host; true when the host (or a load of the same URL already running) takes it.
bool pluginFileLoader(int windowId, const tovri::Uri& uri, StreamCallback callback, bool flag);
// The completion given to the host's loadFile.
void funFileLoadAsync(int windowId, const char* url, const uint8_t* data, unsigned size);
void checkLoadedTask(int windowId);
void checkLoadedTask(int windowId, const tovri::stringT& url);
void addLoadedTask(const tovri::ObjectPtr<FileLoading>& loading);
void stopAllFileLoad(int windowId);

} // namespace tw_plugin
