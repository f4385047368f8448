// Start-up, the system font scan, and the ways custom fonts come in.
#include "FontTestUtil.h"

#include "bundle/bundle.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/TaskQueue.h"
#include "core/html/window/H5Window.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <map>
#include <thread>

using namespace tovri;
using namespace fonttest;

namespace {

// Counts every match, so a family that a restart adds a second time shows up as 2.
size_t arialCount() {
    auto list = FontMgr::getFallBackFonts();
    return size_t(std::count(list.begin(), list.end(), stringT("Arial")));
}

// Serves https URLs from memory on the window's thread; holds back the completion when asked to.
class MemoryHttpLoader : public DataLoader {
public:
    explicit MemoryHttpLoader(int wid) : mWid(wid) {}
    // A URL that is not https is declined with false and its callback is left alone. For the
    // others, true means only that the request was taken, and the answer comes later through the
    // callback.
    bool dispatch(const Uri& uri, LoadCallback callback) override {
        if (uri.getKind() != Uri::kHttps)
            return false;
        ++mDispatched;
        if (mHold) {
            // Keeps a copy of the callback without queueing anything. Setting mHeld to null then
            // destroys that copy unrun, which is how a dropped completion is staged.
            mHeld = callback;
            return true;
        }
        ObjectPtr<DataStream> stream;
        auto it = mBodies.find(uri.getFullText().c_str());
        if (it != mBodies.end())
            stream = streamOf(it->second);
        // The answer is queued, not given here, so the caller returns before its callback runs.
        // The lambda copies the callback, stream and uri because the references passed to dispatch
        // may be gone by then. A URL without a body gives a null stream and status 404.
        WindowTaskQueue::addTask(mWid, [callback, stream, uri]() { callback(stream, uri, stream ? 0 : 404); });
        return true;
    }
    ObjectPtr<DataStream> loadData(const Uri&) override { return nullptr; }

    int mWid;
    int mDispatched = 0;
    bool mHold = false;
    LoadCallback mHeld;
    std::map<std::string, std::string> mBodies;
};

// Counts the calls as well as keeping the last result, so a missing or a doubled answer shows, not
// just a wrong one.
struct Answer {
    int calls = 0;
    bool ok = false;
};
void onFont(void* userData, bool ok) {
    auto* a = static_cast<Answer*>(userData);
    ++a->calls;
    a->ok = ok;
}

// The record the drawing interface hands over, as far as the font manager reads it.
struct RegisterFontArg {
    // The tests fill this struct by position, so the order of the fields matters. Each pointer may
    // be null, the callback included.
    const char* family;
    const char* url;
    const char* weight;
    const char* style;
    void* userData;
    void (*callback)(void* userData, bool success);
};

} // namespace

TEST_F(FontMgrTest, InitTwiceIsOneStart) {
    addFontFile("one.ttf", face("One", "Regular"));
    start(true);
    const auto stats = fontmgr::getStats();
    EXPECT_TRUE(FontMgr::isSystemFontLoaded());
    FontMgr::init();
    // The file count is the same as after the first init, so the second call loaded no font file.
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, stats.fontFilesLoaded);
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "One-regular-normal");
}

TEST_F(FontMgrTest, ScanOff) {
    addFontFile("one.ttf", face("One", "Regular"));
    start(false);
    EXPECT_FALSE(FontMgr::isSystemFontLoaded());
    EXPECT_FALSE(FontMgr::isSystemFontLoading());
    EXPECT_FALSE(FontMgr::getDefaultFont());
    EXPECT_TRUE(fontmgr::registeredKeys().empty());
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 0);
    // Registering One does not make it the default here, as the fixture has set the default family
    // to "PingFang SC". Only naming One below gives a default face.
    FontMgr::addCustomFont("", fontPath("one.ttf").c_str(), false);
    EXPECT_FALSE(FontMgr::getDefaultFont());
    FontMgr::setDefaultFontName("One");
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "One-regular-normal");
}

TEST_F(FontMgrTest, AsyncScanRunsAsOneGlobalTask) {
    // Runs whatever earlier tests left in the process-wide queue, so that the scan is the only
    // task waiting after start.
    GlobalTaskQueue::checkQueue();
    addFontFile("one.ttf", face("One", "Regular"));
    start(true, true);
    EXPECT_TRUE(FontMgr::isSystemFontLoading());
    EXPECT_FALSE(FontMgr::isSystemFontLoaded());
    EXPECT_FALSE(FontMgr::getDefaultFont());
    // Runs the scan on this thread. Until then the manager reports loading but not loaded, and has
    // no default face.
    GlobalTaskQueue::checkQueue();
    EXPECT_FALSE(FontMgr::isSystemFontLoading());
    EXPECT_TRUE(FontMgr::isSystemFontLoaded());
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "One-regular-normal");
}

TEST_F(FontMgrTest, RendererWaitingOnTheScanFindsTheDefaultFace) {
    GlobalTaskQueue::checkQueue();
    // Even numbers are regular and odd ones bold: Fam0 regular, Fam1 bold, Fam2 regular and so on.
    // The default expected below is Fam0, a regular face.
    for (int i = 0; i < 30; ++i)
        addFontFile("f" + std::to_string(i) + ".ttf", face("Fam" + std::to_string(i), i % 2 ? "Bold" : "Regular"));
    start(true, true);
    std::thread global([] { GlobalTaskQueue::checkQueue(); });
    std::thread other([] {
        // These lookups race with the scan on the other thread. The 50 calls wrap round the 30
        // families with weights 400 to 700, and their results are ignored, since a face may not be
        // registered yet.
        for (int i = 0; i < 50; ++i)
            FontMgr::getFontInfo(stringT::format("Fam%d", i % 30), 400 + 100 * (i % 4), font_style_normal);
    });
    // As the renderer does: wait while the scan is under way, 10 ms at a time (here up to a minute, as a loaded
    // machine may take longer than the renderer's 5 s over the 30 faces).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FontMgr::isSystemFontLoading() && !FontMgr::isSystemFontLoaded() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the joins on purpose: the default face must be there as soon as the manager
    // says the scan is over, not only once the scanning thread has ended.
    ObjectPtr<FontInfo> def = FontMgr::getDefaultFont();
    // Both threads must be joined before the test returns, as destroying a joinable std::thread
    // ends the process.
    global.join();
    other.join();
    EXPECT_EQ(keyOf(def), "Fam0-regular-normal");
    EXPECT_TRUE(def->loadData());
}

TEST_F(FontMgrTest, DroppedScanTaskGoesBackToScanOff) {
    GlobalTaskQueue::checkQueue();
    start(true, true);
    ASSERT_TRUE(FontMgr::isSystemFontLoading());
    // Takes the scan out of the queue without running it, and the test then owns the task. The
    // queue was emptied before start, so this is the scan and not an older task.
    Task* task = GlobalTaskQueue::gTaskQueue.popTask();
    ASSERT_NE(task, nullptr);
    delete task; // destroyed unrun: the cancel function runs
    EXPECT_FALSE(FontMgr::isSystemFontLoading());
    EXPECT_FALSE(FontMgr::isSystemFontLoaded());
}

TEST_F(FontMgrTest, QueuedScanOfAnEarlierStartDoesNothing) {
    GlobalTaskQueue::checkQueue();
    addFontFile("one.ttf", face("One", "Regular"));
    start(true, true);
    // The first start's scan task stays in the queue across unInit. When checkQueue runs it below,
    // the manager has been started again with the scan off, and the old task must not fill the new
    // registry with one.ttf.
    FontMgr::unInit();
    start(false);
    GlobalTaskQueue::checkQueue();
    EXPECT_FALSE(FontMgr::isSystemFontLoaded());
    EXPECT_FALSE(FontMgr::isSystemFontLoading());
    EXPECT_TRUE(fontmgr::registeredKeys().empty());
}

TEST_F(FontMgrTest, ScanFilterAndFolders) {
    // Not expected below are Upper.TTF for its upper-case extension, notes.txt for its extension,
    // deeper.ttf because subfolders are not entered, and junk.ttf because it holds no font. The
    // link leads to the same face as lower.ttf, so Lower appears once.
    addFontFile("Upper.TTF", face("Upper", "Regular"));
    addFontFile("lower.ttf", face("Lower", "Regular"));
    addFontFile("coll.ttc", face("Coll", "Regular"));
    addFontFile("open.otf", face("Open", "Regular"));
    addFontFile("notes.txt", face("Text", "Regular"));
    addFontFile("sub/deeper.ttf", face("Deeper", "Regular"));
    std::filesystem::create_symlink(fontPath("lower.ttf"), fontPath("link.ttf"));
    addFontFile("junk.ttf", "not a font");
    writeFile(mRoot / "second" / "two.ttf", face("Second", "Regular"));
    FontMgr::StringList folders;
    folders.push_back(fontPath("").c_str());
    // A folder that does not exist sits in the middle of the list, to show that the folders after
    // it are still scanned.
    folders.push_back(stringT((mRoot / "missing").c_str()));
    folders.push_back(stringT((mRoot / "second").c_str()));
    FontMgr::setSystemFontFolders(folders);
    start(true);
    auto keys = fontmgr::registeredKeys();
    std::vector<std::string> got;
    for (const stringT& k : keys)
        got.push_back(k.c_str());
    // Sorted so that the comparison does not depend on the order in which the registry hands out
    // its keys.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Coll-regular-normal", "Lower-regular-normal", "Open-regular-normal",
                                             "Second-regular-normal"}));
    EXPECT_FALSE(fontmgr::isKnownFontFile(fontPath("junk.ttf").c_str()));
}

TEST_F(FontMgrTest, FolderSettings) {
    // The empty list takes away the folder set by the fixture, and with TwFontDirs unset as well
    // the built-in folders are what remains.
    FontMgr::setSystemFontFolders(FontMgr::StringList());
    unsetenv("TwFontDirs");
    auto folders = FontMgr::getSystemFontFolders();
    ASSERT_FALSE(folders.empty());
    EXPECT_STREQ(folders[0].c_str(), "/usr/share/fonts/truetype/dejavu");
    // The value splits at the colons into "/a", "/b", an empty piece and "/c". The empty piece is
    // skipped, which leaves three folders with "/c" at index 2.
    setenv("TwFontDirs", "/a:/b::/c", 1);
    folders = FontMgr::getSystemFontFolders();
    // Unset before the assertion, which would leave the test on failure and pass the variable on
    // to later tests.
    unsetenv("TwFontDirs");
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_STREQ(folders[2].c_str(), "/c");
}

TEST_F(FontMgrTest, FallbackFamilyAddedOnceOverRestarts) {
    start(true);
    EXPECT_EQ(arialCount(), 1u);
    // The fallback list outlives unInit, so each new start meets the entry of the one before and
    // must not add another.
    FontMgr::unInit();
    start(true);
    FontMgr::unInit();
    start(true);
    EXPECT_EQ(arialCount(), 1u);
    FontMgr::unInit();
    FontMgr::unInit(); // without a start: nothing
    EXPECT_FALSE(FontMgr::isSystemFontLoaded());
}

TEST_F(FontMgrTest, PageFontFromLocalPathIsReadyOnReturn) {
    const std::string path = addFontFile("page.ttf", face("Inner", "Regular"));
    const std::string boldPath = addFontFile("page2.ttf", face("Inner", "Bold"));
    const std::string missingPath = fontPath("none.ttf");
    start(false);
    Answer answer;
    RegisterFontArg arg{"MyFont", path.c_str(), "400", "normal", &answer, onFont};
    // A local file is read within the call, so the answer is already there when registerFont
    // returns.
    FontMgr::registerFont(7, arg);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    // The face is found under the family the page gave, while mFontName still holds the name from
    // the font file.
    ObjectPtr<FontInfo> f = FontMgr::getFontInfo("MyFont", 400, font_style_normal);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->mData); // page fonts keep their bytes
    EXPECT_STREQ(f->mFontName.c_str(), "Inner");
    EXPECT_FALSE(FontMgr::getDefaultFont()); // never the default

    // With no weight given, the bold face is still found at 700, from the file's own "Bold"
    // subfamily.
    RegisterFontArg bold{"MyFont", boldPath.c_str(), nullptr, nullptr, nullptr, nullptr};
    FontMgr::registerFont(7, bold); // no callback: registered all the same
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("MyFont", 700, font_style_normal)), "MyFont-bold-normal");

    RegisterFontArg missing{"Missing", missingPath.c_str(), nullptr, nullptr, &answer, onFont};
    FontMgr::registerFont(7, missing);
    EXPECT_EQ(answer.calls, 2);
    EXPECT_FALSE(answer.ok);
    // Even a record with no family and no url gets exactly one answer, which is false.
    RegisterFontArg nulls{nullptr, nullptr, nullptr, nullptr, &answer, onFont};
    FontMgr::registerFont(7, nulls);
    EXPECT_EQ(answer.calls, 3);
    EXPECT_FALSE(answer.ok);
}

TEST_F(FontMgrTest, PageFontFromRelativePathLoadsFromTheBundle) {
    writeFile(mRoot / "bundle" / "css" / "rel.ttf", face("Rel Inner", "Bold"));
    writeFile(mRoot / "bundle" / "css" / "pipe.ttf", face("Own|Bar", "Regular"));
    twbundle::setMainBundlePath((mRoot / "bundle").string());
    start(false);
    Answer answer;
    FontMgr::registerPageFont(3, "RelFont", "css/rel.ttf", &answer, onFont);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    // The path is kept as the page gave it, relative, and not as the full path inside the bundle.
    EXPECT_STREQ(FontMgr::getFontInfo("RelFont", 700, font_style_normal)->mPath.c_str(), "css/rel.ttf");
    FontMgr::registerPageFont(3, "", "css/pipe.ttf", &answer, onFont); // its own family cannot be kept
    EXPECT_EQ(answer.calls, 2);
    EXPECT_FALSE(answer.ok);
    twbundle::setMainBundlePath("");
}

TEST_F(FontMgrTest, PageFontsNeverTakeSystemFamilies) {
    const std::string sys = addFontFile("sys.ttf", face("SysFam", "Regular"));
    const std::string cachedOnly = fontPath("cached.ttf");
    // A cache line is the face's key, a '|' and the font's path, ended by a line feed. It has to
    // be on disk before start.
    writeFile(cacheFile(), "Cached Fam-regular-normal|" + cachedOnly + "\n");
    writeFile(cachedOnly, face("Cached Fam", "Regular"));
    // The "../page" part puts the file beside the scanned fonts folder, so the scan does not
    // register it as a system font.
    const std::string page = addFontFile("../page/page.ttf", face("SysFam", "Bold"));
    start(true);
    struct Case {
        const char* family;
        bool ok;
    };
    // Besides the system families, names with '|' or a line feed are refused. Both characters are
    // separators in the cache file.
    const Case kCases[] = {{"SysFam", false},    {"Cached Fam", false}, {"Pipe|Fam", false},
                           {"Line\nFam", false}, {"", false}, // the font's own family, SysFam, is a system family
                           {"Fresh", true}};
    for (const Case& c : kCases) {
        Answer answer;
        FontMgr::registerPageFont(1, c.family, page.c_str(), &answer, onFont);
        EXPECT_EQ(answer.calls, 1) << c.family;
        EXPECT_EQ(answer.ok, c.ok) << c.family;
    }
    // The bold page font was refused, so SysFam has no 700 face and the lookup falls back to the
    // default. At 400 it still gives the scanned file.
    EXPECT_EQ(FontMgr::getFontInfo("SysFam", 700, font_style_normal), FontMgr::getDefaultFont());
    EXPECT_STREQ(FontMgr::getFontInfo("SysFam", 400, font_style_normal)->mPath.c_str(), sys.c_str());
}

TEST_F(FontMgrTest, SystemFaceTakesTheKeyFromAPageFont) {
    const std::string page = addFontFile("../page/early.ttf", face("Late", "Regular"));
    start(false);
    Answer answer;
    FontMgr::registerPageFont(1, "", page.c_str(), &answer, onFont);
    ASSERT_TRUE(answer.ok);
    addFontFile("late.ttf", face("Late", "Regular"));
    // Both files give the key "Late-regular-normal". The system face replaces the page font
    // already registered under it, and the path below tells which of the two is held.
    EXPECT_TRUE(fontmgr::loadFont(fontPath("late.ttf").c_str(), "", false));
    EXPECT_STREQ(FontMgr::getFontInfo("Late", 400, font_style_normal)->mPath.c_str(), fontPath("late.ttf").c_str());
}

TEST_F(FontMgrTest, PageFontOverHttpsCompletesOnTheWindowThread) {
    start(false);
    H5Window window(41);
    ObjectPtr<DataStreamMgr> loaders(new DataStreamMgr(41));
    auto* http = new MemoryHttpLoader(41);
    loaders->registerLoader(http);
    http->mBodies["https://fonts.example/my.ttf"] = face("Web Inner", "Bold");
    // Only window 41 has loaders. Any other id gets null, which is how a closed window looks to
    // the font manager.
    FontMgr::setWindowDataStreamGetter([loaders](int wid) { return wid == 41 ? loaders : nullptr; });

    Answer answer;
    RegisterFontArg arg{"WebFont", "https://fonts.example/my.ttf", nullptr, nullptr, &answer, onFont};
    FontMgr::registerFont(41, arg);
    // The loader has only queued its completion so far, so there is neither an answer nor a face
    // until the window ticks.
    EXPECT_EQ(answer.calls, 0);
    EXPECT_FALSE(FontMgr::getFontInfo("WebFont", 700, font_style_normal));
    window.tick();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("WebFont", 700, font_style_normal)), "WebFont-bold-normal");
    EXPECT_EQ(http->mDispatched, 1); // one attempt, no retry

    RegisterFontArg missing{"WebMissing", "https://fonts.example/none.ttf", nullptr, nullptr, &answer, onFont};
    FontMgr::registerFont(41, missing);
    window.tick();
    EXPECT_EQ(answer.calls, 2);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(http->mDispatched, 2);

    // The window is gone: false at once.
    FontMgr::registerFont(42, arg);
    EXPECT_EQ(answer.calls, 3);
    EXPECT_FALSE(answer.ok);

    // A completion that is dropped unrun still answers once, with false.
    http->mHold = true;
    FontMgr::registerFont(41, arg);
    EXPECT_EQ(answer.calls, 3);
    // Drops the held completion without running it. Destroying it must give the answer, so calls
    // goes from 3 to 4.
    http->mHeld = nullptr;
    EXPECT_EQ(answer.calls, 4);
    EXPECT_FALSE(answer.ok);
    // The getter holds its own reference to the loaders. Cleared here, it lets them go before the
    // window, which is declared earlier and so destroyed later.
    FontMgr::setWindowDataStreamGetter(nullptr);
}

TEST_F(FontMgrTest, InstalledFontsColdAndWarm) {
    const char* kDejavu = "/usr/share/fonts/truetype/dejavu";
    // Looks for the bold oblique file because the faces below need it, and a system with only the
    // core fonts may lack it.
    if (!std::filesystem::exists(std::string(kDejavu) + "/DejaVuSans-BoldOblique.ttf"))
        GTEST_SKIP() << "DejaVu fonts not installed (Debian packages fonts-dejavu-core, fonts-dejavu-extra)";
    FontMgr::StringList folders;
    folders.push_back(kDejavu);
    FontMgr::setSystemFontFolders(folders);
    start(true);
    const std::string cold = keyOf(FontMgr::getDefaultFont());
    EXPECT_NE(cold, "(null)");
    // Weight and slant from the faces' own tables: DejaVu's "Book", "Oblique" and "Bold Oblique".
    const struct {
        int weight;
        font_style style;
        const char* key;
    } kFaces[] = {{400, font_style_normal, "DejaVu Sans-regular-normal"},
                  {700, font_style_normal, "DejaVu Sans-bold-normal"},
                  {400, font_style_italic, "DejaVu Sans-regular-italic"},
                  {700, font_style_italic, "DejaVu Sans-bold-italic"}};
    for (const auto& f : kFaces)
        EXPECT_EQ(keyOf(FontMgr::getFontInfo("DejaVu Sans", f.weight, f.style)), f.key);
    // ExtraLight is a family of its own by its name: weight 200, a light face.
    EXPECT_EQ(keyOf(FontMgr::getFontInfo("DejaVu Sans Light", 200, font_style_normal)),
              "DejaVu Sans Light-light-normal");
    FontMgr::unInit();
    // Resets the counters between the two starts, so the count below covers the warm start alone.
    fontmgr::resetStats();
    start(true);
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), cold);
    // Checked before the family lookups further down, so that only the start and the default face
    // count: one file, although the whole folder was scanned before.
    EXPECT_EQ(fontmgr::getStats().fontFilesLoaded, 1);
    // The guide's call makes the regular face the default.
    FontMgr::setDefaultFontName("DejaVu Sans");
    EXPECT_EQ(keyOf(FontMgr::getDefaultFont()), "DejaVu Sans-regular-normal");
    for (const auto& f : kFaces)
        EXPECT_EQ(keyOf(FontMgr::getFontInfo("DejaVu Sans", f.weight, f.style)), f.key);
}
