#pragma once
// Zip archives made at test time: stored (uncompressed) entries with any names, symbolic links included.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zipfixtures {

struct Entry {
    std::string name;
    std::string data;
    bool symlink = false; // a Unix symbolic link whose target is data
};

inline void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The archive's bytes: local headers and data, then the central directory and its end record.
inline std::string make(const std::vector<Entry>& entries) {
    std::string zip;
    std::string central;
    for (const Entry& e : entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        const uint32_t offset = uint32_t(zip.size());
        put32(zip, 0x04034b50);
        put16(zip, 20), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
        put32(zip, crc), put32(zip, uint32_t(e.data.size())), put32(zip, uint32_t(e.data.size()));
        put16(zip, unsigned(e.name.size())), put16(zip, 0);
        zip += e.name;
        zip += e.data;
        put32(central, 0x02014b50);
        put16(central, e.symlink ? 0x0314 : 20), put16(central, 20), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0);
        put32(central, crc), put32(central, uint32_t(e.data.size())), put32(central, uint32_t(e.data.size()));
        put16(central, unsigned(e.name.size())), put16(central, 0), put16(central, 0), put16(central, 0);
        put16(central, 0);
        put32(central, e.symlink ? (0120777u << 16) : 0u), put32(central, offset);
        central += e.name;
    }
    const uint32_t centralAt = uint32_t(zip.size());
    zip += central;
    put32(zip, 0x06054b50);
    put16(zip, 0), put16(zip, 0), put16(zip, unsigned(entries.size())), put16(zip, unsigned(entries.size()));
    put32(zip, uint32_t(central.size())), put32(zip, centralAt), put16(zip, 0);
    return zip;
}

} // namespace zipfixtures
