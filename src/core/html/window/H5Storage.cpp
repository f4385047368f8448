#include "core/html/window/H5Storage.h"

#include "bx/hash.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Window.h"
#include "storage/Dorvik.h"

#include <cstring>

namespace tovri {

stringT H5Storage::storeIdOf(const stringT& host, const stringT& scheme, const stringT& port) {
    stringT joined = host;
    joined += scheme;
    joined += port;
    const char* text = joined.c_str();
    const uint32_t hash = bx::hash<bx::HashMurmur2A>(text, uint32_t(std::strlen(text)));
    return stringT::format("Tovri_%u", hash);
}

bool H5Storage::createDorvik() {
    if (!m_window)
        return m_store != nullptr;
    // The origin of the page shown now picks the store: a window that moved to another origin changes stores.
    const Uri& uri = m_window->getLocation()->getUri();
    if (m_store && uri.getHost() == m_host && uri.getScheme() == m_scheme && uri.getPort() == m_port)
        return true;
    stringT id = storeIdOf(uri.getHost(), uri.getScheme(), uri.getPort());
    Dorvik* store = Dorvik::createDorvik(id, 1, gDorvikCryptkey);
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
