// The disk resource cache: the switch, the root, the index (appended, compacted, torn lines), freshness and
// validators, the load hooks with their hints, the size limit, and a store killed mid-way.
#include "../../support/LoopbackServer.h"

#include "core/helper/DataStream.h"
#include "core/net/CacheMgr.h"
#include "core/net/KeyValueText.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using tovri::CacheMgr;
using tovri::DataStream;
using tovri::ObjectPtr;
using tovri::stringT;
using tovri::Uri;

namespace {

// Every age in these tests is counted from this fixed second, so a copy can be made exactly 60 or
// 61 seconds old and the boundary does not drift while the tests run.
int64_t gNow = 1700000000;
int64_t fixedNow() {
    return gNow;
}

// Copies by length, so a NUL byte inside the text does not end it early.
std::string s(const stringT& t) {
    return std::string(t.c_str(), t.size());
}

// True for directories as well as files, since only stat's success counts; any failure of stat
// reads as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Truncates what was there and writes raw bytes, NUL included. The ASSERT leaves only this helper,
// so on a failed open the calling test is marked failed but runs on.
void write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// An HTTP date, seconds after the epoch.
std::string httpDate(int64_t t) {
    time_t tt = time_t(t);
    struct tm tm;
    // gmtime_r ignores the local zone, which matters because the freshness test changes TZ while
    // it builds its dates.
    gmtime_r(&tt, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// Builds what a loader would hand to the post-load hook: the status and the response headers all
// travel as hints on the stream. A null status leaves that hint out.
ObjectPtr<DataStream> response(const std::string& body, const std::vector<std::pair<std::string, std::string>>& hints,
                               const char* status = "200") {
    ObjectPtr<DataStream> stream = new DataStream();
    stream->setData(body.data(), unsigned(body.size()), false);
    if (status)
        stream->setHint("http_status_code", status);
    for (const auto& h : hints)
        stream->setHint(h.first.c_str(), h.second.c_str());
    return stream;
}

// Gives each test a temporary root of its own and a cache opened on it. Calling open() again
// inside a test plays a restart: the new manager knows only what the old one left on disk.
class Cache : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before open(), because the manager takes the switch from the environment
        // when it is constructed.
        unsetenv("TwCache");
        mRoot = netkit::makeTempDir("cache");
        ASSERT_FALSE(mRoot.empty());
        open();
    }
    void TearDown() override {
        // The fixture lets go of the cache first, so that it does not hold a manager on a
        // directory that is already removed.
        mCache = nullptr;
        netkit::removeTempDir(mRoot);
    }
    // The assignment drops the previous manager before setWritablePath reads the index, so a
    // reopen loads from disk with the old one released. A size limit set on the old manager is not
    // carried over.
    void open() {
        mCache = new CacheMgr();
        mCache->setClock(&fixedNow);
        mCache->setWritablePath(mRoot.c_str());
    }
    // A response stored through the post-load hook.
    void store(const std::string& url, const std::string& body,
               const std::vector<std::pair<std::string, std::string>>& hints) {
        // The hook may replace or null the pointer it is given; that result is dropped here, so
        // tests that care about it call onPostLoad themselves.
        ObjectPtr<DataStream> stream = response(body, hints);
        mCache->onPostLoad(0, Uri(url.c_str()), stream);
    }
    // The pre-load hook's answer (null when the loaders would be asked).
    ObjectPtr<DataStream> preload(const Uri& uri) {
        // The slot starts null and is filled only on a hit. On a stale copy the hook writes the
        // validator into the hints of the caller's Uri instead, which works through a const
        // reference because copies of a Uri share their hints.
        ObjectPtr<DataStream> slot;
        mCache->onPreLoad(0, uri, slot);
        return slot;
    }
    std::string itemPath(const std::string& url) { return s(mCache->getItemPath(Uri(url.c_str()))); }

    std::string mRoot;
    ObjectPtr<CacheMgr> mCache;
};

TEST(CacheSwitch, TwCacheValues) {
    struct Case {
        const char* value; // null: unset
        bool enabled;
    };
    // Only unset, empty and the exact text "true" switch the cache on; the comparison is
    // case-sensitive, so "TRUE" switches it off.
    const Case cases[] = {{nullptr, true}, {"", true}, {"true", true}, {"false", false}, {"0", false}, {"TRUE", false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("TwCache", c.value, 1);
        else
            unsetenv("TwCache");
        // A new manager for each case, since one that already exists would keep the setting it was
        // built with.
        ObjectPtr<CacheMgr> cache = new CacheMgr();
        EXPECT_EQ(cache->isEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the last case's value must not reach the
    // tests that follow.
    unsetenv("TwCache");
}

TEST_F(Cache, RootWithOrWithoutSlashGivesOneItemsDirectory) {
    ObjectPtr<CacheMgr> a = new CacheMgr(), b = new CacheMgr();
    a->setWritablePath(mRoot.c_str());
    b->setWritablePath((mRoot + "/").c_str());
    EXPECT_EQ(s(a->getItemsDir()), mRoot + "/.cache/items/");
    EXPECT_EQ(a->getItemsDir(), b->getItemsDir());
    // The directory is there before anything has been stored: setting the path is enough to create
    // it.
    EXPECT_TRUE(exists(mRoot + "/.cache/items"));
}

TEST_F(Cache, ItemNamesAreDigestsInsideTheItemsDirectory) {
    const std::string withNul("http://h/a\0/../../x", 19);
    const std::string urls[] = {"http://h/../../etc/passwd", "http://h/a/b/c", withNul, ""};
    std::set<std::string> seen;
    for (const std::string& url : urls) {
        const std::string path = s(mCache->getItemPath(Uri(stringT(url.data(), unsigned(url.size())))));
        // 14 is the length of "/.cache/items/" and 32 the number of hex digits in the name, so no
        // part of the URL, such as "../", can show up in the path.
        ASSERT_EQ(path.size(), mRoot.size() + 14 + 32) << path;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(path.rfind(mRoot + "/.cache/items/", 0), 0u);
        EXPECT_EQ(path.find_first_not_of("0123456789ABCDEF", mRoot.size() + 14), std::string::npos) << path;
        seen.insert(path);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(s(mCache->getItemPath(Uri(""))), mRoot + "/.cache/items/00000000000000000000000000000000");
}

TEST_F(Cache, FreshnessRules) {
    // Dates are UTC whatever the local zone.
    const char* savedTz = getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned. The
    // pointer itself is later tested only for null.
    const std::string saved = savedTz ? savedTz : "";
    // POSIX zone strings have their sign reversed, so this is 14 hours ahead of UTC. A header date
    // wrongly read as local time would be off by 50,400 seconds, far more than the lifetimes in
    // the table, and would turn fresh rows stale.
    setenv("TZ", "XYZ-14", 1);
    tzset();
    struct Case {
        const char* what;
        const char* control;
        int64_t age;         // Date this many seconds before now; INT64_MIN: no Date
        const char* expires; // null: none; "+N"/"-N": N seconds after/before now; else the text
        bool expired;
    };
    const int64_t kNoDate = INT64_MIN;
    // A copy expires once its age exceeds its lifetime, not when it equals it: with max-age=60, 60
    // seconds is fresh and 61 is not, and an Expires equal to now is still fresh. When both ages
    // are given the first one decides, so 100 seconds is fresh under "s-maxage=120, max-age=60"
    // and stale with the order swapped. s-maxage alone gives no lifetime and leaves the decision
    // to Expires.
    const Case cases[] = {
        {"max-age 60, 59 s old", "max-age=60", 59, nullptr, false},
        {"max-age 60, 60 s old", "max-age=60", 60, nullptr, false},
        {"max-age 60, 61 s old", "max-age=60", 61, nullptr, true},
        {"public, max-age=60", "public, max-age=60", 59, nullptr, false},
        {"no-cache wins", "no-cache, max-age=600", 0, nullptr, true},
        {"s-maxage first reads 120", "s-maxage=120, max-age=60", 100, nullptr, false},
        {"s-maxage first reads 120 (121 s)", "s-maxage=120, max-age=60", 121, nullptr, true},
        {"max-age first reads 60", "max-age=60, s-maxage=120", 100, nullptr, true},
        {"pieces split at ';'", "private; max-age=30", 20, nullptr, false},
        {"max-age without a value", "max-age", 0, nullptr, true},
        {"no Date with max-age", "max-age=600", kNoDate, nullptr, true},
        {"s-maxage alone: Expires ahead", "s-maxage=600", 0, "+10", false},
        {"s-maxage alone: no Expires", "s-maxage=600", 0, nullptr, true},
        {"Expires equal to now", nullptr, 0, "+0", false},
        {"Expires passed", nullptr, 0, "-1", true},
        {"Expires unreadable", nullptr, 0, "0", true},
        {"nothing usable", nullptr, 0, nullptr, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate URL for each row, so headers stored by an earlier row cannot answer for this
        // one.
        const std::string url = "http://127.0.0.1/fresh" + std::to_string(n++);
        std::vector<std::pair<std::string, std::string>> hints;
        if (c.control)
            hints.push_back({"Cache-Control", c.control});
        if (c.age != kNoDate)
            hints.push_back({"Date", httpDate(gNow - c.age)});
        if (c.expires) {
            // atoi takes the sign with the digits, so "+10" becomes a date 10 seconds after now
            // and "-1" one second before it. The row with "0" has no sign and goes in as it
            // stands, as text that is not a date.
            std::string e = c.expires;
            if (e[0] == '+' || e[0] == '-')
                e = httpDate(gNow + std::atoi(e.c_str()));
            hints.push_back({"Expires", e});
        }
        store(url, "body", hints);
        stringT validator;
        EXPECT_EQ(mCache->isCacheExpire(Uri(url.c_str()), validator), c.expired) << c.what;
        // No row stores an ETag or a Last-Modified, so there is nothing to build a validator from,
        // whether the copy is fresh or stale.
        EXPECT_TRUE(validator.empty()) << c.what;
    }
    // Unset and empty are different settings for TZ, so each is put back as it was. The loop uses
    // EXPECT and not ASSERT, so a failed row still reaches this point.
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(Cache, Validators) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> hints;
        const char* validator;
    };
    const Case cases[] = {
        {"entity tag wins",
         {{"ETag", "\"v1\""}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         "If-None-Match:\"v1\""},
        {"lower-case header names", {{"etag", "W/\"x\""}}, "If-None-Match:W/\"x\""},
        {"last modified alone",
         {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         "If-Modified-Since:Wed, 21 Oct 2015 07:28:00 GMT"},
        {"neither", {{"Content-Type", "text/plain"}}, "keep"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "https://127.0.0.1/v" + std::to_string(n++);
        auto hints = c.hints;
        hints.push_back({"Cache-Control", "max-age=600"});
        hints.push_back({"Date", httpDate(gNow)});
        store(url, "b", hints);
        // A preset text tells "left alone" from "emptied": the row with neither header must come
        // back with "keep" still in place.
        stringT validator = "keep";
        EXPECT_FALSE(mCache->isCacheExpire(Uri(url.c_str()), validator)) << c.what; // fresh, validator filled anyway
        EXPECT_EQ(s(validator), c.validator) << c.what;
        // parseTag has no argument to leave alone, so the row that expects "keep" above expects an
        // empty text here.
        EXPECT_EQ(s(mCache->parseTag(Uri(url.c_str()))), std::string(c.validator) == "keep" ? "" : c.validator);
    }
    stringT untouched = "keep";
    // A URL that was not stored counts as expired, and the caller's validator is not touched.
    EXPECT_TRUE(mCache->isCacheExpire(Uri("http://127.0.0.1/never"), untouched));
    EXPECT_EQ(untouched, "keep");
    EXPECT_TRUE(mCache->parseTag(Uri("http://127.0.0.1/never")).empty());
}

TEST_F(Cache, FreshCopyIsServedWithInCacheOnly) {
    const std::string url = "http://127.0.0.1/img.png";
    store(url, "PNGDATA", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(gNow)}, {"ETag", "\"e\""}});
    ASSERT_TRUE(mCache->isInCache(Uri(url.c_str())));
    EXPECT_EQ(netkit::readFile(itemPath(url)), "PNGDATA");
    tovri::KVMap::Map head;
    // The headers lie in a file of their own beside the body, in the same "key|value" form as the
    // index. The reader upper-cases keys, hence ETAG and HTTP_STATUS_CODE below.
    ASSERT_TRUE(CacheMgr::readMapIndex((itemPath(url) + "_head").c_str(), head));
    EXPECT_EQ(head["ETAG"], "\"e\"");
    EXPECT_EQ(head["HTTP_STATUS_CODE"], "200");

    Uri uri(url.c_str());
    ObjectPtr<DataStream> served = preload(uri);
    ASSERT_TRUE(served);
    EXPECT_EQ(s(served->toString()), "PNGDATA");
    EXPECT_EQ(s(served->getHint("inCache")), "true");
    // The stored headers do hold the status, but a copy served before loading does not pass it on;
    // inCache is the mark to look for.
    EXPECT_FALSE(served->getHints()->has("http_status_code"));
    EXPECT_TRUE(uri.getHint("http_validate_flag").empty());
}

TEST_F(Cache, StaleCopyAddsTheValidatorAndA304ServesTheStoredBytes) {
    const std::string url = "http://127.0.0.1/data.json";
    // Dated 61 seconds back against a lifetime of 60, so the copy is one second past fresh.
    store(url, "{\"a\":1}", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(gNow - 61)}, {"ETag", "\"v1\""}});
    Uri uri(url.c_str());
    // A null answer sends the request on to the loaders, now carrying the validator as a hint.
    EXPECT_FALSE(preload(uri));
    EXPECT_EQ(s(uri.getHint("http_validate_flag")), "If-None-Match:\"v1\"");
    Uri copy = uri; // a loader's copy shares the hints

    // The 304 has no body of its own; the hook has to put the stored bytes into the answer while
    // leaving the status at 304.
    ObjectPtr<DataStream> answer = response("", {}, "304");
    mCache->onPostLoad(0, uri, answer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(s(answer->toString()), "{\"a\":1}");
    EXPECT_EQ(s(answer->getHint("http_status_code")), "304");
    EXPECT_EQ(s(answer->getHint("inCache")), "true");
    // The flag is emptied, not removed, and in the shared hints, so the loader's copy sees the
    // change too.
    EXPECT_TRUE(copy.getHints()->has("http_validate_flag"));
    EXPECT_TRUE(copy.getHint("http_validate_flag").empty());
    // The old headers stay: the next load revalidates again.
    stringT validator;
    EXPECT_TRUE(mCache->isCacheExpire(uri, validator));
}

TEST_F(Cache, A304WithoutItsBodyGivesNullAndForgetsTheEntry) {
    const std::string url = "http://127.0.0.1/gone";
    store(url, "x", {{"ETag", "\"g\""}});
    // Removes the body alone, leaving the index entry and the header file, so the cache still
    // believes it has the item.
    ASSERT_EQ(::unlink(itemPath(url).c_str()), 0);
    Uri uri(url.c_str());
    // Set by hand because no pre-load ran here. It makes the 304 look like the answer to a
    // revalidation.
    uri.setHint("http_validate_flag", "If-None-Match:\"g\"");
    ObjectPtr<DataStream> answer = response("", {}, "304");
    mCache->onPostLoad(0, uri, answer);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(mCache->isInCache(uri));
    EXPECT_TRUE(uri.getHint("http_validate_flag").empty());
    // Forgotten across a reopen too.
    open();
    EXPECT_FALSE(mCache->isInCache(uri));
}

TEST_F(Cache, A304ForAUrlNeverStoredPassesThrough) {
    Uri uri("http://127.0.0.1/never-stored");
    ObjectPtr<DataStream> answer = response("", {}, "304");
    // Kept only to compare identity: the hook must leave the same stream in place, not an equal
    // one.
    DataStream* original = answer.get();
    mCache->onPostLoad(0, uri, answer);
    EXPECT_EQ(answer.get(), original);
    EXPECT_EQ(s(answer->getHint("http_status_code")), "304");
    EXPECT_FALSE(mCache->isInCache(uri));
}

TEST_F(Cache, EmptyBodyIsServed) {
    const std::string url = "http://127.0.0.1/empty";
    store(url, "", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(gNow)}});
    ObjectPtr<DataStream> served = preload(Uri(url.c_str()));
    // A hit with no bytes must stay distinct from a miss: the stream is there and its length is 0,
    // where a miss leaves the slot null.
    ASSERT_TRUE(served);
    EXPECT_EQ(served->getLength(), 0u);
    EXPECT_EQ(s(served->getHint("inCache")), "true");
}

TEST_F(Cache, OnlyHttpAndOnlyWhenEnabled) {
    const std::vector<std::pair<std::string, std::string>> fresh = {{"Cache-Control", "max-age=60"},
                                                                    {"Date", httpDate(gNow)}};
    // The headers would make an http response fresh, so only the scheme can be what keeps these
    // two out.
    store("file:///tmp/x", "f", fresh);
    EXPECT_FALSE(mCache->isInCache(Uri("file:///tmp/x")));
    store("ws://127.0.0.1/x", "w", fresh);
    EXPECT_FALSE(mCache->isInCache(Uri("ws://127.0.0.1/x")));

    // The variable is needed only while the constructor runs. It is cleared right after, and the
    // manager stays off.
    setenv("TwCache", "false", 1);
    ObjectPtr<CacheMgr> off = new CacheMgr();
    unsetenv("TwCache");
    off->setWritablePath(mRoot.c_str());
    ObjectPtr<DataStream> stream = response("b", fresh);
    off->onPostLoad(0, Uri("http://127.0.0.1/off"), stream);
    EXPECT_FALSE(off->isInCache(Uri("http://127.0.0.1/off")));
    // The index is read all the same.
    store("http://127.0.0.1/on", "b", fresh);
    // Setting the same path again reads the index once more, which is how this manager learns of
    // an item that mCache stored after it was opened.
    off->setWritablePath(mRoot.c_str());
    EXPECT_TRUE(off->isInCache(Uri("http://127.0.0.1/on")));
    ObjectPtr<DataStream> slot;
    off->onPreLoad(0, Uri("http://127.0.0.1/on"), slot);
    // The entry is known and fresh, yet not served: the switch stops the hooks, not the index.
    EXPECT_FALSE(slot);
}

TEST_F(Cache, EtagModeSetsTheValidatorWhateverTheFreshness) {
    store("http://127.0.0.1/t", "b", {{"ETag", "\"t\""}, {"Cache-Control", "max-age=600"}, {"Date", httpDate(gNow)}});
    Uri uri("http://127.0.0.1/t");
    ObjectPtr<DataStream> slot;
    // The stored copy has age 0 against 600 seconds, so onPreLoad would have served it; this mode
    // asks the server regardless and only adds the validator.
    mCache->onPreLoadInEtagMode(0, uri, slot);
    EXPECT_FALSE(slot);
    EXPECT_EQ(s(uri.getHint("http_validate_flag")), "If-None-Match:\"t\"");
}

TEST_F(Cache, IndexReadsBackAndIsCompactedWhenItGrows) {
    // One index line for each new URL, ten in all.
    for (int i = 0; i < 10; ++i)
        store("http://127.0.0.1/k" + std::to_string(i), "v", {});
    EXPECT_EQ(mCache->getIndexLines(), 10u);
    // Storing one URL again and again appends; the file is compacted before it holds twice the live lines.
    uint32_t most = 0;
    for (int i = 0; i < 500; ++i) {
        store("http://127.0.0.1/k0", "v" + std::to_string(i), {});
        most = std::max(most, mCache->getIndexLines());
    }
    // The bound is 85 lines. Without compaction the ten first stores and the 500 repeats would
    // leave 510.
    EXPECT_LE(most, 2u * 10u + 64u + 1u);
    tovri::KVMap::Map onDisk;
    ASSERT_TRUE(CacheMgr::readMapIndex((mRoot + "/.cache/md5ToPath.idx").c_str(), onDisk));
    EXPECT_EQ(onDisk.size(), 10u);
    open();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(mCache->isInCache(Uri(("http://127.0.0.1/k" + std::to_string(i)).c_str()))) << i;
    EXPECT_EQ(netkit::readFile(itemPath("http://127.0.0.1/k0")), "v499");
    // A compaction that has finished leaves no temporary file beside the index.
    EXPECT_FALSE(exists(mRoot + "/.cache/md5ToPath.idx.tmp"));
}

TEST_F(Cache, TornOrDamagedIndexLinesAreSkipped) {
    store("http://127.0.0.1/a", "a", {});
    store("http://127.0.0.1/b", "b", {});
    const std::string index = mRoot + "/.cache/md5ToPath.idx";
    const std::string good = netkit::readFile(index);
    // The first 20 of this key's 32 digits are used below as the torn tail, with no bar and no
    // newline. The whole line for the same key stands before it, so b must survive.
    const std::string keyB = s(CacheMgr::md5("http://127.0.0.1/b"));
    // A line with no bar, a line with a NUL byte, and the first half of a line cut by a crash.
    write(index, "garbage line\n" + std::string("X\0Y|z\n", 6) + good + keyB.substr(0, 20));
    open();
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/a")));
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/b")));
    // Rewritten without the damage, so the next append starts a line of its own.
    EXPECT_EQ(mCache->getIndexLines(), 2u);
    store("http://127.0.0.1/c", "c", {});
    open();
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/c")));
    tovri::KVMap::Map plain;
    ASSERT_TRUE(CacheMgr::readMapIndex(index.c_str(), plain));
    EXPECT_EQ(plain.size(), 3u);
}

TEST_F(Cache, IndexTextReader) {
    struct Case {
        const char* what;
        std::string text;
        size_t entries;
        bool damaged;
    };
    // Damage is reported apart from the entry count, since good lines are kept beside bad ones. In
    // "a|1\nA|\n" both keys become A, so the empty value removes the entry. The tail "b|" has no
    // newline, so it is reported as damage and not taken for a removal: its value may simply have
    // been cut off.
    const Case cases[] = {
        {"two lines", "a|1\nb|2\n", 2, false},
        {"lower-case key upper-cased, third part dropped", "ab|x|y\n", 1, false},
        {"empty value removes", "a|1\nA|\n", 0, false},
        {"torn tail", "a|1\nb|", 1, true},
        {"no bar", "a|1\nzzz\n", 1, true},
        {"empty key", "|v\n", 0, true},
        {"empty text", "", 0, false},
    };
    for (const Case& c : cases) {
        tovri::KVMap::Map map;
        bool damaged = false;
        tovri::parseIndexText(c.text.data(), c.text.size(), map, &damaged);
        EXPECT_EQ(map.size(), c.entries) << c.what;
        EXPECT_EQ(damaged, c.damaged) << c.what;
    }
    tovri::KVMap::Map map;
    // The damage flag is optional; null is accepted.
    tovri::parseIndexText("ab|x|y\n", 7, map, nullptr);
    EXPECT_EQ(map["AB"], "x");
}

TEST_F(Cache, LeastRecentlyUsedItemsGoPastTheLimit) {
    const std::vector<std::pair<std::string, std::string>> fresh = {{"Cache-Control", "max-age=600"},
                                                                    {"Date", httpDate(gNow)}};
    const std::string body(1000, 'x');
    store("http://127.0.0.1/1", body, fresh);
    store("http://127.0.0.1/2", body, fresh);
    store("http://127.0.0.1/3", body, fresh);
    // Measured and not computed, because more than the three 1,000-byte bodies is counted. Used as
    // the limit, it leaves the cache exactly full, so the next store has to push something out.
    const uint64_t three = mCache->getStoredBytes();
    ASSERT_GT(three, 3000u);
    mCache->setSizeLimit(three);
    ASSERT_TRUE(preload(Uri("http://127.0.0.1/1"))); // 1 is now the most recent
    store("http://127.0.0.1/4", body, fresh);
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/1")));
    // With 1 just read, the order from oldest is 2, 3, 1. Item 4 is as large as 2, so dropping 2
    // alone makes room and 3 stays.
    EXPECT_FALSE(mCache->isInCache(Uri("http://127.0.0.1/2")));
    EXPECT_FALSE(exists(itemPath("http://127.0.0.1/2")));
    // Body and header file go together; a header file left behind would take up disk space with no
    // entry to account for it.
    EXPECT_FALSE(exists(itemPath("http://127.0.0.1/2") + "_head"));
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/3")));
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/4")));
    EXPECT_LE(mCache->getStoredBytes(), three);
    // A body larger than the whole limit is not stored.
    store("http://127.0.0.1/huge", std::string(size_t(three) + 1, 'h'), fresh);
    EXPECT_FALSE(mCache->isInCache(Uri("http://127.0.0.1/huge")));
    // Sizes come back from disk on reopen; the eviction stays away.
    open();
    // The limit is not kept on disk, so a reopened cache starts from the default.
    EXPECT_EQ(mCache->getSizeLimit(), CacheMgr::kDefaultSizeLimit);
    EXPECT_FALSE(mCache->isInCache(Uri("http://127.0.0.1/2")));
    EXPECT_GE(mCache->getStoredBytes(), 3000u);
}

TEST_F(Cache, ClearCacheChangesNothing) {
    store("http://127.0.0.1/keep", "k", {});
    // Comparing the raw bytes shows that clearCache neither appends to the index nor rewrites it.
    const std::string index = netkit::readFile(mRoot + "/.cache/md5ToPath.idx");
    mCache->clearCache();
    EXPECT_TRUE(mCache->isInCache(Uri("http://127.0.0.1/keep")));
    EXPECT_EQ(netkit::readFile(mRoot + "/.cache/md5ToPath.idx"), index);
    EXPECT_EQ(netkit::readFile(itemPath("http://127.0.0.1/keep")), "k");
}

// A child stores 1,000 items and reports each completed store on a pipe; it is killed with SIGKILL part way.
// Every reported item must be served afterwards.
TEST_F(Cache, KilledDuringStoresKeepsEveryCompletedStore) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The child opens a manager of its own on the same root. The parent's was opened before
        // any of these stores, which is why the parent reopens before checking.
        ObjectPtr<CacheMgr> cache = new CacheMgr();
        cache->setClock(&fixedNow);
        cache->setWritablePath(mRoot.c_str());
        for (int i = 0; i < 1000; ++i) {
            const std::string url = "http://127.0.0.1/crash/" + std::to_string(i);
            // The padding runs from 0 to 96 dots, so a body that was cut short or swapped with
            // another shows up in the comparison; item 100 ends in 3 dots.
            ObjectPtr<DataStream> stream = response("body" + std::to_string(i) + std::string(size_t(i % 97), '.'),
                                                    {{"Cache-Control", "max-age=600"}, {"Date", httpDate(gNow)}});
            cache->onPostLoad(0, Uri(url.c_str()), stream);
            // Sent only after the hook has returned, so a number in the pipe stands for a finished
            // store.
            const uint32_t done = uint32_t(i);
            if (::write(fds[1], &done, sizeof done) != sizeof done)
                _exit(3);
        }
        // _exit skips the rest of the test and the fixture's TearDown, which in the child would
        // delete the directory the parent is about to check.
        _exit(0);
    }
    ::close(fds[1]);
    std::set<uint32_t> completed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The wait is short so that the deadline is looked at again; a timeout or an interrupted
        // poll just goes round once more.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uint32_t done = 0;
        const ssize_t n = ::read(fds[0], &done, sizeof done);
        // Zero bytes means the child is gone and the pipe is drained, which can be seen only
        // because the parent closed its own write end. Reading goes on after the kill, so stores
        // reported before the child died are checked as well.
        if (n != sizeof done)
            break;
        completed.insert(done);
        if (!killed && completed.size() == 400) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(killed);
    // Separates a child that the signal stopped from one that got through all its stores and
    // exited first, which would prove nothing about a crash.
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(completed.size(), 400u);
    open();
    // Only reported items are checked. The store under way at the kill may or may not have been
    // completed, and either is accepted.
    for (uint32_t i : completed) {
        const std::string url = "http://127.0.0.1/crash/" + std::to_string(i);
        ObjectPtr<DataStream> served = preload(Uri(url.c_str()));
        ASSERT_TRUE(served) << i;
        EXPECT_EQ(s(served->toString()), "body" + std::to_string(i) + std::string(size_t(i % 97), '.')) << i;
    }
}

} // namespace
