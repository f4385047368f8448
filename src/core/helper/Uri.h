#pragma once
// Parsed URLs of load requests, with per-request hints shared between copies.

#include "common/private/StringHash.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

#include <cstdint>
#include <unordered_map>

namespace tovri {

// A reference-counted string-to-string map: the hints of a Uri or of a data stream.
class KVMap : public ReferrenceObject {
public:
    using Map = std::unordered_map<stringT, stringT, bxutil::StringHash, std::equal_to<stringT>,
                                   TwAllocator<std::pair<const stringT, stringT>>>;

    // Stores value under key, replacing an earlier value.
    void set(const stringT& key, const stringT& value) { mMap[key] = value; }
    // The value of key, or null.
    const stringT* find(const stringT& key) const {
        auto it = mMap.find(key);
        return it == mMap.end() ? nullptr : &it->second;
    }
    bool has(const stringT& key) const { return mMap.find(key) != mMap.end(); }
    // The value of key, or the empty string.
    stringT get(const stringT& key) const {
        const stringT* v = find(key);
        return v ? *v : stringT();
    }
    bool remove(const stringT& key) { return mMap.erase(key) > 0; }
    size_t size() const { return mMap.size(); }
    bool empty() const { return mMap.empty(); }
    void clear() { mMap.clear(); }
    Map& map() { return mMap; }
    const Map& map() const { return mMap; }

private:
    Map mMap;
};

class Uri {
public:
    enum Kind : int32_t {
        kRelative = 0,
        kOtherScheme = 1,
        kHttp = 2,
        kHttps = 3,
        kFile = 4,
        kApk = 5,
        kUnity = 6,
        kJar = 7,
        kAbout = 8,
        kWs = 9,
        kWss = 10,
    };

    Uri() = default;
    Uri(const stringT& text) { set(text); }
    Uri(const char* text) { set(stringT(text)); }
    Uri(const Uri&) = default;
    Uri& operator=(const Uri&) = default;
    Uri(Uri&&) = default;
    Uri& operator=(Uri&&) = default;

    // Parses text (prefix-driven; every text gives a Uri). The hints are kept.
    void set(const stringT& text);
    // The text of link resolved against this Uri.
    stringT resolveLink(const stringT& link) const;
    // "file://<work dir>/<relPath>" with backslashes made "/" and "/./" folded.
    static Uri fromRelativePath(const stringT& relPath);

    void setHint(const stringT& key, const stringT& value) { ensureHints()->set(key, value); }
    KVMap* ensureHints();
    // The hint map, or null before the first hint.
    KVMap* getHints() const { return mHints.get(); }
    // The hint under key, or the empty string.
    stringT getHint(const stringT& key) const { return mHints ? mHints->get(key) : stringT(); }

    const stringT& getFullText() const { return mFullText; }
    int32_t getKind() const { return mKind; }
    const stringT& getScheme() const { return mScheme; }
    const stringT& getUserName() const { return mUserName; }
    const stringT& getPassword() const { return mPassword; }
    const stringT& getHost() const { return mHost; }
    const stringT& getPort() const { return mPort; }
    const stringT& getPath() const { return mPath; }
    const stringT& getFragment() const { return mFragment; }
    const stringT& getQuery() const { return mQuery; }

    // Fields in the documented order; the location object writes them directly.
    ObjectPtr<KVMap> mHints;
    stringT mFullText;
    int32_t mKind = kRelative;
    stringT mScheme;
    stringT mUserName;
    stringT mPassword;
    stringT mHost;
    stringT mPort;
    stringT mPath;
    stringT mFragment;
    stringT mQuery;

private:
    void splitPath();
};

} // namespace tovri
