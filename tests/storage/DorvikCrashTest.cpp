// Crash safety: crafted torn states, kills inside a rewrite, a kill-9 soak and write failures.
#include "StorageTestUtil.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovri;
using namespace storagetest;

namespace {

// Operation n of the workloads: mostly overwrites of a few keys (so rewrites come often), some removals,
// and now and then a clearing.
struct Op {
    enum Kind { Set, Remove, Clear } kind;
    std::string key, value;
};

Op opAt(uint64_t n, int keys, bool withClear) {
    if (withClear && n % 1009 == 1008)
        return {Op::Clear, "", ""};
    if (n % 29 == 28)
        return {Op::Remove, "k" + std::to_string((n / 29) % keys), ""};
    std::string value = "v" + std::to_string(n) + std::string(40 + n % 80, char('a' + n % 26));
    return {Op::Set, "k" + std::to_string(n % keys), value};
}

void applyOp(Model& m, const Op& op) {
    if (op.kind == Op::Set)
        m[op.key] = op.value;
    else if (op.kind == Op::Remove)
        m.erase(op.key);
    else
        m.clear();
}

bool applyOp(Dorvik* kv, const Op& op) {
    if (op.kind == Op::Set)
        return kv->set(S(op.value), S(op.key));
    if (op.kind == Op::Remove)
        kv->removeValueForKey(S(op.key));
    else
        kv->clearAll();
    return true;
}

Model modelAfter(uint64_t count, int keys, bool withClear) {
    Model m;
    for (uint64_t n = 0; n < count; ++n)
        applyOp(m, opAt(n, keys, withClear));
    return m;
}

class DorvikCrashTest : public ::testing::Test {
protected:
    void SetUp() override { root = freshRoot("crash"); }
    std::string dataPath(const std::string& id) { return root + "/" + id; }
    std::string metaPath(const std::string& id) { return root + "/" + id + ".crc"; }
    std::string root;
};

} // namespace

// Files of one store at each step of a history, then crafted mixes of two neighbouring steps: each must load
// as a state that the history went through.
TEST_F(DorvikCrashTest, TornStatesLoadAnEarlierConsistentState) {
    const int kKeys = 6;
    std::string id = uniqueId("history");
    Dorvik* kv = Dorvik::createDorvik(S(id), DorvikSingleProcess);
    std::vector<std::string> data, meta;
    std::vector<uint32_t> sequences;
    const int kSteps = 120;
    for (int n = 0; n <= kSteps; ++n) {
        data.push_back(readFile(dataPath(id)));
        meta.push_back(readFile(metaPath(id)));
        sequences.push_back(word(meta.back(), 8));
        if (n < kSteps) {
            ASSERT_TRUE(applyOp(kv, opAt(n, kKeys, false)));
        }
    }
    // A step that appended (no rewrite in between) and whose predecessor had a rewrite earlier.
    int n = kSteps - 1;
    while (n > 0 && (sequences[n] != sequences[n + 1] || word(meta[n], 32) >= word(meta[n], 28) ||
                     opAt(n, kKeys, false).kind != Op::Set))
        --n;
    ASSERT_GT(n, 0);
    const uint32_t lastRewriteSize = word(meta[n + 1], 32);
    const uint32_t sizeAfter = word(meta[n + 1], 28);
    ASSERT_LT(lastRewriteSize, word(meta[n], 28));

    auto mix = [&](std::string d, std::string m, const char* what) -> std::pair<std::string, std::string> {
        if (std::string(what) == "record written, size not")
            putWord(d, 0, word(data[n], 0));
        if (std::string(what) == "crc written, size not")
            putWord(m, 0, word(meta[n + 1], 0));
        return {d, m};
    };
    struct Case {
        const char* what;
        std::string data, meta;
        int expectedStep; // -1: any step of the history
    };
    std::vector<Case> cases;
    auto [d1, m1] = mix(data[n + 1], meta[n], "record written, size not");
    cases.push_back({"record written, size not", d1, m1, n});
    cases.push_back({"size word written, meta not", data[n + 1], meta[n], n});
    auto [d3, m3] = mix(data[n + 1], meta[n], "crc written, size not");
    cases.push_back({"crc written, size not", d3, m3, n + 1});
    cases.push_back({"complete", data[n + 1], meta[n + 1], n + 1});
    cases.push_back({"meta missing", data[n + 1], "", 0});
    cases.push_back({"data truncated", data[n + 1].substr(0, sizeAfter / 2), meta[n + 1], -1});
    std::string below = data[n + 1];
    below[4 + lastRewriteSize / 2] ^= 0x10;
    cases.push_back({"crc bit flipped below the last rewrite", below, meta[n + 1], 0});
    std::string above = data[n + 1];
    above[4 + (lastRewriteSize + sizeAfter) / 2] ^= 0x01;
    cases.push_back({"crc bit flipped above the last rewrite", above, meta[n + 1], -1});

    for (const auto& c : cases) {
        std::string copy = uniqueId("torn");
        writeFile(dataPath(copy), c.data);
        if (!c.meta.empty())
            writeFile(metaPath(copy), c.meta);
        Dorvik* torn = Dorvik::createDorvik(S(copy), DorvikSingleProcess);
        ASSERT_NE(torn, nullptr);
        Model loaded = snapshot(torn);
        if (c.expectedStep >= 0) {
            EXPECT_EQ(loaded, modelAfter(uint64_t(c.expectedStep), kKeys, false)) << c.what;
        } else {
            bool found = false;
            for (int k = 0; k <= n + 1 && !found; ++k)
                found = loaded == modelAfter(uint64_t(k), kKeys, false);
            EXPECT_TRUE(found) << c.what;
            EXPECT_NE(loaded, modelAfter(uint64_t(n + 1), kKeys, false)) << c.what;
        }
        // The loaded store is consistent: it takes writes and reloads to the same content.
        ASSERT_TRUE(torn->set("after", "extra")) << c.what;
        loaded["extra"] = "after";
        torn->clearMemoryCache();
        EXPECT_EQ(snapshot(torn), loaded) << c.what;
    }
}

namespace {

struct CrashRun {
    std::string id;
    int stage;
    int ackFd;
};

int sTargetStage = 0;
bool sArmed = false;

void crashAt(int stage) {
    if (sArmed && stage == sTargetStage)
        _exit(42);
}

int writeUntilCrash(void* arg) {
    auto* run = static_cast<CrashRun*>(arg);
    Dorvik* kv = Dorvik::createDorvik(S(run->id), DorvikSingleProcess);
    if (!kv)
        return 1;
    sTargetStage = run->stage;
    g_dorvikCrashPoint = crashAt;
    for (uint32_t n = 0; n < 100000; ++n) {
        sArmed = n >= 40; // records are spread out by then, so the rewrite moves them
        if (!applyOp(kv, opAt(n, 8, false)))
            return 2;
        if (write(run->ackFd, &n, sizeof(n)) != sizeof(n))
            return 3;
    }
    return 4;
}

// Reads the acknowledgements of a child; the number of operations it finished.
uint64_t drainAcks(int fd) {
    uint64_t acked = 0;
    uint32_t n;
    while (read(fd, &n, sizeof(n)) == sizeof(n))
        acked = uint64_t(n) + 1;
    return acked;
}

} // namespace

TEST_F(DorvikCrashTest, KillAtEachRewriteStepKeepsEveryAcknowledgedWrite) {
    for (int stage : {1, 2, 3, 4, 6, 5}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        CrashRun run{uniqueId("stage"), stage, fds[1]};
        int status = runInChild(writeUntilCrash, &run);
        close(fds[1]);
        ASSERT_TRUE(WIFEXITED(status)) << stage;
        ASSERT_EQ(WEXITSTATUS(status), 42) << "stage " << stage;
        uint64_t acked = drainAcks(fds[0]);
        close(fds[0]);
        CapturedLog log;
        Dorvik* kv = Dorvik::createDorvik(S(run.id), DorvikSingleProcess);
        // A rewrite runs before the record that needed it is appended: the state is the acknowledged one.
        EXPECT_EQ(snapshot(kv), modelAfter(acked, 8, false)) << "stage " << stage;
        EXPECT_FALSE(fileExists(dataPath(run.id) + ":rewrite")) << stage;
        if (stage >= 2 && stage <= 4) {
            EXPECT_TRUE(log.contains("rolling back")) << stage;
        }
        EXPECT_TRUE(kv->set("x", "after"));
    }
}

namespace {

// The soak's workload: four keys with values of 0.4 to 2 KB in a store of a few pages, so that every few writes
// rewrite the region.
Op soakOpAt(uint64_t n) {
    if (n % 1009 == 1008)
        return {Op::Clear, "", ""};
    if (n % 29 == 28)
        return {Op::Remove, "k" + std::to_string((n / 29) % 4), ""};
    return {Op::Set, "k" + std::to_string(n % 4),
            "v" + std::to_string(n) + std::string(400 + (n * 131) % 1600, char('a' + n % 26))};
}

struct SoakChild {
    std::string id;
    uint64_t firstOp;
    int ackFd;
    int rewriteFd; // a byte each time a rewrite saves its undo bytes
};

// Each step inside a rewrite takes a little longer than it would, so that random kills land there often.
int sRewriteNoticeFd = -1;
void slowRewriteStep(int stage) {
    static const useconds_t kPause[7] = {0, 0, 300, 800, 300, 0, 300};
    if (stage == 1 && sRewriteNoticeFd >= 0) {
        char c = 1;
        if (write(sRewriteNoticeFd, &c, 1) != 1)
            sRewriteNoticeFd = -1;
    }
    if (stage > 0 && stage < 7 && kPause[stage] > 0)
        usleep(kPause[stage]);
}

int soakWriter(void* arg) {
    auto* c = static_cast<SoakChild*>(arg);
    g_dorvikCrashPoint = slowRewriteStep;
    sRewriteNoticeFd = c->rewriteFd;
    Dorvik* kv = Dorvik::createDorvik(S(c->id), DorvikSingleProcess);
    if (!kv)
        return 1;
    for (uint64_t n = c->firstOp;; ++n) {
        if (!applyOp(kv, soakOpAt(n)))
            return 2;
        uint32_t done = uint32_t(n - c->firstOp);
        if (write(c->ackFd, &done, sizeof(done)) != sizeof(done))
            return 3;
    }
}

int soakRounds() {
    const char* text = getenv("DORVIK_SOAK_ROUNDS");
    return text ? std::max(220, atoi(text)) : 220;
}

} // namespace

// A child writes numbered operations and is killed at random moments; every reload must hold exactly the
// state after its acknowledged operations, or after one more (the one in flight when it died).
TEST_F(DorvikCrashTest, KillNineSoakKeepsAPrefixOfAcknowledgedWrites) {
    // On a memory file system the rewrites' synchronous flushes are cheap, so more kills land inside rewrites.
    std::string shm = "/dev/shm/dorvik-soak-" + std::to_string(getpid());
    bool onShm = access("/dev/shm", W_OK) == 0;
    if (onShm)
        Dorvik::initializeDorvik(shm.c_str(), DorvikLogLevelWarning);
    std::string id = uniqueId("soak");
    Dorvik* kv = Dorvik::createDorvik(S(id), DorvikSingleProcess);
    std::mt19937 rng(20261214);
    uint64_t done = 0;
    Model model;
    int rounds = 0, recovered = 0, inFlightKept = 0;
    const int kRounds = soakRounds();
    CapturedLog log;
    for (; rounds < kRounds; ++rounds) {
        kv->clearMemoryCache(); // the child starts from the files
        int fds[2], notices[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(pipe2(notices, O_NONBLOCK), 0);
        SoakChild child{id, done, fds[1], notices[1]};
        pid_t pid = startChild(soakWriter, &child);
        close(fds[1]);
        close(notices[1]);
        // The clock starts at the child's first acknowledgement, however long the start took.
        uint32_t first = 0;
        ASSERT_EQ(read(fds[0], &first, sizeof(first)), ssize_t(sizeof(first)));
        if (rounds % 2 == 1) {
            // Every other round the kill follows the start of a rewrite by a random delay.
            char c;
            while (read(notices[0], &c, 1) == 1) {
            }
            struct pollfd p = {notices[0], POLLIN, 0};
            poll(&p, 1, 2000);
            usleep(useconds_t(rng() % 2000));
        } else {
            usleep(useconds_t(200 + rng() % 4000));
        }
        kill(pid, SIGKILL);
        close(notices[0]);
        int status = waitChild(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        uint64_t acked = std::max<uint64_t>(1, drainAcks(fds[0]));
        close(fds[0]);

        Model expected = model;
        for (uint64_t n = done; n < done + acked; ++n)
            applyOp(expected, soakOpAt(n));
        size_t linesBefore = log.lines.size();
        kv->clearMemoryCache();
        Model loaded = snapshot(kv);
        for (size_t i = linesBefore; i < log.lines.size(); ++i)
            recovered += log.lines[i].find("rewrite was interrupted") != std::string::npos;
        if (loaded == expected) {
            done += acked;
            model = expected;
            continue;
        }
        Model oneMore = expected;
        applyOp(oneMore, soakOpAt(done + acked));
        ASSERT_EQ(loaded, oneMore) << "round " << rounds << ": the reload is not the acknowledged state";
        done += acked + 1;
        model = oneMore;
        ++inFlightKept;
    }
    printf("soak: %d rounds, %llu operations, %d interrupted rewrites recovered, %d in-flight writes kept\n", rounds,
           (unsigned long long)done, recovered, inFlightKept);
    EXPECT_GT(done, 1000u);
    EXPECT_GT(recovered, kRounds / 10) << "kills should land inside rewrites often";
    if (onShm)
        std::filesystem::remove_all(shm);
}

namespace {

int fillUnderFileSizeLimit(void* arg) {
    const std::string& id = *static_cast<std::string*>(arg);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {48 * 1024, 48 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 10;
    Dorvik* kv = Dorvik::createDorvik(S(id), DorvikSingleProcess);
    if (!kv)
        return 11;
    Model acked;
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
        std::string key = "key" + std::to_string(i), value(300, char('a' + i % 26));
        if (kv->set(S(value), S(key)))
            acked[key] = value;
        else
            refused = true;
    }
    if (!refused)
        return 12;
    kv->clearMemoryCache();
    return snapshot(kv) == acked ? 0 : 13;
}

} // namespace

TEST_F(DorvikCrashTest, WriteFailureIsReportedAndLosesNothingAcknowledged) {
    std::string id = uniqueId("fsize");
    int status = runInChild(fillUnderFileSizeLimit, &id);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
