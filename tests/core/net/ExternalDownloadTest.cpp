// The external object's downloads, unzip and file checks in a page window against a loopback HTTP server: the
// Promises' answers, the status check, extraction confined to the writable root, reads confined to the places a
// page may read, and pages that go before their answer comes.
#include "NetTestSupport.h"

#include "../../support/ZipFixtures.h"
#include "../script/support/ScriptTestSupport.h"

#include "core/helper/Container.h"
#include "core/helper/DataStreamMgr.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/window/H5Window.h"
#include "core/net/CacheMgr.h"
#include "core/net/Md5List.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace tovri;
// Runs the page-side external object in a real window: a test evaluates a call in the page, the
// fixture ticks the window until the returned Promise settles, and the test then compares the
// answer and the files on disk. Two temporary folders frame each test: root is the writable root
// the engine starts with, elsewhere holds the page's own address. The loopback server delivers
// archives and records requests, which tells a refusal before loading from one after it. SetUp
// starts the engine, then the script runtime, then opens the window; TearDown undoes this in
// reverse.
struct ExternalDownload : scripttest::RuntimeFixture {
    // Owned by the fixture and deleted in TearDown. A test that deletes it earlier has to store a
    // new window here, or it would be deleted twice.
    H5Window* window = nullptr;
    std::string root; // the writable root
    // Outside the root. Only page-dir below it is open to the page, because the page's address
    // lies there; files directly in elsewhere are the forbidden ones in the tests.
    std::string elsewhere;
    netkit::Server server{netkit::Server::Kind::kHttp};

    void SetUp() override {
        // canonical resolves symlinks in the temporary path, so the paths the tests build as text
        // from root and elsewhere are spelled the way a resolved path is.
        root = fs::canonical(netkit::makeTempDir("ext-root")).string();
        elsewhere = fs::canonical(netkit::makeTempDir("ext-else")).string();
        HtmlMgr::startupSimple(root.c_str(), "");
        RuntimeFixture::SetUp();
        window = open(4343);
        ASSERT_TRUE(server.ok());
    }
    void TearDown() override {
        delete window;
        RuntimeFixture::TearDown();
        HtmlMgr::shutdown();
        netkit::removeTempDir(root);
        netkit::removeTempDir(elsewhere);
    }
    // A window with a page from a file under elsewhere (whose folder it may then read too, a sibling of
    // "page-dir").
    H5Window* open(int id) {
        H5Window* w = new H5Window(id);
        w->initWindow(320, 240, nullptr, nullptr);
        // The page's data is the single byte "x". No page.html is written to disk; the address
        // only places the page in page-dir.
        w->loadPageFromData("x", 1, stringT(("file://" + elsewhere + "/page-dir/page.html").c_str()));
        return w;
    }
    // Asks the window for its script state on each call, so it still works after a test has loaded
    // another page or replaced the window.
    std::string eval(const std::string& source) { return run(*window->scriptState(), source); }
    // Creates the parent folders first, because ofstream does not. The stream is a temporary that
    // closes at the end of its statement, so the bytes are in the file before the next call reads
    // it.
    static void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Covers plain answers only; a test that needs a delay fills in a Route itself.
    void serve(const std::string& path, const std::string& body, int status = 200) {
        netkit::Route r;
        r.status = status;
        r.body = body;
        server.route(path, r);
    }
    // Runs a call that answers a Promise and ticks until it settles: "ok:" or "err:" and the value as text.
    std::string settle(const std::string& call) {
        // out is a global of the page that each call resets, so only one call can be settled at a
        // time. Joining the value to text turns a Promise resolved without a value into
        // "ok:undefined".
        eval("var out = 'pending'; (" + call +
             ").then(function (v) { out = 'ok:' + v; }, function (e) { out = 'err:' + e; });");
        // The ticks move the download and the Promise forward. If the limit passes first, the text
        // returned is still "pending", and the caller's comparison fails with it.
        clocks::pollUntil([&] { return eval("out") != "pending"; }, [&] { window->tick(); }, 30.0);
        return eval("out");
    }
    // A JSON string is also a script literal, so quotes or backslashes in a path or address cannot
    // break the evaluated source.
    static std::string js(const std::string& text) { return netkit::jsonString(text); }
};

TEST_F(ExternalDownload, DownloadsAZipAndUnpacksIt) {
    // Holds a folder entry, a file in it and a __MACOSX entry. The last must be skipped without
    // failing the rest of the archive.
    serve("/pkg.zip", zipfixtures::make({{"img/", ""}, {"img/a.txt", "alpha"}, {"__MACOSX/img/._a.txt", "meta"}}));
    EXPECT_EQ(settle("external.downloadAndUnzip(" + js(server.url("/pkg.zip")) + ", false, 'pkg', 'x', 'zips')"),
              "ok:undefined");
    EXPECT_EQ(netkit::readFile(root + "/pkg/img/a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(root + "/pkg/__MACOSX/img/._a.txt"));
    EXPECT_TRUE(fs::is_directory(root + "/zips"));
    // An absolute destination under the root does as well.
    EXPECT_EQ(settle("external.downloadAndUnzip(" + js(server.url("/pkg.zip")) + ", true, " + js(root + "/abs") +
                     ", 'x', '')"),
              "ok:undefined");
    EXPECT_EQ(netkit::readFile(root + "/abs/img/a.txt"), "alpha");
    // One request for each of the two calls: the second download of the same address still asks
    // the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ExternalDownload, TheAnswersOfTheChecks) {
    const std::string zip = zipfixtures::make({{"a.txt", "a"}});
    serve("/ok.zip", zip);
    serve("/nm.zip", "", 304);
    serve("/missing.zip", "", 404);
    // Unpacked into root/d, "../../" leads to the folder that contains root. The harmless a.txt
    // comes first, so unpacking entry by entry until the bad one would leave root/d behind.
    serve("/climb.zip", zipfixtures::make({{"a.txt", "a"}, {"../../twext-escaped", "escaped"}}));
    serve("/text", "not a zip");
    // A good archive inside the root, so the refusal of its file address below comes from the
    // missing http status and not from the content.
    write(root + "/local.zip", zip);
    struct Case {
        std::string call;
        std::string answer;
        bool loads; // whether the server sees a request
    };
    const std::string ok = js(server.url("/ok.zip"));
    // The cases follow the order of the checks. Empty arguments, the zip folder and the
    // destination are refused without a request; then come the status, an absent body and the
    // unpacking. The flag after the address decides about a 304: with false it ends at the status
    // check, with true its empty body goes on and fails as an archive.
    const std::vector<Case> kCases = {
        {"external.downloadAndUnzip(" + ok + ", true, 'd', '', 'z')", "err:loading path or unzip path is empty", false},
        {"external.downloadAndUnzip(" + ok + ", true, '', 'x', 'z')", "err:loading path or unzip path is empty", false},
        {"external.downloadAndUnzip(" + ok + ", true, 'd', 'x', '../escape')", "err:create zip saved path failed",
         false},
        {"external.downloadAndUnzip(" + ok + ", true, '../d', 'x', 'z')", "err:verifyMd5List failed", false},
        {"external.downloadAndUnzip(" + ok + ", true, " + js(elsewhere + "/d") + ", 'x', 'z')",
         "err:verifyMd5List failed", false},
        {"external.downloadAndUnzip(" + js(server.url("/nm.zip")) + ", false, 'd', 'x', 'z')",
         "err:http status code is not 200 or 304, status code[304]", true},
        // Accepted, the empty body is no archive.
        {"external.downloadAndUnzip(" + js(server.url("/nm.zip")) + ", true, 'd', 'x', 'z')",
         "err:verifyMd5List failed", true},
        {"external.downloadAndUnzip(" + js(server.url("/missing.zip")) + ", true, 'd', 'x', 'z')",
         "err:download zipUri failed, data is emoty", true},
        {"external.downloadAndUnzip(" + js(server.url("/text")) + ", true, 'd', 'x', 'z')", "err:verifyMd5List failed",
         true},
        {"external.downloadAndUnzip(" + js(server.url("/climb.zip")) + ", true, 'd', 'x', 'z')",
         "err:verifyMd5List failed", true},
        {"external.downloadAndUnzip(" + js("file://" + root + "/local.zip") + ", true, 'd', 'x', 'z')",
         "err:http status code is not 200 or 304, status code[]", false},
    };
    for (const Case& c : kCases) {
        // The server keeps its requests over all the cases, so only growth during this call
        // counts.
        const size_t before = server.requests().size();
        EXPECT_EQ(settle(c.call), c.answer) << c.call;
        EXPECT_EQ(server.requests().size() > before, c.loads) << c.call;
    }
    // Nothing was unpacked: the archive that climbs out is refused whole.
    EXPECT_FALSE(fs::exists(root + "/d"));
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "twext-escaped"));
    // The zip folder '../escape' would have been created beside root.
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(elsewhere + "/d"));
}

// Everything under a folder, as relative path -> bytes.
std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    // A missing folder gives the same empty map as an empty one, so a comparison can start before
    // the folder exists.
    if (!fs::exists(dir))
        return out;
    // Folders are recorded as "/", so a stray empty folder inside also changes the map.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? netkit::readFile(e.path().string()) : "/";
    return out;
}

// The engine's own folders under the writable root (the resource and font caches, the key-value store, the applet
// slots) take no page's files: as destinations, as the zip folder, or through the archive's entry names.
TEST_F(ExternalDownload, TheEnginesOwnFoldersAreRefused) {
    const std::string zip = zipfixtures::make({{"a.txt", "a"}});
    serve("/ok.zip", zip);
    // Harmless at most destinations, but from '.' the second entry lands in .cache/items. The
    // destination alone cannot decide; it has to be joined with each entry name.
    serve("/plant.zip", zipfixtures::make({{"a.txt", "a"}, {".cache/items/0123", "planted"}}));
    // The leading "./" hides the folder from a plain comparison of the name's beginning.
    serve("/kv.zip", zipfixtures::make({{"./.kvstorage/data", "planted"}}));
    // Refused in 'grp', where the entries land in grp/app_a, and accepted in 'grp/deeper', where
    // the same names lie one level too deep for a slot.
    serve("/slot.zip", zipfixtures::make({{"app_a/currentloadingtag", ""}, {"app_a/app.config", "planted"}}));
    serve("/beside.zip", zipfixtures::make({{"logo_b", "a"}, {"pkg/app_b.txt", "b"}}));
    write(root + "/in/pkg.zip", zip);
    // The name cachelink shows nothing of the engine's folder; only following the link reveals
    // that cachelink/x lies in .cache.
    fs::create_directory_symlink(root + "/.cache", root + "/cachelink");
    // The engine may keep files of its own here, so the test compares the folder before and after
    // instead of expecting it to be empty.
    const auto kvBefore = tree(root + "/.kvstorage");
    const std::string ok = js(server.url("/ok.zip"));
    struct Case {
        std::string call;
        std::string answer;
    };
    // Each refused destination reaches an engine folder in a different way: by name, below it, as
    // an absolute path, through "..", through a symlink, or as an applet slot and a folder inside
    // one. A check of the text as written would miss some of them.
    const std::vector<Case> kCases = {
        // Destinations.
        {"external.downloadAndUnzip(" + ok + ", true, '.cache', 'x', 'z')", "err:verifyMd5List failed"},
        {"external.downloadAndUnzip(" + ok + ", true, '.cache/items', 'x', 'z')", "err:verifyMd5List failed"},
        {"external.downloadAndUnzip(" + ok + ", true, " + js(root + "/.kvstorage") + ", 'x', 'z')",
         "err:verifyMd5List failed"},
        {"external.downloadAndUnzip(" + ok + ", true, 'd/../.kvstorage/sub', 'x', 'z')", "err:verifyMd5List failed"},
        {"external.downloadAndUnzip(" + ok + ", true, 'cachelink/x', 'x', 'z')", "err:verifyMd5List failed"},
        {"external.downloadAndUnzip(" + ok + ", true, 'grp/app_a', 'x', 'z')", "err:verifyMd5List failed"},
        {"external.unzipFile(" + js(root + "/in/pkg.zip") + ", '.cache/fontInfoCache')", "err:verifyMd5List failed"},
        {"external.unzipFile(" + js(root + "/in/pkg.zip") + ", 'grp/app_b/sub')", "err:verifyMd5List failed"},
        // The zip folder.
        {"external.downloadAndUnzip(" + ok + ", true, 'd', 'x', '.kvstorage/z')", "err:create zip saved path failed"},
        // Entries that would land there from a destination that is allowed.
        {"external.downloadAndUnzip(" + js(server.url("/plant.zip")) + ", true, '.', 'x', 'z')",
         "err:verifyMd5List failed"},
        {"external.unzipFile(" + js(server.url("/kv.zip")) + ", " + js(root) + ")", "err:verifyMd5List failed"},
        {"external.unzipFile(" + js(server.url("/slot.zip")) + ", 'grp')", "err:verifyMd5List failed"},
        // Names that only look like a slot's, and a slot-like name deeper down, are the page's.
        {"external.unzipFile(" + js(server.url("/beside.zip")) + ", 'grp')", "ok:undefined"},
        {"external.unzipFile(" + js(server.url("/slot.zip")) + ", 'grp/deeper')", "ok:undefined"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(settle(c.call), c.answer) << c.call;
    // The resource cache keeps the downloads themselves, nothing planted.
    EXPECT_FALSE(fs::exists(root + "/.cache/items/0123"));
    EXPECT_FALSE(fs::exists(root + "/.cache/fontInfoCache/a.txt"));
    EXPECT_FALSE(fs::exists(root + "/.cache/a.txt"));
    EXPECT_FALSE(fs::exists(root + "/.cache/items/a.txt"));
    EXPECT_EQ(tree(root + "/.kvstorage"), kvBefore);
    // plant.zip was aimed at the root itself and begins with an allowed a.txt. Its absence shows
    // that one forbidden entry stops the archive before anything is written.
    EXPECT_FALSE(fs::exists(root + "/a.txt"));
    EXPECT_FALSE(fs::exists(root + "/grp/app_a"));
    EXPECT_FALSE(fs::exists(root + "/grp/app_b"));
    EXPECT_EQ(netkit::readFile(root + "/grp/logo_b"), "a");
    EXPECT_EQ(netkit::readFile(root + "/grp/pkg/app_b.txt"), "b");
    EXPECT_EQ(netkit::readFile(root + "/grp/deeper/app_a/app.config"), "planted");
    // The engine still reads no applet configuration there.
    EXPECT_EQ(HtmlMgr::loadAppletConfg("grp", "app"), "");
}

TEST_F(ExternalDownload, UnzipFileFromAnyLoaderButReadsOnlyAllowedFiles) {
    const std::string zip = zipfixtures::make({{"a.txt", "a"}, {"__MACOSX/._a.txt", "meta"}});
    write(root + "/in/pkg.zip", zip);
    write(root + "/in/text.zip", "not a zip");
    write(root + "/in/climb.zip", zipfixtures::make({{"a.txt", "a"}, {"../../twext-escaped", "escaped"}}));
    // The same good archive as in the root, so only its place can cause the refusal.
    write(elsewhere + "/pkg.zip", zip);
    serve("/pkg.zip", zip);
    struct Case {
        std::string source;
        std::string dest;
        std::string answer;
    };
    // A source that may not be read gives the same answer as one that does not exist. The u8 path
    // begins with root but climbs through ".." into elsewhere, so the path has to be resolved
    // before it is compared. In u9 the source is fine and the destination is refused.
    const std::vector<Case> kCases = {
        {root + "/in/pkg.zip", "u1", "ok:undefined"},
        {"file://" + root + "/in/pkg.zip", root + "/u2", "ok:undefined"},
        {server.url("/pkg.zip"), "u3", "ok:undefined"},
        {root + "/in/text.zip", "u4", "err:verifyMd5List failed"},
        {root + "/in/climb.zip", "u5", "err:verifyMd5List failed"},
        {root + "/in/none.zip", "u6", "err:download zipUri failed, data is emoty"},
        {elsewhere + "/pkg.zip", "u7", "err:download zipUri failed, data is emoty"},
        {root + "/in/../../" + fs::path(elsewhere).filename().string() + "/pkg.zip", "u8",
         "err:download zipUri failed, data is emoty"},
        {root + "/in/pkg.zip", elsewhere + "/u9", "err:verifyMd5List failed"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(settle("external.unzipFile(" + js(c.source) + ", " + js(c.dest) + ")"), c.answer) << c.source;
    for (const char* dir : {"/u1", "/u2", "/u3"}) {
        EXPECT_EQ(netkit::readFile(root + dir + "/a.txt"), "a") << dir;
        EXPECT_FALSE(fs::exists(root + dir + "/__MACOSX/._a.txt")) << dir;
    }
    // u5 matters most here: its archive has a valid a.txt ahead of the climbing entry, and even
    // that must not appear.
    for (const char* dir : {"/u4", "/u5", "/u6", "/u7", "/u8"})
        EXPECT_FALSE(fs::exists(root + dir + "/a.txt")) << dir;
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "twext-escaped"));
    EXPECT_FALSE(fs::exists(elsewhere + "/u9"));
}

TEST_F(ExternalDownload, FileMd5OfAllowedFilesOnly) {
    write(root + "/empty", "");
    write(root + "/abc.txt", "abc");
    write(elsewhere + "/abc.txt", "abc");
    write(elsewhere + "/page-dir/beside.txt", "abc");
    // root/link/abc.txt looks like a file under the root but resolves to elsewhere/abc.txt, which
    // the page may not read.
    fs::create_directory_symlink(elsewhere, root + "/link");
    struct Case {
        std::string path;
        std::string answer;
    };
    // Digests are uppercase hex, and an empty file has one too. A relative path starts at the
    // root. A missing file, a folder, a forbidden place and an empty path all reject with
    // undefined, so the page gets no reason.
    const std::vector<Case> kCases = {
        {root + "/empty", "ok:D41D8CD98F00B204E9800998ECF8427E"},
        {root + "/abc.txt", "ok:900150983CD24FB0D6963F7D28E17F72"},
        {"abc.txt", "ok:900150983CD24FB0D6963F7D28E17F72"},
        {root + "/none", "err:undefined"},
        {root, "err:undefined"},
        {elsewhere + "/abc.txt", "err:undefined"},
        {elsewhere + "/page-dir/beside.txt", "ok:900150983CD24FB0D6963F7D28E17F72"},
        {root + "/link/abc.txt", "err:undefined"},
        {"../" + fs::path(elsewhere).filename().string() + "/abc.txt", "err:undefined"},
        {"", "err:undefined"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(settle("external.getFileMd5(" + js(c.path) + ")"), c.answer) << c.path;
    // A missing argument also rejects the Promise and does not throw in the page.
    EXPECT_EQ(settle("external.getFileMd5()"), "err:undefined");
}

TEST_F(ExternalDownload, VerifyMd5ListAnswersAtOnceForAllowedDirectories) {
    Container* container = Container::peek();
    ASSERT_TRUE(container && container->mCacheMgr);
    // The list has to be made with the text the running engine's cache manager holds, so the test
    // reads it from there.
    const stringT integrity = container->mCacheMgr->getIntegrityText();
    const auto bundle = [&](const std::string& dir) {
        write(dir + "/a.txt", "alpha");
        write(dir + "/sub/b.txt", "beta");
        // The digests belong to the original contents, so a file rewritten after bundle() no
        // longer matches its list.
        write(dir + "/md5list",
              makeMd5List({{"a.txt", md5Hex("alpha", 5)}, {"sub/b.txt", md5Hex("beta", 4)}}, integrity).c_str());
    };
    bundle(root + "/pkg");
    bundle(root + "/changed");
    // "BETA" is as long as "beta", so the size does not give the change away; the digest does.
    write(root + "/changed/sub/b.txt", "BETA");
    // Intact, so false for this folder can only come from its place.
    bundle(elsewhere + "/pkg");
    struct Case {
        std::string dir;
        const char* answer;
    };
    const std::vector<Case> kCases = {
        {root + "/pkg", "boolean:true"},
        {"pkg", "boolean:true"},
        {root + "/changed", "boolean:false"},
        {root + "/none", "boolean:false"},
        {elsewhere + "/pkg", "boolean:false"},
        {"../" + fs::path(elsewhere).filename().string() + "/pkg", "boolean:false"},
    };
    // No tick runs between the call and the result, and typeof shows a plain boolean where the
    // other methods give a Promise.
    for (const Case& c : kCases)
        EXPECT_EQ(eval("var r = external.verifyMd5List(" + js(c.dir) + "); typeof r + ':' + r"), c.answer) << c.dir;
}

// A page cleared while its download runs gets no answer, and its archive is not unpacked.
TEST_F(ExternalDownload, APageClearedMidDownloadSettlesNothing) {
    netkit::Route slow;
    slow.body = zipfixtures::make({{"a.txt", "a"}});
    // Keeps the answer back long enough for the page to be replaced while the request is still
    // open.
    slow.delayMs = 300;
    server.route("/slow.zip", slow);
    eval("var out = 'pending'; external.downloadAndUnzip(" + js(server.url("/slow.zip")) +
         ", false, 'late', 'x', 'z').then(function () { external.sendMessage('settled'); },"
         " function () { external.sendMessage('settled'); });");
    std::atomic<int> finished{0};
    // The page's Promise cannot show the end of the load, as it must not settle, so the test
    // watches the stream manager's signal. The atomic counter is right on whichever thread the
    // signal fires.
    const auto hook = DataStreamMgr::sigOnPostLoad.add([&](int, const Uri&, ObjectPtr<DataStream>&) { ++finished; });
    window->tick();
    window->loadPageFromData("x", 1, "file:///pages/second.html");
    ASSERT_TRUE(clocks::pollUntil([&] { return finished.load() > 0; }, [&] { window->tick(); }, 30.0));
    // The completion comes through the window's task queue.
    for (int i = 0; i < 10; ++i)
        window->tick();
    // The hook refers to a local variable and has to go before the test returns.
    DataStreamMgr::sigOnPostLoad.remove(hook);
    // Shows that the download really reached the server; without it the missing folder would prove
    // nothing.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(root + "/late"));
}

// A window destroyed while its download runs: nothing is left behind (the sanitizer build checks for leaks).
TEST_F(ExternalDownload, AWindowDestroyedMidDownloadLeavesNothing) {
    netkit::Route slow;
    slow.body = zipfixtures::make({{"a.txt", "a"}});
    slow.delayMs = 200;
    server.route("/slow.zip", slow);
    eval("external.downloadAndUnzip(" + js(server.url("/slow.zip")) +
         ", false, 'gone', 'x', 'z');"
         "external.getFileMd5('none');");
    window->tick();
    delete window;
    // Gives the test a window to tick and TearDown a valid one to delete.
    window = open(4344);
    for (int i = 0; i < 10; ++i)
        window->tick();
    EXPECT_FALSE(fs::exists(root + "/gone"));
}

TEST_F(ExternalDownload, MethodsAndTheirLengths) {
    // Each text is a method name and, after the colon, the length the function reports to script.
    // The part before the colon becomes the name, the part after it the expected number.
    for (const char* m : {"downloadAndUnzip:5", "unzipFile:2", "getFileMd5:1", "verifyMd5List:1"}) {
        const std::string name(m, std::strchr(m, ':'));
        EXPECT_EQ(eval("typeof external." + name + " + ':' + external." + name + ".length"),
                  "function:" + std::string(std::strchr(m, ':') + 1));
    }
    // Even a call that is going to fail returns a Promise, so the page handles the error in one
    // place.
    EXPECT_EQ(eval("external.getFileMd5('none') instanceof Promise"), "true");
}

} // namespace
