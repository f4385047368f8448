// One workload on three stores: 100,000 keys of 16 bytes, values of 100 bytes; inserts, an overwrite-heavy
// run (p99 latency with rewrites), random reads, the load time and the file size afterwards.
#include "storage/Dorvik.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <lmdb.h>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>
#include <string>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKeys = 100000;
constexpr int kOverwrites = 300000;
constexpr int kReads = 1000000;

std::string keyOf(int i) {
    char buf[17];
    snprintf(buf, sizeof(buf), "key-%012d", i);
    return std::string(buf, 16);
}

std::string valueOf(int i) {
    std::string v(100, 'a' + i % 26);
    memcpy(v.data(), &i, sizeof(i));
    return v;
}

struct Result {
    double insertPerSec, overwritePerSec, p99Micros, maxMicros, getPerSec, loadMillis;
    uint64_t fileBytes;
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

uint64_t dirBytes(const std::string& dir) {
    uint64_t total = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            struct stat st;
            if (stat(e.path().c_str(), &st) == 0)
                total += uint64_t(st.st_blocks) * 512; // allocated bytes: LMDB's map is sparse
        }
    return total;
}

// Runs the workload through three callbacks: set, get (true when found), reload.
template <typename Set, typename Get, typename Reload>
Result run(const std::string& dir, Set set, Get get, Reload reload) {
    Result r{};
    std::vector<std::string> keys, values;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(keyOf(i));
        values.push_back(valueOf(i));
    }
    auto t0 = Clock::now();
    for (int i = 0; i < kKeys; ++i)
        set(keys[i], values[i]);
    auto t1 = Clock::now();
    r.insertPerSec = kKeys / seconds(t0, t1);

    std::mt19937 rng(1);
    std::vector<double> latencies;
    latencies.reserve(kOverwrites);
    auto t2 = Clock::now();
    for (int n = 0; n < kOverwrites; ++n) {
        int i = int(rng() % kKeys);
        auto a = Clock::now();
        set(keys[i], values[(i + n) % kKeys]);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    auto t3 = Clock::now();
    r.overwritePerSec = kOverwrites / seconds(t2, t3);
    r.maxMicros = *std::max_element(latencies.begin(), latencies.end());
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() * 99 / 100, latencies.end());
    r.p99Micros = latencies[latencies.size() * 99 / 100];

    size_t found = 0;
    auto t4 = Clock::now();
    for (int n = 0; n < kReads; ++n) {
        int i = int(rng() % kKeys);
        found += get(i, keys[i]);
    }
    auto t5 = Clock::now();
    r.getPerSec = kReads / seconds(t4, t5);
    if (found != size_t(kReads))
        fprintf(stderr, "missing reads: %zu of %d\n", found, kReads);

    auto t6 = Clock::now();
    reload();
    r.loadMillis = seconds(t6, Clock::now()) * 1000;
    r.fileBytes = dirBytes(dir);
    return r;
}

void print(const char* name, const Result& r) {
    printf("%-22s %12.0f %12.0f %8.1f %9.0f %12.0f %9.1f %9.1f\n", name, r.insertPerSec, r.overwritePerSec, r.p99Micros,
           r.maxMicros, r.getPerSec, r.loadMillis, r.fileBytes / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : "/tmp/dorvik-bench";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    printf("%-22s %12s %12s %8s %9s %12s %9s %9s\n", "store", "inserts/s", "overwrites/s", "p99 us", "max us", "gets/s",
           "load ms", "file MiB");

    {
        std::string dir = base + "/dorvik";
        tovri::Dorvik::initializeDorvik(dir.c_str(), tovri::DorvikLogLevelError);
        tovri::Dorvik* kv = tovri::Dorvik::createDorvik("bench", tovri::DorvikSingleProcess);
        stringT out;
        std::vector<stringT> keyByIndex;
        for (int i = 0; i < kKeys; ++i)
            keyByIndex.emplace_back(keyOf(i).c_str());
        Result r = run(
            dir,
            [&](const std::string& k, const std::string& v) {
                kv->set(stringT(v.data(), unsigned(v.size())), stringT(k.data(), unsigned(k.size())));
            },
            [&](int i, const std::string&) { return kv->getString(keyByIndex[i], out); },
            [&] {
                kv->clearMemoryCache();
                kv->count();
            });
        print("kv store", r);
    }
    {
        std::string dir = base + "/lmdb";
        std::filesystem::create_directories(dir);
        MDB_env* env;
        mdb_env_create(&env);
        mdb_env_set_mapsize(env, size_t(4) << 30);
        mdb_env_open(env, dir.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0644);
        MDB_dbi dbi;
        MDB_txn* txn;
        mdb_txn_begin(env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        mdb_txn_commit(txn);
        MDB_txn* readTxn = nullptr;
        Result r = run(
            dir,
            [&](const std::string& k, const std::string& v) {
                MDB_txn* t;
                mdb_txn_begin(env, nullptr, 0, &t);
                MDB_val key{k.size(), (void*)k.data()}, val{v.size(), (void*)v.data()};
                mdb_put(t, dbi, &key, &val, 0);
                mdb_txn_commit(t);
            },
            [&](int, const std::string& k) {
                if (!readTxn)
                    mdb_txn_begin(env, nullptr, MDB_RDONLY, &readTxn);
                MDB_val key{k.size(), (void*)k.data()}, val;
                return mdb_get(readTxn, dbi, &key, &val) == 0;
            },
            [&] {
                mdb_txn_abort(readTxn);
                mdb_env_close(env);
                mdb_env_create(&env);
                mdb_env_set_mapsize(env, size_t(4) << 30);
                mdb_env_open(env, dir.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0644);
            });
        print("LMDB nosync+writemap", r);
        mdb_env_close(env);
    }
    {
        std::string dir = base + "/sqlite";
        std::filesystem::create_directories(dir);
        sqlite3* db;
        sqlite3_open((dir + "/db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;", nullptr, nullptr, nullptr);
        sqlite3_stmt *put, *get;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES(?,?)", -1, &put, nullptr);
        sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k=?", -1, &get, nullptr);
        Result r = run(
            dir,
            [&](const std::string& k, const std::string& v) {
                sqlite3_bind_blob(put, 1, k.data(), int(k.size()), SQLITE_STATIC);
                sqlite3_bind_blob(put, 2, v.data(), int(v.size()), SQLITE_STATIC);
                sqlite3_step(put);
                sqlite3_reset(put);
            },
            [&](int, const std::string& k) {
                sqlite3_bind_blob(get, 1, k.data(), int(k.size()), SQLITE_STATIC);
                bool ok = sqlite3_step(get) == SQLITE_ROW;
                sqlite3_reset(get);
                return ok;
            },
            [&] {
                sqlite3_stmt* count;
                sqlite3_prepare_v2(db, "SELECT count(*) FROM kv", -1, &count, nullptr);
                sqlite3_step(count);
                sqlite3_finalize(count);
            });
        print("SQLite WAL sync=off", r);
        sqlite3_finalize(put);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
    {
        std::unordered_map<std::string, std::string> map;
        std::string mapOut;
        Result r = run(
            base, [&](const std::string& k, const std::string& v) { map[k] = v; },
            [&](int, const std::string& k) {
                auto it = map.find(k);
                if (it == map.end())
                    return false;
                mapOut = it->second; // a store hands back a copy of the value
                return true;
            },
            [] {});
        r.fileBytes = 0;
        print("std::unordered_map", r);
    }
    return 0;
}
