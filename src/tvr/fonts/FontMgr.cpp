#include "tvr/FontMgr.h"

#include "bx/file.h"
#include "bx/mutex.h"
#include "common/private/BxUtil.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/Log.h"
#include "core/helper/TaskQueue.h"
#include "core/helper/Uri.h"
#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"
#include "tinystl/unordered_map.h"
#include "tinystl/unordered_set.h"
#include "tvr/fst.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tovri {

namespace {

const char* const kWeightNames[6] = {"thin", "light", "regular", "medium", "bold", "black"};
const int kWeightLimit[6] = {200, 350, 400, 600, 800, 2000};
const char* const kFontStyleNames[2] = {"normal", "italic"};
const char* const gSystemFallBackFonts[1] = {"Arial"};

const char* const kFontFileFilter = ".ttf;.ttc;.otf";
// Named anew when the keys of faces change meaning, so that an older file is not read.
const char* const kCacheFileTail = "/.cache/fontFaces";
// The folders where Debian installs the fonts the engine is tested with (fonts-dejavu-core, fonts-liberation2,
// fonts-wqy-microhei, the Noto packages), scanned in this order.
const char* const kDefaultFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/wqy",
    "/usr/share/fonts/opentype/noto",   "/usr/share/fonts/truetype/noto",
};
const char* const kFontFoldersVariable = "TwFontDirs";
// A cache file larger than this is not a cache file.
const uint64_t kMaxCacheFileSize = 64ull << 20;

using FontMap = tinystl::unordered_map<stringT, ObjectPtr<FontInfo>, Qallocator>;
using StringMap = tinystl::unordered_map<stringT, stringT, Qallocator>;
using StringSet = tinystl::unordered_set<stringT, Qallocator>;

bx::Mutex gFontMgrLock;
FontMap gMapLoadedFonts;
ObjectPtr<FontInfo> gDefaultFontInfo;
stringT gStrDefaultFontFamily("PingFang SC");
// Guards gStrDefaultFontFamily for readers outside gFontMgrLock; writers hold both.
bx::Mutex gDefaultFamilyLock;
stringT gFontInfoCacheFile;
StringMap gFontInfoCache;
StringSet gKnownFontFileSet;
FontMgr::StringList gFallBackFontsList;
std::atomic<bool> gBeLoadSystemFonts{true};
std::atomic<bool> gBeAsyncLoadSystemFonts{false};
bool gFontInit = false;
std::atomic<bool> gSystemFontLoading{false};
std::atomic<bool> gSystemFontInit{false};
// Counts init/unInit cycles, so that a queued scan of an earlier cycle does nothing.
std::atomic<uint32_t> gInitGeneration{0};

// Platform settings.
FontMgr::StringList gSystemFontFolders;
stringT gWriteablePath;
FontMgr::WindowDataStreamGetter gWindowDataStreamGetter;

fontmgr::Stats gStats;

// ---- font bytes ----

inline uint32_t rd16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct TableRef {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool present = false;
};

// The table directory of the face at offset, every table inside the bytes.
bool checkDirectory(const uint8_t* data, uint32_t size, uint32_t offset) {
    if (uint64_t(offset) + 12 > size)
        return false;
    const uint32_t count = rd16(data + offset + 4);
    if (uint64_t(offset) + 12 + 16ull * count > size)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = data + offset + 12 + 16 * i;
        if (uint64_t(rd32(rec + 8)) + rd32(rec + 12) > size)
            return false;
    }
    return true;
}

// The first table of the tag, as stb_truetype finds it; the directory must have been checked.
TableRef findTable(const uint8_t* data, uint32_t offset, const char* tag) {
    TableRef t;
    const uint32_t count = rd16(data + offset + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = data + offset + 12 + 16 * i;
        if (memcmp(rec, tag, 4) == 0) {
            t.offset = rd32(rec + 8);
            t.length = rd32(rec + 12);
            t.present = true;
            return t;
        }
    }
    return t;
}

// What stb_truetype reads when it sets up the face, inside the bytes; a face with CFF outlines is judged here
// alone, since stb_truetype walks CFF data without a bound.
bool checkFaceTables(const uint8_t* data, uint32_t size, uint32_t offset, bool& cffOutlines) {
    if (!checkDirectory(data, size, offset))
        return false;
    const TableRef cmap = findTable(data, offset, "cmap");
    const TableRef head = findTable(data, offset, "head");
    const TableRef hhea = findTable(data, offset, "hhea");
    const TableRef hmtx = findTable(data, offset, "hmtx");
    const TableRef maxp = findTable(data, offset, "maxp");
    const TableRef glyf = findTable(data, offset, "glyf");
    const TableRef loca = findTable(data, offset, "loca");
    const TableRef name = findTable(data, offset, "name");
    if (!cmap.present || !head.present || !hhea.present || !hmtx.present)
        return false;
    if (cmap.length < 4 || head.length < 54 || (maxp.present && maxp.length < 6))
        return false;
    const uint32_t encodings = rd16(data + cmap.offset + 2);
    if (4 + 8ull * encodings > cmap.length)
        return false;
    bool understood = false;
    for (uint32_t i = 0; i < encodings && !understood; ++i) {
        const uint8_t* rec = data + cmap.offset + 4 + 8 * i;
        const uint32_t platform = rd16(rec), encoding = rd16(rec + 2);
        understood = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    }
    if (!understood)
        return false;
    if (name.present && (name.length < 6 || 6 + 12ull * rd16(data + name.offset + 2) > name.length))
        return false;
    cffOutlines = !glyf.present;
    if (glyf.present)
        return loca.present;
    const TableRef cff = findTable(data, offset, "CFF ");
    return cff.present && cff.length >= 4;
}

// One naming-table reading of a face: family (name 1) and subfamily (name 2) for platform, encoding, language.
// Returns true when the reading counts as done (encoding 1 with a family record).
bool readFaceNames(const stbtt_fontinfo& font, const uint8_t* data, uint32_t size, int platform, int encoding,
                   int language, stringT& family, stringT& subfamily) {
    family = stringT();
    subfamily = stringT();
    auto lookup = [&](int nameId, int& length) -> const uint8_t* {
        length = 0;
        const char* p = stbtt_GetFontNameString(&font, &length, platform, encoding, language, nameId);
        if (!p)
            return nullptr;
        const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
        if (length < 0 || u < data || uint64_t(u - data) + uint64_t(length) > size)
            return nullptr;
        return u;
    };
    auto fromUtf16 = [](const uint8_t* p, int length, stringT& out) {
        const uint32_t count = uint32_t(length) / 2;
        std::vector<uint16_t, TwAllocator<uint16_t>> units(count ? count : 1);
        for (uint32_t i = 0; i < count; ++i)
            units[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
        out = stringT();
        if (count)
            fontmgr::ucS2ToUtF8(units.data(), count, out);
    };

    int length = 0;
    const uint8_t* rec = lookup(1, length);
    if (encoding == 1) {
        if (!rec || length == 0)
            return false;
        fromUtf16(rec, length, family);
        int subLength = 0;
        const uint8_t* sub = lookup(2, subLength);
        if (sub && subLength != 0)
            fromUtf16(sub, subLength, subfamily);
        return true;
    }
    if (rec && length != 0 && rec[0] != 0) {
        family = stringT(reinterpret_cast<const char*>(rec), unsigned(length));
        int subLength = 0;
        const uint8_t* sub = lookup(2, subLength);
        if (sub && subLength != 0 && sub[0] != 0)
            subfamily = stringT(reinterpret_cast<const char*>(sub), unsigned(subLength));
    }
    return false;
}

// The weight a weight name stands for.
int nominalWeight(const stringT& weight) {
    static const int kNominal[6] = {100, 300, 400, 500, 700, 900};
    for (int i = 0; i < 6; ++i)
        if (weight == kWeightNames[i])
            return kNominal[i];
    return 400;
}

// What a face's own tables say of its weight and slant: the OS/2 weight class with the italic and oblique bits of
// its selection flags, and the italic bit of the head table's style.
struct FaceTraits {
    int weightClass = 0; // 0 when the face has no usable OS/2 weight
    bool italic = false;
};

FaceTraits readFaceTraits(const uint8_t* data, uint32_t offset) {
    FaceTraits t;
    const TableRef head = findTable(data, offset, "head");
    if (head.present && head.length >= 46)
        t.italic = (rd16(data + head.offset + 44) & 0x2) != 0;
    const TableRef os2 = findTable(data, offset, "OS/2");
    if (os2.present && os2.length >= 6) {
        const uint32_t weight = rd16(data + os2.offset + 4);
        if (weight >= 1 && weight <= 1000)
            t.weightClass = int(weight);
    }
    if (os2.present && os2.length >= 64 && (rd16(data + os2.offset + 62) & 0x201) != 0)
        t.italic = true;
    return t;
}

// The weight a subfamily name spells, for a face whose tables give none ("Book", "Regular" and unknown words 400).
int weightOfSubfamily(const stringT& subfamily) {
    stringT word;
    for (uint32_t i = 0; i < subfamily.size(); ++i) {
        const char c = subfamily[i];
        if (c != ' ' && c != '-' && c != '_')
            word += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    static const struct {
        const char* word;
        int weight;
    } kWords[] = {{"extralight", 200}, {"ultralight", 200}, {"extrabold", 800}, {"ultrabold", 800}, {"semibold", 600},
                  {"demibold", 600},   {"hairline", 100},   {"thin", 100},      {"light", 300},     {"medium", 500},
                  {"bold", 700},       {"black", 900},      {"heavy", 900}};
    for (const auto& w : kWords)
        if (word.find(w.word) != stringT::npos)
            return w.weight;
    return 400;
}

ObjectPtr<FontInfo> makeFace(const stringT& family, const stringT& subfamily, int32_t index, const FaceTraits& t) {
    const stringT lower = subfamily.toLowerCase();
    // The name only where the tables are silent.
    const int weight = t.weightClass ? t.weightClass : weightOfSubfamily(subfamily);
    const bool italic = t.italic || (t.weightClass == 0 &&
                                     (lower.find("italic") != stringT::npos || lower.find("oblique") != stringT::npos));
    ObjectPtr<FontInfo> face(
        new FontInfo(family, stringT(fontmgr::weightNameOf(weight)), italic ? font_style_italic : font_style_normal));
    face->mFaceIndex = index;
    face->mWeightClass = weight;
    return face;
}

// How far a face's weight is from the one its weight name stands for: of two faces of one key the nearer is kept.
int weightDistance(const FontInfo& face) {
    return std::abs(face.mWeightClass - nominalWeight(face.mWeight));
}

// ---- keys ----

bool isStorableText(const stringT& text) {
    for (uint32_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|' || c == '\n' || c == '\r' || c == '\0')
            return false;
    }
    return true;
}

// The weight and style parts of a key (after the last two '-').
void splitKeyTail(const stringT& key, stringT& weight, stringT& style) {
    const size_t last = key.rfind('-');
    if (last == stringT::npos) {
        weight = stringT();
        style = stringT();
        return;
    }
    style = key.substr(last + 1);
    const stringT head = key.substr(0, last);
    const size_t prev = head.rfind('-');
    weight = prev == stringT::npos ? stringT() : head.substr(prev + 1);
}

// The key is family-weight-style for exactly this family (a longer family that starts with it does not count).
bool keyHasFamily(const stringT& key, const stringT& family) {
    if (key.size() < family.size() + 1 || memcmp(key.c_str(), family.c_str(), family.size()) != 0 ||
        key[family.size()] != '-')
        return false;
    const stringT rest = key.substr(family.size() + 1);
    const size_t dash = rest.find('-');
    if (dash == stringT::npos || rest.find('-', dash + 1) != stringT::npos)
        return false;
    const stringT style = rest.substr(dash + 1);
    return style == kFontStyleNames[0] || style == kFontStyleNames[1];
}

stringT defaultFamily() {
    bx::MutexScope scope(gDefaultFamilyLock);
    return gStrDefaultFontFamily;
}

// CSS generic families: answered by the default family.
bool isGenericFamily(const stringT& family) {
    static const char* const kGeneric[] = {"sans-serif", "serif", "monospace", "cursive", "fantasy", "system-ui"};
    const stringT lower = family.toLowerCase();
    for (const char* g : kGeneric)
        if (lower == g)
            return true;
    return false;
}

ObjectPtr<FontInfo> findFace(const stringT& key) {
    auto it = gMapLoadedFonts.find(key);
    return it != gMapLoadedFonts.end() ? it->second : ObjectPtr<FontInfo>();
}

// Registry, then the cache file, for one key.
ObjectPtr<FontInfo> findOrLoadFace(const stringT& key) {
    ObjectPtr<FontInfo> face = findFace(key);
    if (!face && fontmgr::loadFontUseCacheByFontKey(key))
        face = findFace(key);
    return face;
}

bool familyTakenBySystem(const stringT& family) {
    for (const auto& entry : gMapLoadedFonts)
        if (!entry.second->mPageFont && entry.second->mFamily == family)
            return true;
    for (const auto& entry : gFontInfoCache)
        if (keyHasFamily(entry.first, family))
            return true;
    return false;
}

// yieldToCache: a face whose key the cache file gives to another file is left to that file, as on the start
// that wrote the line (the scan of a file the cache does not know).
bool addFontByDataImpl(const stringT& family, const ObjectPtr<DataStream>& data, const stringT& path, bool keepData,
                       bool pageFont, bool yieldToCache = false) {
    bx::MutexScope scope(gFontMgrLock);
    if (!data)
        return false;
    FontMgr::FontInfoList faces = FontMgr::parseFontByBuff(data->getData(), data->getLength());
    int accepted = 0;
    for (const auto& face : faces) {
        if (!family.empty())
            face->resetCustomFamily(family);
        if (!path.empty()) {
            face->mPath = path;
            if (keepData)
                face->mData = data;
        } else {
            face->mData = data;
        }
        face->mPageFont = pageFont;
        // A page font never takes a family of the system or host fonts.
        if (!isStorableText(face->key()) || (pageFont && familyTakenBySystem(face->mFamily)))
            continue;
        if (yieldToCache) {
            auto cached = gFontInfoCache.find(face->key());
            if (cached != gFontInfoCache.end() && cached->second != path)
                continue;
        }
        FontMgr::saveFontInfo(face);
        ++accepted;
    }
    return pageFont ? accepted > 0 : !faces.empty();
}

bool loadFontImpl(const stringT& path, const stringT& family, bool keepData, bool pageFont, bool yieldToCache = false) {
    bx::MutexScope scope(gFontMgrLock);
    ObjectPtr<DataStream> data = fontmgr::loadFontData(path);
    if (!data)
        return false;
    return addFontByDataImpl(family, data, path, keepData, pageFont, yieldToCache);
}

// The order in which faces become the default: normal before italic, then the weight nearest to regular (the
// name "regular" before other names that count as 400), then the key, so that the choice never depends on the
// order in which fonts were loaded.
struct DefaultCandidate {
    stringT key;
    bool italic;
    int distance;
    bool regular;
    bool operator<(const DefaultCandidate& o) const {
        if (italic != o.italic)
            return !italic;
        if (distance != o.distance)
            return distance < o.distance;
        if (regular != o.regular)
            return regular;
        return key < o.key;
    }
};

DefaultCandidate candidateOf(const stringT& key) {
    stringT weight, style;
    splitKeyTail(key, weight, style);
    return DefaultCandidate{key, style == kFontStyleNames[1], std::abs(fontmgr::weightToNumber(weight) - 400),
                            weight == kWeightNames[2]};
}

DefaultCandidate candidateOf(const FontInfo& face) {
    return DefaultCandidate{face.key(), face.mStyle == font_style_italic,
                            std::abs(fontmgr::weightToNumber(face.mWeight) - 400), face.mWeight == kWeightNames[2]};
}

// The callback of one page font: called exactly once, with false when nothing reported before it goes.
class PageFontCallback {
public:
    PageFontCallback(void (*callback)(void*, bool), void* userData) : mCallback(callback), mUserData(userData) {}
    ~PageFontCallback() { report(false); }
    PageFontCallback(const PageFontCallback&) = delete;
    PageFontCallback& operator=(const PageFontCallback&) = delete;
    void report(bool ok) {
        if (mDone.exchange(true))
            return;
        if (mCallback)
            mCallback(mUserData, ok);
    }

private:
    void (*mCallback)(void*, bool);
    void* mUserData;
    std::atomic<bool> mDone{false};
};

void runSystemScan(uint32_t generation) {
    // One locked section for the scan and the choice: a renderer that sees the scan done and then asks for the
    // default face waits for the choice.
    bx::MutexScope scope(gFontMgrLock);
    if (generation != gInitGeneration || !gFontInit)
        return;
    FontMgr::initSystemFonts();
    fontmgr::pickDefaultFont();
}

} // namespace

// ---- FontInfo ----

FontInfo::FontInfo(const stringT& family, const stringT& weight, font_style style)
    : mFamily(family), mFontName(family), mWeight(weight), mStyle(style), mFaceIndex(0),
      mWeightClass(nominalWeight(weight)) {
    makeKey();
}

FontInfo::~FontInfo() = default;

stringT FontInfo::makeFontKey(const stringT& family, const stringT& weight, const stringT& style) {
    stringT key;
    key.reserve(family.size() + weight.size() + style.size() + 2);
    key.append(family);
    key.append("-");
    key.append(weight);
    key.append("-");
    key.append(style);
    return key;
}

void FontInfo::makeKey() {
    mKey = makeFontKey(mFamily, mWeight, kFontStyleNames[mStyle == font_style_italic ? 1 : 0]);
}

void FontInfo::resetCustomFamily(const stringT& family) {
    mFamily = family;
    makeKey();
}

ObjectPtr<DataStream> FontInfo::loadData() {
    stringT path;
    {
        bx::MutexScope scope(gFontMgrLock);
        if (mData)
            return mData;
        path = mPath;
    }
    if (path.empty())
        return nullptr;
    ObjectPtr<DataStream> data = fontmgr::loadFontData(path);
    bx::MutexScope scope(gFontMgrLock);
    if (mData)
        return mData;
    mData = data;
    return data;
}

// ---- registry ----

void FontMgr::saveFontInfo(const ObjectPtr<FontInfo>& info) {
    if (!info)
        return;
    bx::MutexScope scope(gFontMgrLock);
    // A key that could not be written to the cache file is not taken.
    if (!isStorableText(info->key()))
        return;
    auto it = gMapLoadedFonts.find(info->key());
    if (it == gMapLoadedFonts.end()) {
        gMapLoadedFonts.insert(tinystl::pair<stringT, ObjectPtr<FontInfo>>(info->key(), info));
        return;
    }
    ObjectPtr<FontInfo>& registered = it->second;
    if (registered->mPageFont && !info->mPageFont) {
        // A page font never holds the key of a system or host face.
        registered = info;
        return;
    }
    if (registered->mPageFont == info->mPageFont && weightDistance(*info) < weightDistance(*registered)) {
        // Of two faces of one key (ExtraLight and Light, Bold and Black) the one nearest the key's weight.
        registered = info;
        return;
    }
    if (!registered->mData && info->mData && ThreadSafeObjectLifeSet::find(info->mData->getObjectID()))
        registered->mData = info->mData;
}

bool FontMgr::addFontByData(const stringT& family, ObjectPtr<DataStream> data, const stringT& path, bool keepData) {
    return addFontByDataImpl(family, data, path, keepData, false);
}

void FontMgr::addFallBackFont(const stringT& family) {
    bx::MutexScope scope(gFontMgrLock);
    gFallBackFontsList.push_back(family);
}

FontMgr::StringList FontMgr::getFallBackFonts() {
    bx::MutexScope scope(gFontMgrLock);
    return gFallBackFontsList;
}

// ---- reading faces ----

FontMgr::FontInfoList FontMgr::parseFontByBuff(const uint8_t* data, uint32_t length) {
    bx::MutexScope scope(gFontMgrLock);
    FontInfoList faces;
    if (!data || length == 0 || length < 4)
        return faces;
    const bool collection = memcmp(data, "ttcf", 4) == 0;
    if (collection && length < 12)
        return faces;
    const int count = stbtt_GetNumberOfFonts(data);
    static const int kReadings[4][3] = {{3, 0, 1033}, {3, 1, 1033}, {1, 0, 0}, {1, 1, 0}};
    for (int i = 0; i < count; ++i) {
        if (collection && 12 + 4ull * (uint64_t(i) + 1) > length)
            break;
        const int offset = stbtt_GetFontOffsetForIndex(data, i);
        if (offset < 0)
            break;
        bool cff = false;
        if (!checkFaceTables(data, length, uint32_t(offset), cff))
            break;
        // A face the glyph stash would refuse (outlines or tables it cannot read safely) draws nothing, so it
        // is not registered and never selected.
        if (length > 0x7fffffffu || !fst__checkFontData(data, int(length), offset))
            continue;
        stbtt_fontinfo font;
        memset(&font, 0, sizeof(font));
        if (cff) {
            // Names are read with the table directory alone.
            font.data = const_cast<uint8_t*>(data);
            font.fontstart = offset;
        } else if (!stbtt_InitFont(&font, data, offset)) {
            break;
        }
        const FaceTraits traits = readFaceTraits(data, uint32_t(offset));
        for (const auto& reading : kReadings) {
            stringT family, subfamily;
            const bool done = readFaceNames(font, data, length, reading[0], reading[1], reading[2], family, subfamily);
            if (!family.empty())
                faces.push_back(makeFace(family, subfamily, i, traits));
            if (done)
                break;
        }
    }
    return faces;
}

// ---- selection ----

namespace {
// A generic family is the default family, at the asked weight and style.
ObjectPtr<FontInfo> findGenericFace(const stringT& weightName, const stringT& styleName) {
    const stringT fallback = gStrDefaultFontFamily;
    ObjectPtr<FontInfo> face = findOrLoadFace(FontInfo::makeFontKey(fallback, weightName, styleName));
    if (!face && gDefaultFontInfo && gDefaultFontInfo->mFamily != fallback)
        face = findOrLoadFace(FontInfo::makeFontKey(gDefaultFontInfo->mFamily, weightName, styleName));
    return face;
}
} // namespace

namespace fontmgr {

FamilyList splitFamilyList(const stringT& text) {
    FamilyList out;
    const char* p = text.c_str();
    const char* const end = p + text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (p < end) {
        while (p < end && (blank(*p) || *p == ','))
            ++p;
        if (p == end)
            break;
        stringT name;
        bool quoted = false;
        if (*p == '"' || *p == '\'') {
            // A quoted name runs to its closing quote; a backslash keeps the next character.
            const char quote = *p++;
            quoted = true;
            while (p < end && *p != quote) {
                if (*p == '\\' && p + 1 < end)
                    ++p;
                name += *p++;
            }
            if (p < end)
                ++p;
            while (p < end && *p != ',')
                ++p;
        } else {
            // Unquoted words of one name are joined by single blanks.
            const char* start = p;
            while (p < end && *p != ',')
                ++p;
            const char* last = p;
            while (last > start && blank(last[-1]))
                --last;
            bool gap = false;
            for (const char* c = start; c < last; ++c) {
                if (blank(*c)) {
                    gap = true;
                    continue;
                }
                if (gap)
                    name += ' ';
                gap = false;
                name += *c;
            }
        }
        if (!name.empty())
            out.push_back(FamilyName{name, quoted});
    }
    return out;
}

} // namespace fontmgr

ObjectPtr<FontInfo> FontMgr::getFontInfo(const stringT& family, int weight, font_style style) {
    bx::MutexScope scope(gFontMgrLock);
    const stringT weightName(fontmgr::weightNameOf(weight));
    const stringT styleName(kFontStyleNames[style == font_style_italic ? 1 : 0]);
    ObjectPtr<FontInfo> face = findOrLoadFace(FontInfo::makeFontKey(family, weightName, styleName));
    if (face)
        return face;
    if (isGenericFamily(family)) {
        face = findGenericFace(weightName, styleName);
        return face ? face : gDefaultFontInfo;
    }
    // A CSS family list or a quoted name: the first family of the list that is installed, then the first generic
    // family of the list, then the default face. A quoted generic word names a family, not the generic one.
    if (family.find(',') != stringT::npos || family.find('"') != stringT::npos || family.find('\'') != stringT::npos) {
        const fontmgr::FamilyList names = fontmgr::splitFamilyList(family);
        for (const fontmgr::FamilyName& name : names) {
            if (!name.quoted && isGenericFamily(name.name))
                continue;
            if ((face = findOrLoadFace(FontInfo::makeFontKey(name.name, weightName, styleName))))
                return face;
        }
        for (const fontmgr::FamilyName& name : names) {
            if (!name.quoted && isGenericFamily(name.name) && (face = findGenericFace(weightName, styleName)))
                return face;
        }
    }
    return gDefaultFontInfo;
}

ObjectPtr<FontInfo> FontMgr::getDefaultFont() {
    bx::MutexScope scope(gFontMgrLock);
    return gDefaultFontInfo;
}

void FontMgr::setDefaultFontName(const stringT& family) {
    bx::MutexScope scope(gFontMgrLock);
    {
        bx::MutexScope familyScope(gDefaultFamilyLock);
        gStrDefaultFontFamily = family;
    }
    fontmgr::loadFontUseCacheByFontFamily(family, false);
    fontmgr::pickDefaultFont();
}

stringT FontMgr::getCurrentDefaultFontName() {
    return defaultFamily();
}

// ---- custom fonts ----

void FontMgr::addCustomFont(const stringT& family, const stringT& path, bool /*flag*/) {
    bx::MutexScope scope(gFontMgrLock);
    fontmgr::loadFont(path, family, false);
}

void FontMgr::registerPageFont(int wid, const char* familyText, const char* urlText, void* userData,
                               void (*callback)(void*, bool)) {
    const stringT url(urlText ? urlText : "");
    const stringT family(familyText ? familyText : "");
    const Uri uri(url);
    auto report = [callback, userData](bool ok) {
        if (callback)
            callback(userData, ok);
    };

    bool refused = !isStorableText(family);
    if (!refused && !family.empty()) {
        bx::MutexScope scope(gFontMgrLock);
        refused = familyTakenBySystem(family);
    }
    if (refused) {
        TW_LOGW("FontMgr registerFont refused family:%s", family.c_str());
        report(false);
        return;
    }

    if (uri.getKind() != Uri::kHttp && uri.getKind() != Uri::kHttps) {
        report(loadFontImpl(uri.getFullText(), family, true, true));
        return;
    }

    if (!H5Window::get(wid)) {
        report(false);
        return;
    }
    ObjectPtr<DataStreamMgr> loaders;
    {
        bx::MutexScope scope(gFontMgrLock);
        loaders = gWindowDataStreamGetter ? gWindowDataStreamGetter(wid) : ObjectPtr<DataStreamMgr>();
    }
    if (!loaders)
        loaders = new DataStreamMgr(wid);
    // Answers false if the completion is dropped unrun, so that the callback still runs once.
    auto once = std::make_shared<PageFontCallback>(callback, userData);
    loaders->loadDataAsync(uri, [wid, family, once](const ObjectPtr<DataStream>& stream, const Uri&, int) {
        if (H5Window::get(wid) && stream && ThreadSafeObjectLifeSet::find(stream->getObjectID())) {
            once->report(addFontByDataImpl(family, stream, stringT(), false, true));
            return;
        }
        once->report(false);
    });
}

// ---- start-up and the scan ----

void FontMgr::setSystemFontParam(bool load, bool async) {
    gBeLoadSystemFonts = load;
    gBeAsyncLoadSystemFonts = async;
}

void FontMgr::init() {
    H5Document::setGenericFamilyResolver(&FontMgr::resolveGenericFamilies);
    bx::MutexScope scope(gFontMgrLock);
    if (gFontInit)
        return;
    gDefaultFontInfo = nullptr;
    const stringT root = gWriteablePath.empty() ? bxutil::getWorkPath() : gWriteablePath;
    gFontInfoCacheFile = root + kCacheFileTail;
    fontmgr::readFontInfoCache();
    const uint32_t generation = ++gInitGeneration;
    if (gBeLoadSystemFonts) {
        if (gBeAsyncLoadSystemFonts) {
            gSystemFontLoading = true;
            GlobalTaskQueue::addTask([generation]() { runSystemScan(generation); },
                                     [generation]() {
                                         if (generation == gInitGeneration && !gSystemFontInit)
                                             gSystemFontLoading = false;
                                     });
        } else {
            initSystemFonts();
            fontmgr::pickDefaultFont();
        }
    }
    gFontInit = true;
}

void FontMgr::unInit() {
    bx::MutexScope scope(gFontMgrLock);
    if (!gFontInit)
        return;
    gFontInfoCache.clear();
    gMapLoadedFonts.clear();
    gDefaultFontInfo = nullptr;
    gFontInit = false;
    gSystemFontInit = false;
    gSystemFontLoading = false;
    ++gInitGeneration;
}

void FontMgr::initSystemFonts() {
    bx::MutexScope scope(gFontMgrLock);
    if (gSystemFontInit)
        return;
    gSystemFontLoading = true;
    StringList folders, files;
    fontmgr::collectSystemFontPath(folders);
    for (const stringT& folder : folders)
        fontmgr::fillFontFromPath(folder, files);
    bool loaded = false;
    StringSet parsed;
    for (const stringT& file : files) {
        if (gKnownFontFileSet.find(file) != gKnownFontFileSet.end())
            continue;
        parsed.insert(file);
        if (loadFontImpl(file, stringT(), false, false, true))
            loaded = true;
    }
    if (loaded)
        fontmgr::flushFontInfoCache(false);
    // The default family's files that this scan did not parse (the cache named them); those it parsed are
    // registered already.
    bool defaultUnparsed = false;
    for (const auto& entry : gFontInfoCache)
        if (keyHasFamily(entry.first, gStrDefaultFontFamily) && parsed.find(entry.second) == parsed.end())
            defaultUnparsed = true;
    if (defaultUnparsed)
        fontmgr::loadFontUseCacheByFontFamily(gStrDefaultFontFamily, false);
    const stringT fallback(gSystemFallBackFonts[0]);
    if (std::find(gFallBackFontsList.begin(), gFallBackFontsList.end(), fallback) == gFallBackFontsList.end())
        gFallBackFontsList.push_back(fallback);
    gSystemFontLoading = false;
    gSystemFontInit = true;
}

bool FontMgr::isSystemFontLoaded() {
    return gSystemFontInit.load();
}

bool FontMgr::isSystemFontLoading() {
    return gSystemFontLoading.load();
}

void FontMgr::setSystemFontFolders(const StringList& folders) {
    bx::MutexScope scope(gFontMgrLock);
    gSystemFontFolders = folders;
}

FontMgr::StringList FontMgr::getSystemFontFolders() {
    StringList folders;
    fontmgr::collectSystemFontPath(folders);
    return folders;
}

void FontMgr::setWriteablePath(const stringT& path) {
    bx::MutexScope scope(gFontMgrLock);
    gWriteablePath = path;
}

void FontMgr::setWindowDataStreamGetter(WindowDataStreamGetter getter) {
    bx::MutexScope scope(gFontMgrLock);
    gWindowDataStreamGetter = std::move(getter);
}

// ---- file-level steps ----

namespace fontmgr {

int weightToNumber(const stringT& weight) {
    for (int i = 0; i < 6; ++i)
        if (weight == kWeightNames[i])
            return kWeightLimit[i];
    return 400;
}

const char* weightNameOf(int weight) {
    if (weight < 200)
        return "thin";
    if (weight < 350)
        return "light";
    if (weight < 450)
        return "regular";
    if (weight < 600)
        return "medium";
    // 800 and above are bold as well: "black" faces are registered but never asked for by weight.
    return "bold";
}

void ucS2ToUtF8(const uint16_t* units, uint32_t count, stringT& out) {
    if (count == 0)
        return;
    if (!units) {
        out = stringT();
        return;
    }
    std::vector<char, TwAllocator<char>> buffer(size_t(count) * 6);
    size_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u < 0x80) {
            buffer[n++] = char(u);
        } else if (u < 0x800) {
            buffer[n++] = char(0xC0 | (u >> 6));
            buffer[n++] = char(0x80 | (u & 0x3F));
        } else {
            buffer[n++] = char(0xE0 | (u >> 12));
            buffer[n++] = char(0x80 | ((u >> 6) & 0x3F));
            buffer[n++] = char(0x80 | (u & 0x3F));
        }
    }
    out = stringT(buffer.data(), unsigned(n));
}

ObjectPtr<DataStream> loadFontData(const stringT& path) {
    // Faces held only in memory have an empty path: an empty path names no file and no such face.
    if (path.empty())
        return nullptr;
    {
        bx::MutexScope scope(gFontMgrLock);
        for (const auto& entry : gMapLoadedFonts) {
            const ObjectPtr<FontInfo>& face = entry.second;
            if (face->mData && face->mPath == path)
                return face->mData;
        }
        ++gStats.fontFilesLoaded;
    }
    ObjectPtr<DataStreamMgr> loaders(new DataStreamMgr(-1));
    return loaders->loadData(Uri(path));
}

bool loadFont(const stringT& path, const stringT& family, bool keepData) {
    return loadFontImpl(path, family, keepData, false);
}

void pickDefaultFont() {
    bx::MutexScope scope(gFontMgrLock);
    ObjectPtr<FontInfo> previous = gDefaultFontInfo;
    gDefaultFontInfo = nullptr;
    const stringT family = gStrDefaultFontFamily;

    // Page fonts are never the default face of every view.
    ObjectPtr<FontInfo> regular = findFace(FontInfo::makeFontKey(family, "regular", "normal"));
    if (regular && !regular->mPageFont) {
        gDefaultFontInfo = regular;
        return;
    }

    // The faces of the default family: normal before italic, then the weight nearest to 400.
    std::vector<DefaultCandidate, TwAllocator<DefaultCandidate>> candidates;
    for (const auto& entry : gMapLoadedFonts)
        if (entry.second->mFamily == family && !entry.second->mPageFont)
            candidates.push_back(candidateOf(*entry.second));
    if (!candidates.empty()) {
        gDefaultFontInfo = gMapLoadedFonts.find(std::min_element(candidates.begin(), candidates.end())->key)->second;
        return;
    }

    // No face of the default family: the first registered face in candidate order. With none registered (a
    // start from the cache registers only the default family's files), the first cached key that loads, so that
    // such a start picks what a full scan picks.
    for (const auto& entry : gMapLoadedFonts)
        if (!entry.second->mPageFont)
            candidates.push_back(candidateOf(*entry.second));
    if (!candidates.empty()) {
        gDefaultFontInfo = gMapLoadedFonts.find(std::min_element(candidates.begin(), candidates.end())->key)->second;
        return;
    }
    for (const auto& entry : gFontInfoCache)
        if (gMapLoadedFonts.find(entry.first) == gMapLoadedFonts.end())
            candidates.push_back(candidateOf(entry.first));
    std::sort(candidates.begin(), candidates.end());
    for (const DefaultCandidate& candidate : candidates) {
        ObjectPtr<FontInfo> face = findOrLoadFace(candidate.key);
        if (face && !face->mPageFont) {
            gDefaultFontInfo = face;
            return;
        }
    }

    log::logV(nullptr, LG_Engine, LL_Error, "FontMgr pickDefaultFont not fount gStrDefaultFontFamily:%s ",
              family.c_str());
    gDefaultFontInfo = previous;
}

// The first line of the cache file names the folders its scan read; a file written for other folders is not used.
const char kCacheFoldersMark[] = "@folders ";

stringT cacheFoldersLine() {
    FontMgr::StringList folders;
    collectSystemFontPath(folders);
    stringT line(kCacheFoldersMark);
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i)
            line.append(":");
        line.append(folders[i]);
    }
    return line;
}

bool readFontInfoCache() {
    bx::MutexScope scope(gFontMgrLock);
    bx::FileReader reader;
    if (gFontInfoCacheFile.empty() || !reader.open(bx::FilePath(gFontInfoCacheFile.c_str())))
        return false;
    const int64_t size = reader.seek(0, bx::Whence::End);
    reader.seek(0, bx::Whence::Begin);
    if (size <= 0 || uint64_t(size) > kMaxCacheFileSize)
        return false;
    stringT text;
    text.resize(size_t(size));
    const int32_t got = reader.read(text.data(), int32_t(size));
    reader.close();
    if (got <= 0)
        return false;
    text.resize(size_t(got));

    // A file with a folders line other than this start's folders is another scan's (an older file has none).
    size_t start = 0;
    const size_t markLength = sizeof(kCacheFoldersMark) - 1;
    if (text.size() >= markLength && std::memcmp(text.c_str(), kCacheFoldersMark, markLength) == 0) {
        size_t end = text.find('\n');
        if (end == stringT::npos)
            end = text.size();
        if (stringT(text.c_str(), unsigned(end)) != cacheFoldersLine())
            return false;
        start = end + 1;
    }
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == stringT::npos)
            end = text.size();
        const char* line = text.c_str() + start;
        const size_t lineLength = end - start;
        start = end + 1;
        // Exactly one bar; a zero byte means the line is damaged.
        const char* bar = static_cast<const char*>(memchr(line, '|', lineLength));
        if (!bar || memchr(bar + 1, '|', lineLength - size_t(bar - line) - 1) || memchr(line, 0, lineLength))
            continue;
        const stringT key(line, unsigned(bar - line));
        const stringT path(bar + 1, unsigned(lineLength - size_t(bar - line) - 1));
        gFontInfoCache[key] = path;
        gKnownFontFileSet.insert(path);
    }
    return !gFontInfoCache.empty();
}

void flushFontInfoCache(bool force) {
    bx::MutexScope scope(gFontMgrLock);
    bool changed = false;
    for (const auto& entry : gMapLoadedFonts) {
        const ObjectPtr<FontInfo>& face = entry.second;
        // Page fonts and paths that would break a line stay out of the shared file.
        if (face->mPath.empty() || face->mPageFont || !isStorableText(face->mPath))
            continue;
        if (gFontInfoCache.find(entry.first) == gFontInfoCache.end()) {
            gFontInfoCache[entry.first] = face->mPath;
            changed = true;
        }
    }
    if (!changed && !force)
        return;
    if (gFontInfoCacheFile.empty())
        return;
    stringT text;
    const stringT folders = cacheFoldersLine();
    if (isStorableText(folders)) {
        text.append(folders);
        text.append("\n");
    }
    for (const auto& entry : gFontInfoCache) {
        text.append(entry.first);
        text.append("|");
        text.append(entry.second);
        text.append("\n");
    }
    // Written beside and renamed over, so that a reader never meets half a file.
    const stringT temp = gFontInfoCacheFile + ".tmp";
    bx::FileWriter writer;
    if (!writer.open(bx::FilePath(temp.c_str()), false))
        return;
    const int32_t written = writer.write(text.c_str(), int32_t(text.size()));
    writer.close();
    if (written != int32_t(text.size()) || rename(temp.c_str(), gFontInfoCacheFile.c_str()) != 0) {
        remove(temp.c_str());
        return;
    }
    ++gStats.cacheWrites;
}

// Drops the cache entries among keys whose faces did not load, then flushes the cache (written also when only a
// drop changed it).
static void dropUnloadedCacheKeys(const std::vector<stringT, TwAllocator<stringT>>& keys) {
    bool erased = false;
    for (const stringT& k : keys) {
        if (gMapLoadedFonts.find(k) == gMapLoadedFonts.end()) {
            gFontInfoCache.erase(k);
            erased = true;
        }
    }
    flushFontInfoCache(erased);
}

bool loadFontUseCacheByFontKey(const stringT& key) {
    bx::MutexScope scope(gFontMgrLock);
    auto it = gFontInfoCache.find(key);
    if (it == gFontInfoCache.end())
        return false;
    const stringT path = it->second;
    std::vector<stringT, TwAllocator<stringT>> keys;
    for (const auto& entry : gFontInfoCache)
        if (entry.second == path)
            keys.push_back(entry.first);
    const bool loaded = loadFont(path, stringT(), true);
    dropUnloadedCacheKeys(keys);
    return loaded;
}

bool loadFontUseCacheByFontFamily(const stringT& family, bool keepData) {
    bx::MutexScope scope(gFontMgrLock);
    std::vector<stringT, TwAllocator<stringT>> keys, paths;
    for (const auto& entry : gFontInfoCache) {
        if (!keyHasFamily(entry.first, family))
            continue;
        keys.push_back(entry.first);
        if (std::find(paths.begin(), paths.end(), entry.second) == paths.end())
            paths.push_back(entry.second);
    }
    bool loaded = false;
    for (const stringT& path : paths)
        if (loadFont(path, stringT(), keepData))
            loaded = true;
    dropUnloadedCacheKeys(keys);
    return loaded;
}

void collectSystemFontPath(FontMgr::StringList& folders) {
    bx::MutexScope scope(gFontMgrLock);
    folders.clear();
    if (!gSystemFontFolders.empty()) {
        folders = gSystemFontFolders;
        return;
    }
    const char* variable = getenv(kFontFoldersVariable);
    if (variable && *variable) {
        std::vector<stringT, TwAllocator<stringT>> pieces;
        stringT(variable).split(":", pieces, false);
        for (const stringT& piece : pieces)
            if (!piece.empty())
                folders.push_back(piece);
        return;
    }
    for (const char* folder : kDefaultFontFolders)
        folders.push_back(folder);
}

void fillFontFromPath(const stringT& folder, FontMgr::StringList& files) {
    FontMgr::StringList found;
    bxutil::enumFilesFromPath(stringT(kFontFileFilter), folder, found);
    // Directory listings come in no fixed order; sorted, the first registration of a key is the same each start.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

Stats getStats() {
    bx::MutexScope scope(gFontMgrLock);
    return gStats;
}

void resetStats() {
    bx::MutexScope scope(gFontMgrLock);
    gStats = Stats();
}

std::vector<std::pair<stringT, stringT>> cacheEntries() {
    bx::MutexScope scope(gFontMgrLock);
    std::vector<std::pair<stringT, stringT>> out;
    for (const auto& entry : gFontInfoCache)
        out.emplace_back(entry.first, entry.second);
    return out;
}

bool isKnownFontFile(const stringT& path) {
    bx::MutexScope scope(gFontMgrLock);
    return gKnownFontFileSet.find(path) != gKnownFontFileSet.end();
}

stringT cacheFilePath() {
    bx::MutexScope scope(gFontMgrLock);
    return gFontInfoCacheFile;
}

std::vector<stringT> registeredKeys() {
    bx::MutexScope scope(gFontMgrLock);
    std::vector<stringT> keys;
    for (const auto& entry : gMapLoadedFonts)
        keys.push_back(entry.first);
    return keys;
}

void forgetKnownFontFiles() {
    bx::MutexScope scope(gFontMgrLock);
    gKnownFontFileSet.clear();
}

} // namespace fontmgr

// ---- fallback faces and generic families (fontconfig) ----

namespace {

// Guards the answers below and every fontconfig call. Never held while gFontMgrLock is taken, nor taken under it.
std::mutex gFallbackLock;
struct FallbackFace {
    int weightBucket;
    bool italic;
    FcCharSet* charset; // a reference of its own
    ObjectPtr<FontInfo> face;
};
std::vector<FallbackFace> gFallbackFaces;
// (weight bucket, italic, code point) -> the face, null when no installed font has the code point.
std::unordered_map<uint64_t, ObjectPtr<FontInfo>> gFallbackAnswers;
std::unordered_map<std::string, std::string> gGenericFamilies;
int gFontconfigQueries = 0;
bool gFontconfigReady = false;
// A page of many code points no font has must not grow the answers without bound.
const size_t kMaxFallbackAnswers = 1 << 16;

int weightBucketOf(int weight) {
    return weight < 200 ? 0 : weight < 350 ? 1 : weight < 450 ? 2 : weight < 600 ? 3 : 4;
}

void releaseFallbackFaces() {
    for (FallbackFace& f : gFallbackFaces)
        FcCharSetDestroy(f.charset);
    gFallbackFaces.clear();
}

// fontconfig's configuration is let go at exit (what it read of the configuration files is freed then).
void finishFontconfig() {
    std::lock_guard<std::mutex> lock(gFallbackLock);
    releaseFallbackFaces();
    gFallbackAnswers.clear();
    if (gFontconfigReady)
        FcFini();
    gFontconfigReady = false;
}

bool fontconfigReady() {
    static bool atExit = false;
    if (!gFontconfigReady) {
        gFontconfigReady = FcInit() == FcTrue;
        if (gFontconfigReady && !atExit) {
            atExit = true;
            std::atexit(finishFontconfig);
        }
    }
    return gFontconfigReady;
}

bool isFontFileName(const char* file) {
    const size_t n = std::strlen(file);
    auto endsWith = [&](const char* tail) {
        const size_t m = std::strlen(tail);
        return n >= m && strcasecmp(file + n - m, tail) == 0;
    };
    return endsWith(".ttf") || endsWith(".ttc") || endsWith(".otf");
}

// The registered face of the file and face index, else an unregistered one made for it (its bytes read on first
// use): a fallback face never takes a family name of the registry.
ObjectPtr<FontInfo> faceOfFile(const stringT& file, int index, const stringT& family, int weight, bool italic) {
    bx::MutexScope scope(gFontMgrLock);
    for (const auto& entry : gMapLoadedFonts)
        if (entry.second->mPath == file && entry.second->mFaceIndex == index)
            return entry.second;
    ObjectPtr<FontInfo> face(new FontInfo(family, stringT(fontmgr::weightNameOf(weight)),
                                          italic ? font_style_italic : font_style_normal));
    face->mPath = file;
    face->mFaceIndex = index;
    face->mWeightClass = weight;
    return face;
}

struct MatchedFile {
    std::string file, family;
    int index = 0;
    int weight = 400;
    bool italic = false;
    FcCharSet* charset = nullptr; // a reference of its own when set
};

// What fontconfig says of one font of a set; false for one the glyph stash cannot take (a bitmap font, a
// variable font's named instance, a file that is not TrueType or OpenType).
bool readMatched(FcPattern* font, MatchedFile& out) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file ||
        !isFontFileName(reinterpret_cast<const char*>(file)))
        return false;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    if (index < 0 || (index >> 16) != 0)
        return false;
    FcPatternGetString(font, FC_FAMILY, 0, &family);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    out.file = reinterpret_cast<const char*>(file);
    out.family = family ? reinterpret_cast<const char*>(family) : "";
    out.index = index;
    out.weight = FcWeightToOpenType(weight);
    out.italic = slant != FC_SLANT_ROMAN;
    return true;
}

// The first font fontconfig sorts for the code point (in the default language, at the weight and slant) that
// has it, as browsers on Linux look for a fallback. Called under gFallbackLock.
bool queryFallback(int weight, bool italic, uint32_t codepoint, MatchedFile& out) {
    if (!fontconfigReady())
        return false;
    ++gFontconfigQueries;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("en"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    bool found = false;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has ||
            !FcCharSetHasChar(has, codepoint))
            continue;
        if (readMatched(fonts->fonts[i], out)) {
            out.charset = FcCharSetCopy(has);
            found = true;
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
}

// The browsers' default family settings on Linux for each generic family, which fontconfig then resolves
// (cursive and fantasy find no alias there, and keep the default face).
const char* genericSetting(const stringT& lower) {
    static const struct {
        const char* generic;
        const char* setting;
    } kSettings[] = {{"serif", "Times New Roman"}, {"sans-serif", "Arial"}, {"monospace", "Monospace"}};
    for (const auto& s : kSettings)
        if (lower == s.generic)
            return s.setting;
    return nullptr;
}

} // namespace

ObjectPtr<FontInfo> FontMgr::getFallbackFace(int weight, font_style style, uint32_t codepoint) {
    const int bucket = weightBucketOf(weight);
    const bool italic = style == font_style_italic;
    const uint64_t key = uint64_t(bucket) << 33 | uint64_t(italic) << 32 | codepoint;
    MatchedFile matched;
    {
        std::lock_guard<std::mutex> lock(gFallbackLock);
        auto it = gFallbackAnswers.find(key);
        if (it != gFallbackAnswers.end())
            return it->second;
        // A face found before for this weight and style covers many code points.
        for (const FallbackFace& f : gFallbackFaces) {
            if (f.weightBucket == bucket && f.italic == italic && FcCharSetHasChar(f.charset, codepoint)) {
                if (gFallbackAnswers.size() < kMaxFallbackAnswers)
                    gFallbackAnswers.emplace(key, f.face);
                return f.face;
            }
        }
        if (!queryFallback(weight, italic, codepoint, matched)) {
            if (gFallbackAnswers.size() < kMaxFallbackAnswers)
                gFallbackAnswers.emplace(key, ObjectPtr<FontInfo>());
            return nullptr;
        }
    }
    ObjectPtr<FontInfo> face =
        faceOfFile(stringT(matched.file.c_str()), matched.index, stringT(matched.family.c_str()), matched.weight,
                   matched.italic);
    std::lock_guard<std::mutex> lock(gFallbackLock);
    if (gFallbackAnswers.size() < kMaxFallbackAnswers)
        gFallbackAnswers.emplace(key, face);
    gFallbackFaces.push_back(FallbackFace{bucket, italic, matched.charset, face});
    return face;
}

stringT FontMgr::resolveGenericFamily(const stringT& generic) {
    const char* setting = genericSetting(generic.toLowerCase());
    if (!setting)
        return stringT();
    std::vector<MatchedFile> files;
    {
        std::lock_guard<std::mutex> lock(gFallbackLock);
        auto it = gGenericFamilies.find(setting);
        if (it != gGenericFamilies.end())
            return stringT(it->second.c_str());
        if (!fontconfigReady())
            return stringT();
        ++gFontconfigQueries;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(setting));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontMatch(nullptr, pattern, &result);
        MatchedFile best;
        if (font && readMatched(font, best) && !best.family.empty()) {
            // Every face of the family, so that bold and italic text find theirs.
            FcPattern* query = FcPatternCreate();
            FcPatternAddString(query, FC_FAMILY, reinterpret_cast<const FcChar8*>(best.family.c_str()));
            FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
            FcFontSet* list = FcFontList(nullptr, query, objects);
            for (int i = 0; list && i < list->nfont; ++i) {
                MatchedFile f;
                if (readMatched(list->fonts[i], f))
                    files.push_back(f);
            }
            if (list)
                FcFontSetDestroy(list);
            FcObjectSetDestroy(objects);
            FcPatternDestroy(query);
            files.insert(files.begin(), best);
        }
        if (font)
            FcPatternDestroy(font);
        FcPatternDestroy(pattern);
    }
    if (files.empty())
        return stringT();
    const stringT family(files.front().family.c_str());
    {
        // Files of the family that the registry does not know yet are read (their names only).
        bx::MutexScope scope(gFontMgrLock);
        for (const MatchedFile& f : files) {
            const stringT path(f.file.c_str());
            bool known = gKnownFontFileSet.find(path) != gKnownFontFileSet.end();
            for (const auto& entry : gMapLoadedFonts)
                known = known || entry.second->mPath == path;
            for (const auto& entry : gFontInfoCache)
                known = known || entry.second == path;
            if (!known)
                loadFontImpl(path, stringT(), false, false);
        }
    }
    std::lock_guard<std::mutex> lock(gFallbackLock);
    gGenericFamilies[setting] = family.c_str();
    return family;
}

stringT FontMgr::resolveGenericFamilies(const stringT& families) {
    const fontmgr::FamilyList names = fontmgr::splitFamilyList(families);
    stringT out;
    bool changed = false;
    for (const fontmgr::FamilyName& name : names) {
        const stringT resolved = name.quoted ? stringT() : resolveGenericFamily(name.name);
        changed = changed || !resolved.empty();
        const stringT& use = resolved.empty() ? name.name : resolved;
        if (!out.empty())
            out += ", ";
        out += '"';
        for (uint32_t i = 0; i < use.size(); ++i) {
            if (use[i] == '"' || use[i] == '\\')
                out += '\\';
            out += use[i];
        }
        out += '"';
    }
    return changed ? out : stringT();
}

namespace fontmgr {

int fontconfigQueries() {
    std::lock_guard<std::mutex> lock(gFallbackLock);
    return gFontconfigQueries;
}

void clearFallbackCache() {
    std::lock_guard<std::mutex> lock(gFallbackLock);
    releaseFallbackFaces();
    gFallbackAnswers.clear();
    gGenericFamilies.clear();
    gFontconfigQueries = 0;
}

} // namespace fontmgr

} // namespace tovri
