// What a page may reach by where it came from, with pages served by loopback HTTP servers: one store per origin
// (no forged host shares another's, and stores under the old names go to their origin), no way from a remote page
// to a local one or to local files, cross-origin answers read only with the server's leave, the page's origin on
// WebSocket handshakes, and the engine's own folders kept from file checks.
#include "NetTestSupport.h"

#include "../../support/ImageFixtures.h"
#include "../../support/ZipFixtures.h"
#include "../script/support/ScriptTestSupport.h"

#include "IHostDraw.h"
#include "ScriptCompiler.h"
#include "bundle/bundle.h"
#include "bx/hash.h"
#include "core/helper/HtmlMgr.h"
#include "core/html/style/ImageHandler.h"
#include "core/html/window/H5BrowserLocation.h"
#include "core/html/window/H5Storage.h"
#include "core/html/window/H5Window.h"
#include "storage/Dorvik.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace tovri;

// MurmurHash2A (seed 0), as the old store names used it, run backwards: a host "LABEL.localhost" whose old store
// name is that of target, for a page on port.
constexpr uint32_t kM = 0x5bd1e995;

// Newton's iteration for the inverse modulo 2^32, which exists because kM is odd. An odd number is
// its own inverse modulo 8, so the start is right in 3 bits, and each round doubles that: 6, 12,
// 24, 48. Five rounds are more than the 32 bits need.
uint32_t inverseOfM() {
    uint32_t x = kM;
    for (int i = 0; i < 5; ++i)
        x *= 2 - kM * x;
    return x;
}

// The hash's mixing of one 4-byte block. Each step can be undone, which unmixKey relies on.
uint32_t mixKey(uint32_t k) {
    k *= kM;
    k ^= k >> 24;
    return k * kM;
}

// Undoes mixKey from the last step to the first. The shift by 24 is its own inverse, because doing
// it twice would shift by 48 and leave nothing of a 32-bit value.
uint32_t unmixKey(uint32_t y) {
    uint32_t z = y * inverseOfM();
    z ^= z >> 24;
    return z * inverseOfM();
}

// The state before mixing k into it, from the state after.
uint32_t unmix(uint32_t h, uint32_t k) {
    // Going forward, the state becomes h * kM ^ mixKey(k). Removing the key's part first and then
    // multiplying by the inverse gives the earlier state back.
    return (h ^ mixKey(k)) * inverseOfM();
}

// Finds an eight-character label, two hash blocks, so that label + ".localhost" hashes like
// victimHost. Everything after the label is fixed, so the hash is unwound from its final value to
// the state after the label, and the label is then solved for that state. An empty result means
// that none was found.
std::string forgeHost(const std::string& victimHost, const std::string& port) {
    const std::string joined = victimHost + "http" + port;
    const uint32_t target = bx::hash<bx::HashMurmur2A>(joined.data(), uint32_t(joined.size()));
    const std::string rest = ".localhosthttp" + port;
    // Back through the final mix, the size, the tail and the blocks after the label's two.
    uint32_t h = target;
    // Undoes a shift by 15. The second term, 30, restores the bits that the first one still has
    // wrong, and a third would shift by 45 and add nothing. The shift by 13 below needs 26 for the
    // same reason.
    h ^= (h >> 15) ^ (h >> 30);
    h *= inverseOfM();
    h ^= (h >> 13) ^ (h >> 26);
    // The size was mixed in last, after the tail, so it comes off first. For port 8080 the rest is
    // ".localhosthttp8080", 18 characters, which makes 26 with the label.
    h = unmix(h, uint32_t(8 + rest.size()));
    // The bytes that fill no whole block form the tail. With 18 characters, 16 go into four blocks
    // and the last two, "80", make the tail 0x3038, first byte lowest. The tail step is undone
    // even when no bytes are left over, as a tail of 0.
    const size_t full = rest.size() / 4 * 4;
    uint32_t tail = 0;
    for (size_t i = full; i < rest.size(); ++i)
        tail |= uint32_t(uint8_t(rest[i])) << ((i - full) * 8);
    h = unmix(h, tail);
    // Blocks come off from the last to the first, the reverse of the order in which the hash took
    // them in.
    for (size_t at = full; at > 0; at -= 4) {
        uint32_t block = 0;
        std::memcpy(&block, rest.data() + at - 4, 4);
        h = unmix(h, block);
    }
    // Only lower-case letters and digits are accepted, so the label is valid in a host name and
    // stays the same when the host is lower-cased.
    auto hostByte = [](uint32_t b) { return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); };
    const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    // Counts through the first four letters as digits in base 26: n = 27 gives "bbaa". Of the
    // 456976 tries, about one in 2557 yields four usable bytes in the second block, so some 180
    // labels can be expected and the search ends early.
    for (uint32_t n = 0; n < 26u * 26 * 26 * 26; ++n) {
        char first[4] = {kLetters[n % 26], kLetters[n / 26 % 26], kLetters[n / 676 % 26], kLetters[n / 17576 % 26]};
        uint32_t k1 = 0;
        std::memcpy(&k1, first, 4);
        // The hash starts from state 0, so after the first block the state is mixKey(k1), and
        // after the second it is mixKey(k1) * kM ^ mixKey(k2). Setting that equal to h leaves one
        // k2, whatever its bytes turn out to be.
        const uint32_t k2 = unmixKey(h ^ (mixKey(k1) * kM));
        if (hostByte(k2 & 255) && hostByte((k2 >> 8) & 255) && hostByte((k2 >> 16) & 255) && hostByte(k2 >> 24)) {
            char second[4];
            std::memcpy(second, &k2, 4);
            return std::string(first, 4) + std::string(second, 4) + ".localhost";
        }
    }
    return std::string();
}

// Image slots for the window's pictures, and nothing drawn.
struct ImageDraw : IHostDraw {
    // The address of an element serves as the picture's handle. After 16 pictures the slots are
    // given out again, which does no harm as nothing is drawn. They live in the fixture, and
    // TearDown deletes the windows before they go.
    unsigned int slots[16] = {};
    int made = 0;
    unsigned int* createImage(const char*) override { return &slots[(made++) % 16]; }
    bool initImageByRawData(unsigned int*, int, int, int, EPixelFormat, const unsigned char*, unsigned long) override {
        return true;
    }
};

// Holds two HTTP servers on one loopback address. They differ in port alone, and that is enough to
// make them two origins. Windows come from served (a page fetched from a server) or given (a page
// handed in by the host), and scripts run in them through eval while the test ticks the window.
struct PageOrigin : scripttest::RuntimeFixture {
    ImageDraw draw;
    std::string root; // the writable root
    std::string elsewhere;
    netkit::Server a{netkit::Server::Kind::kHttp};
    netkit::Server b{netkit::Server::Kind::kHttp};
    std::vector<H5Window*> windows;
    // Counted up so that each window of a test gets an id of its own.
    int nextId = 5601;

    void SetUp() override {
        // Resolves symbolic links in the temporary path. Tests compare page addresses and refusal
        // messages built from these strings letter by letter.
        root = fs::canonical(netkit::makeTempDir("origin-root")).string();
        elsewhere = fs::canonical(netkit::makeTempDir("origin-else")).string();
        // The engine gets its writable root before the runtime fixture starts. TearDown goes the
        // other way round: windows, runtime, engine, and the folders last.
        HtmlMgr::startupSimple(root.c_str(), "");
        RuntimeFixture::SetUp();
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(b.ok());
        a.route("/page", netkit::Route::withBody("x"));
        b.route("/page", netkit::Route::withBody("x"));
    }
    void TearDown() override {
        // The windows have to go while the runtime and the picture slots they use still exist.
        for (H5Window* w : windows)
            delete w;
        RuntimeFixture::TearDown();
        HtmlMgr::shutdown();
        netkit::removeTempDir(root);
        netkit::removeTempDir(elsewhere);
    }
    static std::string pageOf(const H5Window* w) { return w->getLocation()->getPageUri().getFullText().c_str(); }
    H5Window* window() {
        H5Window* w = new H5Window(nextId++);
        w->initWindow(320, 240, &draw, nullptr);
        // The fixture owns the window from here on and deletes it in TearDown, so tests use the
        // pointer without freeing it.
        windows.push_back(w);
        return w;
    }
    // A window showing the page the server answers at url.
    H5Window* served(const std::string& url) {
        H5Window* w = window();
        w->loadPageFromUrl(Uri(stringT(url.c_str())));
        // A non-fatal check, since gtest's fatal ones cannot be used in a function that returns a
        // value. The caller gets the window even when the page did not arrive.
        EXPECT_TRUE(clocks::pollUntil([&] { return pageOf(w) == url; }, [&] { w->tick(); }, 30.0)) << url;
        return w;
    }
    // A window showing a page given by the host with that address.
    H5Window* given(const std::string& url) {
        H5Window* w = window();
        // No server is asked for the page, so the address may name a host that does not exist,
        // such as a forged one or h.test.
        w->loadPageFromData("x", 1, stringT(url.c_str()));
        return w;
    }
    // Gives the value of the last expression as text. That is why the scripts end in a bare name
    // such as "r", and why results are compared with "true" or "null:0".
    std::string eval(H5Window* w, const std::string& source) { return run(*w->scriptState(), source); }
    // Ticks w a few times, for loads and navigations that would happen.
    static void ticks(H5Window* w, int n = 40) {
        // Used where something must not happen, so there is no event to wait for. The default of
        // 40 rounds with 2 ms of sleep gives a wrong load at least 80 ms to show itself.
        for (int i = 0; i < n; ++i) {
            w->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool tickUntil(H5Window* w, const std::string& expression) {
        // The expression runs again in every round, so it must have no side effects. Its text must
        // be exactly "true", so a merely truthy value does not end the wait.
        return clocks::pollUntil([&] { return eval(w, expression) == "true"; }, [&] { w->tick(); }, 30.0);
    }
    // A request from w's page: "load:STATUS:TEXT" or "error:STATUS:TEXT:HEADERS".
    std::string request(H5Window* w, const std::string& method, const std::string& url,
                        const std::string& headers = "{}") {
        // Leaves out and x as globals of the page, so a test can go on asking the finished request
        // for its headers. The headers argument is script source for an object. GET sends no body,
        // other methods send "body". A refused request reads "error:0:null:", with status 0, null
        // text and no headers.
        eval(w, "var out = null; var x = new XMLHttpRequest();"
                "x.onload = function() { out = 'load:' + x.status + ':' + x.responseText; };"
                "x.onerror = function() { out = 'error:' + x.status + ':' + x.responseText + ':' +"
                "  x.getAllResponseHeaders(); };"
                "x.open('" +
                    method + "', " + netkit::jsonString(url) + "); var h = " + headers +
                    "; for (var k in h) x.setRequestHeader(k, h[k]); x.send(" + (method == "GET" ? "" : "'body'") +
                    ");");
        EXPECT_TRUE(tickUntil(w, "out !== null")) << url;
        return eval(w, "out");
    }
    // The target includes the query, so "/big" and "/big?token=hidden" are counted apart. Requests
    // keep the server's order, and tests take back() as the latest.
    std::vector<netkit::Request> requestsTo(const netkit::Server& s, const std::string& target) {
        std::vector<netkit::Request> out;
        for (const auto& r : s.requests())
            if (r.target == target)
                out.push_back(r);
        return out;
    }
    static std::string originOf(const netkit::Server& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }
    // A promise's outcome in w: "ok:" or "err:" and the value.
    std::string settle(H5Window* w, const std::string& call) {
        // Both prefixes are four characters with the first letter of the value, or "err:" alone,
        // which is what the tests cut out with substr(0, 4). A promise that does not settle in
        // time gives "pending" and so matches neither.
        eval(w, "var settled = 'pending'; (" + call +
                    ").then(function (v) { settled = 'ok:' + v; }, function (e) { settled = 'err:' + e; });");
        clocks::pollUntil([&] { return eval(w, "settled") != "pending"; }, [&] { w->tick(); }, 30.0);
        return eval(w, "settled");
    }
    static std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
    static void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the whole content is
        // on disk when the helper returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

// --- Stores ---

TEST_F(PageOrigin, AForgedHostWhoseOldStoreNameCollidesReadsNothingOfTheOther) {
    const std::string port = std::to_string(a.port());
    const std::string forged = forgeHost("127.0.0.1", port);
    ASSERT_FALSE(forged.empty());
    // Proves the premise: the two hosts really share an old store name. Without a true collision
    // the checks below would hold for any two hosts and show nothing.
    ASSERT_EQ(H5Storage::legacyStoreIdOf(stringT(forged.c_str()), "http", stringT(port.c_str())),
              H5Storage::legacyStoreIdOf("127.0.0.1", "http", stringT(port.c_str())));
    H5Window* victim = served(a.url("/page"));
    eval(victim, "localStorage.setItem('secret', 'mine')");
    // The forged origin's page, as its server would answer it.
    H5Window* attacker = given("http://" + forged + ":" + port + "/page");
    // Read before the forged page writes anything, so "null:0" means that its store began empty.
    EXPECT_EQ(eval(attacker, "localStorage.getItem('secret') + ':' + localStorage.length"), "null:0");
    eval(attacker, "localStorage.setItem('secret', 'overwritten')");
    // The write went to another store, and the first page's value is unchanged.
    EXPECT_EQ(eval(victim, "localStorage.getItem('secret')"), "mine");
    EXPECT_NE(victim->getLocalStorage()->getStoreId(), attacker->getLocalStorage()->getStoreId());
}

// A local page takes the store under its old name over; a remote origin only when the host recorded that origin for
// the old store, never a page whose host was picked for its hash.
TEST_F(PageOrigin, AStoreUnderItsOldNameIsTakenOverByALocalPageOrTheRecordedOrigin) {
    const stringT localLegacy = H5Storage::legacyStoreIdOf("", "file", "");
    Dorvik* local = Dorvik::createDorvik(localLegacy, 1, gDorvikCryptkey);
    ASSERT_NE(local, nullptr);
    // The value is the first argument and the key the second: this entry is read back with
    // getItem('app').
    local->set("local value", "app");
    H5Window* app = given("file://" + elsewhere + "/page.html");
    EXPECT_EQ(eval(app, "localStorage.getItem('app')"), "local value");
    // The entry was moved and not copied, since the old store is empty after the page has read it.
    // The pointer opened before the page still shows this.
    EXPECT_EQ(local->count(), 0u);
    // A remote origin without the host's record takes nothing, and leaves the old store as it was.
    const std::string bPort = std::to_string(b.port());
    const stringT unrecorded = H5Storage::legacyStoreIdOf("127.0.0.1", "http", stringT(bPort.c_str()));
    // Opened and filled before the page is served, so the entry is already there when the page
    // first uses its store. The count of 1 afterwards shows that nothing was moved out.
    Dorvik* kept = Dorvik::createDorvik(unrecorded, 1, gDorvikCryptkey);
    ASSERT_NE(kept, nullptr);
    kept->set("not yours", "k");
    H5Window* stranger = served(b.url("/page"));
    EXPECT_EQ(eval(stranger, "localStorage.length"), "0");
    EXPECT_EQ(kept->count(), 1u);
    EXPECT_TRUE(sink.contains("is not taken over by the remote origin"));

    const std::string port = std::to_string(a.port());
    const stringT legacy = H5Storage::legacyStoreIdOf("127.0.0.1", "http", stringT(port.c_str()));
    // The host's record is a file named after the old store with ".origin" added, holding the
    // origin as text. It has to be in place before the page opens its storage, because the
    // takeover is decided then.
    write(std::string(g_rootDir.c_str()) + "/" + legacy.c_str() + ".origin", "http://127.0.0.1:" + port);
    Dorvik* old = Dorvik::createDorvik(legacy, 1, gDorvikCryptkey);
    ASSERT_NE(old, nullptr);
    old->set("kept", "written before");
    old->set("2", "second");
    H5Window* page = served(a.url("/page"));
    EXPECT_EQ(eval(page, "localStorage.getItem('written before') + '|' + localStorage.getItem('second') + '|' +"
                         "localStorage.length"),
              "kept|2|2");
    // Taken over once: the old store is empty, the origin's own store keeps the values.
    EXPECT_EQ(old->count(), 0u);
    // The old store is empty by now, so the value this second window reads can come only from the
    // origin's new store.
    H5Window* again = served(a.url("/page"));
    EXPECT_EQ(eval(again, "localStorage.getItem('written before')"), "kept");
    // A forged host that shares the old name finds nothing left there.
    H5Window* forged = given("http://" + forgeHost("127.0.0.1", port) + ":" + port + "/page");
    EXPECT_EQ(eval(forged, "localStorage.length"), "0");
}

TEST_F(PageOrigin, StoreNamesWriteTheWholeOriginOut) {
    struct Case {
        const char* host;
        const char* scheme;
        const char* port;
        const char* id;
    };
    // The underscore separates the parts, so one inside a part is written as %5F. Without that,
    // host "a_b" with port "1" and host "a" with port "b_1" would both be named Origin_http_a_b_1.
    // Slash and colon are escaped too, which keeps the name a single path component.
    const Case kCases[] = {
        {"127.0.0.1", "http", "8080", "Origin_http_127.0.0.1_8080"},
        {"Example.TEST", "HTTPS", "", "Origin_https_example.test_"},
        {"a_b", "http", "1", "Origin_http_a%5Fb_1"},
        {"a", "http", "b_1", "Origin_http_a_b%5F1"},
        {"", "", "", "Origin___"},
        {"h/..:x", "file", "", "Origin_file_h%2F..%3Ax_"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(std::string(H5Storage::storeIdOf(c.host, c.scheme, c.port).c_str()), c.id) << c.host;
    // Too long for a file name: a digest name, and the store keeps to the origin that first opened it.
    const std::string longHost = std::string(230, 'h') + ".test";
    const std::string id = H5Storage::storeIdOf(stringT(longHost.c_str()), "http", "").c_str();
    EXPECT_EQ(id.rfind("Origin_digest_", 0), 0u);
    EXPECT_LT(id.size(), 60u);
    // Written before the page opens its store, so the digest name already belongs to another
    // origin. The page can then neither keep a value nor read one, and its store looks empty.
    write(std::string(g_rootDir.c_str()) + "/" + id + ".origin", "http://someone.else:");
    H5Window* w = given("http://" + longHost + "/page");
    eval(w, "localStorage.setItem('k', 'v')");
    EXPECT_EQ(eval(w, "localStorage.getItem('k') + ':' + localStorage.length"), "null:0");
    EXPECT_TRUE(sink.contains("belongs to another origin"));
}

// --- Navigation ---

TEST_F(PageOrigin, ARemotePageCannotGoToALocalPage) {
    const std::string local = "file://" + elsewhere + "/local.html";
    write(elsewhere + "/local.html", "x");
    const std::string page = a.url("/page");
    H5Window* w = served(page);
    // Each pair is the script text before and after the address, so one loop covers the
    // assignment, the two methods and the history call.
    const std::pair<std::string, std::string> kMoves[] = {{"location.href = '", "'"},
                                                          {"location.assign('", "')"},
                                                          {"location.replace('", "')"},
                                                          {"history.pushState(null, '', '", "')"}};
    for (const auto& [before, after] : kMoves) {
        const std::string move = before + local + after;
        eval(w, move);
        ticks(w);
        // Checks the window's page here and the script's own view of it below. A move that changed
        // just one of them would still be caught.
        EXPECT_EQ(pageOf(w), page) << move;
        EXPECT_EQ(eval(w, "location.href"), page) << move;
    }
    eval(w, "location.protocol = 'file'");
    ticks(w);
    EXPECT_EQ(pageOf(w), page);
    // Nor back to a local page the window showed before it.
    H5Window* after = given(local);
    after->loadPageFromUrl(Uri(stringT(page.c_str())));
    ASSERT_TRUE(clocks::pollUntil([&] { return pageOf(after) == page; }, [&] { after->tick(); }, 30.0));
    eval(after, "history.back()");
    ticks(after);
    EXPECT_EQ(pageOf(after), page);
    EXPECT_EQ(after->getLocation()->getHistoryIndex(), 1);
    // Another web page is fine, and from a local page a local one is too.
    const std::string other = b.url("/page");
    // The opposite check: the same assignment does navigate when the target is allowed, so the
    // stillness above is not caused by a navigation that is broken altogether.
    eval(w, "location.href = '" + other + "'");
    EXPECT_TRUE(clocks::pollUntil([&] { return pageOf(w) == other; }, [&] { w->tick(); }, 30.0));
    H5Window* file = given("file://" + elsewhere + "/start.html");
    eval(file, "location.href = '" + local + "'");
    EXPECT_TRUE(clocks::pollUntil([&] { return pageOf(file) == local; }, [&] { file->tick(); }, 30.0));
}

// --- Local files through the loaders ---

TEST_F(PageOrigin, ARemotePageLoadsNoLocalModuleOrImage) {
    // A module that would say it ran, dropped in the writable folder and elsewhere; a picture beside it.
    const auto module = scripttest::compile("globalThis.ran = 'yes'; export const v = 7;", "file://" + root + "/mod.js",
                                            tfbs::ScriptKind::Module);
    // The same compiled bytes go into both folders, so neither the writable root nor a folder
    // outside it gives a remote page access.
    write(root + "/mod.js", std::string(module.begin(), module.end()));
    write(elsewhere + "/mod.js", std::string(module.begin(), module.end()));
    write(elsewhere + "/pic.png", bytes(imagefixtures::makePng(4, 3)));
    H5Window* remote = served(a.url("/page"));
    for (const std::string& path : {root + "/mod.js", elsewhere + "/mod.js"}) {
        // Tries the import syntax first and the import function on the global object next, since a
        // script can reach the module loader by either.
        EXPECT_EQ(settle(remote, "import('file://" + path + "').then(function (m) { return m.v; })").substr(0, 4),
                  "err:")
            << path;
        EXPECT_EQ(settle(remote, "globalThis['import']('file://" + path + "').then(function (m) { return m.v; })")
                      .substr(0, 4),
                  "err:")
            << path;
    }
    // A module sets this variable when it runs. A rejected promise alone would not show that no
    // code was run.
    EXPECT_EQ(eval(remote, "String(globalThis.ran)"), "undefined");
    ObjectPtr<ImageHandler> image;
    remote->loadImage(("file://" + elsewhere + "/pic.png").c_str(), false, nullptr, image);
    // A refused picture still yields a handler. The refusal shows in its never becoming ready
    // during the ticks, and in the logged message.
    ASSERT_TRUE(image);
    ticks(remote);
    EXPECT_FALSE(image->isReady());
    EXPECT_TRUE(sink.contains("page: local file refused: file://" + elsewhere + "/pic.png"));
    // A local page reads what lies beside it, not what lies elsewhere.
    H5Window* local = given("file://" + elsewhere + "/page.html");
    EXPECT_EQ(settle(local, "import('file://" + elsewhere + "/mod.js').then(function (m) { return m.v; })"), "ok:7");
    ObjectPtr<ImageHandler> beside;
    local->loadImage(("file://" + elsewhere + "/pic.png").c_str(), false, nullptr, beside);
    ASSERT_TRUE(beside);
    EXPECT_TRUE(clocks::pollUntil([&] { return beside->isReady(); }, [&] { local->tick(); }, 30.0));
    // Lies in the parent of the writable root, so it is neither beside the page nor inside the
    // root. Being outside both temporary folders, it has to be removed by hand at the end.
    write(root + "/../origin-outside.png", bytes(imagefixtures::makePng(2, 2)));
    ObjectPtr<ImageHandler> outside;
    local->loadImage(("file://" + fs::path(root).parent_path().string() + "/origin-outside.png").c_str(), false,
                     nullptr, outside);
    ASSERT_TRUE(outside);
    ticks(local);
    EXPECT_FALSE(outside->isReady());
    fs::remove(fs::path(root).parent_path() / "origin-outside.png");
}

TEST_F(PageOrigin, TheEnginesOwnFoldersAreNotHashable) {
    H5Window* remote = served(a.url("/page"));
    // Writing a value creates the store's file. The assertion below makes sure that it exists,
    // since a missing file would also give an error and prove nothing.
    eval(remote, "localStorage.setItem('k', 'v')");
    const std::string store = remote->getLocalStorage()->getStoreId().c_str();
    ASSERT_TRUE(fs::exists(root + "/.kvstorage/" + store));
    write(root + "/.cache/items/x", "cached");
    write(root + "/own.txt", "own");
    struct Case {
        std::string path;
        bool readable;
    };
    // The same folder is spelled in several ways: relative, absolute, and with a detour through
    // "..". The last case must succeed, which shows that the errors come from the folder and not
    // from the function being closed to remote pages.
    const std::vector<Case> kCases = {
        {".kvstorage/" + store, false},
        {root + "/.kvstorage/" + store + ".crc", false},
        {"./.kvstorage/../.kvstorage/" + store, false},
        {".cache/items/x", false},
        {"own.txt", true},
    };
    for (const Case& c : kCases) {
        const std::string answer = settle(remote, "external.getFileMd5(" + netkit::jsonString(c.path) + ")");
        EXPECT_EQ(answer.substr(0, 3) == "ok:", c.readable) << c.path << " " << answer;
    }
    EXPECT_EQ(eval(remote, "external.verifyMd5List('.kvstorage')"), "false");
    // A local page whose folder holds the writable root reads no store either.
    H5Window* local = given("file://" + root + "/page.html");
    // The page's own folder contains the store here, so the rule that a local page reads what lies
    // beside it has to give way to the one for the engine's folders.
    EXPECT_EQ(settle(local, "external.getFileMd5(" + netkit::jsonString(root + "/.kvstorage/" + store) + ")"),
              "err:undefined");
}

// --- Cross-origin requests ---

TEST_F(PageOrigin, CrossOriginAnswersAreReadOnlyWithTheServersLeave) {
    const std::string origin = originOf(a);
    a.route("/own", netkit::Route::withBody("own"));
    b.route("/closed", netkit::Route::withBody("secret", {{"X-Secret", "1"}}));
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"}}));
    b.route("/named", netkit::Route::withBody("named", {{"Access-Control-Allow-Origin", origin}}));
    b.route("/other", netkit::Route::withBody("secret", {{"Access-Control-Allow-Origin", "http://elsewhere.test"}}));
    // Two allow headers do not add up: the "*" in the second does not help when the first names
    // another origin.
    b.route("/twice", netkit::Route::withBody("secret", {{"Access-Control-Allow-Origin", "http://elsewhere.test"},
                                                         {"Access-Control-Allow-Origin", "*"}}));
    H5Window* w = served(a.url("/page"));
    struct Case {
        std::string url;
        std::string answer;
    };
    // The expected text shows what the script gets. When leave is missing, the status is 0 and
    // neither body nor headers come through, though the server did answer 200. In the last case
    // even the page's own "/own" is refused, because the request went by way of b.
    const std::vector<Case> kCases = {
        {b.url("/closed"), "error:0:null:"},
        {b.url("/open"), "load:200:shared"},
        {b.url("/named"), "load:200:named"},
        {b.url("/other"), "error:0:null:"},
        {b.url("/twice"), "error:0:null:"},
        {a.url("/own"), "load:200:own"},
        // Through redirects: what counts is the answer at the end, and any hop to another origin.
        {a.url("/__redirect?to=" + b.url("/closed")), "error:0:null:"},
        {a.url("/__redirect?to=" + b.url("/open")), "load:200:shared"},
        {b.url("/__redirect?to=" + a.url("/own")), "error:0:null:"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(request(w, "GET", c.url), c.answer) << c.url;
    // The server sees who asks.
    const auto closed = requestsTo(b, "/closed");
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed[0].header("Origin"), origin);
    // A GET to the page's own server carries no Origin header.
    EXPECT_EQ(requestsTo(a, "/own")[0].header("Origin"), "");
    // Synchronous requests are held to the same rule.
    EXPECT_EQ(eval(w, "var s = new XMLHttpRequest(); s.open('GET', " + netkit::jsonString(b.url("/closed")) +
                          ", false); s.send(); s.status + ':' + s.responseText + ':' + s.getAllResponseHeaders()"),
              "0:null:");
    EXPECT_EQ(eval(w, "s = new XMLHttpRequest(); s.open('GET', " + netkit::jsonString(b.url("/open")) +
                          ", false); s.send(); s.status + ':' + s.responseText"),
              "200:shared");
    // A page may not speak for another origin.
    EXPECT_EQ(request(w, "GET", b.url("/open"), "{'Origin': 'http://victim.test'}"), "load:200:shared");
    EXPECT_EQ(requestsTo(b, "/open").back().header("Origin"), origin);
}

TEST_F(PageOrigin, RequestsThatAreNotSimpleGoAfterAPreflight) {
    b.route("/allowed", netkit::Route::withBody("done", {{"Access-Control-Allow-Origin", "*"},
                                                         {"Access-Control-Allow-Methods", "GET, PUT"},
                                                         {"Access-Control-Allow-Headers", "X-Token"}}));
    b.route("/bare", netkit::Route::withBody("done", {{"Access-Control-Allow-Origin", "*"}}));
    H5Window* w = served(a.url("/page"));
    // PUT and X-Token both need permission. A Content-Type of text/plain does not, so it is
    // missing from the list of asked headers checked below.
    EXPECT_EQ(request(w, "PUT", b.url("/allowed"), "{'X-Token': 't', 'Content-Type': 'text/plain'}"), "load:200:done");
    const auto allowed = requestsTo(b, "/allowed");
    ASSERT_EQ(allowed.size(), 2u);
    EXPECT_EQ(allowed[0].method, "OPTIONS");
    EXPECT_EQ(allowed[0].header("Access-Control-Request-Method"), "PUT");
    EXPECT_EQ(allowed[0].header("Access-Control-Request-Headers"), "x-token");
    // The preflight names the header but does not send its value. That goes out with the second
    // request.
    EXPECT_EQ(allowed[0].header("X-Token"), "");
    EXPECT_EQ(allowed[0].header("Origin"), originOf(a));
    EXPECT_EQ(allowed[1].method, "PUT");
    EXPECT_EQ(allowed[1].header("X-Token"), "t");
    // Also when the script waits for the answer.
    EXPECT_EQ(eval(w, "var s = new XMLHttpRequest(); s.open('PUT', " + netkit::jsonString(b.url("/allowed")) +
                          ", false); s.setRequestHeader('X-Token', 's'); s.send('b'); s.status + ':' + s.responseText"),
              "200:done");
    EXPECT_EQ(requestsTo(b, "/allowed").back().header("X-Token"), "s");
    // A preflight that allows neither the method nor the header stops the request before it is sent.
    EXPECT_EQ(request(w, "PUT", b.url("/bare")), "error:0:null:");
    EXPECT_EQ(request(w, "GET", b.url("/bare"), "{'X-Token': 't'}"), "error:0:null:");
    for (const auto& r : requestsTo(b, "/bare"))
        EXPECT_EQ(r.method, "OPTIONS");
    // A simple request goes without one.
    EXPECT_EQ(request(w, "POST", b.url("/bare"), "{'Content-Type': 'text/plain; charset=utf-8'}"), "load:200:done");
    EXPECT_EQ(requestsTo(b, "/bare").back().method, "POST");
}

TEST_F(PageOrigin, ALocalPageReadsEveryAnswerAsBefore) {
    b.route("/closed", netkit::Route::withBody("secret"));
    H5Window* w = given("file://" + elsewhere + "/page.html");
    EXPECT_EQ(request(w, "GET", b.url("/closed")), "load:200:secret");
    // PUT with a custom header would need a preflight from a remote page. From a local one it goes
    // straight out, without an Origin header.
    EXPECT_EQ(request(w, "PUT", b.url("/closed"), "{'X-Token': 't'}"), "load:200:secret");
    for (const auto& r : requestsTo(b, "/closed")) {
        EXPECT_NE(r.method, "OPTIONS");
        EXPECT_EQ(r.header("Origin"), "");
    }
}

TEST_F(PageOrigin, WebSocketHandshakesCarryThePagesOrigin) {
    // An HTTP server sees the handshake (and refuses it).
    H5Window* remote = served(a.url("/page"));
    eval(remote, "var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(b.port()) + "/ws-remote');");
    // The test waits for the server to record the handshake, not for the socket to open, which it
    // cannot do against a plain HTTP server.
    EXPECT_TRUE(clocks::pollUntil([&] { return !requestsTo(b, "/ws-remote").empty(); }, [&] { remote->tick(); }, 30.0));
    EXPECT_EQ(requestsTo(b, "/ws-remote")[0].header("Origin"), originOf(a));
    H5Window* local = given("file://" + elsewhere + "/page.html");
    eval(local, "var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(b.port()) + "/ws-local');");
    EXPECT_TRUE(clocks::pollUntil([&] { return !requestsTo(b, "/ws-local").empty(); }, [&] { local->tick(); }, 30.0));
    EXPECT_EQ(requestsTo(b, "/ws-local")[0].header("Origin"), "");
}

// --- Requests a page cannot bend ---

TEST_F(PageOrigin, ARemotePageCannotChangeWhereARequestGoes) {
    a.route("/own", netkit::Route::withBody("own"));
    b.route("/own", netkit::Route::withBody("other server"));
    const std::string port = std::to_string(a.port());
    H5Window* w = served(a.url("/page"));
    // Stops short of send, so that each case can put its own call between open and send.
    const std::string open = "var out = null; var x = new XMLHttpRequest();"
                             "x.onload = function() { out = 'load:' + x.status + ':' + x.responseText; };"
                             "x.onerror = function() { out = 'error:' + x.status; };"
                             "x.open('GET', " +
                             netkit::jsonString(a.url("/own")) + ");";
    // Another port, and the page's own host resolved to another address where nothing listens.
    const std::string kBends[] = {"x.setCurlEasyOpt(3, " + std::to_string(b.port()) + ");",
                                  "x.setCurlHostAddress('127.0.0.1:" + port + ":127.0.0.2');"};
    for (const std::string& bend : kBends) {
        eval(w, open + bend + "x.send();");
        ASSERT_TRUE(tickUntil(w, "out !== null")) << bend;
        // The refused option does not spoil the request, which goes on to the address the page
        // gave.
        EXPECT_EQ(eval(w, "out"), "load:200:own") << bend;
    }
    EXPECT_TRUE(requestsTo(b, "/own").empty());
    EXPECT_TRUE(sink.contains("refused for a page loaded over the network"));
    // Harmless options still apply; the host's own pages keep every allowed option.
    eval(w, open + "x.setCurlEasyOpt(74, 1); x.send();");
    ASSERT_TRUE(tickUntil(w, "out !== null"));
    EXPECT_EQ(eval(w, "out"), "load:200:own");
    H5Window* local = given("file://" + elsewhere + "/page.html");
    // The same option does work for a local page and moves the request to b. This shows that the
    // calls above were refused and not simply without effect.
    eval(local, open + "x.setCurlEasyOpt(3, " + std::to_string(b.port()) + "); x.send();");
    ASSERT_TRUE(tickUntil(local, "out !== null"));
    EXPECT_EQ(eval(local, "out"), "load:200:other server");
}

TEST_F(PageOrigin, HeaderNamesAndValuesThatAreNotHttpAreASyntaxError) {
    H5Window* w = served(a.url("/page"));
    struct Case {
        const char* name;
        const char* value;
    };
    // The doubled backslashes leave the escapes to the script, so control characters arise inside
    // the page's string and not in the source handed to eval.
    const Case kCases[] = {
        {"X-A", "1\\r\\nOrigin: http://victim.test"},
        {"X-A", "1\\r\\n\\r\\nDELETE /smuggled HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n"},
        {"X-A", "1\\nX-B: 2"},
        {"X-A", "a\\u0000b"},
        {"X-A\\r\\nHost: victim.test", "1"},
        {"X A", "1"},
        {"X-A:", "1"},
        {"", "1"},
        {"X-\u00e9", "1"},
    };
    for (const Case& c : kCases) {
        const std::string answer =
            eval(w, std::string("var x = new XMLHttpRequest(); x.open('GET', ") + netkit::jsonString(a.url("/h")) +
                        "); var r = 'none'; try { x.setRequestHeader('" + c.name + "', '" + c.value +
                        "'); } catch (e) { r = e.name; } x.setRequestHeader('X-Kept', '  k \\t'); x.send(); r");
        EXPECT_EQ(answer, "SyntaxError") << c.name << " " << c.value;
    }
    // Waits until every case's request has arrived, so that the loop below looks at all of them.
    // Were a line end let through, further header fields or a second request would appear in this
    // record.
    ASSERT_TRUE(
        clocks::pollUntil([&] { return requestsTo(a, "/h").size() == std::size(kCases); }, [&] { w->tick(); }, 30.0));
    for (const auto& r : a.requests()) {
        EXPECT_NE(r.target, "/smuggled");
        EXPECT_NE(r.method, "DELETE");
        if (r.target != "/h")
            continue;
        EXPECT_EQ(r.header("X-A"), "");
        EXPECT_EQ(r.header("X-B"), "");
        EXPECT_EQ(r.header("Origin"), "");
        EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(a.port()));
        // Leading and trailing white space is not the value's.
        EXPECT_EQ(r.header("X-Kept"), "k");
    }
}

TEST_F(PageOrigin, ForbiddenRequestHeadersAreDroppedSilently) {
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"}}));
    H5Window* w = served(a.url("/page"));
    const std::string forbidden =
        "{'Host': 'victim.test', 'Cookie': 'session=stolen', 'Referer': 'http://victim.test/', 'Connection': 'close',"
        " 'Content-Length': '999', 'Transfer-Encoding': 'chunked', 'Proxy-Authorization': 'Basic eA==',"
        " 'Sec-Fetch-Site': 'none', 'TE': 'trailers', 'Upgrade': 'h2c', 'Keep-Alive': '5', 'Expect': '100-continue',"
        " 'Accept-Encoding': 'x', 'X-Kept': 'k'}";
    // No route exists for this path, and the 404 still counts as a load. What matters is what the
    // server received.
    EXPECT_EQ(request(w, "POST", a.url("/own-post"), forbidden).substr(0, 9), "load:404:");
    const auto own = requestsTo(a, "/own-post");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].body, "body");
    EXPECT_EQ(own[0].header("X-Kept"), "k");
    EXPECT_EQ(own[0].header("Host"), "127.0.0.1:" + std::to_string(a.port()));
    for (const char* name : {"Cookie", "Referer", "Transfer-Encoding", "Proxy-Authorization", "Sec-Fetch-Site", "TE",
                             "Upgrade", "Keep-Alive", "Expect"})
        EXPECT_EQ(own[0].header(name), "") << name;
    // The body is "body", four bytes, so the length comes from the data and not from the script's
    // 999.
    EXPECT_EQ(own[0].header("Content-Length"), "4");
    // Cross-origin, a dropped header asks for no preflight; an Accept longer than 128 bytes or with a byte outside
    // the safelist does.
    EXPECT_EQ(request(w, "GET", b.url("/open"), "{'Cookie': 'a=1', 'Accept': 'text/html'}"), "load:200:shared");
    // Exactly one request, and it is the GET: the dropped Cookie did not count as a header that
    // needs permission.
    ASSERT_EQ(requestsTo(b, "/open").size(), 1u);
    EXPECT_EQ(requestsTo(b, "/open")[0].method, "GET");
    EXPECT_EQ(requestsTo(b, "/open")[0].header("Cookie"), "");
    // The first value is one byte over the limit of 128. The others hold a quote, a parenthesis or
    // an angle bracket. The route allows no headers, so each preflight is refused and the last
    // request seen is an OPTIONS.
    const std::string kNeedPreflight[] = {"{'Accept': '" + std::string(129, 'a') + "'}", "{'Accept': 'a\"b'}",
                                          "{'Accept-Language': 'en(1)'}", "{'Content-Type': 'text/plain; x=\"<\"'}"};
    for (const std::string& headers : kNeedPreflight) {
        EXPECT_EQ(request(w, "GET", b.url("/open"), headers), "error:0:null:") << headers;
        EXPECT_EQ(requestsTo(b, "/open").back().method, "OPTIONS") << headers;
    }
    // Exactly 128 bytes is still within the limit and goes without a preflight.
    EXPECT_EQ(request(w, "GET", b.url("/open"), "{'Accept': '" + std::string(128, 'a') + "'}"), "load:200:shared");
}

TEST_F(PageOrigin, RedirectsAreJudgedHopByHop) {
    const std::string origin = originOf(a);
    a.route("/own", netkit::Route::withBody("own"));
    netkit::Route temporary;
    // 307 makes the client repeat the method and the body at the new address, so the second server
    // would receive the DELETE or POST itself.
    temporary.status = 307;
    temporary.headers = {{"Location", b.url("/target")}};
    a.route("/r307", temporary);
    temporary.headers = {{"Location", a.url("/own")}};
    a.route("/r307-same", temporary);
    // This route allows every method and header, so the refusals below come from the redirect and
    // not from missing permissions.
    b.route("/target", netkit::Route::withBody("done", {{"Access-Control-Allow-Origin", "*"},
                                                        {"Access-Control-Allow-Methods", "*"},
                                                        {"Access-Control-Allow-Headers", "*"}}));
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"}}));
    netkit::Route hop;
    hop.status = 302;
    hop.headers = {{"Location", b.url("/open")}};
    // The redirect itself carries no leave although its target does. "/hop-open" differs from it
    // in that one header.
    b.route("/hop-closed", hop);
    hop.headers.push_back({"Access-Control-Allow-Origin", origin});
    b.route("/hop-open", hop);
    H5Window* w = served(a.url("/page"));
    // A request that needs a preflight does not reach another origin by a redirect.
    EXPECT_EQ(request(w, "DELETE", a.url("/r307")), "error:0:null:");
    EXPECT_EQ(request(w, "POST", a.url("/r307"), "{'Content-Type': 'application/json'}"), "error:0:null:");
    // Not even a preflight arrived: the request was stopped at the redirect.
    EXPECT_TRUE(requestsTo(b, "/target").empty());
    // Within the page's origin it does; a simple one goes on to the other origin, carrying the page's origin.
    EXPECT_EQ(request(w, "DELETE", a.url("/r307-same")), "load:200:own");
    EXPECT_EQ(requestsTo(a, "/own").back().method, "DELETE");
    EXPECT_EQ(request(w, "POST", a.url("/r307"), "{'Content-Type': 'text/plain'}"), "load:200:done");
    ASSERT_EQ(requestsTo(b, "/target").size(), 1u);
    EXPECT_EQ(requestsTo(b, "/target")[0].method, "POST");
    EXPECT_EQ(requestsTo(b, "/target")[0].body, "body");
    EXPECT_EQ(request(w, "GET", a.url("/__redirect?to=" + b.url("/open"))), "load:200:shared");
    EXPECT_EQ(requestsTo(b, "/open").back().header("Origin"), origin);
    // A redirect answered by another origin needs that server's leave too.
    EXPECT_EQ(request(w, "GET", b.url("/hop-closed")), "error:0:null:");
    // The one request is from the redirect through a just above. The refused hop was not followed,
    // or there would be two.
    EXPECT_EQ(requestsTo(b, "/open").size(), 1u);
    EXPECT_EQ(request(w, "GET", b.url("/hop-open")), "load:200:shared");
    EXPECT_EQ(requestsTo(b, "/open").size(), 2u);
    // From another origin to a third, the origin is "null".
    EXPECT_EQ(request(w, "GET", b.url("/__redirect?to=" + a.url("/own"))), "error:0:null:");
}

TEST_F(PageOrigin, ResponseHeadersOfCrossOriginAnswersAreTheSafelistedOnes) {
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"},
                                                        {"Content-Type", "text/plain"},
                                                        {"X-Secret", "1"},
                                                        {"Set-Cookie", "s=1"}}));
    b.route("/exposed", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"},
                                                           {"Access-Control-Expose-Headers", "X-Secret, Set-Cookie"},
                                                           {"X-Secret", "1"},
                                                           {"X-Other", "2"},
                                                           {"Set-Cookie", "s=1"}}));
    a.route("/own", netkit::Route::withBody("own", {{"X-Own", "3"}, {"Set-Cookie", "s=1"}}));
    H5Window* w = served(a.url("/page"));
    // Relies on request leaving its object in the global x. join writes null as an empty field, so
    // "text/plain|||||false" is a content type, four headers that read as null, and a search of
    // all headers that found none of the hidden names.
    auto headers = [&](const std::string& url) {
        request(w, "GET", url);
        return eval(w,
                    "[x.getResponseHeader('Content-Type'), x.getResponseHeader('X-Secret'),"
                    " x.getResponseHeader('X-Other'), x.getResponseHeader('X-Own'), x.getResponseHeader('set-cookie'),"
                    " /secret|other|own|cookie/i.test(x.getAllResponseHeaders())].join('|')");
    };
    EXPECT_EQ(headers(b.url("/open")), "text/plain|||||false");
    // X-Secret is readable because the server exposes it. Set-Cookie stays hidden although the
    // same list names it, and X-Other is hidden because it is not listed.
    EXPECT_EQ(headers(b.url("/exposed")), "|1||||true");
    EXPECT_EQ(eval(w, "/x-other|set-cookie/i.test(x.getAllResponseHeaders())"), "false");
    // The page's own server shows X-Own without any expose header, but Set-Cookie is kept back
    // here too.
    EXPECT_EQ(headers(a.url("/own")), "|||3||true");
    EXPECT_EQ(eval(w, "/set-cookie/i.test(x.getAllResponseHeaders())"), "false");
}

TEST_F(PageOrigin, ARefusalDoesNotTellAClosedPortFromALiveServer) {
    b.route("/closed", netkit::Route::withBody("secret"));
    H5Window* w = served(a.url("/page"));
    auto failure = [&](const std::string& url) {
        eval(w, "var out = null; var x = new XMLHttpRequest(); x.setDebugMode(true);"
                "x.onerror = function(e) { out = e.message + '|' + x.getDebugMsg(); };"
                "x.onload = function() { out = 'load'; }; x.open('GET', " +
                    netkit::jsonString(url) + "); x.send();");
        EXPECT_TRUE(tickUntil(w, "out !== null")) << url;
        std::string text = eval(w, "out");
        const size_t at = text.find(url);
        // The address differs between the two calls, so it is replaced by a fixed word to make the
        // texts comparable.
        if (at != std::string::npos)
            text.replace(at, url.size(), "URL");
        return text;
    };
    const std::string live = failure(b.url("/closed"));
    // Nothing follows the bar: the debug text is empty even with debug mode on. The closed port
    // below must give the same text to the letter, so the page cannot use it to find out where a
    // server listens.
    EXPECT_EQ(live, "{\"curlcode\":\"-1\",\"message\":\"cross-origin request to URL not allowed\"}|");
    EXPECT_EQ(failure("http://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/closed"), live);
}

// --- Stores: quota and default ports ---

TEST_F(PageOrigin, EachOriginsStoreHasAQuotaAndKeepsWhatItHeld) {
    EXPECT_EQ(H5Storage::quota(), uint64_t(5) * 1024 * 1024);
    // The quota is shared by all stores of the process, so the last line has to put the default of
    // 5 MiB back for later tests.
    H5Storage::setQuota(1000);
    H5Window* w = served(a.url("/page"));
    auto set = [&](const std::string& key, const std::string& value) {
        return eval(w, "var r = 'ok'; try { localStorage.setItem('" + key + "', " + value +
                           "); } catch (e) { r = e.name + ':' + e.code; } r");
    };
    // Key and value both count. "a" and "b" take 401 each, 802 together, so another 401 for "c"
    // would make 1203 and is refused.
    EXPECT_EQ(set("a", "'x'.repeat(400)"), "ok");
    EXPECT_EQ(set("b", "'y'.repeat(400)"), "ok");
    EXPECT_EQ(set("c", "'z'.repeat(400)"), "QuotaExceededError:22");
    // Characters count as UTF-16 code units: one astral character is two.
    EXPECT_EQ(set("c", "'\u00e9'.repeat(197)"), "ok");
    EXPECT_EQ(set("d", "'\U0001F600'"), "QuotaExceededError:22");
    // A replaced value counts once; the earlier keys are all kept.
    EXPECT_EQ(set("a", "'w'.repeat(400)"), "ok");
    EXPECT_EQ(eval(w, "localStorage.length + ':' + localStorage.getItem('a').length + ':' +"
                      "localStorage.getItem('b').length + ':' + localStorage.getItem('c').length"),
              "3:400:400:197");
    EXPECT_TRUE(sink.contains("past its quota of 1000"));
    // Another origin has its own.
    H5Window* other = served(b.url("/page"));
    EXPECT_EQ(eval(other, "localStorage.setItem('a', 'x'.repeat(900)); localStorage.getItem('a').length"), "900");
    // Removing makes room again.
    eval(w, "localStorage.removeItem('b')");
    EXPECT_EQ(set("e", "'v'.repeat(300)"), "ok");
    H5Storage::setQuota(uint64_t(5) * 1024 * 1024);
}

TEST_F(PageOrigin, AStoreThatCannotGrowThrowsAndKeepsItsKeys) {
    // With a quota of 0 the values below are still stored, so 0 lifts the limit. The failure
    // tested here then comes from the file and not from the quota.
    H5Storage::setQuota(0);
    H5Window* w = served(a.url("/page"));
    eval(w, "localStorage.setItem('first', 'one'); localStorage.setItem('second', 'two');");
    // A full disk, as the store's file sees it: it cannot grow past 1 MiB.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file size limit raises this signal, whose default action ends the process. When
    // it is ignored, the operation fails with an error that the store can handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An ordinary process can raise it again up to the hard limit,
    // which the restore below needs.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string answer = eval(w, "var r = 'ok'; try { localStorage.setItem('big', 'x'.repeat(4 << 20)); }"
                                       " catch (e) { r = e.name; } r");
    // Restored before any check runs, so that the test's own output and the later steps are not
    // held to 1 MiB.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(answer, "QuotaExceededError");
    // The failed write of 4 MiB left the two earlier keys readable and did not add the new one.
    EXPECT_EQ(eval(w, "localStorage.getItem('first') + localStorage.getItem('second') + localStorage.length"),
              "onetwo2");
    H5Storage::setQuota(uint64_t(5) * 1024 * 1024);
}

TEST_F(PageOrigin, ADefaultPortIsTheSameOriginWrittenWithoutIt) {
    H5Window* plain = given("http://127.0.0.1/page");
    H5Window* written = given("http://127.0.0.1:80/page");
    eval(plain, "localStorage.setItem('k', 'shared')");
    EXPECT_EQ(eval(written, "localStorage.getItem('k')"), "shared");
    // The port's part is empty, so the name ends with the separator.
    EXPECT_EQ(std::string(written->getLocalStorage()->getStoreId().c_str()), "Origin_http_127.0.0.1_");
    H5Window* secure = given("https://h.test:443/");
    eval(secure, "localStorage.length");
    EXPECT_EQ(std::string(secure->getLocalStorage()->getStoreId().c_str()), "Origin_https_h.test_");
    // Requests from such a page say its origin without the port.
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "http://127.0.0.1"}}));
    EXPECT_EQ(request(written, "GET", b.url("/open")), "load:200:shared");
    EXPECT_EQ(requestsTo(b, "/open")[0].header("Origin"), "http://127.0.0.1");
}

TEST_F(PageOrigin, AWebSocketConnectsOnlyToWebSocketAddresses) {
    H5Window* remote = served(a.url("/page"));
    const std::string port = std::to_string(b.port());
    // None of these is a ws or wss address, and the constructor throws at once. The port is b's,
    // so a connection made all the same would show up in its record.
    for (const std::string& url : {"http://127.0.0.1:" + port + "/ws-http", "https://127.0.0.1:" + port + "/ws-https",
                                   "ftp://127.0.0.1:" + port + "/ws-ftp", "127.0.0.1:" + port + "/ws-none"})
        EXPECT_EQ(eval(remote, "var r = 'made'; try { new WebSocket('" + url + "'); } catch (e) { r = e.name; } r"),
                  "SyntaxError")
            << url;
    ticks(remote);
    for (const auto& r : b.requests())
        EXPECT_EQ(r.target.rfind("/ws-", 0), std::string::npos) << r.target;
    // With or without a port; a remote page's host address is not applied.
    eval(remote,
         "var ws = new WebSocket('WS://127.0.0.1:" + port + "/ws-upper', '', '127.0.0.1:" + port + ":127.0.0.2');");
    EXPECT_TRUE(clocks::pollUntil([&] { return !requestsTo(b, "/ws-upper").empty(); }, [&] { remote->tick(); }, 30.0));
    EXPECT_EQ(eval(remote, "var r = 'made'; try { new WebSocket('ws://127.0.0.1/x'); } catch (e) { r = e.name; }"
                           " r"),
              "made");
}

// --- One parser for the check and the connection ---

// Addresses that read one way to a hand-written split and another to curl: the origin the check sees is the server
// the request reaches. A request the check takes for the page's own goes straight there; one for the other origin
// goes only after a preflight, which that server (allowing nothing) refuses.
TEST_F(PageOrigin, TheOriginTheCheckSeesIsTheServerTheRequestReaches) {
    const std::string ap = std::to_string(a.port());
    const std::string bp = std::to_string(b.port());
    const std::string A = "127.0.0.1:" + ap;
    const std::string B = "127.0.0.1:" + bp;
    H5Window* w = served(a.url("/page"));
    struct Case {
        std::string url;
        bool toB; // the other origin, else the page's
    };
    const std::vector<Case> kCases = {
        {"http://" + B + "?@" + A + "/", true},
        {"http://" + B + "#@" + A + "/", true},
        {"http://" + B + "\\@" + A + "/", true},
        {"http://" + A + "@" + B + "/", true},
        {"http://u:" + A + "@" + B + "/", true},
        {"http://%31%32%37.0.0.1:" + bp + "/", true},
        {"http://127.0.0.1.:" + bp + "/", true},
        {"http://0x7f.1:" + bp + "/", true},
        {"http://2130706433:" + bp + "/", true},
        {"//" + B + "/", true},
        {"\\\\" + B + "/", true},
        {"http:/\\" + B + "/", true},
        {"HTTP://" + B + "/", true},
        {"http://" + B + ":/", true},
        {"http:" + B + "/", false},
        {"/\\" + B + "/x", true},
        {"http://" + A + "/?@" + B + "/", false},
        {"http://" + A + "#@" + B + "/", false},
        {"http://" + B + "@" + A + "/", false},
        {"http://%31%32%37.0.0.1:" + ap + "/", false},
        {"http://[::1]:" + ap + "/", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        // The servers keep their records through all cases, so each case is judged by what was
        // added since this point.
        const size_t beforeA = a.requests().size();
        const size_t beforeB = b.requests().size();
        // done becomes true at the end of the request or the name of the exception that open
        // threw. Either ends the wait, since some addresses may be refused before anything is
        // sent.
        eval(w, "var done = false; var x = new XMLHttpRequest(); x.onloadend = function() { done = true; };"
                "try { x.open('PUT', " +
                    netkit::jsonString(c.url) +
                    "); x.setRequestHeader('X-Custom', 'evil'); x.send('body'); } catch (e) { done = e.name; }");
        EXPECT_TRUE(tickUntil(w, "done !== false"));
        const auto atA = a.requests();
        const auto atB = b.requests();
        if (c.toB) {
            // Nothing reaches the page's server, and at most a preflight the other one.
            EXPECT_EQ(atA.size(), beforeA);
            for (size_t i = beforeB; i < atB.size(); ++i) {
                EXPECT_EQ(atB[i].method, "OPTIONS");
                EXPECT_EQ(atB[i].header("X-Custom"), "");
                EXPECT_EQ(atB[i].header("Origin"), originOf(a));
            }
        } else {
            EXPECT_EQ(atB.size(), beforeB);
            // Exactly one new request, the PUT itself. A preflight would make two and mean that
            // the check had taken the page's own server for another.
            ASSERT_EQ(atA.size(), beforeA + 1);
            EXPECT_EQ(atA.back().method, "PUT");
            EXPECT_EQ(atA.back().header("X-Custom"), "evil");
        }
    }
    // Relative addresses resolve against the document's address.
    a.route("/dir/data.json", netkit::Route::withBody("data"));
    H5Window* deep = served(a.url("/dir/page.html"));
    EXPECT_EQ(request(deep, "GET", "data.json"), "load:200:data");
    // Both spellings lead to "/dir/data.json": the ".." leaves "/dir/" and the next part enters it
    // again.
    EXPECT_EQ(request(deep, "GET", "./../dir/./data.json"), "load:200:data");
}

TEST_F(PageOrigin, HistoryTakesNoAddressOfAnotherOriginForItsOwn) {
    const std::string A = "127.0.0.1:" + std::to_string(a.port());
    const std::string B = "127.0.0.1:" + std::to_string(b.port());
    H5Window* w = served(a.url("/page"));
    for (const std::string& url : {"http://" + B + "?@" + A + "/", "http://" + B + "#@" + A + "/", "//" + B + "/x",
                                   "http://" + A + "@" + B + "/"}) {
        // The exception is swallowed on purpose. What counts is the address afterwards, which must
        // still be the page's own.
        eval(w, "try { history.pushState(null, '', " + netkit::jsonString(url) + "); } catch (e) {}");
        EXPECT_EQ(eval(w, "location.href + '|' + location.port"), a.url("/page") + "|" + std::to_string(a.port()))
            << url;
    }
    eval(w, "history.pushState(null, '', '/other?q#f')");
    EXPECT_EQ(eval(w, "location.href"), a.url("/other?q#f"));
}

TEST_F(PageOrigin, AnAddressWithANulIsASyntaxError) {
    H5Window* w = served(a.url("/page"));
    // The zero character is put in by the script, by way of its own \0 escape. A parser that
    // stopped there would see the plain "/own" address and send the request, which the loop at the
    // end would find.
    EXPECT_EQ(eval(w, "var r = 'opened'; try { new XMLHttpRequest().open('GET', " + netkit::jsonString(a.url("/own")) +
                          " + '\\0/x'); } catch (e) { r = e.name; } r"),
              "SyntaxError");
    EXPECT_EQ(eval(w, "r = 'opened'; try { new XMLHttpRequest().open('GET', 'http://a b/'); } catch (e) {"
                      " r = e.name; } r"),
              "SyntaxError");
    ticks(w);
    for (const auto& r : a.requests())
        EXPECT_EQ(r.target.find("/own"), std::string::npos) << r.target;
}

TEST_F(PageOrigin, AWebSocketProtocolThatIsNoTokenIsASyntaxError) {
    H5Window* w = served(a.url("/page"));
    const std::string url = "ws://127.0.0.1:" + std::to_string(b.port()) + "/ws-bad";
    // A line end or a space is not allowed in a token, the same name twice is refused, and in a
    // list one bad entry is enough. The constructor throws before anything reaches the server.
    for (const std::string& protocols : {std::string("'a\\r\\nX-Evil: 1'"), std::string("'a b'"),
                                         std::string("['a', 'a']"), std::string("['ok', 'x\\ny']")})
        EXPECT_EQ(eval(w, "var r = 'made'; try { new WebSocket('" + url + "', " + protocols +
                              "); } catch (e) { r = e.name; } r"),
                  "SyntaxError")
            << protocols;
    ticks(w);
    EXPECT_TRUE(requestsTo(b, "/ws-bad").empty());
}

// --- Refused answers ---

TEST_F(PageOrigin, ARefusedAnswerTellsNothingOfItsSizeHeadersOrAddress) {
    // At 65536 bytes a piece, the body takes 46 pieces with a pause between them. That would give
    // progress events plenty of chances to fire if they were not held back.
    netkit::Route big = netkit::Route::generated(3000000, false);
    big.headers = {{"X-Secret", "1"}};
    big.slowMs = 1;
    big.chunkSize = 65536;
    b.route("/big", big);
    netkit::Route hop;
    hop.status = 302;
    hop.headers = {{"Location", b.url("/big?token=hidden")}};
    b.route("/hop", hop);
    b.route("/big?token=hidden", big);
    H5Window* w = served(a.url("/page"));
    const std::string closed = "http://127.0.0.1:" + std::to_string(netkit::refusedPort()) + "/x";
    // A direct request, one redirected twice, and a port where nothing listens must all leave the
    // same trace.
    for (const std::string& url : {b.url("/big"), a.url("/__redirect?to=" + b.url("/hop")), closed}) {
        SCOPED_TRACE(url);
        eval(w, "var seen = []; var done = false; var x = new XMLHttpRequest();"
                "x.onprogress = function(e) { seen.push('p' + e.loaded + '/' + e.total); };"
                "x.onreadystatechange = function() { seen.push('r' + x.readyState + ':' + x.getAllResponseHeaders() +"
                "  ':' + x.responseURL); };"
                "x.onloadend = function() { seen.push('end:' + x.status + ':' + x.responseURL); done = true; };"
                "x.open('GET', " +
                    netkit::jsonString(url) + "); x.send();");
        EXPECT_TRUE(tickUntil(w, "done"));
        // The handler ran once, for open, with no headers and no address. After that comes just
        // the end, with status 0 and an empty address. There is no progress entry, and no later
        // state that would tell that an answer had come.
        EXPECT_EQ(eval(w, "seen.join(' ')"), "r1:: end:0:");
    }
    // A same-origin answer still reports its progress.
    a.route("/mine", netkit::Route::generated(300000, false));
    eval(w, "var seen = []; var done = false; var x = new XMLHttpRequest();"
            "x.onprogress = function(e) { seen.push(e.total); }; x.onloadend = function() { done = true; };"
            "x.open('GET', '/mine'); x.send();");
    EXPECT_TRUE(tickUntil(w, "done"));
    // The && chain gives the address only if the last event reported the full size, and "false"
    // otherwise, so one comparison checks both.
    EXPECT_EQ(eval(w, "seen.length > 0 && seen[seen.length - 1] === 300000 && x.responseURL"), a.url("/mine"));
}

TEST_F(PageOrigin, CredentialsGivenToOpenStayWithTheirOrigin) {
    b.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"}}));
    a.route("/own", netkit::Route::withBody("own"));
    H5Window* w = served(a.url("/page"));
    auto send = [&](const std::string& url) {
        eval(w, "var out = null; var x = new XMLHttpRequest(); x.onloadend = function() { out = x.status + ':' +"
                " x.responseText; }; x.open('GET', " +
                    netkit::jsonString(url) + ", true, 'user', 'secret'); x.send();");
        EXPECT_TRUE(tickUntil(w, "out !== null")) << url;
        return eval(w, "out");
    };
    // The redirect stays on the page's server, so the user and password are sent on, as the base64
    // text of "user:secret" checked below.
    EXPECT_EQ(send(a.url("/__redirect?to=/own")), "200:own");
    ASSERT_FALSE(requestsTo(a, "/own").empty());
    EXPECT_EQ(requestsTo(a, "/own").back().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(send(a.url("/__redirect?to=" + b.url("/open"))), "200:shared");
    ASSERT_FALSE(requestsTo(b, "/open").empty());
    EXPECT_EQ(requestsTo(b, "/open").back().header("Authorization"), "");
    // Nor may a redirect to another origin carry its own.
    const std::string withUser = "http://u:p@127.0.0.1:" + std::to_string(b.port()) + "/open";
    // The target itself would allow the page, so the refusal comes from the user name and password
    // in the redirect's address. The count of 1 shows that the request did not go out.
    EXPECT_EQ(request(w, "GET", a.url("/__redirect?to=" + withUser)), "error:0:null:");
    EXPECT_EQ(requestsTo(b, "/open").size(), 1u);
}

// --- Schemes ---

TEST_F(PageOrigin, ARemotePageUsesNoSchemeButTheWebsAndItsOwnData) {
    // A picture and a module in the application's bundle, which other schemes reach.
    const std::string bundle = twbundle::mainBundlePath();
    // The bundle lies outside the temporary folders, so the names are chosen to be unlike others
    // there, and both files are removed at the end.
    write(bundle + "/bundle129pic.png", bytes(imagefixtures::makePng(4, 3)));
    const auto module = scripttest::compile("globalThis.ran = 'yes'; export const v = 7;", "foo://bundle129mod.js",
                                            tfbs::ScriptKind::Module);
    write(bundle + "/bundle129mod.js", std::string(module.begin(), module.end()));
    b.route("/pic.png", netkit::Route::withBody(bytes(imagefixtures::makePng(2, 2)),
                                                {{"Content-Type", "image/png"}, {"Access-Control-Allow-Origin", "*"}}));
    H5Window* remote = served(a.url("/page"));
    // The files do exist under these names, and the local page below reads the same picture
    // through "foo". What fails here is therefore the scheme for a remote page and not the lookup.
    for (const char* scheme : {"foo", "x", "apk", "unity", "about", "res"}) {
        const std::string pic = std::string(scheme) + "://bundle129pic.png";
        ObjectPtr<ImageHandler> image;
        remote->loadImage(pic.c_str(), false, nullptr, image);
        ASSERT_TRUE(image) << pic;
        ticks(remote, 10);
        EXPECT_FALSE(image->isReady()) << pic;
        EXPECT_EQ(settle(remote, "import('" + std::string(scheme) +
                                     "://bundle129mod.js').then(function (m) {"
                                     " return m.v; })")
                      .substr(0, 4),
                  "err:")
            << scheme;
    }
    EXPECT_EQ(eval(remote, "String(globalThis.ran)"), "undefined");
    EXPECT_TRUE(sink.contains("page: a remote page may not load foo://bundle129pic.png"));
    // A protocol-relative address is the page's scheme's, not a local path.
    ObjectPtr<ImageHandler> relative;
    // Given without a scheme, the address takes the page's own, http. The picture request arriving
    // at b shows that it was not read as a path on disk.
    remote->loadImage(("//127.0.0.1:" + std::to_string(b.port()) + "/pic.png").c_str(), false, nullptr, relative);
    ASSERT_TRUE(relative);
    EXPECT_TRUE(clocks::pollUntil([&] { return !requestsTo(b, "/pic.png").empty(); }, [&] { remote->tick(); }, 30.0));
    // A local page still reads its bundle.
    H5Window* local = given("file://" + elsewhere + "/page.html");
    ObjectPtr<ImageHandler> own;
    local->loadImage("foo://bundle129pic.png", false, nullptr, own);
    ASSERT_TRUE(own);
    EXPECT_TRUE(clocks::pollUntil([&] { return own->isReady(); }, [&] { local->tick(); }, 30.0));
    fs::remove(bundle + "/bundle129pic.png");
    fs::remove(bundle + "/bundle129mod.js");
}

TEST_F(PageOrigin, ARemotePageCannotSetTheNetworkTimeBudget) {
    H5Window* remote = served(a.url("/page"));
    // The assignment does not throw. It leaves the old value, 1, which the second expression reads
    // back.
    EXPECT_EQ(eval(remote, "netTimeout = 1e8; netTimeout"), "1");
    EXPECT_TRUE(sink.contains("netTimeout: not settable by a page loaded over the network"));
    H5Window* local = given("file://" + elsewhere + "/page.html");
    EXPECT_EQ(eval(local, "netTimeout = 2.5; netTimeout"), "2.5");
}

// --- Unzip downloads ---

TEST_F(PageOrigin, UnzipDownloadsFollowTheRulesOfRequests) {
    const std::string zip = zipfixtures::make({{"secret.txt", "classified"}});
    // Each attempt has its own path, so the server's record shows which of them reached it.
    for (const char* path : {"/secret.zip", "/secret2.zip", "/secret3.zip"})
        b.route(path, netkit::Route::withBody(zip));
    b.route("/open.zip", netkit::Route::withBody(zip, {{"Access-Control-Allow-Origin", "*"}}));
    a.route("/own.zip", netkit::Route::withBody(zip));
    H5Window* w = served(a.url("/page"));
    auto unzip = [&](const std::string& url, const std::string& dir) {
        // Success gives "ok:" and the first letter of the value, failure "err:".
        return settle(w, "external.unzipFile(" + netkit::jsonString(url) + ", '" + dir + "')").substr(0, 4);
    };
    // Another origin that allows nothing gives nothing, directly or through a redirect of the page's own server.
    EXPECT_EQ(unzip(b.url("/secret.zip"), "u1"), "err:");
    EXPECT_EQ(settle(w, "external.downloadAndUnzip(" + netkit::jsonString(b.url("/secret2.zip")) +
                            ", false, 'u2', 'x', 'zips')")
                  .substr(0, 4),
              "err:");
    EXPECT_EQ(unzip(a.url("/__redirect?to=" + b.url("/secret3.zip")), "u3"), "err:");
    EXPECT_EQ(unzip("file:///etc/hostname", "u6"), "err:");
    // A rejected promise alone would not rule out that files were written before the refusal, so
    // the folders are checked as well.
    for (const char* dir : {"u1", "u2", "u3", "u6"})
        EXPECT_FALSE(fs::exists(root + "/" + dir + "/secret.txt")) << dir;
    // The direct download did reach the server, with the page's origin, and its answer was then
    // refused. The one behind the redirect was not sent to it at all, as the empty record for the
    // third path shows.
    ASSERT_EQ(requestsTo(b, "/secret.zip").size(), 1u);
    EXPECT_EQ(requestsTo(b, "/secret.zip")[0].header("Origin"), originOf(a));
    EXPECT_TRUE(requestsTo(b, "/secret3.zip").empty());
    // With the server's leave, or from the page's own origin (relative to the page), the archive unpacks.
    EXPECT_EQ(unzip(b.url("/open.zip"), "u4"), "ok:u");
    EXPECT_EQ(netkit::readFile(root + "/u4/secret.txt"), "classified");
    // The address has no host or leading slash. It resolves to "/own.zip" beside the page, so no
    // leave is needed and no Origin header is sent.
    EXPECT_EQ(unzip("own.zip", "u5"), "ok:u");
    EXPECT_EQ(netkit::readFile(root + "/u5/secret.txt"), "classified");
    EXPECT_EQ(requestsTo(a, "/own.zip")[0].header("Origin"), "");
}

} // namespace
