#pragma once
// Helpers of the tests that replay a fuzz harness: the seed files of a corpus folder and deterministic mutants.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "Clocks.h"

namespace fuzzreplay {

struct Seed {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
};

// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a seed folder in directory order, dot files left out; empty when the folder cannot be opened.
inline std::vector<Seed> readSeeds(const std::filesystem::path& dir) {
    std::vector<Seed> seeds;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string()[0] == '.')
            continue;
        seeds.push_back({it->path(), readBytes(it->path())});
    }
    return seeds;
}

// The "key answer" lines of an answers file.
inline std::map<std::string, size_t> readAnswers(const std::filesystem::path& file) {
    std::map<std::string, size_t> answers;
    std::ifstream in(file);
    std::string key;
    size_t answer;
    while (in >> key >> answer)
        answers[key] = answer;
    return answers;
}

// Runs every seed of dir through harness: each must give the answer recorded under keyPrefix + its file name and
// use under seconds of processor time (the fuzzer's time limit); a seed that blocks instead is caught by a
// wall-clock bound ten times longer. Answers the number of seeds.
template <typename Harness>
size_t replaySeeds(const std::filesystem::path& dir, const std::filesystem::path& answersFile,
                   const std::string& keyPrefix, double seconds, Harness harness) {
    const std::map<std::string, size_t> answers = readAnswers(answersFile);
    const std::vector<Seed> seeds = readSeeds(dir);
    for (const auto& seed : seeds) {
        const std::string key = keyPrefix + seed.path.filename().string();
        const clocks::Wall wall;
        const double start = clocks::processCpu();
        const size_t got = harness(seed.bytes.data(), seed.bytes.size());
        EXPECT_LT(clocks::processCpu() - start, seconds) << key;
        EXPECT_LT(wall.seconds(), 10 * seconds) << key;
        auto it = answers.find(key);
        if (it == answers.end())
            ADD_FAILURE() << "no answer recorded in " << answersFile.string() << " for: " << key << " " << got;
        else
            EXPECT_EQ(got, it->second) << key;
    }
    return seeds.size();
}

// A seed file and the answer that a check of its bytes must give.
struct SeedCheck {
    const char* file;
    int check;
};

// Runs every seed of dir through harness, which must answer 0 for each; the seeds named in cases must also give
// their answer from check (bytes -> int). The folder must hold at least as many seeds as there are cases.
template <typename Harness, typename Check>
void replaySeedChecks(const std::filesystem::path& dir, const std::vector<SeedCheck>& cases, Harness harness,
                      Check check) {
    const std::vector<Seed> seeds = readSeeds(dir);
    ASSERT_GE(seeds.size(), cases.size());
    for (const auto& seed : seeds) {
        EXPECT_EQ(harness(seed.bytes.data(), seed.bytes.size()), 0) << seed.path;
        for (const SeedCheck& c : cases)
            if (seed.path.filename() == c.file) {
                EXPECT_EQ(check(seed.bytes), c.check) << c.file;
            }
    }
}

// Small fixed generator so that every run sees the same mutants.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
};

// Runs `mutants` copies of base through run, each with `edits` edits: a random byte, a flipped top bit, 0xFF, or a
// cut after the byte. Bytes is a byte container (std::vector<unsigned char>, std::string).
template <typename Bytes, typename Run>
void mutateAndRun(const Bytes& base, int mutants, int edits, uint64_t seed, Run run) {
    using Byte = typename Bytes::value_type;
    Lcg rng{seed};
    for (int m = 0; m < mutants; ++m) {
        Bytes d = base;
        for (int e = 0; e < edits && !d.empty(); ++e) {
            const uint32_t pos = rng.next() % d.size();
            switch (rng.next() % 4) {
            case 0:
                d[pos] = Byte(rng.next());
                break;
            case 1:
                d[pos] = Byte(d[pos] ^ 0x80);
                break;
            case 2:
                d[pos] = Byte(0xFF);
                break;
            default:
                d.resize(pos + 1);
                break;
            }
        }
        run(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    }
}

} // namespace fuzzreplay
