// Two processes on one store in multi-process mode.
#include "StorageTestUtil.h"

#include <gtest/gtest.h>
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
