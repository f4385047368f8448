#pragma once
// Tiny fonts built at test time (only the tables a face needs to be set up, and any name table), temporary
// folders, and a fixture that gives each test a font manager with an empty registry.

#include "tvr/FontMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fonttest {

struct NameRecord {
    uint16_t platform;
    uint16_t encoding;
    uint16_t language;
    uint16_t nameId;
    std::string bytes; // as stored
};

inline std::string utf16be(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(char(c >> 8));
        out.push_back(char(c & 0xFF));
    }
    return out;
}

inline std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Windows Unicode family and subfamily (empty subfamily: no record).
inline std::vector<NameRecord> winNames(const std::u16string& family, const std::u16string& subfamily) {
    std::vector<NameRecord> names{{3, 1, 1033, 1, utf16be(family)}};
    if (!subfamily.empty())
        names.push_back({3, 1, 1033, 2, utf16be(subfamily)});
    return names;
}
inline std::vector<NameRecord> winNames(const std::string& family, const std::string& subfamily) {
    return winNames(widen(family), widen(subfamily));
}

// Macintosh Roman family and subfamily.
inline std::vector<NameRecord> macNames(const std::string& family, const std::string& subfamily) {
    std::vector<NameRecord> names{{1, 0, 0, 1, family}};
    if (!subfamily.empty())
        names.push_back({1, 0, 0, 2, subfamily});
    return names;
}

struct FaceSpec {
    std::vector<NameRecord> names;
    bool cff = false;          // CFF outlines in place of glyf and loca
    bool badCff = false;       // with cff: a CharStrings offset past the CFF table
    bool noCmap = false;       // a face that cannot be set up
    bool badNameCount = false; // a naming table whose record count runs past it
    int os2Weight = -1;        // with 0 or more: an OS/2 table with this weight class
    uint16_t fsSelection = 0;  // of the OS/2 table (bit 0 italic, bit 9 oblique)
    uint16_t macStyle = 0;     // of the head table (bit 1 italic)
};

inline void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}
inline void add16(std::string& s, uint32_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}
inline void add32(std::string& s, uint32_t v) {
    add16(s, v >> 16);
    add16(s, v & 0xFFFF);
}

// One face; table offsets count from the start of the file, where the face begins at base.
inline std::string buildFace(const FaceSpec& spec, uint32_t base = 0) {
    std::vector<std::pair<std::string, std::string>> tables;
    if (!spec.noCmap) {
        std::string cmap;
        add16(cmap, 0);
        add16(cmap, 1);
        add16(cmap, 3);
        add16(cmap, 1);
        add32(cmap, 12);
        // format 4 with the closing segment only
        add16(cmap, 4);
        add16(cmap, 24);
        add16(cmap, 0);
        add16(cmap, 2);
        add16(cmap, 2);
        add16(cmap, 0);
        add16(cmap, 0);
        add16(cmap, 0xFFFF);
        add16(cmap, 0);
        add16(cmap, 0xFFFF);
        add16(cmap, 1);
        add16(cmap, 0);
        tables.push_back({"cmap", cmap});
    }
    if (spec.cff) {
        // Header; Name INDEX "A"; Top DICT INDEX {CharStrings 21}; empty String and Global Subr INDEXes;
        // CharStrings INDEX with one endchar.
        std::string cff("\x01\x00\x04\x01"
                        "\x00\x01\x01\x01\x02\x41"
                        "\x00\x01\x01\x01\x03\xA0\x11"
                        "\x00\x00"
                        "\x00\x00"
                        "\x00\x01\x01\x01\x02\x0E",
                        27);
        if (spec.badCff)
            cff[15] = char(0xF6); // CharStrings at 107
        tables.push_back({"CFF ", cff});
    } else
        tables.push_back({"glyf", std::string(4, '\0')});
    std::string head(54, '\0');
    put32(head, 0, 0x00010000);
    put32(head, 12, 0x5F0F3CF5);
    put16(head, 18, 1000);
    put16(head, 44, spec.macStyle);
    tables.push_back({"head", head});
    if (spec.os2Weight >= 0) {
        std::string os2(78, '\0');
        put16(os2, 0, 1);
        put16(os2, 4, uint32_t(spec.os2Weight));
        put16(os2, 62, spec.fsSelection);
        tables.push_back({"OS/2", os2});
    }
    std::string hhea(36, '\0');
    put32(hhea, 0, 0x00010000);
    put16(hhea, 4, 800);
    put16(hhea, 6, 0x10000 - 200);
    put16(hhea, 34, 1);
    tables.push_back({"hhea", hhea});
    std::string hmtx;
    add16(hmtx, 500);
    add16(hmtx, 0);
    tables.push_back({"hmtx", hmtx});
    if (!spec.cff)
        tables.push_back({"loca", std::string(4, '\0')});
    std::string maxp;
    add32(maxp, 0x00005000);
    add16(maxp, 1);
    tables.push_back({"maxp", maxp});
    std::string name;
    add16(name, 0);
    add16(name, spec.badNameCount ? 500 : uint32_t(spec.names.size()));
    add16(name, uint32_t(6 + 12 * spec.names.size()));
    std::string strings;
    for (const NameRecord& r : spec.names) {
        add16(name, r.platform);
        add16(name, r.encoding);
        add16(name, r.language);
        add16(name, r.nameId);
        add16(name, uint32_t(r.bytes.size()));
        add16(name, uint32_t(strings.size()));
        strings += r.bytes;
    }
    name += strings;
    tables.push_back({"name", name});

    std::string out;
    add32(out, spec.cff ? 0x4F54544F : 0x00010000);
    add16(out, uint32_t(tables.size()));
    add16(out, 0);
    add16(out, 0);
    add16(out, 0);
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    std::string body;
    for (const auto& t : tables) {
        out += t.first;
        add32(out, 0);
        add32(out, base + offset + uint32_t(body.size()));
        add32(out, uint32_t(t.second.size()));
        body += t.second;
        while (body.size() % 4)
            body.push_back('\0');
    }
    return out + body;
}

inline std::string buildFace(const std::vector<NameRecord>& names) {
    FaceSpec spec;
    spec.names = names;
    return buildFace(spec);
}

// A face with Windows names only.
inline std::string face(const std::string& family, const std::string& subfamily) {
    return buildFace(winNames(family, subfamily));
}

inline std::string buildCollection(const std::vector<FaceSpec>& faces) {
    std::string out = "ttcf";
    add32(out, 0x00010000);
    add32(out, uint32_t(faces.size()));
    const uint32_t headerSize = uint32_t(12 + 4 * faces.size());
    std::string body;
    for (size_t i = 0; i < faces.size(); ++i) {
        add32(out, headerSize + uint32_t(body.size()));
        body += buildFace(faces[i], headerSize + uint32_t(body.size()));
    }
    return out + body;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline tovri::ObjectPtr<tovri::DataStream> streamOf(const std::string& bytes) {
    tovri::ObjectPtr<tovri::DataStream> stream(new tovri::DataStream());
    stream->setData(bytes.data(), unsigned(bytes.size()), false);
    return stream;
}

inline bool hasKey(const std::string& key) {
    for (const stringT& k : tovri::fontmgr::registeredKeys())
        if (key == k.c_str())
            return true;
    return false;
}

// The registry key of a face, "(null)" for none.
inline std::string keyOf(const tovri::ObjectPtr<tovri::FontInfo>& f) {
    return f ? std::string(f->key().c_str()) : std::string("(null)");
}

// Each test: its own folder (fonts, writable path), the scan off, an empty registry and the default family
// "PingFang SC". The known-file set and fallback list of the process stay, as the manager keeps them.
class FontMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mRoot = std::filesystem::path(TW_TEST_BINARY_DIR) / "fonttmp" /
                (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(mRoot);
        std::filesystem::create_directories(mRoot / "writable" / ".cache");
        std::filesystem::create_directories(mRoot / "fonts");
        tovri::FontMgr::unInit();
        tovri::FontMgr::setWriteablePath(stringT((mRoot / "writable").c_str()));
        tovri::FontMgr::StringList folders;
        folders.push_back(stringT((mRoot / "fonts").c_str()));
        tovri::FontMgr::setSystemFontFolders(folders);
        tovri::FontMgr::setWindowDataStreamGetter(nullptr);
        tovri::FontMgr::setSystemFontParam(false, false);
        tovri::FontMgr::init();
        tovri::FontMgr::setDefaultFontName("PingFang SC");
        tovri::FontMgr::unInit();
        tovri::fontmgr::resetStats();
    }
    void TearDown() override {
        tovri::FontMgr::unInit();
        tovri::FontMgr::setSystemFontParam(true, false);
        tovri::FontMgr::setWindowDataStreamGetter(nullptr);
    }

    // Starts the manager on this test's folders.
    void start(bool scan, bool async = false) {
        tovri::FontMgr::setSystemFontParam(scan, async);
        tovri::FontMgr::init();
    }
    std::string fontPath(const std::string& name) const { return (mRoot / "fonts" / name).string(); }
    std::string cacheFile() const { return (mRoot / "writable" / ".cache" / "fontFaces").string(); }
    std::string addFontFile(const std::string& name, const std::string& bytes) const {
        writeFile(fontPath(name), bytes);
        return fontPath(name);
    }

    std::filesystem::path mRoot;
};

} // namespace fonttest
