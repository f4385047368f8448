#pragma once
// A page's "localStorage": one key-value store per origin (host, scheme, port), opened on first use and chosen
// by the origin of the page the window shows at that moment. Window thread; the store itself is shared.

#include "common/private/stringT.h"
#include "core/script/runtime/ScriptBinding.h"

#include <cstdint>
#include <optional>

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
    // Nothing for an index or key that is not there (scripts see null).
    std::optional<stringT> key(int32_t index);
    std::optional<stringT> getItem(const stringT& key);
    void setItem(const stringT& key, const stringT& value);
    void removeItem(const stringT& key);
    void clear();
    stringT toString() const { return "[object H5Storage]"; }

    // The store of an origin: "Origin_" and scheme, host and port, each escaped (every byte but a-z, 0-9, '.' and
    // '-' as %XX, scheme and host lower-cased first) and joined with '_', so that no two origins share a name.
    // An origin too long for a file name gets a digest name whose store records the origin it belongs to.
    static stringT storeIdOf(const stringT& host, const stringT& scheme, const stringT& port);
    // The name stores had before: "Tovri_%u" with the MurmurHash2A of host, scheme and port joined. Many origins
    // share each; the first origin to open its store after the change takes what it holds over.
    static stringT legacyStoreIdOf(const stringT& host, const stringT& scheme, const stringT& port);
    const stringT& getStoreId() const { return m_storeId; }

    // What one origin's store may hold, in characters (UTF-16 code units) of its keys and values; 0: no bound.
    // Default 5 M, as browsers. A setItem past it throws QuotaExceededError and the store keeps what it held.
    static void setQuota(uint64_t characters);
    static uint64_t quota();
    // Characters in UTF-16 code units of UTF-8 text.
    static uint64_t charactersOf(const stringT& text);

private:
    // Opens the store of an origin (taking over its legacy store on the first open); null when it cannot.
    static Dorvik* openOriginStore(const stringT& id, const stringT& host, const stringT& scheme, const stringT& port);
    // Throws QuotaExceededError in the page's script.
    void throwQuotaExceeded(const char* why);

    H5Window* m_window;
    Dorvik* m_store = nullptr;
    stringT m_storeId;
    // The origin whose store is open.
    stringT m_host;
    stringT m_scheme;
    stringT m_port;
};

} // namespace tovri
