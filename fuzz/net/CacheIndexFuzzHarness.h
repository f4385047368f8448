#pragma once
// The resource cache's readers of files on disk: the index (appended lines, torn tails), the key-value header files
// and the MD5 lists of bundles. Each reading must hold its invariants and read back the same from its own writing;
// a broken invariant aborts at once. The answer mixes the entries so that a replay can check it.

#include "core/net/KeyValueText.h"
#include "core/net/Md5List.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace twfuzz {

inline std::vector<std::pair<std::string, std::string>> sortedEntries(const tovri::KVMap::Map& map) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& kv : map)
        out.emplace_back(std::string(kv.first.c_str(), kv.first.size()),
                         std::string(kv.second.c_str(), kv.second.size()));
    std::sort(out.begin(), out.end());
    return out;
}

inline bool hasLower(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

inline size_t cacheIndexFuzzOne(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const std::string& s) {
        for (unsigned char c : s)
            hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;
    };

    // The index: no entry with an empty key or value, a NUL byte, a bar or a line end; upper-case keys; its own
    // writing reads back whole and undamaged.
    tovri::KVMap::Map index;
    bool damaged = false;
    const size_t lines = tovri::parseIndexText(text, size, index, &damaged);
    if (index.size() > lines)
        std::abort();
    for (const auto& kv : sortedEntries(index)) {
        if (kv.first.empty() || kv.second.empty() || hasLower(kv.first))
            std::abort();
        for (const std::string* part : {&kv.first, &kv.second})
            if (part->find('\0') != std::string::npos || part->find('\n') != std::string::npos ||
                part->find('|') != std::string::npos)
                std::abort();
        mix(kv.first);
        mix(kv.second);
    }
    const tovri::stringT written = tovri::formatKeyValueText(index);
    tovri::KVMap::Map again;
    bool againDamaged = true;
    if (tovri::parseIndexText(written.c_str(), written.size(), again, &againDamaged) != index.size() || againDamaged ||
        sortedEntries(again) != sortedEntries(index))
        std::abort();

    // The header files: keys upper-cased, values without a bar or a line end; the writing reads back the same.
    tovri::KVMap::Map head;
    tovri::parseKeyValueText(text, size, head);
    for (const auto& kv : sortedEntries(head)) {
        if (hasLower(kv.first) || kv.first.find('\n') != std::string::npos || kv.first.find('|') != std::string::npos ||
            kv.second.find('\n') != std::string::npos || kv.second.find('|') != std::string::npos)
            std::abort();
        mix(kv.first);
        mix(kv.second);
    }
    const tovri::stringT headText = tovri::formatKeyValueText(head);
    tovri::KVMap::Map headAgain;
    tovri::parseKeyValueText(headText.c_str(), headText.size(), headAgain);
    if (sortedEntries(headAgain) != sortedEntries(head))
        std::abort();

    // An MD5 list, checked against a short integrity text; a list made from its entries checks again.
    const tovri::stringT integrity("0123456789abcde");
    tovri::KVMap::Map entries;
    const bool listOk = tovri::parseMd5List(tovri::stringT(text, unsigned(size)), integrity, entries);
    if (!listOk && !entries.empty())
        std::abort();
    if (listOk) {
        std::vector<std::pair<tovri::stringT, tovri::stringT>> made;
        for (const auto& kv : sortedEntries(entries))
            made.emplace_back(tovri::stringT(kv.first.data(), unsigned(kv.first.size())),
                              tovri::stringT(kv.second.data(), unsigned(kv.second.size())));
        tovri::KVMap::Map remade;
        if (!made.empty() && !tovri::parseMd5List(tovri::makeMd5List(made, integrity), integrity, remade))
            std::abort();
        if (sortedEntries(remade) != (made.empty() ? decltype(sortedEntries(remade))() : sortedEntries(entries)))
            std::abort();
        mix("list");
        for (const auto& kv : sortedEntries(entries))
            mix(kv.first +
                (tovri::isContainedListName(tovri::stringT(kv.first.data(), unsigned(kv.first.size()))) ? "+" : "-"));
    }
    return size_t(hash ^ (hash >> 32) ^ (damaged ? 1 : 0));
}

} // namespace twfuzz
