#include "core/html/window/H5Storage.h"

#include "bx/hash.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "core/helper/Log.h"
#include "core/helper/UriOrigin.h"
#include "core/script/runtime/DomErrors.h"
#include "storage/Dorvik.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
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

std::atomic<uint64_t> sQuota{uint64_t(5) * 1024 * 1024};

// The characters each open store holds, by its path; windows of one origin share the store and its count.
std::mutex& usageLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::map<std::string, uint64_t>& usageTable() {
    static auto* table = new std::map<std::string, uint64_t>();
    return *table;
}

uint64_t usageOf(const stringT& id, Dorvik* store) {
    std::lock_guard<std::mutex> guard(usageLock());
    auto& table = usageTable();
    const std::string path = std::string(g_rootDir.c_str()) + "/" + id.c_str();
    auto it = table.find(path);
    if (it != table.end())
        return it->second;
    uint64_t total = 0;
    for (const stringT& key : store->allKeys()) {
        stringT value;
        store->getString(key, value);
        total += H5Storage::charactersOf(key) + H5Storage::charactersOf(value);
    }
    table[path] = total;
    return total;
}

void setUsage(const stringT& id, uint64_t characters) {
    std::lock_guard<std::mutex> guard(usageLock());
    usageTable()[std::string(g_rootDir.c_str()) + "/" + id.c_str()] = characters;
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

void H5Storage::setQuota(uint64_t characters) {
    sQuota.store(characters);
}

uint64_t H5Storage::quota() {
    return sQuota.load();
}

uint64_t H5Storage::charactersOf(const stringT& text) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < text.size(); ++i) {
        const uint8_t b = uint8_t(text[i]);
        if ((b & 0xC0) != 0x80)
            n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

void H5Storage::throwQuotaExceeded(const char* why) {
    log::logV(nullptr, LG_Engine, LL_Error, "localStorage: setItem in %s refused: %s", m_storeId.c_str(), why);
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return;
    script::throwDomError(ctx, "QuotaExceededError",
                          stringT::format("Failed to execute 'setItem' on 'Storage': %s.", why).c_str());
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
    // Many origins share an old name, and a remote page may pick its host to match one: a remote origin takes a
    // store over only when the host recorded that origin for it ("<old name>.origin" holding "scheme://host:port").
    const stringT kind = scheme.toLowerCase();
    if (kind == "http" || kind == "https") {
        std::string recorded;
        const std::string record = std::string(g_rootDir.c_str()) + "/" + legacyId.c_str() + kOriginSuffix;
        if (!readWhole(record, recorded) || recorded != originText(host, scheme, port).c_str()) {
            log::logV(nullptr, LG_Engine, LL_Log, "localStorage: %s is not taken over by the remote origin %s",
                      legacyId.c_str(), originText(host, scheme, port).c_str());
            return store;
        }
    }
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
    // The scheme's default port is the same origin written without it.
    const stringT port = hf_originPort(uri.getScheme(), uri.getPort());
    if (m_store && uri.getHost() == m_host && uri.getScheme() == m_scheme && port == m_port)
        return true;
    stringT id = storeIdOf(uri.getHost(), uri.getScheme(), port);
    Dorvik* store = openOriginStore(id, uri.getHost(), uri.getScheme(), port);
    if (!store)
        return false;
    m_store = store;
    m_storeId = id;
    m_host = uri.getHost();
    m_scheme = uri.getScheme();
    m_port = port;
    return true;
}

int64_t H5Storage::length() {
    if (!createDorvik())
        return 0;
    return int64_t(m_store->count());
}

std::optional<stringT> H5Storage::key(int32_t index) {
    if (!createDorvik() || index < 0)
        return std::nullopt;
    std::vector<stringT> keys = m_store->allKeys();
    if (size_t(index) >= keys.size())
        return std::nullopt;
    return keys[size_t(index)];
}

std::optional<stringT> H5Storage::getItem(const stringT& key) {
    stringT value;
    if (!createDorvik() || !m_store->getString(key, value))
        return std::nullopt;
    return value;
}

void H5Storage::setItem(const stringT& key, const stringT& value) {
    if (!createDorvik())
        return;
    const uint64_t used = usageOf(m_storeId, m_store);
    stringT old;
    const uint64_t before = m_store->getString(key, old) ? charactersOf(key) + charactersOf(old) : 0;
    const uint64_t after = used - std::min(used, before) + charactersOf(key) + charactersOf(value);
    const uint64_t bound = quota();
    if (bound != 0 && after > bound) {
        throwQuotaExceeded(stringT::format("the origin's store would hold %llu characters, past its quota of %llu",
                                           (unsigned long long)after, (unsigned long long)bound)
                               .c_str());
        return;
    }
    // A store that cannot take the value (a full disk) keeps what it held.
    if (!m_store->set(value, key)) {
        throwQuotaExceeded("the store cannot take the value");
        return;
    }
    setUsage(m_storeId, after);
}

void H5Storage::removeItem(const stringT& key) {
    if (!createDorvik())
        return;
    const uint64_t used = usageOf(m_storeId, m_store);
    stringT old;
    if (!m_store->getString(key, old))
        return;
    m_store->removeValueForKey(key);
    setUsage(m_storeId, used - std::min(used, charactersOf(key) + charactersOf(old)));
}

void H5Storage::clear() {
    if (!createDorvik())
        return;
    m_store->clearAll();
    setUsage(m_storeId, 0);
}

} // namespace tovri
