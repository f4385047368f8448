#pragma once
// The process-wide font registry shared by every renderer: faces by key (family-weight-style), where their
// bytes come from, the default face, the font-information cache file, custom fonts and the system font scan.
// Every thread may call it; one recursive lock guards its tables.

#include "TwDrawTypes.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/ReferrenceObject.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tovri {

class DataStreamMgr;

// One registered face.
class FontInfo : public ReferrenceObject {
public:
    FontInfo(const stringT& family, const stringT& weight, font_style style);
    ~FontInfo() override;

    static stringT makeFontKey(const stringT& family, const stringT& weight, const stringT& style);
    void makeKey();
    // Registers the face under another family; mFontName keeps the font's own.
    void resetCustomFamily(const stringT& family);
    const stringT& key() const { return mKey; }
    // The bytes, loaded from mPath on first use and kept from then on; null when they cannot be loaded.
    ObjectPtr<DataStream> loadData();

    stringT mFamily;
    stringT mFontName;
    stringT mWeight;
    font_style mStyle;
    ObjectPtr<DataStream> mData;
    stringT mKey;
    stringT mPath;
    int32_t mFaceIndex;
    // The face's own weight (its OS/2 weight class, else what its subfamily name spells).
    int mWeightClass;
    // Added by a page (@font-face): never written to the cache file, and gives way to a system face of its key.
    bool mPageFont = false;
};

class FontMgr {
public:
    using FontInfoList = std::vector<ObjectPtr<FontInfo>, TwAllocator<ObjectPtr<FontInfo>>>;
    using StringList = std::vector<stringT, TwAllocator<stringT>>;
    // The loader chain of a window, for page fonts from http and https.
    using WindowDataStreamGetter = std::function<ObjectPtr<DataStreamMgr>(int wid)>;

    FontMgr() = delete;

    // Registry.
    static void saveFontInfo(const ObjectPtr<FontInfo>& info);
    static bool addFontByData(const stringT& family, ObjectPtr<DataStream> data, const stringT& path, bool keepData);
    static void addFallBackFont(const stringT& family);
    static StringList getFallBackFonts();

    // Faces and names of font bytes (a font or a collection), in file order.
    static FontInfoList parseFontByBuff(const uint8_t* data, uint32_t length);

    // Selection.
    static ObjectPtr<FontInfo> getFontInfo(const stringT& family, int weight, font_style style);
    static ObjectPtr<FontInfo> getDefaultFont();
    // An installed face that has the code point, for text of the given weight and style, found through fontconfig
    // as browsers on Linux find one (null when no installed font has it). Answers are kept: a code point that a
    // face found earlier has, or that was looked up before, is answered without fontconfig.
    static ObjectPtr<FontInfo> getFallbackFace(int weight, font_style style, uint32_t codepoint);
    // The installed family a CSS generic family (serif, sans-serif, monospace) stands for, as
    // browsers on Linux resolve it through fontconfig, its faces registered; empty for another name or when
    // fontconfig finds nothing. Kept per name.
    static stringT resolveGenericFamily(const stringT& generic);
    // A font-family list with each unquoted generic family replaced by the quoted family it resolves to; empty
    // when the list names no generic family that resolves.
    static stringT resolveGenericFamilies(const stringT& families);
    static void setDefaultFontName(const stringT& family);
    // A copy: the stored family may change on another thread.
    static stringT getCurrentDefaultFontName();

    // Custom fonts. The bool of addCustomFont has no effect.
    static void addCustomFont(const stringT& family, const stringT& path, bool flag);
    // An @font-face request (IHostDraw::RegisterFontArg: family, url, userData, callback); the callback runs
    // exactly once: at once for a local source, later on the window's thread for http and https.
    template <class RegisterFontArg> static void registerFont(int wid, RegisterFontArg& arg) {
        registerPageFont(wid, arg.family, arg.url, arg.userData, arg.callback);
    }
    static void registerPageFont(int wid, const char* family, const char* url, void* userData,
                                 void (*callback)(void* userData, bool success));

    // Start-up and the system font scan.
    static void setSystemFontParam(bool load, bool async);
    static void init();
    static void unInit();
    static void initSystemFonts();
    static bool isSystemFontLoaded();
    static bool isSystemFontLoading();

    // Platform settings, taking effect at the next init or load.
    // The scanned folders; an empty list restores the default (the "TwFontDirs" variable, ':'-separated, or
    // the Debian font folders).
    static void setSystemFontFolders(const StringList& folders);
    static StringList getSystemFontFolders();
    // The engine's writable path; the cache file is <path>/.cache/fontFaces. Empty: the working directory.
    static void setWriteablePath(const stringT& path);
    // Null restores the default: a loader chain of the window id made for the one load.
    static void setWindowDataStreamGetter(WindowDataStreamGetter getter);
};

// File-level steps of the font manager, visible for tests.
namespace fontmgr {
int weightToNumber(const stringT& weight);
// The weight name of a requested numeric weight.
const char* weightNameOf(int weight);
void ucS2ToUtF8(const uint16_t* units, uint32_t count, stringT& out);
ObjectPtr<DataStream> loadFontData(const stringT& path);
bool loadFont(const stringT& path, const stringT& family, bool keepData);
void pickDefaultFont();
bool readFontInfoCache();
void flushFontInfoCache(bool force);
bool loadFontUseCacheByFontKey(const stringT& key);
bool loadFontUseCacheByFontFamily(const stringT& family, bool keepData);
void collectSystemFontPath(FontMgr::StringList& folders);
void fillFontFromPath(const stringT& folder, FontMgr::StringList& files);
// Counters of the cache and the loads since the last reset.
struct Stats {
    int fontFilesLoaded = 0; // loadFont calls that read bytes through a loader
    int cacheWrites = 0;     // cache file rewrites
};
Stats getStats();
// fontconfig queries made by getFallbackFace and resolveGenericFamily since the last reset.
int fontconfigQueries();
// Forgets the kept fallback and generic-family answers.
void clearFallbackCache();
void resetStats();
// The cache in memory, the known files and the cache file path.
std::vector<std::pair<stringT, stringT>> cacheEntries();
bool isKnownFontFile(const stringT& path);
stringT cacheFilePath();
std::vector<stringT> registeredKeys();
// Forgets the font files the cache file named (kept through unInit otherwise), so that a start is cold again.
void forgetKnownFontFiles();
// The names of a CSS font-family list in order: quotes removed, the blanks between the words of an unquoted name
// made single; quoted says whether the name was written in quotes (a quoted generic word names a family).
struct FamilyName {
    stringT name;
    bool quoted = false;
};
using FamilyList = std::vector<FamilyName>;
FamilyList splitFamilyList(const stringT& text);
} // namespace fontmgr

} // namespace tovri
