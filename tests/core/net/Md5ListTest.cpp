// MD5 lists of bundle directories: the digest line over the lines and the integrity text, each listed file's
// digest, and the choice of a bundle's current slot by its loading tag.
#include "../../support/LoopbackServer.h"

#include "core/helper/HtmlMgr.h"
#include "core/net/CacheMgr.h"
#include "core/net/KeyValueText.h"
#include "core/net/Md5List.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using tovri::CacheMgr;
using tovri::ObjectPtr;
using tovri::stringT;

namespace {

// ASSERT_NE returns from this helper alone, so after a failed open the calling test runs on with
// the failure recorded. Binary mode and the explicit size keep zero bytes, which the "a\0b" file
// in CreateDirLoadFileAndMd5 needs.
void write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// False both for a missing path and for one of another type, so a plain file standing where a
// folder is expected does not count as present.
bool exists(const std::string& path, mode_t type) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

std::string md5(const std::string& bytes) {
    return tovri::md5Hex(bytes.data(), bytes.size()).c_str();
}

// The cast comes first because tolower is undefined for negative values, which a plain char may
// hold.
std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The list text of body with its digest line.
std::string signedList(const std::string& body) {
    // The line end before the digest line is not part of what is hashed: for body "a.js|D" the
    // digest is taken over "a.js|D" followed directly by the integrity text.
    return body + "\n" + md5(body + tovri::hf_cacheVerifyText().c_str());
}

class Md5List : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so tests may take mDir and mCache as
    // set.
    void SetUp() override {
        mDir = netkit::makeTempDir("md5list");
        ASSERT_FALSE(mDir.empty());
        mCache = new CacheMgr();
    }
    void TearDown() override { netkit::removeTempDir(mDir); }

    // Reads mDir anew at each call, so it still works after EveryListedFileMustMatch has swapped
    // the folder.
    bool verify() { return mCache->verifyMd5List(mDir.c_str()); }

    std::string mDir;
    ObjectPtr<CacheMgr> mCache;
};

TEST_F(Md5List, IntegrityTextIsFifteenCharactersAndSharedWithTheAppletSlots) {
    // signedList takes the text from hf_cacheVerifyText and MadeListsVerify takes it from
    // getIntegrityText. Both kinds of list are checked by the same manager, which rests on the two
    // texts being equal.
    EXPECT_EQ(mCache->getIntegrityText().size(), 15u);
    EXPECT_EQ(mCache->getIntegrityText(), tovri::hf_cacheVerifyText());
}

TEST_F(Md5List, ShapeOfTheDigestLine) {
    const std::string body = "a.js|" + md5("A");
    const std::string check = md5(body + tovri::hf_cacheVerifyText().c_str());
    struct Case {
        const char* what;
        std::string list;
        bool ok;
    };
    // The digest must be the last 32 characters after a line end, in either case of letters. One
    // more line end or space after it fails, and so does a digest of 31 characters. The entry
    // "only line end at the start" carries the right digest for an empty body and is refused all
    // the same.
    const Case cases[] = {
        {"good", body + "\n" + check, true},
        {"lower-case digest line", body + "\n" + lower(check), true},
        {"line end after the digest line", body + "\n" + check + "\n", false},
        {"space after the digest line", body + "\n" + check + " ", false},
        {"digest line only", check, false},
        {"only line end at the start", "\n" + md5(tovri::hf_cacheVerifyText().c_str()), false},
        {"digest over the body alone", body + "\n" + md5(body), false},
        {"short digest line", body + "\n" + check.substr(0, 31), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, so entries read from one list cannot show up in the next.
        tovri::KVMap::Map entries;
        EXPECT_EQ(
            tovri::parseMd5List(stringT(c.list.data(), unsigned(c.list.size())), tovri::hf_cacheVerifyText(), entries),
            c.ok)
            << c.what;
    }
}

TEST_F(Md5List, EveryListedFileMustMatch) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // written before the check
        std::string body;
        bool ok;
    };
    const std::string a = "alpha", b = "beta";
    // Entries are judged one by one once the digest line holds. With "alpha" on disk, the lines
    // a.js|md5(beta) and a.js|md5(alpha) pass in that order and fail in the other, because the
    // later line replaces the earlier. A carriage return stays attached to the digest before it,
    // which then no longer matches.
    const Case cases[] = {
        {"two files", {{"a.js", a}, {"b.png", b}}, "a.js|" + md5(a) + "\nb.png|" + md5(b), true},
        {"lower-case entry digests", {{"a.js", a}}, "a.js|" + lower(md5(a)), true},
        {"file in a subfolder", {{"sub/a.js", a}}, "sub/a.js|" + md5(a), true},
        {"changed file", {{"a.js", "alphA"}}, "a.js|" + md5(a), false},
        {"missing file", {}, "a.js|" + md5(a), false},
        {"zero-byte file listed with its own digest", {{"e.txt", ""}}, "e.txt|" + md5(""), false},
        {"no line with a bar", {{"a.js", a}}, "a.js " + md5(a), false},
        {"carriage return before the line end",
         {{"a.js", a}, {"b.png", b}},
         "a.js|" + md5(a) + "\r\nb.png|" + md5(b),
         false},
        {"later line for a name wins", {{"a.js", a}}, "a.js|" + md5(b) + "\na.js|" + md5(a), true},
        {"later line for a name wins (bad last)", {{"a.js", a}}, "a.js|" + md5(a) + "\na.js|" + md5(b), false},
        {"extra parts ignored, empty lines skipped", {{"a.js", a}}, "\na.js|" + md5(a) + "|x\n", true},
        {"name that climbs out", {{"a.js", a}}, "../" + mDir.substr(mDir.rfind('/') + 1) + "/a.js|" + md5(a), false},
        {"absolute name", {{"a.js", a}}, mDir + "/a.js|" + md5(a), false},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder. Without this, "missing file" would find the a.js
        // that the case before it wrote.
        netkit::removeTempDir(mDir);
        mDir = netkit::makeTempDir("md5list");
        ::mkdir((mDir + "/sub").c_str(), 0755);
        for (const auto& f : c.files)
            write(mDir + "/" + f.first, f.second);
        // The list gets a correct digest line for whatever body the case holds, so an expected
        // failure comes from the entries and not from the list's own digest.
        write(mDir + "/md5list", signedList(c.body));
        EXPECT_EQ(verify(), c.ok) << c.what;
    }
}

TEST_F(Md5List, MissingOrEmptyListFails) {
    // Three ways to have no list: none in an existing folder, one of zero bytes, and a folder that
    // does not exist.
    EXPECT_FALSE(verify());
    write(mDir + "/md5list", "");
    EXPECT_FALSE(verify());
    EXPECT_FALSE(mCache->verifyMd5List((mDir + "/nothing").c_str()));
}

TEST_F(Md5List, VerifyChangesNothingOnDisk) {
    write(mDir + "/a.js", "alpha");
    write(mDir + "/md5list", signedList("a.js|" + md5("alpha")));
    ASSERT_TRUE(verify());
    EXPECT_EQ(netkit::readFile(mDir + "/a.js"), "alpha");
    EXPECT_EQ(netkit::readFile(mDir + "/md5list"), signedList("a.js|" + md5("alpha")));
}

TEST_F(Md5List, MadeListsVerify) {
    write(mDir + "/x", "xx");
    write(mDir + "/y", "yy");
    // The made text is not compared with an expected one. It only has to pass the same check as
    // the hand-built lists, which leaves the order of its lines free.
    const stringT list =
        tovri::makeMd5List({{"x", tovri::md5Hex("xx", 2)}, {"y", tovri::md5Hex("yy", 2)}}, mCache->getIntegrityText());
    write(mDir + "/md5list", list.c_str());
    EXPECT_TRUE(verify());
}

class ZipBundleSlots : public Md5List {
protected:
    // The slot passes the list check but carries no currentloadingtag. Each test adds the tag
    // itself, and so decides which slot counts as current. The parent folder must exist, since
    // mkdir makes one level.
    void makeGoodSlot(const std::string& slot) {
        ::mkdir(slot.c_str(), 0755);
        write(slot + "/a.js", "alpha");
        write(slot + "/md5list", signedList("a.js|" + md5("alpha")));
    }
};

TEST_F(ZipBundleSlots, BothTaggedTheFirstIsCurrent) {
    makeGoodSlot(mDir + "/app_a");
    makeGoodSlot(mDir + "/app_b");
    write(mDir + "/app_a/currentloadingtag", "");
    write(mDir + "/app_b/currentloadingtag", "");
    stringT current, other;
    // Both slots are equally good here, so only the order of looking, app_a before app_b, can
    // decide.
    EXPECT_TRUE(mCache->verifyZipBundleAssets(mDir.c_str(), "app", current, other));
    EXPECT_EQ(std::string(current.c_str()), mDir + "/app_a");
    EXPECT_EQ(std::string(other.c_str()), mDir + "/app_b");
}

TEST_F(ZipBundleSlots, NeitherTaggedMakesBothSlotsAndFails) {
    // The "keep" values show that both outputs are overwritten even though the call fails. The
    // caller thus learns which folders to fill.
    stringT current = "keep", other = "keep";
    EXPECT_FALSE(mCache->verifyZipBundleAssets(mDir.c_str(), "app", current, other));
    EXPECT_TRUE(exists(mDir + "/app_a", S_IFDIR));
    EXPECT_TRUE(exists(mDir + "/app_b", S_IFDIR));
    EXPECT_EQ(std::string(current.c_str()), mDir + "/app_a");
    EXPECT_EQ(std::string(other.c_str()), mDir + "/app_b");
}

TEST_F(ZipBundleSlots, FirstSlotAFileSecondTagged) {
    // A plain file cannot hold a tag, so app_b is chosen. The file is still reported as the other
    // slot and is not turned into a folder.
    write(mDir + "/app_a", "not a folder");
    makeGoodSlot(mDir + "/app_b");
    // The presence of the tag decides, not its content: other tests write it empty.
    write(mDir + "/app_b/currentloadingtag", "anything");
    stringT current, other;
    EXPECT_TRUE(mCache->verifyZipBundleAssets(mDir.c_str(), "app", current, other));
    EXPECT_EQ(std::string(current.c_str()), mDir + "/app_b");
    EXPECT_EQ(std::string(other.c_str()), mDir + "/app_a");
    EXPECT_TRUE(exists(mDir + "/app_a", S_IFREG));
}

TEST_F(ZipBundleSlots, TaggedSlotWithABadListFails) {
    makeGoodSlot(mDir + "/app_b");
    write(mDir + "/app_b/currentloadingtag", "");
    // Changes the file after its digest was listed. The tag still makes app_b current, so the
    // output names it, but the result is false.
    write(mDir + "/app_b/a.js", "changed");
    stringT current, other;
    EXPECT_FALSE(mCache->verifyZipBundleAssets(mDir.c_str(), "app", current, other));
    EXPECT_EQ(std::string(current.c_str()), mDir + "/app_b");
}

// Here the outputs keep their old values, unlike in the untagged case, where the call fails but
// names both slots.
TEST_F(ZipBundleSlots, EmptyRootOrNameLeavesTheSlotsUntouched) {
    stringT current = "c", other = "o";
    EXPECT_FALSE(mCache->verifyZipBundleAssets("", "app", current, other));
    EXPECT_FALSE(mCache->verifyZipBundleAssets(mDir.c_str(), "", current, other));
    EXPECT_EQ(current, "c");
    EXPECT_EQ(other, "o");
}

TEST(CacheFiles, CreateDirLoadFileAndMd5) {
    const std::string dir = netkit::makeTempDir("cachefiles");
    ASSERT_FALSE(dir.empty());
    EXPECT_FALSE(CacheMgr::createDir(""));
    // Missing parents are made on the way, and a folder that already exists counts as success. A
    // plain file at the path does not.
    EXPECT_TRUE(CacheMgr::createDir((dir + "/a/b/c").c_str()));
    EXPECT_TRUE(exists(dir + "/a/b/c", S_IFDIR));
    EXPECT_TRUE(CacheMgr::createDir((dir + "/a/b/c").c_str()));
    write(dir + "/f", "");
    EXPECT_FALSE(CacheMgr::createDir((dir + "/f").c_str()));

    // An empty file gives a stream of length 0, while a missing one gives no stream. Callers can
    // tell the two apart by the pointer alone.
    ObjectPtr<tovri::DataStream> empty = CacheMgr::loadFile((dir + "/f").c_str());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getLength(), 0u);
    write(dir + "/g", std::string("a\0b", 3));
    ObjectPtr<tovri::DataStream> g = CacheMgr::loadFile((dir + "/g").c_str());
    ASSERT_TRUE(g);
    EXPECT_EQ(std::string(g->getChars(), g->getLength()), std::string("a\0b", 3));
    EXPECT_FALSE(CacheMgr::loadFile((dir + "/missing").c_str()));
    EXPECT_FALSE(CacheMgr::loadFile((dir + "/a").c_str())); // a folder
    // Opening a fifo for reading blocks until a writer comes, unless it is opened without
    // blocking. A loader that waited would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    EXPECT_FALSE(CacheMgr::loadFile((dir + "/fifo").c_str())); // no writer: not waited for

    EXPECT_EQ(CacheMgr::md5(""), "00000000000000000000000000000000"); // the MD5 routine's rule for no bytes
    EXPECT_EQ(CacheMgr::md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    netkit::removeTempDir(dir);
}

TEST(KeyValueText, LinesKeysAndValues) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expect;
    };
    // Keys are upper-cased before they are stored, so "k|1" and "K|2" meet in one entry with the
    // value 2. Lines end at the line feed alone, which is why the carriage return of the Date line
    // stays in its value.
    const Case cases[] = {
        {"lower-case key read upper-cased", "etag|\"v1\"\n", {{"ETAG", "\"v1\""}}},
        {"three parts keep the second", "a|b|c\n", {{"A", "b"}}},
        {"line without a bar skipped", "nobar\nk|v\n", {{"K", "v"}}},
        {"empty last line skipped", "k|v\n\n", {{"K", "v"}}},
        {"unterminated last line read", "k|v", {{"K", "v"}}},
        {"later line wins", "k|1\nK|2\n", {{"K", "2"}}},
        {"empty value kept", "k|\n", {{"K", ""}}},
        {"value keeps case and bytes",
         "Date|Thu, 01 Jan 1970 00:00:00 GMT\r\n",
         {{"DATE", "Thu, 01 Jan 1970 00:00:00 GMT\r"}}},
    };
    for (const Case& c : cases) {
        tovri::KVMap::Map map;
        tovri::parseKeyValueText(c.text.data(), c.text.size(), map);
        // Equal sizes together with every expected key being found mean that the map holds nothing
        // else.
        ASSERT_EQ(map.size(), c.expect.size()) << c.what;
        for (const auto& kv : c.expect) {
            auto it = map.find(kv.first.c_str());
            ASSERT_NE(it, map.end()) << c.what;
            EXPECT_EQ(std::string(it->second.c_str(), it->second.size()), kv.second) << c.what;
        }
    }
}

TEST(KeyValueText, FormatReadsBack) {
    tovri::KVMap::Map map;
    map["ETag"] = "\"x\"";
    map["http_status_code"] = "200";
    const stringT text = tovri::formatKeyValueText(map);
    tovri::KVMap::Map back;
    tovri::parseKeyValueText(text.c_str(), text.size(), back);
    // The size has to be read before the lookups below, because operator[] on a map adds a missing
    // key.
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(back["ETAG"], "\"x\"");
    EXPECT_EQ(back["HTTP_STATUS_CODE"], "200");
}

} // namespace
