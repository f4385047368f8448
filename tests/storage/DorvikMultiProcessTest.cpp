// Two processes on one store in multi-process mode.
#include "StorageTestUtil.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovri;
using namespace storagetest;

namespace {

struct Peer {
    std::string id;
    int toPeer;   // write end towards the other process
    int fromPeer; // read end from the other process
    bool first;
};

bool waitFor(int fd) {
    char c;
    return read(fd, &c, 1) == 1;
}
void signalPeer(int fd) {
    char c = 1;
    if (write(fd, &c, 1) != 1)
        _exit(90);
}

// Ping-pong: each side writes, the other sees it on its next operation; then both write at once.
int peerMain(void* arg) {
    auto* p = static_cast<Peer*>(arg);
    Dorvik* kv = Dorvik::createDorvik(S(p->id), DorvikMultiProcess);
    if (!kv)
        return 1;
    const std::string me = p->first ? "a" : "b", other = p->first ? "b" : "a";
    stringT out;
    if (p->first) {
        if (!kv->set("from-a", "a-key"))
            return 2;
        signalPeer(p->toPeer);
        if (!waitFor(p->fromPeer))
            return 3;
        if (!kv->getString("b-key", out) || std::string(out.c_str()) != "from-b")
            return 4;
    } else {
        if (!waitFor(p->fromPeer))
            return 3;
        if (!kv->getString("a-key", out) || std::string(out.c_str()) != "from-a")
            return 5;
        if (!kv->set("from-b", "b-key"))
            return 2;
        signalPeer(p->toPeer);
    }
    // Both write many records at once: appends, rewrites and growth from two sides.
    for (int i = 0; i < 400; ++i) {
        std::string value(30 + i % 50, char('a' + i % 26));
        if (!kv->set(S(value + std::to_string(i)), S(me + std::to_string(i % 150))))
            return 6;
        if (i % 50 == 0)
            kv->removeValueForKey(S(other + "-key"));
    }
    signalPeer(p->toPeer);
    if (!waitFor(p->fromPeer))
        return 7;
    Model content = snapshot(kv);
    // 150 keys of each side, each with its last value.
    int mine = 0, theirs = 0;
    for (const auto& [key, value] : content) {
        mine += key[0] == me[0] && key.find("-key") == std::string::npos;
        theirs += key[0] == other[0] && key.find("-key") == std::string::npos;
    }
    if (mine != 150 || theirs != 150)
        return 8;
    // The other side's last write of its key 99 was its operation 399.
    if (content[other + "99"] != std::string(30 + 399 % 50, char('a' + 399 % 26)) + "399")
        return 9;
    return 0;
}

} // namespace

TEST(DorvikMultiProcess, TwoProcessesSeeEachOthersWrites) {
    freshRoot("mp");
    std::string id = uniqueId("shared");
    int ab[2], ba[2];
    ASSERT_EQ(pipe(ab), 0);
    ASSERT_EQ(pipe(ba), 0);
    Peer a{id, ab[1], ba[0], true}, b{id, ba[1], ab[0], false};
    pid_t pa = startChild(peerMain, &a);
    pid_t pb = startChild(peerMain, &b);
    int sa = waitChild(pa);
    int sb = waitChild(pb);
    ASSERT_TRUE(WIFEXITED(sa));
    ASSERT_TRUE(WIFEXITED(sb));
    EXPECT_EQ(WEXITSTATUS(sa), 0);
    EXPECT_EQ(WEXITSTATUS(sb), 0);
    // A third opener finds both sides' final writes.
    Dorvik* kv = Dorvik::createDorvik(S(id), DorvikMultiProcess);
    EXPECT_EQ(kv->count(), 300u);
}

namespace {

struct Reader {
    std::string id;
    int ready, go;
};

// Opens the store, waits while another process dies inside a rewrite, then reads.
int readerAfterCrash(void* arg) {
    auto* r = static_cast<Reader*>(arg);
    Dorvik* kv = Dorvik::createDorvik(S(r->id), DorvikMultiProcess);
    if (!kv || kv->count() != 8)
        return 1;
    signalPeer(r->ready);
    if (!waitFor(r->go))
        return 2;
    Model content = snapshot(kv);
    if (content.size() != 8)
        return 3;
    // Every value is whole: the last acknowledged one, of round 2 or of the dead writer's round 3.
    for (int k = 0; k < 8; ++k) {
        const std::string& v = content["k" + std::to_string(k)];
        if (v != "round2-" + std::string(200, 'y') && v != "round3-" + std::string(100, 'x'))
            return 4;
    }
    return 0;
}

int sStage = 0;
void dieAt(int stage) {
    if (stage == sStage)
        _exit(42);
}

int writerThatDies(void* arg) {
    auto* id = static_cast<std::string*>(arg);
    Dorvik* kv = Dorvik::createDorvik(S(*id), DorvikMultiProcess);
    if (!kv)
        return 1;
    sStage = 3;
    g_dorvikCrashPoint = dieAt;
    for (int i = 0; i < 100000; ++i)
        kv->set(S("round3-" + std::string(100, 'x')), S("k" + std::to_string(i % 8)));
    return 2;
}

} // namespace

TEST(DorvikMultiProcess, ReaderRecoversFromAWriterThatDiedInARewrite) {
    freshRoot("mpcrash");
    std::string id = uniqueId("crashshared");
    {
        // Set up content in a child so this process never holds the store.
        auto fill = [](void* arg) -> int {
            Dorvik* kv = Dorvik::createDorvik(S(*static_cast<std::string*>(arg)), DorvikMultiProcess);
            for (int round = 1; round <= 2; ++round)
                for (int k = 0; k < 8; ++k)
                    if (!kv->set(S("round" + std::to_string(round) + "-" + std::string(200, 'y')),
                                 S("k" + std::to_string(k))))
                        return 1;
            return 0;
        };
        int status = runInChild(fill, &id);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    Reader r{id, ready[1], go[0]};
    pid_t reader = startChild(readerAfterCrash, &r);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    int ws = runInChild(writerThatDies, &id);
    ASSERT_TRUE(WIFEXITED(ws));
    ASSERT_EQ(WEXITSTATUS(ws), 42);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int rs = waitChild(reader);
    ASSERT_TRUE(WIFEXITED(rs));
    EXPECT_EQ(WEXITSTATUS(rs), 0);
}

namespace {

// A value that says by itself whether it is whole: its letter fixes its length.
std::string selfCheckingValue(int i) {
    char c = char('a' + i % 26);
    return std::string(20 + size_t(i % 26) * 3, c);
}

bool isWholeValue(const std::string& v) {
    return !v.empty() && v[0] >= 'a' && v[0] <= 'z' && v.size() == 20 + size_t(v[0] - 'a') * 3 &&
           v.find_first_not_of(v[0]) == std::string::npos;
}

int rewritingWriter(void* arg) {
    Dorvik* kv = Dorvik::createDorvik(S(*static_cast<std::string*>(arg)), DorvikMultiProcess);
    if (!kv)
        return 1;
    for (int i = 0; i < 3000; ++i) {
        if (!kv->set(S(selfCheckingValue(i)), "k") ||
            !kv->set(S(std::string(60, 'f')), S("f" + std::to_string(i % 30))))
            return 2;
    }
    return kv->set("yes", "done") ? 0 : 3;
}

int wholeValueReader(void* arg) {
    Dorvik* kv = Dorvik::createDorvik(S(*static_cast<std::string*>(arg)), DorvikMultiProcess);
    if (!kv)
        return 1;
    stringT out;
    for (long reads = 0;; ++reads) {
        if (kv->getString("k", out) && !isWholeValue(std::string(out.c_str(), out.size())))
            return 4;
        if (kv->getString("done", out))
            return reads > 0 ? 0 : 5;
    }
}

} // namespace

TEST(DorvikMultiProcess, ReadsNeverSeeAValueTornByAnotherProcessRewriting) {
    freshRoot("mp-torn");
    std::string id = uniqueId("torn");
    pid_t writer = startChild(rewritingWriter, &id);
    pid_t reader = startChild(wholeValueReader, &id);
    int sw = waitChild(writer);
    int sr = waitChild(reader);
    ASSERT_TRUE(WIFEXITED(sw));
    ASSERT_TRUE(WIFEXITED(sr));
    EXPECT_EQ(WEXITSTATUS(sw), 0);
    EXPECT_EQ(WEXITSTATUS(sr), 0);
}

// A reader that reloads an empty store while a writer waits for the lock: whatever order the lock hands out,
// the writer's acknowledged record must stay. The test holds a shared lock on the meta file so that the writer
// queues first and the reader's load finds the store still empty.
namespace {

struct EmptyRace {
    std::string id;
    bool cleared; // the store held a value and was cleared, rather than never written
    int writerOut, writerIn, readerOut, readerIn;
};
EmptyRace sEmptyRace;

const char kRaceValue[] = "acknowledged";

int emptyRaceWriter(void*) {
    const EmptyRace& r = sEmptyRace;
    Dorvik* kv = Dorvik::createDorvik(S(r.id), DorvikMultiProcess);
    if (!kv)
        return 1;
    if (r.cleared) {
        if (!kv->set("before", "k"))
            return 1;
        kv->clearAll();
    }
    signalPeer(r.writerOut);
    if (!waitFor(r.writerIn))
        return 2;
    if (!kv->set(kRaceValue, "k"))
        return 3;
    signalPeer(r.writerOut);
    return 0;
}

int emptyRaceReader(void*) {
    const EmptyRace& r = sEmptyRace;
    Dorvik* kv = Dorvik::createDorvik(S(r.id), DorvikMultiProcess);
    if (!kv || kv->count() != 0)
        return 1;
    kv->clearMemoryCache();
    signalPeer(r.readerOut);
    if (!waitFor(r.readerIn))
        return 2;
    // The reload: the writer has not written yet, or has if the lock let it in first.
    stringT out;
    if (kv->getString("k", out) && std::string(out.c_str()) != kRaceValue)
        return 3;
    signalPeer(r.readerOut);
    if (!waitFor(r.readerIn))
        return 4;
    if (!kv->getString("k", out))
        return 5;
    return std::string(out.c_str()) == kRaceValue ? 0 : 6;
}

// Waits until the process queues for a lock on the inode (per /proc/locks) or fd turns readable; false on
// timeout or without /proc/locks.
bool waitQueuedOrSignalled(pid_t pid, ino_t inode, int fd) {
    const std::string pidText = std::to_string(pid), inodeText = ":" + std::to_string(inode);
    for (int i = 0; i < 400; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0)
            return true;
        std::ifstream locks("/proc/locks");
        if (!locks) {
            usleep(20000);
            return false;
        }
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            // "N: -> FLOCK ADVISORY WRITE <pid> <major:minor:inode> 0 EOF"
            if (w.size() >= 7 && w[1] == "->" && w[5] == pidText && w[6].size() > inodeText.size() &&
                w[6].compare(w[6].size() - inodeText.size(), inodeText.size(), inodeText) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(DorvikMultiProcess, ReaderReloadingAnEmptyStoreKeepsAWriteThatGotTheLockFirst) {
    freshRoot("mp-empty");
    const int kRounds = 16;
    int lost[2] = {}, readerQueued = 0;
    for (int round = 0; round < kRounds; ++round) {
        int w2t[2], t2w[2], r2t[2], t2r[2];
        ASSERT_EQ(pipe(w2t), 0);
        ASSERT_EQ(pipe(t2w), 0);
        ASSERT_EQ(pipe(r2t), 0);
        ASSERT_EQ(pipe(t2r), 0);
        sEmptyRace = {uniqueId("emptyrace"), round % 2 == 1, w2t[1], t2w[0], r2t[1], t2r[0]};
        const std::string metaPath(crcPathWithID(S(sEmptyRace.id), DorvikMultiProcess, nullptr).c_str());
        char c = 1;

        pid_t writer = startChild(emptyRaceWriter, nullptr);
        ASSERT_EQ(read(w2t[0], &c, 1), 1); // the store exists and is empty
        pid_t reader = startChild(emptyRaceReader, nullptr);
        ASSERT_EQ(read(r2t[0], &c, 1), 1); // the reader has dropped its memory state

        int held = open(metaPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_SH), 0);
        struct stat st;
        ASSERT_EQ(fstat(held, &st), 0);
        ASSERT_EQ(write(t2w[1], &c, 1), 1);
        waitQueuedOrSignalled(writer, st.st_ino, w2t[0]); // the writer waits for the exclusive lock
        ASSERT_EQ(write(t2r[1], &c, 1), 1);
        readerQueued += waitQueuedOrSignalled(reader, st.st_ino, r2t[0]) ? 1 : 0;
        flock(held, LOCK_UN);
        close(held);

        ASSERT_EQ(read(w2t[0], &c, 1), 1); // acknowledged
        ASSERT_EQ(read(r2t[0], &c, 1), 1); // the reader's reload is done
        ASSERT_EQ(write(t2r[1], &c, 1), 1);
        int sw = waitChild(writer), sr = waitChild(reader);
        EXPECT_TRUE(WIFEXITED(sw) && WEXITSTATUS(sw) == 0) << "writer status " << sw;
        EXPECT_TRUE(WIFEXITED(sr) && WEXITSTATUS(sr) == 0) << "reader status " << sr << " in round " << round;

        // A process that opens the store afterwards finds the write too.
        Dorvik* kv = Dorvik::createDorvik(S(sEmptyRace.id), DorvikMultiProcess);
        stringT out;
        bool kept = kv && kv->getString("k", out) && std::string(out.c_str()) == kRaceValue;
        lost[sEmptyRace.cleared] += kept ? 0 : 1;
        for (int fd : {w2t[0], w2t[1], t2w[0], t2w[1], r2t[0], r2t[1], t2r[0], t2r[1]})
            close(fd);
    }
    printf("empty-store race: %d rounds, reader signalled or queued in %d\n", kRounds, readerQueued);
    EXPECT_EQ(lost[0], 0) << "writes to a new store wiped by a reader's reload";
    EXPECT_EQ(lost[1], 0) << "writes to a cleared store wiped by a reader's reload";
}

// Writers append and overwrite a few keys each in a small store (so rewrites and growth come often) while other
// processes read and reload, open and close, or are killed; every acknowledged write must survive.
namespace {

constexpr int kWriters = 2;
constexpr int kKeysPerWriter = 6;

constexpr int kMaxRoles = 8;

// Shared by the test and every child (an anonymous shared mapping made before the forks).
struct Board {
    std::atomic<uint32_t> attempted[kWriters][kKeysPerWriter]; // operation number + 1 of the last set started
    std::atomic<uint32_t> acked[kWriters][kKeysPerWriter];     // operation number + 1 of the last set acknowledged
    std::atomic<uint32_t> nextOp[kWriters];
    std::atomic<int> stop;
    std::atomic<int> lost, torn, failedSets;
    std::atomic<uint64_t> reads, reloads, opens;
    // Set by a role's process once it has done its first piece of work on the store; cleared by the test before
    // it starts the role again. Only a working process counts as a kill.
    std::atomic<int> working[kMaxRoles];
};

enum class Chaos { ReadersReload, OpenersCycle, RandomKills };

struct Run {
    std::string id;
    Board* board;
    int role; // the role this process plays: the board's working slot it sets (set before each fork)
};
Run sRun;

void markWorking() {
    sRun.board->working[sRun.role].store(1);
}

std::string mpKey(int w, int k) {
    return "w" + std::to_string(w) + "k" + std::to_string(k);
}

// Operation n of writer w: "w<w> n<8 digits> " and a run of one letter whose length follows from n.
std::string mpValue(int w, uint32_t n) {
    char head[32];
    snprintf(head, sizeof(head), "w%d n%08u ", w, n);
    return head + std::string(150 + (n * 37) % 400, char('a' + n % 26));
}

// The operation number of a whole value of writer w, or -1 when the value is not one it wrote.
long mpParse(int w, const std::string& v) {
    int vw = -1;
    unsigned n = 0;
    if (v.size() < 13 || sscanf(v.c_str(), "w%d n%8u ", &vw, &n) != 2 || vw != w)
        return -1;
    return mpValue(w, n) == v ? long(n) : -1;
}

// Reads one key and checks it against what had been acknowledged before the read started.
void mpCheckRead(Dorvik* kv, Board* b, int w, int k) {
    uint32_t ackedBefore = b->acked[w][k].load();
    stringT out;
    bool found = kv->getString(S(mpKey(w, k)), out);
    b->reads++;
    if (!found) {
        if (ackedBefore > 0)
            b->lost++;
        return;
    }
    long n = mpParse(w, std::string(out.c_str(), out.size()));
    if (n < 0)
        b->torn++;
    else if (uint32_t(n) + 1 < ackedBefore)
        b->lost++;
}

int mpWriter(void* arg) {
    int w = int(intptr_t(arg));
    Board* b = sRun.board;
    Dorvik* kv = Dorvik::createDorvik(S(sRun.id), DorvikMultiProcess);
    if (!kv)
        return 1;
    while (!b->stop.load()) {
        uint32_t n = b->nextOp[w].load();
        int k = int(n % kKeysPerWriter);
        b->attempted[w][k].store(n + 1);
        if (!kv->set(S(mpValue(w, n)), S(mpKey(w, k)))) {
            b->failedSets++;
            return 2;
        }
        b->acked[w][k].store(n + 1);
        b->nextOp[w].store(n + 1);
        markWorking();
        usleep(300); // leave the lock to the others now and then
    }
    return 0;
}

int mpReader(void*) {
    Board* b = sRun.board;
    Dorvik* kv = Dorvik::createDorvik(S(sRun.id), DorvikMultiProcess);
    if (!kv)
        return 1;
    std::mt19937 rng{uint32_t(getpid())};
    while (!b->stop.load()) {
        for (int i = 0; i < 8; ++i)
            mpCheckRead(kv, b, int(rng() % kWriters), int(rng() % kKeysPerWriter));
        if (rng() % 4 == 0) {
            kv->count();
            kv->clearMemoryCache();
            b->reloads++;
        }
        markWorking();
    }
    return 0;
}

// A fresh process opens the store, reads every key and ends (the end closes the files). It dies with its
// opener, so a kill of the opener cuts an open short without a kill by a process id that may be stale.
pid_t sOpenerPid = 0;

int mpOpenOnce(void*) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != sOpenerPid)
        return 0;
    Board* b = sRun.board;
    Dorvik* kv = Dorvik::createDorvik(S(sRun.id), DorvikMultiProcess);
    if (!kv)
        return 1;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysPerWriter; ++k)
            mpCheckRead(kv, b, w, k);
    b->opens++;
    markWorking(); // the opener's slot
    return 0;
}

int mpOpener(void*) {
    Board* b = sRun.board;
    sOpenerPid = getpid();
    while (!b->stop.load())
        waitChild(startChild(mpOpenOnce, nullptr));
    return 0;
}

struct Role {
    int (*fn)(void*);
    void* arg;
    pid_t pid;
    bool dying; // killed, not reaped yet
};

// Under load a process costs tens of milliseconds to start and to end, and a kill of a process that has not run
// yet exercises nothing: the rounds are counted in work done, and the deadline only stops a run that cannot
// finish (within the CTest limit of the test).
constexpr auto kChaosDeadline = std::chrono::seconds(240);

void startRole(std::vector<Role>& roles, size_t i) {
    sRun.role = int(i);
    sRun.board->working[i].store(0);
    roles[i].pid = startChild(roles[i].fn, roles[i].arg);
    roles[i].dying = false;
}

// Starts again each killed role whose process has ended; a writer's successor never runs beside it.
void restartEnded(std::vector<Role>& roles) {
    for (size_t i = 0; i < roles.size(); ++i) {
        if (!roles[i].dying)
            continue;
        int status = 0;
        if (waitpid(roles[i].pid, &status, WNOHANG) == roles[i].pid)
            startRole(roles, i);
    }
}

void runChaos(Chaos chaos, int rounds) {
    std::string shm = "/dev/shm/dorvik-mp-" + std::to_string(getpid());
    bool onShm = access("/dev/shm", W_OK) == 0;
    if (onShm)
        Dorvik::initializeDorvik(shm.c_str(), DorvikLogLevelError);
    else
        freshRoot("mp-chaos");
    auto* board =
        static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(board, MAP_FAILED);
    new (board) Board();
    sRun = {uniqueId("chaos"), board, 0};

    std::vector<Role> roles;
    for (int w = 0; w < kWriters; ++w)
        roles.push_back({mpWriter, (void*)intptr_t(w), 0, false});
    if (chaos != Chaos::OpenersCycle) {
        roles.push_back({mpReader, nullptr, 0, false});
        roles.push_back({mpReader, nullptr, 0, false});
    }
    if (chaos != Chaos::ReadersReload)
        roles.push_back({mpOpener, nullptr, 0, false});
    if (chaos == Chaos::OpenersCycle)
        roles.push_back({mpOpener, nullptr, 0, false}); // two at once: opens overlap each other and the writes
    ASSERT_LE(roles.size(), size_t(kMaxRoles));
    for (size_t i = 0; i < roles.size(); ++i)
        startRole(roles, i);

    std::mt19937 rng(20261214u + unsigned(chaos));
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    int kills = 0;
    auto progress = [&]() -> uint64_t {
        switch (chaos) {
        case Chaos::ReadersReload:
            return board->reloads.load();
        case Chaos::OpenersCycle:
            return board->opens.load();
        case Chaos::RandomKills:
            return uint64_t(kills);
        }
        return 0;
    };
    auto writes = [&] { return board->nextOp[0] + board->nextOp[1]; };
    while ((progress() < uint64_t(rounds) || writes() < 2000) && elapsed() < kChaosDeadline && board->failedSets == 0) {
        usleep(useconds_t(500 + rng() % 6000));
        if (chaos != Chaos::RandomKills)
            continue;
        // Kills do not wait for the victim to end: the next round goes on while it does. Once there were
        // enough, the writers are left to reach their count.
        restartEnded(roles);
        if (kills >= rounds)
            continue;
        size_t v = rng() % roles.size();
        if (roles[v].dying || !board->working[v].load())
            continue;
        kill(roles[v].pid, SIGKILL);
        roles[v].dying = true;
        ++kills;
    }
    board->stop = 1;
    for (auto& r : roles) {
        int status = waitChild(r.pid);
        if (!r.dying) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        }
    }
    uint32_t ops = writes();
    printf("multi-process (%d): %llu rounds in %.1f s, %u writes, %llu reads, %llu reloads, %llu opens\n", int(chaos),
           (unsigned long long)progress(), std::chrono::duration<double>(elapsed()).count(), ops,
           (unsigned long long)board->reads.load(), (unsigned long long)board->reloads.load(),
           (unsigned long long)board->opens.load());
    EXPECT_GE(progress(), uint64_t(rounds));
    EXPECT_EQ(board->failedSets.load(), 0);
    EXPECT_EQ(board->lost.load(), 0) << "reads older than an acknowledged write";
    EXPECT_EQ(board->torn.load(), 0) << "values that are not whole";
    EXPECT_GE(ops, 2000u);

    // A last opener finds every acknowledged write, or the one in flight after it.
    Dorvik* kv = Dorvik::createDorvik(S(sRun.id), DorvikMultiProcess);
    ASSERT_NE(kv, nullptr);
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysPerWriter; ++k) {
            uint32_t acked = board->acked[w][k], attempted = board->attempted[w][k];
            stringT out;
            bool found = kv->getString(S(mpKey(w, k)), out);
            if (attempted == 0) {
                EXPECT_FALSE(found);
                continue;
            }
            long n = found ? mpParse(w, std::string(out.c_str(), out.size())) : -1;
            if (acked > 0) {
                EXPECT_GE(n + 1, long(acked)) << mpKey(w, k) << " lost its acknowledged write";
            }
            if (found) {
                EXPECT_GE(n, 0) << mpKey(w, k);
                EXPECT_LE(n + 1, long(attempted)) << mpKey(w, k);
            }
        }
    munmap(board, sizeof(Board));
    if (onShm)
        std::filesystem::remove_all(shm);
}

int roundsFromEnvironment() {
    const char* text = getenv("DORVIK_MP_ROUNDS");
    return text ? std::max(200, atoi(text)) : 200;
}

} // namespace

TEST(DorvikMultiProcess, AcknowledgedWritesSurviveReadersThatReload) {
    runChaos(Chaos::ReadersReload, roundsFromEnvironment());
}

TEST(DorvikMultiProcess, AcknowledgedWritesSurviveOpenersThatComeAndGo) {
    runChaos(Chaos::OpenersCycle, roundsFromEnvironment());
}

TEST(DorvikMultiProcess, AcknowledgedWritesSurviveRandomKills) {
    runChaos(Chaos::RandomKills, roundsFromEnvironment());
}
