#pragma once
// A page's "localStorage": one key-value store per origin (host, scheme, port), opened on first use and chosen
// by the origin of the page the window shows at that moment. Window thread; the store itself is shared.

#include "common/private/stringT.h"
#include "core/script/runtime/ScriptBinding.h"

#include <cstdint>

namespace tovri {

class Dorvik;
class H5Window;

class H5Storage : public script::ScriptBinding {
    TW_SCRIPT_CLASS(H5Storage, "H5Storage")
public:
    explicit H5Storage(H5Window* window) : m_window(window) {}
    void detachWindow() { m_window = nullptr; }

    // Opens the store of the window's current origin; true when one is open.
    bool createDorvik();
    int64_t length();
    stringT key(int32_t index);
    stringT getItem(const stringT& key);
    void setItem(const stringT& key, const stringT& value);
    void removeItem(const stringT& key);
    void clear();
    stringT toString() const { return "[object H5Storage]"; }

    // "Tovri_%u" with the MurmurHash2A of host, scheme and port joined.
    static stringT storeIdOf(const stringT& host, const stringT& scheme, const stringT& port);
    const stringT& getStoreId() const { return m_storeId; }

private:
    H5Window* m_window;
    Dorvik* m_store = nullptr;
    stringT m_storeId;
    // The origin whose store is open.
    stringT m_host;
    stringT m_scheme;
    stringT m_port;
};

} // namespace tovri
