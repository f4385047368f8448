// Mapped file, file-system helpers, file lock, buffers and the varint coder.
#include "StorageTestUtil.h"
#include "storage/CodedData.h"
#include "storage/DorvikCrc32.h"
#include "storage/DorvikIndex.h"
#include "storage/DvBuffer.h"
#include "storage/KeyValueHolder.h"
#include "storage/MemoryFile.h"
#include "storage/MiniPBCoder.h"
#include "../support/Clocks.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/vfs.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <zlib.h>

using namespace tovri;
using namespace storagetest;

TEST(CodedInputData, VarintEdgeCases) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t expected;
        size_t positionAfter;
    };
    const Case kCases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0xAC, 0x02}, 300, 2},
        {{0xFF, 0xFF, 0xFF, 0x07}, 0x00FFFFFF, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, -1, 5},
        // Runs out part-way: the bits read so far, position at the end.
        {{0x81, 0x82}, 1 | (2 << 7), 2},
        // Fifth byte with the top bit set: continuation bytes skipped.
        {{0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x00}, int32_t(1u << 28), 7},
        // Ten bytes all with the top bit: the default.
        {std::vector<uint8_t>(10, 0x80), -77, 10},
        {{}, 0, 0},
    };
    for (const auto& c : kCases) {
        CodedInputData in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(in.readRawVarint32(-77), c.expected);
        EXPECT_EQ(in.position(), c.positionAfter);
    }
}

TEST(CodedInputData, ReadStringPastTheEndGivesDefault) {
    const uint8_t bytes[] = {0x05, 'a', 'b'};
    CodedInputData in(bytes, sizeof(bytes));
    EXPECT_EQ(in.readString(std::string("dflt")), "dflt");
    EXPECT_EQ(in.position(), 1u);
    const uint8_t ok[] = {0x02, 'h', 'i', 0x00};
    CodedInputData in2(ok, sizeof(ok));
    EXPECT_EQ(in2.readString(std::string("x")), "hi");
    EXPECT_EQ(in2.readString(std::string("x")), "");
}

TEST(CodedInputData, ReadStringWithHolderMarksOffsetAndKeySize) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t skip;
        std::string expected;
        uint32_t offset;
        uint16_t keySize;
        size_t positionAfter;
    };
    const Case kCases[] = {
        {{0x00, 0x03, 'k', 'e', 'y'}, 1, "key", 1, 3, 5},
        {{0x07, 'a'}, 0, "dflt", 0, 99, 1}, // runs past: the default, keySize left as it was
        {{0x00}, 0, "", 0, 0, 1},
    };
    for (const auto& c : kCases) {
        CodedInputData in(c.bytes.data(), c.bytes.size());
        in.seek(c.skip);
        KeyValueHolder holder;
        holder.offset = 77;
        holder.keySize = 99;
        EXPECT_EQ(in.readString(holder, "dflt"), c.expected);
        EXPECT_EQ(holder.offset, c.offset);
        EXPECT_EQ(holder.keySize, c.keySize);
        EXPECT_EQ(in.position(), c.positionAfter);
    }
}

TEST(CodedOutputData, WritePastTheEndWritesNothing) {
    uint8_t buffer[4] = {};
    CodedOutputData out(buffer, sizeof(buffer));
    out.writeRawVarint32(300);
    EXPECT_EQ(out.position(), 2u);
    const char data[] = "abc";
    out.writeRawData(data, 3);
    EXPECT_EQ(out.position(), 2u);
    EXPECT_EQ(out.spaceLeft(), 2u);
    out.writeRawData(data, 2);
    EXPECT_EQ(out.spaceLeft(), 0u);
    EXPECT_EQ(buffer[2], 'a');
    // A varint byte that finds no room is dropped.
    out.writeRawVarint32(1);
    EXPECT_EQ(out.position(), 4u);
}

TEST(CodedData, VarintRoundTripAndSizes) {
    const uint32_t kValues[] = {0,        1,        0x7F,      0x80,       0x3FFF,    0x4000,
                                0x1FFFFF, 0x200000, 0xFFFFFFF, 0x10000000, 0xFFFFFFFF};
    for (uint32_t v : kValues) {
        uint8_t buffer[8] = {};
        CodedOutputData out(buffer, sizeof(buffer));
        out.writeRawVarint32(int32_t(v));
        EXPECT_EQ(out.position(), pbRawVarint32Size(v)) << v;
        CodedInputData in(buffer, out.position());
        EXPECT_EQ(uint32_t(in.readRawVarint32(0)), v);
    }
}

TEST(DvBuffer, SmallInlineNormalOwnedOrBorrowed) {
    char bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = char(i);
    DvBuffer small(bytes, 16, DvBufferCopy);
    EXPECT_EQ(small.type(), DvBuffer::Small);
    EXPECT_EQ(small.length(), 16u);
    EXPECT_NE(small.getPtr(), (void*)bytes);
    DvBuffer owned(bytes, 17, DvBufferCopy);
    EXPECT_EQ(owned.type(), DvBuffer::Normal);
    EXPECT_FALSE(owned.isBorrowed());
    EXPECT_EQ(memcmp(owned.getPtr(), bytes, 17), 0);
    DvBuffer borrowed(bytes, 3, DvBufferNoCopy);
    EXPECT_TRUE(borrowed.isBorrowed());
    EXPECT_EQ(borrowed.getPtr(), (void*)bytes);
    DvBuffer copy = owned; // an owned block is never shared
    EXPECT_NE(copy.getPtr(), owned.getPtr());
    EXPECT_EQ(sizeof(DvBuffer), 18u);
    static const uint8_t kConstBytes[20] = {1, 2, 3};
    DvBuffer fromConst(kConstBytes, sizeof(kConstBytes), DvBufferCopy);
    EXPECT_EQ(memcmp(fromConst.getPtr(), kConstBytes, sizeof(kConstBytes)), 0);
    EXPECT_FALSE(fromConst.isBorrowed());
}

TEST(MiniPBCoder, LaterRecordWinsRemovalErasesEmptyKeyStandsAlone) {
    // placeholder, k=v1, empty key byte, k=v2, r=x, r removed
    const uint8_t region[] = {0xFF, 0xFF, 0xFF, 0x07, 1, 'k', 3, 2, 'v', '1', 0,   1, 'k',
                              3,    2,    'v',  '2',  1, 'r', 2, 1, 'x', 1,   'r', 0};
    DorvikIndex index;
    index.insert("stale", DorvikIndex::hashKey("stale", 5), KeyValueHolder(5, 1, 0));
    MiniPBCoder::decodeMap(index, DvBuffer((void*)region, sizeof(region), DvBufferNoCopy));
    ASSERT_EQ(index.size(), 1u);
    const KeyValueHolder* h = index.find("k");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->offset, 11u);
    EXPECT_EQ(h->keySize, 1u);
    EXPECT_EQ(h->valueSize, 3u);
    EXPECT_EQ(h->computedKVSize, 3u);
    EXPECT_EQ(index.liveBytes(), 6u);

    // Greedy decoding from a position keeps what the index held: k from the first part, r from the second.
    DorvikIndex greedy;
    MiniPBCoder::decodeMap(greedy, DvBuffer((void*)region, 10, DvBufferNoCopy));
    ASSERT_NE(greedy.find("k"), nullptr);
    EXPECT_EQ(greedy.find("k")->offset, 4u);
    MiniPBCoder::greedyDecodeMap(greedy, DvBuffer((void*)region, 22, DvBufferNoCopy), 10);
    EXPECT_EQ(greedy.size(), 2u);
    EXPECT_EQ(greedy.find("k")->offset, 11u);
    EXPECT_NE(greedy.find("r"), nullptr);
}

// Two different keys of one length with the same 32-bit hash.
static std::pair<std::string, std::string> collidingKeys() {
    std::unordered_map<uint32_t, std::string> seen;
    for (uint32_t i = 0;; ++i) {
        char buf[16];
        snprintf(buf, sizeof(buf), "c%09u", i);
        std::string key(buf, 10);
        auto [it, added] = seen.emplace(DorvikIndex::hashKey(key.data(), key.size()), key);
        if (!added)
            return {it->second, key};
    }
}

// A read lookup compares the key with its record in the region: keys with one hash are told apart there, a
// record with a two-byte key length, a record cut off by the size and a key past 127 bytes are compared through
// the index's copy, and a record whose bytes no longer hold the key is not handed out.
TEST(DorvikIndex, ReadLookupComparesTheKeyInItsRecord) {
    auto [a, b] = collidingKeys();
    ASSERT_NE(a, b);
    ASSERT_EQ(DorvikIndex::hashKey(a.data(), a.size()), DorvikIndex::hashKey(b.data(), b.size()));
    std::string longKey(200, 'L');
    std::string region;
    auto add = [&](const std::string& key, bool twoByteLength) {
        uint32_t at = uint32_t(region.size());
        if (key.size() >= 0x80 || twoByteLength) {
            region += char(0x80 | (key.size() & 0x7F));
            region += char(key.size() >> 7);
        } else {
            region += char(key.size());
        }
        region += key;
        return at;
    };
    uint32_t atA = add(a, false), atB = add(b, false), atWide = add("wide", true), atLong = add(longKey, false);
    uint32_t atCut = add("cut", false);
    DorvikIndex index;
    auto put = [&](const std::string& key, uint32_t at, uint32_t header) {
        KeyValueHolder h(uint32_t(key.size()), 1, at);
        h.computedKVSize = uint16_t(header);
        index.insert(key, DorvikIndex::hashKey(key.data(), key.size()), h);
    };
    put(a, atA, 1 + 10 + 1);
    put(b, atB, 1 + 10 + 1);
    put("wide", atWide, 2 + 4 + 1);
    put(longKey, atLong, 2 + 200 + 1);
    put("cut", atCut, 1 + 3 + 1);
    // Exactly the bytes in use, so that a read past them is caught by the address sanitizer.
    std::vector<uint8_t> bytes(region.begin(), region.end() - 2); // "cut" loses its last two bytes
    auto lookup = [&](const std::string& key) -> const KeyValueHolder* {
        return index.findForRead(key, DorvikIndex::hashKey(key.data(), key.size()), bytes.data(), bytes.size());
    };
    struct Case {
        std::string key;
        const KeyValueHolder* expected;
    };
    const Case cases[] = {{a, index.find(a)},          {b, index.find(b)},
                          {"wide", index.find("wide")}, {longKey, index.find(longKey)},
                          {"cut", index.find("cut")},   {"absent", nullptr},
                          {std::string(a.size(), 'z'), nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(lookup(c.key), c.expected) << c.key;
        if (c.expected) {
            EXPECT_EQ(index.keyOf(*lookup(c.key)), c.key);
        }
    }
    EXPECT_EQ(lookup(a)->offset, atA);
    EXPECT_EQ(lookup(b)->offset, atB);
    // b's record now holds other bytes: b is not found through it, and a still is.
    bytes[atB + 1] ^= 1;
    EXPECT_EQ(lookup(b), nullptr);
    EXPECT_EQ(lookup(a), index.find(a));
}

// The index against a map model: random puts, replacements and erasures over keys stored in one region,
// including keys whose hashes collide in the table and a key written with an over-long length varint.
TEST(DorvikIndex, AgreesWithAMapUnderRandomChanges) {
    std::string region;
    std::vector<uint32_t> offsets; // offset of key i's record (key only; the index never reads the field)
    const int kKeys = 3000;
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "key" + std::to_string(i * 7919);
        offsets.push_back(uint32_t(region.size()));
        if (i == 5) {
            region += char(0x80 | key.size()); // the same length in two bytes
            region += char(0);
        } else {
            region += char(key.size());
        }
        region += key;
    }
    auto keyAt = [&](int i) { return "key" + std::to_string(i * 7919); };
    DorvikIndex index;
    std::map<std::string, uint32_t> model; // key -> value size
    uint64_t modelBytes = 0;
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        int i = int(rng() % kKeys);
        std::string key = keyAt(i);
        KeyValueHolder* slot = index.find(key);
        ASSERT_EQ(slot != nullptr, model.count(key) == 1) << step;
        if (rng() % 3 == 0) {
            if (slot) {
                modelBytes -= slot->recordSize();
                index.erase(slot);
                model.erase(key);
            }
            continue;
        }
        KeyValueHolder h(uint32_t(key.size()), 1 + rng() % 300, offsets[i]);
        if (i == 5)
            h.computedKVSize++; // the longer varint
        if (slot) {
            modelBytes -= slot->recordSize();
            index.replace(slot, h);
        } else {
            index.insert(key, DorvikIndex::hashKey(key.data(), key.size()), h);
        }
        modelBytes += h.recordSize();
        model[key] = h.valueSize;
        ASSERT_EQ(index.keyOf(*index.find(key)), key);
    }
    EXPECT_EQ(index.size(), model.size());
    EXPECT_EQ(index.liveBytes(), modelBytes);
    size_t seen = 0;
    index.forEach([&](const KeyValueHolder& h) {
        std::string key(index.keyOf(h));
        ASSERT_EQ(model.count(key), 1u) << key;
        EXPECT_EQ(model[key], h.valueSize);
        ++seen;
    });
    EXPECT_EQ(seen, model.size());
    for (int i = 0; i < kKeys; ++i)
        EXPECT_EQ(index.find(keyAt(i)) != nullptr, model.count(keyAt(i)) == 1);
    EXPECT_EQ(index.find("absent"), nullptr);
}

// Our crc32 gives zlib's values for every length, alignment and starting value, in one call or continued.
TEST(DorvikCrc32, MatchesZlib) {
    std::vector<uint8_t> bytes(70000);
    std::mt19937 rng(11);
    for (auto& b : bytes)
        b = uint8_t(rng());
    auto zlibCrc = [](uint32_t crc, const uint8_t* p, size_t n) { return uint32_t(crc32(crc, p, uInt(n))); };
    EXPECT_EQ(dorvikCrc32(0, nullptr, 0), 0u);
    EXPECT_EQ(dorvikCrc32(0, "123456789", 9), 0xCBF43926u);
    for (size_t n = 0; n <= 300; ++n)
        for (size_t align = 0; align < 8; align += 3) {
            uint32_t start = n % 2 ? 0 : uint32_t(rng());
            ASSERT_EQ(dorvikCrc32(start, bytes.data() + align, n), zlibCrc(start, bytes.data() + align, n))
                << n << " at " << align;
            ASSERT_EQ(dorvikCrc32Portable(start, bytes.data() + align, n), zlibCrc(start, bytes.data() + align, n));
        }
    for (int i = 0; i < 200; ++i) {
        size_t n = rng() % 65000, align = rng() % 64, split = n ? rng() % n : 0;
        const uint8_t* p = bytes.data() + align;
        uint32_t whole = zlibCrc(0, p, n);
        ASSERT_EQ(dorvikCrc32(0, p, n), whole) << n;
        ASSERT_EQ(dorvikCrc32(dorvikCrc32(0, p, split), p + split, n - split), whole) << n << " split " << split;
    }
}

TEST(DorvikCrc32, NarrowFoldMatchesZlib) {
    // Where the 512-bit fold takes lengths from 256 bytes, the 128-bit fold is checked here on every length.
    std::vector<uint8_t> bytes(3 << 20);
    std::mt19937 rng(23);
    for (auto& b : bytes)
        b = uint8_t(rng());
    auto zlibCrc = [](uint32_t crc, const uint8_t* p, size_t n) { return uint32_t(crc32(crc, p, uInt(n))); };
#if defined(__x86_64__)
    EXPECT_EQ(dorvikCrc32HasFold128(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
#endif
    EXPECT_EQ(dorvikCrc32Narrow(0, nullptr, 0), 0u);
    EXPECT_EQ(dorvikCrc32Narrow(7, nullptr, 100), 7u);
    EXPECT_EQ(dorvikCrc32Narrow(0, "123456789", 9), 0xCBF43926u);
    const uint32_t seeds[] = {0u, 0xFFFFFFFFu, 0x1234ABCDu};
    for (size_t n = 0; n <= 2048; ++n)
        for (size_t align : {0, 1, 7, 13}) {
            uint32_t start = seeds[(n + align) % 3];
            const uint8_t* p = bytes.data() + align;
            ASSERT_EQ(dorvikCrc32Narrow(start, p, n), zlibCrc(start, p, n)) << n << " at " << align;
        }
    for (size_t n : {size_t(4096 + 5), size_t(65536), size_t(65536 + 63), size_t((1 << 20) + 17), size_t((3 << 20) - 64)}) {
        size_t align = n % 64;
        const uint8_t* p = bytes.data() + align;
        size_t len = std::min(n, bytes.size() - align);
        uint32_t whole = zlibCrc(0, p, len);
        ASSERT_EQ(dorvikCrc32Narrow(0, p, len), whole) << len;
        ASSERT_EQ(dorvikCrc32(0, p, len), whole) << len;
        size_t split = len / 3 + 1;
        ASSERT_EQ(dorvikCrc32Narrow(dorvikCrc32Narrow(0, p, split), p + split, len - split), whole) << len;
    }
}

TEST(MiniPBCoder, KeyWithoutFieldAtTheEndReadsAsRemoval) {
    const uint8_t region[] = {0xFF, 0xFF, 0xFF, 0x07, 1, 'k', 2, 1, 'v', 1, 'j', 2, 1, 'w', 1, 'k'};
    DorvikIndex index;
    EXPECT_FALSE(MiniPBCoder::decodeMap(index, DvBuffer(region, sizeof(region), DvBufferNoCopy)));
    EXPECT_EQ(index.find("k"), nullptr);
    EXPECT_NE(index.find("j"), nullptr);
}

class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshRoot("mf");
        std::filesystem::create_directories(root);
    }
    std::string root;
};

TEST_F(MemoryFileTest, NewFileIsOnePageOfZerosAndShortFileIsExtended) {
    const size_t page = getPageSize();
    {
        MemoryFile file((root + "/new").c_str());
        ASSERT_TRUE(file.isFileValid());
        EXPECT_EQ(file.getFileSize(), page);
        EXPECT_EQ(readFile(root + "/new"), std::string(page, '\0'));
        EXPECT_TRUE(file.truncate(page)); // same size: nothing to do
    }
    writeFile(root + "/short", std::string(5000, 'x'));
    MemoryFile file((root + "/short").c_str());
    ASSERT_TRUE(file.isFileValid());
    EXPECT_EQ(file.getFileSize(), 2 * page);
    std::string bytes = readFile(root + "/short");
    ASSERT_EQ(bytes.size(), 2 * page);
    EXPECT_EQ(bytes.substr(0, 5000), std::string(5000, 'x'));
    EXPECT_EQ(bytes.substr(5000), std::string(2 * page - 5000, '\0'));
    EXPECT_TRUE(file.truncate(5000)); // rounds to the current two pages
    EXPECT_TRUE(file.truncate(page * 4));
    EXPECT_EQ(readFile(root + "/short").size(), page * 4);
}

// A synchronous flush keeps every byte written through the mapping, in the mapping and in the file, and the
// mapping takes writes after it as before; a second mapping of the file sees them.
TEST_F(MemoryFileTest, SynchronousFlushKeepsWhatTheMappingHolds) {
    const size_t page = getPageSize();
    std::string path = root + "/flush";
    MemoryFile file(path.c_str());
    ASSERT_TRUE(file.truncate(page * 64));
    auto fill = [&](size_t from, size_t length, uint32_t seed) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = char((i * 2654435761u + seed) >> 11);
        std::memcpy((char*)file.getMemory() + from, bytes.data(), length);
    };
    fill(0, page * 64, 1);
    std::string expected((const char*)file.getMemory(), page * 64);
    ASSERT_TRUE(file.msync(MMAP_SYNC));
    EXPECT_EQ(std::string((const char*)file.getMemory(), page * 64), expected);
    EXPECT_EQ(readFile(path), expected);
    fill(page * 3 + 100, page * 20, 2); // across pages flushed before
    expected.assign((const char*)file.getMemory(), page * 64);
    ASSERT_TRUE(file.msync(MMAP_SYNC));
    fill(page * 40, 300, 3);
    expected.assign((const char*)file.getMemory(), page * 64);
    EXPECT_EQ(readFile(path), expected);
    MemoryFile other(path.c_str());
    ASSERT_TRUE(other.isFileValid());
    EXPECT_EQ(std::string((const char*)other.getMemory(), page * 64), expected);
}

// The flush keeps the bytes on a file system that writes pages back and on one that holds them in memory only
// (where the pages stay mapped through it).
TEST_F(MemoryFileTest, FlushOnAMemoryFileSystemKeepsTheBytesMapped) {
    struct statfs fs;
    if (statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const size_t page = getPageSize();
    std::string dir = "/dev/shm/tw_mf_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    {
        MemoryFile onDisk((root + "/disk").c_str());
        EXPECT_TRUE(onDisk.writesBack());
        MemoryFile file((dir + "/mem").c_str());
        ASSERT_TRUE(file.isFileValid());
        EXPECT_FALSE(file.writesBack());
        ASSERT_TRUE(file.truncate(page * 8));
        for (size_t i = 0; i < page * 8; ++i)
            static_cast<char*>(file.getMemory())[i] = char(i * 7 + 1);
        std::string expected((const char*)file.getMemory(), page * 8);
        ASSERT_TRUE(file.msync(MMAP_SYNC));
        EXPECT_EQ(std::string((const char*)file.getMemory(), page * 8), expected);
        EXPECT_EQ(readFile(dir + "/mem"), expected);
        // A reload of the same file after the flush shows the same bytes.
        file.clearMemoryCache();
        file.reloadFromFile();
        ASSERT_TRUE(file.isFileValid());
        EXPECT_FALSE(file.writesBack());
        EXPECT_EQ(std::string((const char*)file.getMemory(), page * 8), expected);
    }
    std::filesystem::remove_all(dir);
}

// Mapping pages in ahead of a rewrite changes no byte and no length, whatever the range: inside, across the end,
// past the end, empty, unaligned.
TEST_F(MemoryFileTest, PrefaultForWriteChangesNothing) {
    const size_t page = getPageSize();
    std::string path = root + "/prefault";
    MemoryFile file(path.c_str());
    ASSERT_TRUE(file.truncate(page * 6));
    for (size_t i = 0; i < page * 6; ++i)
        static_cast<char*>(file.getMemory())[i] = char(i * 13 + 5);
    ASSERT_TRUE(file.msync(MMAP_SYNC));
    std::string expected = readFile(path);
    const struct {
        size_t from, to;
    } ranges[] = {{0, page * 6}, {page + 17, page * 3 - 5}, {page * 5 + 1, page * 40}, {page * 7, page * 9},
                  {page * 2, page * 2}, {page * 4, page}, {0, 1}};
    for (const auto& r : ranges) {
        file.prefaultForWrite(r.from, r.to);
        EXPECT_EQ(file.getFileSize(), page * 6) << r.from << ".." << r.to;
        EXPECT_EQ(std::string((const char*)file.getMemory(), page * 6), expected) << r.from << ".." << r.to;
    }
    ASSERT_TRUE(file.msync(MMAP_SYNC));
    EXPECT_EQ(readFile(path), expected);
}

// A cleared file keeps its mapping aside; the reload takes it back only for the same file, and always shows the
// file as it is on disk then.
TEST_F(MemoryFileTest, AClearedMappingIsTakenBackOnlyForTheSameFile) {
    const size_t page = getPageSize();
    auto pattern = [](size_t length, char seed) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = char(seed + i * 7 % 251);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string (*change)(const std::string& path, size_t page); // the file's expected first bytes after it
        size_t size; // the file's length after the reload (0: as the change left it, 1: one page)
        size_t warm; // what the reload knows mapped in (page + 10 when the mapping is taken back whole)
    };
    const size_t kept = page + 10;
    const Case kCases[] = {
        {"unchanged", [](const std::string& path, size_t) { return readFile(path); }, 0, kept},
        {"written in place",
         [](const std::string& path, size_t page) {
             std::string bytes(2 * page, 'w');
             patchFile(path, 0, bytes);
             return bytes;
         },
         0, kept},
        {"grown within the mapping",
         [](const std::string& path, size_t page) {
             std::string head = readFile(path);
             EXPECT_EQ(::truncate(path.c_str(), off_t(5 * page)), 0);
             return head;
         },
         0, kept},
        {"cut and rewritten",
         [](const std::string& path, size_t) {
             writeFile(path, "short"); // the same file, truncated first
             return std::string("short");
         },
         1, 5},
        {"grown past the mapping",
         [](const std::string& path, size_t) {
             std::string head = readFile(path);
             EXPECT_EQ(::truncate(path.c_str(), off_t(80) << 20), 0); // past the 64 MB a small file reserves
             return head;
         },
         size_t(80) << 20, 0},
        {"replaced",
         [](const std::string& path, size_t page) {
             std::string bytes(3 * page, 'r');
             writeFile(path + ".new", bytes);
             std::filesystem::rename(path + ".new", path);
             return bytes;
         },
         0, 0},
        {"removed",
         [](const std::string& path, size_t) {
             std::filesystem::remove(path);
             return std::string();
         },
         1, 0},
    };
    for (const Case& c : kCases) {
        std::string path = root + "/" + c.name;
        writeFile(path, pattern(2 * page, c.name[0]));
        MemoryFile file(path.c_str());
        ASSERT_TRUE(file.isFileValid()) << c.name;
        EXPECT_EQ(file.warmBytes(), 0u) << c.name;
        file.noteTouched(0, page + 10);
        file.noteTouched(page + 20, page + 30); // not joined to the prefix
        EXPECT_EQ(file.warmBytes(), page + 10) << c.name;

        file.clearMemoryCache();
        EXPECT_FALSE(file.isFileValid()) << c.name;
        EXPECT_EQ(file.getMemory(), nullptr) << c.name;
        EXPECT_EQ(file.warmBytes(), 0u) << c.name;
        std::string head = c.change(path, page);
        file.reloadFromFile();
        ASSERT_TRUE(file.isFileValid()) << c.name;
        size_t expectedSize = c.size == 1 ? page : c.size ? c.size : readFile(path).size();
        EXPECT_EQ(file.getFileSize(), expectedSize) << c.name;
        std::string onDisk(std::min<size_t>(expectedSize, 4 * page), '\0');
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_EQ(pread(fd, onDisk.data(), onDisk.size(), 0), ssize_t(onDisk.size())) << c.name;
        ::close(fd);
        EXPECT_EQ(onDisk.substr(0, head.size()), head) << c.name;
        EXPECT_EQ(std::string((const char*)file.getMemory(), onDisk.size()), onDisk) << c.name;
        EXPECT_EQ(file.warmBytes(), c.warm) << c.name;
        // The mapping writes through to the file as before.
        ((char*)file.getMemory())[1] = 'Z';
        char second = 0;
        fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, &second, 1, 1), 1);
        ::close(fd);
        EXPECT_EQ(second, 'Z') << c.name;
    }
}

TEST_F(MemoryFileTest, MkPathStopsAtARegularFile) {
    writeFile(root + "/plain", "x");
    CapturedLog log;
    EXPECT_FALSE(mkPath((root + "/plain/below/deeper").c_str()));
    EXPECT_FALSE(fileExists(root + "/plain/below"));
    EXPECT_TRUE(log.contains("Not a directory"));
    EXPECT_TRUE(mkPath((root + "//a///b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
    EXPECT_FALSE(isFileExist(""));
}

// Whether another open file description of the same file can take the lock without waiting.
static bool othersCanLock(const std::string& path, int type) {
    int fd = open(path.c_str(), O_RDWR);
    bool ok = flock(fd, type | LOCK_NB) == 0;
    close(fd);
    return ok;
}

TEST_F(MemoryFileTest, FileLockUpgradesDowngradesAndReleases) {
    std::string path = root + "/lock";
    writeFile(path, "x");
    int fd = open(path.c_str(), O_RDWR);
    FileLock lock(fd);
    ASSERT_TRUE(lock.lock(SharedLockType));
    EXPECT_TRUE(othersCanLock(path, LOCK_SH));
    EXPECT_FALSE(othersCanLock(path, LOCK_EX));
    ASSERT_TRUE(lock.lock(ExclusiveLockType));
    EXPECT_FALSE(othersCanLock(path, LOCK_SH));
    EXPECT_TRUE(lock.lock(SharedLockType)); // only counts
    EXPECT_TRUE(lock.unlock(SharedLockType));
    ASSERT_TRUE(lock.unlock(ExclusiveLockType)); // back to shared
    EXPECT_TRUE(othersCanLock(path, LOCK_SH));
    EXPECT_FALSE(othersCanLock(path, LOCK_EX));
    ASSERT_TRUE(lock.unlock(SharedLockType));
    EXPECT_TRUE(othersCanLock(path, LOCK_EX));
    EXPECT_FALSE(lock.unlock(SharedLockType)); // nothing held
    close(fd);
    FileLock closed(-1);
    EXPECT_FALSE(closed.lock(SharedLockType));
}

// The first taker holds the lock through its bias, nested; another thread gets in only once the owner has left
// every level, and from then on both take the mutex, nested too.
TEST(ThreadLock, NestsAndKeepsOtherThreadsOutUntilTheOwnerLeaves) {
    ThreadLock lock;
    lock.lock();
    lock.lock();
    std::atomic<int> stage{0};
    std::atomic<bool> insideWhileHeld{false};
    std::thread other([&] {
        stage = 1;
        lock.lock();
        lock.lock();
        stage = 2;
        lock.unlock();
        lock.unlock();
    });
    ASSERT_TRUE(clocks::pollUntil([&] { return stage.load() >= 1; }, [] {}));
    for (int i = 0; i < 20; ++i) { // the other thread is revoking meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        insideWhileHeld = insideWhileHeld || stage.load() == 2;
    }
    lock.unlock();
    for (int i = 0; i < 20; ++i) { // one level left: still held
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        insideWhileHeld = insideWhileHeld || stage.load() == 2;
    }
    EXPECT_FALSE(insideWhileHeld.load());
    lock.unlock();
    EXPECT_TRUE(clocks::pollUntil([&] { return stage.load() == 2; }, [] {}));
    other.join();
    EXPECT_FALSE(lock.isBiased());
    // The former owner takes the mutex now, nested.
    lock.lock();
    lock.lock();
    std::thread third([&] {
        lock.lock();
        stage = 3;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(stage.load(), 2);
    lock.unlock();
    lock.unlock();
    third.join();
    EXPECT_EQ(stage.load(), 3);
}

// A plain counter changed only under the lock comes out exact, whether the bias is revoked while its owner is
// inside or between two of its entries; each lock holds its own bias.
TEST(ThreadLock, CountsExactlyWhenThreadsContend) {
    for (int round = 0; round < 4; ++round) {
        ThreadLock lock;
        long counter = 0;
        lock.lock(); // this thread holds the bias
        EXPECT_EQ(lock.isBiased(), ThreadLock::biasAvailable());
        lock.unlock();
        const int kThreads = 3, kSteps = 20000;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kSteps; ++i) {
                    lock.lock();
                    if (i % 3 == 0)
                        lock.lock();
                    counter = counter + 1;
                    if (i % 3 == 0)
                        lock.unlock();
                    lock.unlock();
                }
            });
        if (round % 2 == 0)
            lock.lock(); // revoked while inside
        go = true;
        for (int i = 0; i < kSteps; ++i) {
            lock.lock();
            counter = counter + 1;
            lock.unlock();
        }
        if (round % 2 == 0)
            lock.unlock();
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(counter, long(kThreads + 1) * kSteps) << round;
        EXPECT_FALSE(lock.isBiased());
    }
}

// A load reads the region from the file in pieces and keeps its own copy of the keys: it must give the same index
// (keys and holders), the same verdict on where the walk stopped and the region's crc32 as decoding the region in
// memory, for intact and damaged regions, records across the read pieces and fields longer than a piece; so does
// the same pass reading the bytes in memory.
TEST(MiniPBCoder, DecodingFromTheFileAgreesWithDecodingInMemory) {
    std::string root = freshRoot("filedecode");
    std::string path = root + "/region";
    std::mt19937 rng(23);
    auto varint = [](std::string& out, uint32_t v) {
        while (v >= 0x80) {
            out += char((v & 0x7F) | 0x80);
            v >>= 7;
        }
        out += char(v);
    };
    auto makeRegion = [&](size_t targetSize) {
        std::string region = "\xFF\xFF\xFF\x07";
        while (region.size() < targetSize) {
            uint32_t pick = rng() % 100;
            std::string key = "k" + std::to_string(rng() % 400);
            if (pick < 25) // long keys, up to the longest that can be indexed, lie across the read pieces
                key = key + std::string(kDorvikMaxKeyLength - key.size() - rng() % (pick < 10 ? 3 : 40000), 'x');
            if (pick == 25) {
                region += '\0'; // an empty key stands alone
                continue;
            }
            varint(region, uint32_t(key.size()));
            region += key;
            if (pick > 25 && pick < 31) {
                region += '\0'; // removal
                continue;
            }
            size_t valueLength = pick == 31 ? 600000 + rng() % 300000 : rng() % 200; // some longer than a piece
            std::string field;
            varint(field, uint32_t(valueLength));
            field += std::string(valueLength, char('0' + rng() % 10));
            varint(region, uint32_t(field.size()));
            region += field;
        }
        return region;
    };
    struct Answer {
        bool clean = false;
        std::map<std::string, std::vector<uint32_t>> entries;
        bool operator==(const Answer& o) const { return clean == o.clean && entries == o.entries; }
    };
    auto contents = [](const DorvikIndex& index, bool clean) {
        Answer a;
        a.clean = clean;
        index.forEach([&](const KeyValueHolder& h) {
            a.entries[std::string(index.keyOf(h))] = {h.offset, h.computedKVSize, h.keySize, h.valueSize};
        });
        return a;
    };
    std::vector<uint8_t> buffer; // one buffer for every load, as a store keeps it
    DorvikIndex fromFile;
    for (int round = 0; round < 40; ++round) {
        std::string region = makeRegion(round % 3 == 0 ? 3000 + rng() % 3000 : 1200000 + rng() % 900000);
        if (round % 2 == 1) {
            // Damage: flipped bytes, a run of continuation bytes (malformed varints) or a cut tail.
            int kind = round % 6;
            size_t at = 4 + rng() % (region.size() - 4);
            if (kind == 1)
                for (int i = 0; i < 8; ++i)
                    region[4 + rng() % (region.size() - 4)] ^= char(1 + rng() % 255);
            else if (kind == 3)
                region.replace(at, std::min<size_t>(12, region.size() - at), std::string(12, '\x80'));
            else
                region.resize(at);
        }
        writeFile(path, std::string(4, '\0') + region);

        DorvikIndex inMemory;
        bool cleanInMemory =
            MiniPBCoder::decodeMap(inMemory, DvBuffer((void*)region.data(), region.size(), DvBufferNoCopy));
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        uint32_t crc = 0;
        bool readOk = false;
        bool clean = MiniPBCoder::decodeFileRegion(fromFile, fd, 4, region.size(), 0, buffer, crc, readOk);
        ::close(fd);
        ASSERT_TRUE(readOk) << "round " << round;
        EXPECT_EQ(crc, uint32_t(crc32(0, (const Bytef*)region.data(), uInt(region.size())))) << "round " << round;
        Answer expected = contents(inMemory, cleanInMemory), got = contents(fromFile, clean);
        EXPECT_EQ(got.clean, expected.clean) << "round " << round;
        EXPECT_TRUE(got == expected) << "round " << round << ": " << got.entries.size() << " entries against "
                                     << expected.entries.size();
        if (round % 2 == 0) {
            EXPECT_TRUE(clean) << "round " << round;
        }
        // The same region read where it lies in memory (a mapping whose pages are mapped in): no file at all.
        DorvikIndex fromMemory;
        uint32_t mappedCrc = 0;
        bool mappedOk = false;
        bool mappedClean = MiniPBCoder::decodeFileRegion(fromMemory, -1, 4, region.size(), 0, buffer, mappedCrc,
                                                         mappedOk, (const uint8_t*)region.data());
        ASSERT_TRUE(mappedOk) << "round " << round;
        EXPECT_EQ(mappedCrc, crc) << "round " << round;
        EXPECT_TRUE(contents(fromMemory, mappedClean) == expected) << "round " << round;
    }

    // A file shorter than the region it should hold: the read fails and says so (small and large regions are read
    // differently).
    for (auto [fileLength, size] : {std::pair<size_t, size_t>(100, 5000), {1500000, size_t(3) << 20}}) {
        writeFile(path, std::string(fileLength, '\0'));
        int fd = ::open(path.c_str(), O_RDONLY);
        uint32_t crc = 0;
        bool readOk = true;
        MiniPBCoder::decodeFileRegion(fromFile, fd, 4, size, 0, buffer, crc, readOk);
        ::close(fd);
        EXPECT_FALSE(readOk) << size;
    }
}

namespace {

// The record walk written out plainly, one varint at a time, as the reader's rules give it: the model that the
// store's decoder (with its shortcuts for common records) must agree with.
struct ModelWalk {
    using Entries = std::map<std::string, std::vector<uint32_t>>; // key -> offset, header, key size, field size

    const std::string& bytes;
    size_t pos = 0;
    bool malformed = false;

    int32_t varint(int32_t defaultValue) {
        if (pos >= bytes.size())
            return 0;
        uint32_t result = 0;
        for (int i = 0; i < 10; ++i) {
            if (pos >= bytes.size()) {
                malformed = true;
                return int32_t(result);
            }
            uint8_t b = uint8_t(bytes[pos++]);
            if (i < 4)
                result |= uint32_t(b & 0x7F) << (7 * i);
            else if (i == 4)
                result |= uint32_t(b) << 28;
            if (!(b & 0x80))
                return int32_t(result);
        }
        malformed = true;
        return defaultValue;
    }

    // Walks from start (0: the placeholder first) to the end; false where the walk stops early or ends off a
    // record boundary.
    bool walk(Entries& entries, size_t start) {
        const size_t size = bytes.size();
        if (start == 0)
            varint(0);
        else if (start <= size)
            pos = start;
        while (pos < size) {
            size_t before = pos;
            int32_t keyLength = varint(-1);
            if (keyLength < 0 || size_t(keyLength) > size - pos)
                return false;
            std::string key = bytes.substr(pos, size_t(keyLength));
            pos += size_t(keyLength);
            if (pos == before || malformed)
                return false;
            if (keyLength == 0)
                continue;
            if (uint32_t(keyLength) > kDorvikMaxKeyLength)
                return false;
            if (pos >= size) {
                entries.erase(key);
                return false;
            }
            int32_t fieldLength = varint(-1);
            size_t header = pos - before;
            if (fieldLength < 0 || size_t(fieldLength) > size - pos || header > 0xFFFF || malformed) {
                entries.erase(key);
                return false;
            }
            pos += size_t(fieldLength);
            if (fieldLength > 0)
                entries[key] = {uint32_t(before), uint32_t(header), uint32_t(keyLength), uint32_t(fieldLength)};
            else
                entries.erase(key);
        }
        return pos == size;
    }
};

ModelWalk::Entries entriesOf(const DorvikIndex& index) {
    ModelWalk::Entries entries;
    index.forEach([&](const KeyValueHolder& h) {
        entries[std::string(index.keyOf(h))] = {h.offset, h.computedKVSize, h.keySize, h.valueSize};
    });
    return entries;
}

} // namespace

// Regions full of the boundary cases of the record header (key lengths around 127/128, field lengths around the
// one-, two- and three-byte varints, over-long varints, empty keys, removals), intact and damaged, decoded in
// memory, from the file, from a mapping and continued from any position: the index and the verdict are the
// plain walk's.
TEST(MiniPBCoder, DecodingAgreesWithAPlainWalkOfTheRecords) {
    std::string root = freshRoot("modelwalk");
    std::string path = root + "/region";
    std::mt19937 rng(41);
    auto varint = [&](std::string& out, uint32_t v, bool overlong) {
        while (v >= 0x80) {
            out += char((v & 0x7F) | 0x80);
            v >>= 7;
        }
        if (overlong) { // the same value in one byte more
            out += char(v | 0x80);
            v = 0;
        }
        out += char(v);
    };
    const uint32_t kKeyLengths[] = {1, 2, 5, 16, 126, 127, 128, 129, 300};
    const uint32_t kFieldLengths[] = {0, 1, 2, 100, 126, 127, 128, 129, 16383, 16384, 16385};
    auto makeRegion = [&](size_t target) {
        std::string region = "\xFF\xFF\xFF\x07";
        while (region.size() < target) {
            uint32_t pick = rng() % 100;
            if (pick == 0) {
                region += '\0'; // an empty key
                continue;
            }
            uint32_t keyLength = pick < 70 ? 16 : kKeyLengths[rng() % std::size(kKeyLengths)];
            std::string key = "k" + std::to_string(rng() % 200);
            key.resize(keyLength, char('a' + keyLength % 26));
            uint32_t fieldLength = pick < 70 ? 20 + rng() % 120 : kFieldLengths[rng() % std::size(kFieldLengths)];
            if (pick > 97)
                fieldLength = 0;
            varint(region, keyLength, pick == 96);
            region += key;
            varint(region, fieldLength, pick == 95);
            region += std::string(fieldLength, char('0' + rng() % 10));
        }
        return region;
    };
    std::vector<uint8_t> buffer;
    for (int round = 0; round < 60; ++round) {
        std::string region = makeRegion(round % 10 == 9 ? 1100000 + rng() % 400000 : 2000 + rng() % 40000);
        switch (round % 5) {
        case 1: // flipped bytes
            for (int i = 0; i < 3; ++i)
                region[4 + rng() % (region.size() - 4)] ^= char(1 << (rng() % 8));
            break;
        case 2: // a cut
            region.resize(4 + rng() % (region.size() - 4));
            break;
        case 3: // a run of continuation bytes
            region.replace(4 + rng() % (region.size() - 16), 11, std::string(11, '\x80'));
            break;
        default:
            break;
        }
        ModelWalk::Entries expected;
        bool expectedClean = ModelWalk{region}.walk(expected, 0);
        const std::string at = "round " + std::to_string(round);

        DorvikIndex index;
        bool clean = MiniPBCoder::decodeMap(index, DvBuffer((void*)region.data(), region.size(), DvBufferNoCopy));
        EXPECT_EQ(clean, expectedClean) << at;
        EXPECT_TRUE(entriesOf(index) == expected)
            << at << ": " << index.size() << " entries, model " << expected.size();

        writeFile(path, std::string(4, '\0') + region);
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        for (const uint8_t* mapped : {(const uint8_t*)nullptr, (const uint8_t*)region.data()}) {
            uint32_t crc = 0;
            bool readOk = false;
            clean = MiniPBCoder::decodeFileRegion(index, fd, 4, region.size(), 0, buffer, crc, readOk, mapped);
            ASSERT_TRUE(readOk) << at;
            EXPECT_EQ(crc, uint32_t(crc32(0, (const Bytef*)region.data(), uInt(region.size())))) << at;
            EXPECT_EQ(clean, expectedClean) << at << (mapped ? " mapped" : " read");
            EXPECT_TRUE(entriesOf(index) == expected) << at << (mapped ? " mapped" : " read");
        }
        ::close(fd);

        // Continued from any position over what a prefix decoded to.
        size_t from = 1 + rng() % (region.size() - 1);
        std::string prefix = region.substr(0, from);
        ModelWalk::Entries continued;
        ModelWalk{prefix}.walk(continued, 0);
        bool continuedClean = ModelWalk{region}.walk(continued, from);
        MiniPBCoder::decodeMap(index, DvBuffer((void*)prefix.data(), prefix.size(), DvBufferNoCopy));
        clean =
            MiniPBCoder::greedyDecodeMap(index, DvBuffer((void*)region.data(), region.size(), DvBufferNoCopy), from);
        EXPECT_EQ(clean, continuedClean) << at << " from " << from;
        EXPECT_TRUE(entriesOf(index) == continued) << at << " from " << from;
    }
}

// A load sizes the index from the density of keys in the region once it has seen a sixteenth of it: the table ends
// as large as for the keys it holds, and a region of a few keys and one large value does not reserve for the
// keys such a value could have held.
TEST(MiniPBCoder, LoadSizesTheIndexForTheKeysOfTheRegion) {
    auto record = [](std::string& region, const std::string& key, size_t fieldLength) {
        region += char(key.size());
        region += key;
        std::string field;
        for (size_t v = fieldLength;; v >>= 7) {
            field += char((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
            if (v < 0x80)
                break;
        }
        region += field + std::string(fieldLength, 'v');
    };
    struct Case {
        const char* name;
        size_t keys;     // small records
        size_t bigField; // then one record with a field this long (0: none)
    };
    const Case kCases[] = {{"uniform", 20000, 0}, {"few keys, one large value", 1000, 3000000}};
    for (const Case& c : kCases) {
        std::string region = "\xFF\xFF\xFF\x07";
        for (size_t i = 0; i < c.keys; ++i)
            record(region, "key-" + std::to_string(100000 + i), 40);
        if (c.bigField)
            record(region, "big", c.bigField);
        DorvikIndex index;
        EXPECT_TRUE(MiniPBCoder::decodeMap(index, DvBuffer((void*)region.data(), region.size(), DvBufferNoCopy)));
        const size_t keys = c.keys + (c.bigField ? 1 : 0);
        EXPECT_EQ(index.size(), keys) << c.name;
        DorvikIndex sized;
        sized.reserve(keys);
        EXPECT_EQ(index.capacity(), sized.capacity()) << c.name;
        EXPECT_EQ(index.keyBytes(), c.keys * 10 + (c.bigField ? 3 : 0)) << c.name;
    }
}
