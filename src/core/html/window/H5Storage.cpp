#include "core/html/window/H5Storage.h"

#include "bx/hash.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/helper/Log.h"
#include "storage/Dorvik.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace tovri {

namespace {

// Longest store name kept as it is: with the store's suffixes it stays under the file name limit.
constexpr size_t kMaxPlainId = 200;
const char kOriginSuffix[] = ".origin";

void appendEscaped(stringT& out, const stringT& text, bool fold) {
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (fold && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            out += c;
            continue;
        }
        const uint8_t b = uint8_t(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

stringT originText(const stringT& host, const stringT& scheme, const stringT& port) {
    return stringT::format("%s://%s:%s", scheme.toLowerCase().c_str(), host.toLowerCase().c_str(), port.c_str());
}

std::mutex& openLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

bool readWhole(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[1024];
    size_t n = 0;
    out.clear();
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return true;
}

// A store with a digest name belongs to the origin its record names: the first open writes the record, a later
// open by any other origin is refused.
bool claimDigestStore(const stringT& id, const stringT& origin) {
    const std::string path = std::string(g_rootDir.c_str()) + "/" + id.c_str() + kOriginSuffix;
    std::string recorded;
    if (readWhole(path, recorded))
        return recorded == origin.c_str();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(origin.c_str(), 1, origin.size(), f) == origin.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

stringT H5Storage::storeIdOf(const stringT& host, const stringT& scheme, const stringT& port) {
    stringT id("Origin_");
    appendEscaped(id, scheme, true);
    id += '_';
    appendEscaped(id, host, true);
    id += '_';
    appendEscaped(id, port, false);
    if (id.size() <= kMaxPlainId)
        return id;
    const stringT origin = originText(host, scheme, port);
    return "Origin_digest_" + md5(origin.data(), origin.size());
}

stringT H5Storage::legacyStoreIdOf(const stringT& host, const stringT& scheme, const stringT& port) {
    stringT joined = host;
    joined += scheme;
    joined += port;
    const char* text = joined.c_str();
    const uint32_t hash = bx::hash<bx::HashMurmur2A>(text, uint32_t(std::strlen(text)));
    return stringT::format("Tovri_%u", hash);
}

Dorvik* H5Storage::openOriginStore(const stringT& id, const stringT& host, const stringT& scheme, const stringT& port) {
    // One open at a time: two windows of one origin must not both take the legacy store over.
    std::lock_guard<std::mutex> guard(openLock());
    if (g_rootDir.empty())
        return nullptr;
    if (std::strncmp(id.c_str(), "Origin_digest_", 14) == 0 && !claimDigestStore(id, originText(host, scheme, port))) {
        log::logV(nullptr, LG_Engine, LL_Error, "localStorage: the store %s belongs to another origin", id.c_str());
        return nullptr;
    }
    const bool fresh = !isFileExist(g_rootDir + "/" + id);
    Dorvik* store = Dorvik::createDorvik(id, 1, gDorvikCryptkey);
    if (!store || !fresh)
        return store;
    const stringT legacyId = legacyStoreIdOf(host, scheme, port);
    if (!isFileExist(g_rootDir + "/" + legacyId))
        return store;
    Dorvik* legacy = Dorvik::createDorvik(legacyId, 1, gDorvikCryptkey);
    if (!legacy || legacy->count() == 0)
        return store;
    for (const stringT& key : legacy->allKeys()) {
        stringT value;
        if (legacy->getString(key, value))
            store->set(value, key);
    }
    // Taken over once: no other origin that shares the old name finds anything there.
    legacy->clearAll();
    log::logV(nullptr, LG_Engine, LL_Log, "localStorage: %s taken over into %s", legacyId.c_str(), id.c_str());
    return store;
}

bool H5Storage::createDorvik() {
    if (!m_window)
        return m_store != nullptr;
    // The origin of the page shown now picks the store: a window that moved to another origin changes stores.
    const Uri& uri = m_window->getLocation()->getPageUri();
    if (m_store && uri.getHost() == m_host && uri.getScheme() == m_scheme && uri.getPort() == m_port)
        return true;
    stringT id = storeIdOf(uri.getHost(), uri.getScheme(), uri.getPort());
    Dorvik* store = openOriginStore(id, uri.getHost(), uri.getScheme(), uri.getPort());
    if (!store)
        return false;
    m_store = store;
    m_storeId = id;
    m_host = uri.getHost();
    m_scheme = uri.getScheme();
    m_port = uri.getPort();
    return true;
}

int64_t H5Storage::length() {
    if (!createDorvik())
        return 0;
    return int64_t(m_store->count());
}

stringT H5Storage::key(int32_t index) {
    if (!createDorvik() || index < 0)
        return stringT();
    std::vector<stringT> keys = m_store->allKeys();
    if (size_t(index) >= keys.size())
        return stringT();
    return keys[size_t(index)];
}

stringT H5Storage::getItem(const stringT& key) {
    stringT value;
    if (!createDorvik() || !m_store->getString(key, value))
        return stringT();
    return value;
}

void H5Storage::setItem(const stringT& key, const stringT& value) {
    if (createDorvik())
        m_store->set(value, key);
}

void H5Storage::removeItem(const stringT& key) {
    if (createDorvik())
        m_store->removeValueForKey(key);
}

void H5Storage::clear() {
    if (createDorvik())
        m_store->clearAll();
}

} // namespace tovri
