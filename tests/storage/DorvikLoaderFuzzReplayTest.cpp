// Replays the loader fuzz harness on generated inputs: random bytes and mutations of real store files.
#include "StorageTestUtil.h"
#include "../support/FuzzReplay.h"

#include <gtest/gtest.h>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size);

using namespace tovri;
using namespace storagetest;

TEST(DorvikLoaderFuzz, GeneratedInputsNeverCrash) {
    std::string root = freshRoot("fuzz");
    if (const char* one = getenv("DORVIK_FUZZ_INPUT")) {
        std::string input = readFile(one);
        LLVMFuzzerTestOneInput((const uint8_t*)input.data(), input.size());
        return;
    }
    // A real store to mutate.
    Dorvik* kv = Dorvik::createDorvik("seed_store", DorvikSingleProcess);
    for (int i = 0; i < 40; ++i)
        kv->set(stringT(std::string(i * 3 % 50, 'v').c_str()), stringT(("key" + std::to_string(i % 25)).c_str()));
    std::string data = readFile(root + "/seed_store"), meta = readFile(root + "/seed_store.crc");
    data.resize(4 + word(data, 0));

    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string input(2, '\0');
        input[0] = char(rng() & 3); // both modes
        std::string m = meta.substr(0, 104), d;
        if (round % 3 == 0) {
            d.resize(rng() % 300);
            for (auto& b : d)
                b = char(rng());
        } else {
            d = data;
            for (int flips = 1 + rng() % 4; flips > 0; --flips)
                d[rng() % d.size()] = char(rng());
            if (round % 5 == 0)
                d.resize(rng() % d.size());
        }
        if (round % 7 == 0)
            for (auto& b : m)
                b = char(rng());
        input[1] = char(m.size());
        input += m + d;
        LLVMFuzzerTestOneInput((const uint8_t*)input.data(), input.size());
    }
    // whatever the last input was, both stores load it again with the harness's own write
    for (const char* id : {"fuzz_loader", "fuzz_loader_mp"}) {
        Dorvik* store = Dorvik::createDorvik(id, DorvikSingleProcess);
        store->clearMemoryCache();
        stringT value;
        ASSERT_TRUE(store->getString("fuzz-key", value)) << id;
        EXPECT_STREQ(value.c_str(), "value") << id;
        EXPECT_EQ(store->allKeys().size(), store->count()) << id;
    }
}

// The fuzzer's seeds (fuzz/storage/seeds): each leaves the recorded number of keys in the store it loaded into (what
// the file held, plus the harness's own key, less the key it removes).
TEST(DorvikLoaderFuzz, SeedsLeaveTheirRecordedKeyCounts) {
    freshRoot("fuzzseeds");
    const std::string dir = std::string(TW_TEST_SOURCE_DIR) + "/../../fuzz/storage";
    size_t seeds = fuzzreplay::replaySeeds(
        dir + "/seeds", dir + "/answers.txt", "", 10.0, [](const uint8_t* input, size_t size) -> size_t {
            LLVMFuzzerTestOneInput(input, size);
            const char* id = size && (input[0] & 2) ? "fuzz_loader_mp" : "fuzz_loader";
            return Dorvik::createDorvik(id, DorvikSingleProcess)->count();
        });
    EXPECT_GE(seeds, 5u);
}
