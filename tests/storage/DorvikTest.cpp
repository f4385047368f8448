// The store: file bytes, names, reads and writes, growth, clearing, bad files.
#include "StorageTestUtil.h"
#include "storage/DorvikIndex.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unordered_map>
#include <zlib.h>

using namespace tovri;
using namespace storagetest;

namespace {

class DorvikTest : public ::testing::Test {
protected:
    void SetUp() override { root = freshRoot("kv"); }
    Dorvik* open(const std::string& id, int mode = DorvikSingleProcess) {
        return Dorvik::createDorvik(id.c_str(), mode, gDorvikCryptkey);
    }
    std::string dataPath(const std::string& id) { return root + "/" + id; }
    std::string metaPath(const std::string& id) { return root + "/" + id + ".crc"; }
    std::string root;
};

} // namespace

TEST_F(DorvikTest, FirstSetWritesExactBytes) {
    std::string id = uniqueId("exact");
    Dorvik* kv = open(id);
    ASSERT_NE(kv, nullptr);
    const size_t page = getPageSize();
    EXPECT_EQ(readFile(dataPath(id)), std::string(page, '\0'));
    std::string meta = readFile(metaPath(id));
    ASSERT_EQ(meta.size(), page);
    EXPECT_EQ(word(meta, 0), 0u); // checksum
    EXPECT_EQ(word(meta, 4), 1u); // version 1 after the first load

    ASSERT_TRUE(kv->set("v", "k"));
    kv->sync(1);
    std::string data = readFile(dataPath(id));
    ASSERT_EQ(data.size(), page);
    EXPECT_EQ(word(data, 0), 9u);
    const std::string region("\xFF\xFF\xFF\x07\x01\x6B\x02\x01\x76", 9);
    EXPECT_EQ(data.substr(4, 9), region);
    EXPECT_EQ(data.substr(13), std::string(page - 13, '\0'));
    meta = readFile(metaPath(id));
    EXPECT_EQ(word(meta, 0), 1954548767u); // crc32 of the region
    EXPECT_EQ(word(meta, 4), 3u);          // version
    EXPECT_EQ(word(meta, 8), 1u);          // sequence
    EXPECT_EQ(meta.substr(12, 16), std::string(16, '\0'));
    EXPECT_EQ(word(meta, 28), 9u);          // actual size
    EXPECT_EQ(word(meta, 32), 4u);          // size at the last rewrite: the placeholder alone
    EXPECT_EQ(word(meta, 36), 1285129681u); // crc32 of FF FF FF 07
    EXPECT_EQ(meta.substr(40), std::string(page - 40, '\0'));
    DorvikMetaInfo info;
    info.read(meta.data());
    EXPECT_EQ(info.lastActualSize, 4u);
    EXPECT_EQ(info.lastActualCRC, 1285129681u);
    EXPECT_EQ(info.m_lastConfirmedMetaInfo.lastActualSize, 4u);
}

TEST_F(DorvikTest, FileNamesOfPlainAndSpecialIds) {
    struct Case {
        std::string id;
        std::string name;
    };
    const Case kCases[] = {
        {"a/b", "specialCharacter/a7e86136543b019d72468ceebf71fb8e"},
        {"Tovri_123", "Tovri_123"},
        {"name.with.dots", "name.with.dots"},
    };
    for (const auto& c : kCases) {
        stringT name = encodeFilePath(S(c.id));
        EXPECT_EQ(std::string(name.c_str()), c.name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(root + "/specialCharacter"));
    for (const char* special : {"a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_EQ(std::string(encodeFilePath(special).c_str()).rfind("specialCharacter/", 0), 0u) << special;
    EXPECT_EQ(std::string(encodeFilePath(S(std::string("a\0b", 3))).c_str()).rfind("specialCharacter/", 0), 0u);

    std::string id = uniqueId("dir/slash");
    Dorvik* kv = open(id);
    ASSERT_NE(kv, nullptr);
    ASSERT_TRUE(kv->set("1", "x"));
    stringT md5Name = md5(id.data(), id.size());
    EXPECT_TRUE(fileExists(root + "/specialCharacter/" + md5Name.c_str()));
    EXPECT_TRUE(fileExists(root + "/specialCharacter/" + md5Name.c_str() + ".crc"));
}

TEST_F(DorvikTest, SetGetRemoveAndEmptyKeys) {
    Dorvik* kv = open(uniqueId("ops"));
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(Dorvik::createDorvik("", 1), nullptr);
    EXPECT_FALSE(kv->set("v", ""));
    stringT out("untouched");
    EXPECT_FALSE(kv->getString("", out));
    EXPECT_FALSE(kv->getString("missing", out));
    EXPECT_STREQ(out.c_str(), "untouched");

    EXPECT_TRUE(kv->set("", "empty"));
    EXPECT_TRUE(kv->getString("empty", out));
    EXPECT_STREQ(out.c_str(), "");
    EXPECT_TRUE(kv->set("first", "k"));
    EXPECT_TRUE(kv->set("second", "k"));
    EXPECT_TRUE(kv->getString("k", out));
    EXPECT_STREQ(out.c_str(), "second");
    EXPECT_EQ(kv->count(), 2u);

    size_t before = kv->actualSize();
    kv->removeValueForKey("missing");
    EXPECT_EQ(kv->actualSize(), before); // nothing written
    kv->removeValueForKey("k");
    EXPECT_EQ(kv->actualSize(), before + 3); // key record with field length 0
    EXPECT_EQ(kv->count(), 1u);
    EXPECT_FALSE(kv->getString("k", out));

    // Binary bytes in keys and values survive a reload.
    const std::string binKey("a\0b", 3), binValue("\0\xFF\x01", 3);
    EXPECT_TRUE(kv->set(S(binValue), S(binKey)));
    EXPECT_TRUE(kv->set("again", "k"));
    kv->clearMemoryCache();
    auto content = snapshot(kv);
    std::map<std::string, std::string> expected{{"empty", ""}, {binKey, binValue}, {"k", "again"}};
    EXPECT_EQ(content, expected);
}

TEST_F(DorvikTest, OpeningTwiceGivesTheSameObject) {
    std::string id = uniqueId("twice");
    Dorvik* a = open(id);
    Dorvik* b = Dorvik::createDorvik(id.c_str(), DorvikMultiProcess, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(DorvikTest, CorruptValueFieldAnswersFalseAndLeavesOutput) {
    std::string id = uniqueId("corrupt");
    Dorvik* kv = open(id);
    ASSERT_TRUE(kv->set("abc", "k"));
    // The inner length of the field (region offset 7, file offset 11) claims more than the field holds.
    ASSERT_EQ(readFile(dataPath(id))[11], '\x03');
    patchFile(dataPath(id), 11, "\x7F"); // the shared mapping sees the new byte
    stringT out("before");
    EXPECT_FALSE(kv->getString("k", out));
    EXPECT_STREQ(out.c_str(), "before");
}

// Two different keys of one length with the same 32-bit hash.
static std::pair<std::string, std::string> collidingKeys() {
    std::unordered_map<uint32_t, std::string> seen;
    for (uint32_t i = 0;; ++i) {
        std::string key = "h" + std::to_string(1000000000u + i);
        auto [it, added] = seen.emplace(DorvikIndex::hashKey(key.data(), key.size()), key);
        if (!added)
            return {it->second, key};
    }
}

// Reads find the latest value of keys whose hashes are equal, of keys and values past 127 bytes (two-byte
// lengths), of the empty value, through overwrites, removals, rewrites and a reload.
TEST_F(DorvikTest, ReadsOfCollidingLongAndEmptyEntries) {
    auto [a, b] = collidingKeys();
    const std::string longKey(300, 'K'), longValue(5000, 'v');
    Dorvik* kv = open(uniqueId("reads"));
    Model model;
    auto set = [&](const std::string& key, const std::string& value) {
        ASSERT_TRUE(kv->set(S(value), S(key)));
        model[key] = value;
    };
    auto check = [&](const char* when) {
        for (const std::string& key : {a, b, longKey, std::string("empty"), std::string("gone")}) {
            stringT out("stale");
            bool found = kv->getString(S(key), out);
            ASSERT_EQ(found, model.count(key) == 1) << when << " " << key.substr(0, 12);
            if (found) {
                EXPECT_EQ(std::string(out.data(), out.size()), model[key]) << when << " " << key.substr(0, 12);
            }
        }
    };
    set(a, "value of a");
    set(b, "value of b");
    set(longKey, longValue);
    set("empty", "");
    set("gone", "x");
    check("first");
    kv->removeValueForKey(S("gone"));
    model.erase("gone");
    for (int i = 0; i < 400; ++i) { // rewrites move every record
        set(i % 2 ? a : b, std::to_string(i) + std::string(i % 7 * 30, 'p'));
        set(longKey, std::string(150 + i, char('a' + i % 26)));
    }
    check("overwritten");
    kv->clearMemoryCache();
    check("reloaded");
    EXPECT_EQ(kv->count(), 4u);
}

TEST_F(DorvikTest, GrowthDoublesAndLogsExtending) {
    std::string id = uniqueId("grow");
    Dorvik* kv = open(id);
    const size_t page = getPageSize();
    std::string value(90, 'x');
    CapturedLog log;
    int i = 0;
    while (kv->fileSize() == page && i < 1000)
        ASSERT_TRUE(kv->set(S(value), S("key" + std::to_string(i++))));
    EXPECT_EQ(kv->fileSize(), 2 * page);
    EXPECT_EQ(readFile(dataPath(id)).size(), 2 * page);
    EXPECT_TRUE(log.contains("extending [" + id + "] file size from 4096 to 8192"));
    uint32_t sequence = word(readFile(metaPath(id)), 8);
    EXPECT_GE(sequence, 2u);
    kv->clearMemoryCache();
    EXPECT_EQ(kv->count(), size_t(i));
}

// Growth of a region that holds only live records moves nothing: the records keep their bytes and offsets, the
// sequence and the last-rewrite pair still advance, and the checksum is the region's.
TEST_F(DorvikTest, GrowthOfAPackedRegionMovesNothing) {
    std::string id = uniqueId("packed");
    Dorvik* kv = open(id);
    int i = 0;
    std::string before;
    uint32_t sequenceBefore = 0;
    while (kv->fileSize() == getPageSize()) {
        before = readFile(dataPath(id));
        sequenceBefore = word(readFile(metaPath(id)), 8);
        ASSERT_TRUE(kv->set(S(std::string(70, char('a' + i % 26))), S("key" + std::to_string(i))));
        ++i;
    }
    std::string after = readFile(dataPath(id)), meta = readFile(metaPath(id));
    const uint32_t sizeBefore = word(before, 0);
    EXPECT_EQ(after.substr(0, 4 + sizeBefore).substr(4), before.substr(4, sizeBefore));
    EXPECT_EQ(word(meta, 8), sequenceBefore + 1);
    EXPECT_EQ(word(meta, 32), sizeBefore); // the rewrite's size: the packed region before the new record
    EXPECT_EQ(word(meta, 36), uint32_t(crc32(0, (const Bytef*)before.data() + 4, sizeBefore)));
    EXPECT_EQ(word(meta, 0), uint32_t(crc32(0, (const Bytef*)after.data() + 4, word(after, 0))));
    kv->clearMemoryCache();
    EXPECT_EQ(kv->count(), size_t(i));
    stringT out;
    ASSERT_TRUE(kv->getString("key0", out));
    EXPECT_EQ(std::string(out.c_str()), std::string(70, 'a'));
}

// Thousands of keys overwritten at random: rewrites move records of many keys (packing sorts them by offset),
// and every read, before and after a reload, gives the last value.
TEST_F(DorvikTest, ManyKeysKeepTheirLastValuesThroughRewrites) {
    std::string id = uniqueId("many");
    Dorvik* kv = open(id);
    Model model;
    std::mt19937 rng(3);
    const uint32_t sequenceStart = word(readFile(metaPath(id)), 8);
    for (int n = 0; n < 30000; ++n) {
        std::string key = "key" + std::to_string(rng() % 3000);
        std::string value = std::to_string(n) + std::string(rng() % 40, 'v');
        ASSERT_TRUE(kv->set(S(value), S(key)));
        model[key] = value;
    }
    EXPECT_GT(word(readFile(metaPath(id)), 8), sequenceStart + 3); // several rewrites
    EXPECT_EQ(snapshot(kv), model);
    kv->clearMemoryCache();
    EXPECT_EQ(snapshot(kv), model);
}

// A rewrite keeps the live records in the order of their offsets: the order in which each key was last written.
TEST_F(DorvikTest, RewriteKeepsLiveRecordsInTheOrderOfTheirLastWrite) {
    std::string id = uniqueId("order");
    Dorvik* kv = open(id);
    std::vector<std::string> order; // keys by last write, oldest first
    std::mt19937 rng(11);
    auto setKey = [&](const std::string& key, size_t valueLength) {
        ASSERT_TRUE(kv->set(S(std::string(valueLength, 'v')), S(key)));
        order.erase(std::remove(order.begin(), order.end(), key), order.end());
        order.push_back(key);
    };
    for (int i = 0; i < 2000; ++i)
        setKey("k" + std::to_string(i), rng() % 30);
    for (int round = 0; round < 3; ++round) {
        // Overwrite random keys until a rewrite packs the region (the sequence rises).
        uint32_t sequence = word(readFile(metaPath(id)), 8);
        std::vector<std::string> before;
        while (word(readFile(metaPath(id)), 8) == sequence) {
            before = order;
            setKey("k" + std::to_string(rng() % 2000), rng() % 30);
        }
        std::string data = readFile(dataPath(id));
        size_t actual = word(data, 0);
        std::vector<std::string> packed;
        size_t pos = 4 + 4; // size word, placeholder
        while (pos < 4 + actual) {
            auto varint = [&] {
                uint32_t v = 0;
                for (int shift = 0;; shift += 7) {
                    uint8_t b = uint8_t(data[pos++]);
                    v |= uint32_t(b & 0x7F) << shift;
                    if (!(b & 0x80))
                        return v;
                }
            };
            uint32_t keyLength = varint();
            packed.push_back(data.substr(pos, keyLength));
            pos += keyLength;
            pos += varint();
        }
        ASSERT_EQ(pos, 4 + actual);
        // The set that made room appended its record behind the packed ones.
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed.back(), order.back());
        packed.pop_back();
        EXPECT_EQ(packed, before) << "round " << round;
    }
}

TEST_F(DorvikTest, OverwritingOneKeyRewritesWithoutGrowing) {
    std::string id = uniqueId("overwrite");
    Dorvik* kv = open(id);
    std::string value(96, 'y');
    for (int i = 0; i < 500; ++i) {
        value[0] = char('a' + i % 26);
        ASSERT_TRUE(kv->set(S(value), "key"));
    }
    EXPECT_EQ(kv->fileSize(), getPageSize());
    EXPECT_GT(word(readFile(metaPath(id)), 8), 5u); // many rewrites
    stringT out;
    ASSERT_TRUE(kv->getString("key", out));
    EXPECT_EQ(std::string(out.c_str()), value);
    EXPECT_FALSE(fileExists(dataPath(id) + ":rewrite"));
}

TEST_F(DorvikTest, ClearAllCutsBackToOnePage) {
    std::string id = uniqueId("clear");
    Dorvik* kv = open(id);
    {
        CapturedLog log;
        kv->clearAll();
        EXPECT_TRUE(log.contains("nothing to clear for [" + id + "]"));
    }
    EXPECT_EQ(word(readFile(metaPath(id)), 8), 0u); // sequence unchanged
    std::string value(200, 'z');
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(kv->set(S(value), S("k" + std::to_string(i))));
    ASSERT_GT(kv->fileSize(), getPageSize());
    kv->clearAll();
    EXPECT_EQ(kv->count(), 0u);
    EXPECT_EQ(readFile(dataPath(id)).size(), getPageSize());
    std::string meta = readFile(metaPath(id));
    EXPECT_EQ(word(meta, 0), 0u);
    EXPECT_EQ(word(meta, 28), 0u);
    // Clearing after the memory cache was dropped still clears.
    ASSERT_TRUE(kv->set("v", "k"));
    kv->clearMemoryCache();
    kv->clearAll();
    kv->clearMemoryCache();
    EXPECT_EQ(kv->count(), 0u);
}

TEST_F(DorvikTest, ThreadsShareOneStore) {
    Dorvik* kv = open(uniqueId("threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([kv, t] {
            for (int i = 0; i < 200; ++i) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(i % 20);
                kv->set(S(std::to_string(i)), S(key));
                stringT out;
                kv->getString(S(key), out);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(kv->count(), 80u);
    kv->clearMemoryCache();
    auto content = snapshot(kv);
    EXPECT_EQ(content.size(), 80u);
    EXPECT_EQ(content["t2_19"], "199");
}

TEST_F(DorvikTest, BadFilesOpenEmptyWithoutCrashing) {
    const size_t page = getPageSize();
    std::string garbage(3 * page, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string data;
        std::string meta;
    };
    std::string hugeMeta(page, '\0');
    putWord(hugeMeta, 4, 3);
    putWord(hugeMeta, 28, 0xFFFFFFF0u);
    putWord(hugeMeta, 32, 0xFFFFFFF0u);
    const Case kCases[] = {
        {"empty", "", ""},
        {"truncated", std::string("\x20\x00\x00\x00\xFF\xFF", 6), ""},
        {"garbage", garbage, garbage.substr(0, page)},
        {"garbageMeta", std::string(page, '\0'), garbage.substr(page, page)},
        {"oversizedMeta", garbage, hugeMeta},
    };
    for (const auto& c : kCases) {
        std::string id = uniqueId(c.name);
        writeFile(dataPath(id), c.data);
        writeFile(metaPath(id), c.meta);
        Dorvik* kv = open(id);
        ASSERT_NE(kv, nullptr) << c.name;
        EXPECT_EQ(kv->count(), 0u) << c.name;
        EXPECT_TRUE(kv->set("after", "k")) << c.name;
        kv->clearMemoryCache();
        EXPECT_EQ(snapshot(kv), (std::map<std::string, std::string>{{"k", "after"}})) << c.name;
    }
}

// The reserve formula: a full one-page region of 100 live 30-byte records grows for a 40-byte record;
// one live 104-byte record rewritten again and again stays in one page.
TEST_F(DorvikTest, GrowthFollowsTheReserveFormula) {
    std::string id = uniqueId("formula");
    Dorvik* kv = open(id);
    const std::string value23(23, 'v'); // record: 1 + 4 key bytes + 1 + (1 + 23) = 30 bytes
    for (int i = 0; i < 100; ++i) {
        char key[5];
        snprintf(key, sizeof(key), "k%03d", i);
        ASSERT_TRUE(kv->set(S(value23), key));
    }
    ASSERT_EQ(kv->actualSize(), 3004u);
    // Fill the rest of the page with overwrites of the same size, never crossing a rewrite.
    const size_t regionSize = getPageSize() - 4;
    int i = 0;
    while (kv->actualSize() + 30 < regionSize - 40) {
        char key[5];
        snprintf(key, sizeof(key), "k%03d", i++ % 100);
        ASSERT_TRUE(kv->set(S(value23), key));
    }
    ASSERT_EQ(kv->fileSize(), getPageSize());
    uint32_t sequence = word(readFile(metaPath(id)), 8);
    CapturedLog log;
    // 40 bytes: 1 + 4 key bytes + 1 + (1 + 33).
    while (kv->actualSize() + 40 < regionSize)
        ASSERT_TRUE(kv->set(S(value23), "k000"));
    ASSERT_TRUE(kv->set(S(std::string(33, 'n')), "knew"));
    EXPECT_EQ(kv->fileSize(), 2 * getPageSize());
    EXPECT_TRUE(
        log.contains("extending [" + id + "] file size from 4096 to 8192, incoming size:40, future usage:1500"));
    EXPECT_EQ(word(readFile(metaPath(id)), 8), sequence + 1);
    EXPECT_EQ(kv->actualSize(), 3004u + 40u);
}

TEST_F(DorvikTest, OversizedKeyIsRefused) {
    Dorvik* kv = open(uniqueId("bigkey"));
    std::string big(70000, 'k');
    EXPECT_FALSE(kv->set("v", S(big)));
    std::string fits(60000, 'k');
    EXPECT_TRUE(kv->set("v", S(fits)));
    kv->clearMemoryCache();
    stringT out;
    EXPECT_TRUE(kv->getString(S(fits), out));
    EXPECT_STREQ(out.c_str(), "v");
}

// A region written by another writer with a one-byte first varint: packing moves records towards the end.
TEST_F(DorvikTest, RewriteOfARegionWithAShortFirstVarint) {
    std::string id = uniqueId("shortvarint");
    // 05 | a = "1" | empty key byte | b = "22"
    const std::string region("\x05\x01"
                             "a\x02\x01"
                             "1\x00\x01"
                             "b\x03\x02"
                             "22",
                             13);
    std::string data(getPageSize(), '\0'), meta(getPageSize(), '\0');
    putWord(data, 0, uint32_t(region.size()));
    data.replace(4, region.size(), region);
    putWord(meta, 0, uint32_t(crc32(0, (const Bytef*)region.data(), uInt(region.size()))));
    putWord(meta, 4, 3);
    putWord(meta, 28, uint32_t(region.size()));
    writeFile(dataPath(id), data);
    writeFile(metaPath(id), meta);
    Dorvik* kv = open(id);
    ASSERT_EQ(kv->count(), 2u);
    ASSERT_TRUE(kv->set(S(std::string(5000, 'c')), "c")); // no room behind: rewrite and growth
    kv->clearMemoryCache();
    EXPECT_EQ(snapshot(kv),
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "22"}, {"c", std::string(5000, 'c')}}));
    EXPECT_EQ(readFile(dataPath(id)).substr(4, 4), std::string("\xFF\xFF\xFF\x07", 4));
}

TEST_F(DorvikTest, LogLinesGoToStandardOutputWithTheirLevelLetter) {
    ::testing::internal::CaptureStdout();
    Dorvik::initializeDorvik(root.c_str(), 1);
    std::string id = uniqueId("log");
    Dorvik* kv = open(id);
    std::string out = ::testing::internal::GetCapturedStdout();
    g_currentLogLevel = DorvikLogLevelWarning;
    ASSERT_NE(kv, nullptr);
    struct Case {
        std::string text;
    };
    const Case kCases[] = {
        {"[I] <Dorvik.cpp:"},
        {"::initializeDorvik> root dir: " + root + "\n"},
        {"::loadFromFile> loaded [" + id + "] with 0 key-values\n"},
    };
    for (const auto& c : kCases)
        EXPECT_NE(out.find(c.text), std::string::npos) << c.text << "\nin:\n" << out;
    EXPECT_EQ(out.find("[D]"), std::string::npos);
    EXPECT_EQ(out.find("[W]"), std::string::npos);
}

namespace tovri {
struct DorvikTestAccess {
    static size_t warmBytes(Dorvik* kv) { return kv->m_dataFile->warmBytes(); }
};
} // namespace tovri

namespace {

uint32_t metaSequence(const std::string& metaPath) {
    uint32_t sequence = 0;
    int fd = ::open(metaPath.c_str(), O_RDONLY);
    if (fd >= 0 && pread(fd, &sequence, 4, 8) != 4)
        sequence = 0;
    ::close(fd);
    return sequence;
}

// The same changes, for the store and for the model of its content; atLastRewrite gets the content the last
// rewrite packed.
void applyOps(Dorvik* kv, Model& model, std::mt19937& rng, int count, Model& atLastRewrite,
              const std::string& metaPath) {
    uint32_t sequence = metaSequence(metaPath);
    for (int n = 0; n < count; ++n) {
        std::string key = "key" + std::to_string(rng() % 150);
        auto old = model.find(key);
        std::optional<std::string> before;
        if (old != model.end())
            before = old->second;
        if (rng() % 10 == 0) {
            kv->removeValueForKey(S(key));
            model.erase(key);
        } else {
            std::string value = std::to_string(n) + std::string(40 + rng() % 60, char('a' + rng() % 26));
            ASSERT_TRUE(kv->set(S(value), S(key)));
            model[key] = value;
        }
        uint32_t now = metaSequence(metaPath);
        if (now != sequence) { // the rewrite ran before this change was appended
            atLastRewrite = model;
            if (before)
                atLastRewrite[key] = *before;
            else
                atLastRewrite.erase(key);
        }
        sequence = now;
    }
}

int otherProcessWrites(void* arg) {
    auto* kv = static_cast<Dorvik*>(arg);
    kv->clearMemoryCache(); // what this process inherited is dropped: it loads like any other opener
    std::mt19937 rng(99);
    for (int n = 0; n < 400; ++n) {
        std::string key = "other" + std::to_string(rng() % 300);
        if (!kv->set(S(std::string(120, char('A' + n % 26))), S(key)))
            return 1;
    }
    return kv->count() >= 150 ? 0 : 2;
}

} // namespace

// A store this process wrote reloads from the pages it has mapped in. Whatever happened to the files meanwhile
// (damage, a cut, another process writing), the reload must give what a fresh open of the same files gives (which
// reads the files), leave the files as that open leaves them, and follow the store's rules for each case.
TEST_F(DorvikTest, ReloadOfAStoreThisProcessWroteAgreesWithAFreshOpen) {
    enum Kind { Intact, MiddleRecord, TailRecord, TornTail, Cut, Emptied, OtherProcess };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case kCases[] = {
        {"intact", Intact}, {"middle", MiddleRecord}, {"tail", TailRecord},           {"torn", TornTail},
        {"cut", Cut},       {"emptied", Emptied},     {"otherProcess", OtherProcess},
    };
    const size_t page = getPageSize();
    for (int mode : {int(DorvikSingleProcess), int(DorvikMultiProcess)}) {
        for (const Case& c : kCases) {
            std::string name = std::string(c.name) + (mode == DorvikMultiProcess ? "_mp" : "");
            std::string id = uniqueId(name.c_str());
            Dorvik* kv = open(id, mode);
            Model model, atLastRewrite;
            std::mt19937 rng(5);
            applyOps(kv, model, rng, 600, atLastRewrite, metaPath(id));
            while (word(readFile(metaPath(id)), 28) == word(readFile(metaPath(id)), 32))
                applyOps(kv, model, rng, 1, atLastRewrite, metaPath(id)); // records behind the last rewrite
            std::string meta = readFile(metaPath(id));
            const uint32_t actual = word(meta, 28), lastActual = word(meta, 32);
            ASSERT_GT(lastActual + 4, page) << name;
            ASSERT_GE(DorvikTestAccess::warmBytes(kv), 4 + actual) << name; // the reload reads the mapping

            Model expected;
            switch (c.kind) {
            case Intact:
                expected = model;
                break;
            case MiddleRecord: // inside what the last rewrite confirmed: no check passes, the data is discarded
                patchFile(dataPath(id), 4 + lastActual / 2,
                          std::string(1, char(readFile(dataPath(id))[4 + lastActual / 2] ^ 0x5A)));
                break;
            case TailRecord: // behind the last rewrite: the store goes back to that state
                patchFile(dataPath(id), 4 + actual - 1,
                          std::string(1, char(readFile(dataPath(id))[4 + actual - 1] ^ 0x5A)));
                expected = atLastRewrite;
                break;
            case TornTail: { // checksummed, but the last record has no field: it is dropped, the rest is kept
                const std::string torn = "\x04torn"; // key length and key, no field length
                std::string region = readFile(dataPath(id)).substr(4, actual) + torn;
                uint32_t size = uint32_t(region.size());
                uint32_t crc = uint32_t(crc32(0, (const Bytef*)region.data(), uInt(region.size())));
                patchFile(dataPath(id), 4 + actual, torn);
                std::string words(4, '\0');
                putWord(words, 0, size);
                patchFile(dataPath(id), 0, words);
                patchFile(metaPath(id), 28, words);
                putWord(words, 0, crc);
                patchFile(metaPath(id), 0, words);
                expected = model;
                break;
            }
            case Cut: // shorter than the region and than the last confirmed one: discarded
                ASSERT_EQ(::truncate(dataPath(id).c_str(), off_t(page)), 0);
                break;
            case Emptied:
                writeFile(dataPath(id), "");
                break;
            case OtherProcess: {
                ASSERT_EQ(runInChild(otherProcessWrites, kv), 0) << name;
                expected = model;
                std::mt19937 other(99);
                for (int n = 0; n < 400; ++n)
                    expected["other" + std::to_string(other() % 300)] = std::string(120, char('A' + n % 26));
                break;
            }
            }
            std::string copy = uniqueId((name + "_copy").c_str());
            writeFile(dataPath(copy), readFile(dataPath(id)));
            writeFile(metaPath(copy), readFile(metaPath(id)));

            kv->clearMemoryCache();
            EXPECT_EQ(snapshot(kv), expected) << name;
            EXPECT_EQ(kv->count(), expected.size()) << name;
            Dorvik* fresh = open(copy, mode);
            EXPECT_EQ(snapshot(fresh), expected) << name;
            // Both loads left the same bytes behind (repairs included).
            std::string data = readFile(dataPath(id)), freshData = readFile(dataPath(copy));
            uint32_t size = word(data, 0);
            EXPECT_EQ(size, word(freshData, 0)) << name;
            EXPECT_EQ(data.substr(0, 4 + size), freshData.substr(0, 4 + size)) << name;
            EXPECT_EQ(readFile(metaPath(id)).substr(0, 40), readFile(metaPath(copy)).substr(0, 40)) << name;

            // The reloaded store goes on as usual.
            ASSERT_TRUE(kv->set("after", "afterKey")) << name;
            kv->clearMemoryCache();
            expected["afterKey"] = "after";
            EXPECT_EQ(snapshot(kv), expected) << name;
        }
    }
}
