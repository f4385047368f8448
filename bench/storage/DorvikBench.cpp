// One workload on four stores: 100,000 keys of 16 bytes with values of 100 bytes; inserts, an overwrite-heavy run
// (p99 and worst set latency, the worst being a rewrite of the 12 MB store), random gets that copy the value out,
// and the load (close, reopen, first get). Each store runs in its own process; the stores take turns, after a
// warm-up round, and every figure is the median of the rounds.
//
//   dorvik_bench [rounds] [folder]          (defaults: 5 rounds, /tmp/dorvik-bench)
#include "storage/Dorvik.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <lmdb.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Compares the stores by starting this same program again for each measurement. main() calls
// runChild() once per store and round; it forks, executes the binary with --store and reads six
// numbers back through a pipe. In the new process child() empties the folder, picks the store's
// function and prints the figures. Each of those functions prepares its keys and values first and
// passes callbacks to run(), so the timed phases are alike. The order of the six figures is shared
// by the printing in child(), the parsing in runChild() and the columns of the table, and has to
// change in all of them together.
constexpr int kKeys = 100000;
constexpr int kOverwrites = 300000;
constexpr int kReads = 1000000;
constexpr int kFigures = 6;
// The position is the store's number: it indexes kStoreNames and the figures, and the closing
// ratios in main() count on 0, 1 and 3 being kv, lmdb and map. child() compares these same words.
const char* const kStores[] = {"kv", "lmdb", "sqlite", "map"};
const char* const kStoreNames[] = {"kv store", "LMDB nosync+writemap", "SQLite WAL sync=off", "std::unordered_map"};

std::string keyOf(int i) {
    char buf[17];
    // Four characters and twelve digits make the 16 bytes, the 17th holds the NUL: 42 gives
    // key-000000000042.
    snprintf(buf, sizeof(buf), "key-%012d", i);
    return std::string(buf, 16);
}

std::string valueOf(int i) {
    std::string v(100, char('a' + i % 26));
    // The raw index over the first bytes makes each value distinct, though the filling letter
    // repeats every 26. It can contain zero bytes, so values have to be passed with their length.
    memcpy(v.data(), &i, sizeof(i));
    return v;
}

struct Result {
    double insertPerSec = 0, overwritePerSec = 0, p99Micros = 0, maxMicros = 0, getPerSec = 0, loadMillis = 0;
};

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The workload through four callbacks on prepared data: set(i, valueIndex), get(i) (true when found, the value
// copied out), reload() (close, reopen, first get).
template <typename Set, typename Get, typename Reload> Result run(Set set, Get get, Reload reload) {
    Result r;
    auto t0 = Clock::now();
    for (int i = 0; i < kKeys; ++i)
        set(i, i);
    r.insertPerSec = kKeys / seconds(t0, Clock::now());

    // The fixed seed gives every store and round the same keys in the same order. The indexes are
    // drawn before the clock starts, so the generator is not timed.
    std::mt19937 rng(1);
    std::vector<int> order(kOverwrites);
    for (int& i : order)
        i = int(rng() % kKeys);
    std::vector<float> latencies(kOverwrites);
    auto t2 = Clock::now();
    auto last = t2;
    // The value index moves with n, so a key usually gets another value than before: key 5 at n =
    // 3 takes value 8, and at n = 99,999 it wraps round to value 4.
    for (int n = 0; n < kOverwrites; ++n) {
        set(order[n], (order[n] + n) % kKeys);
        // One clock reading ends this write and starts the next, so the latencies add up to the
        // whole run and include the cost of reading the clock.
        auto now = Clock::now();
        latencies[n] = float(std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
    }
    r.overwritePerSec = kOverwrites / seconds(t2, last);
    r.maxMicros = *std::max_element(latencies.begin(), latencies.end());
    // Only the element at index 297,000 of 300,000 has to be in its sorted place, which spares a
    // full sort; 2,999 entries come after it.
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() * 99 / 100, latencies.end());
    r.p99Micros = latencies[latencies.size() * 99 / 100];

    std::vector<int> reads(kReads);
    for (int& i : reads)
        i = int(rng() % kKeys);
    // Counting the hits uses the result of each read and shows whether a store lost keys, since
    // every key was inserted above.
    size_t found = 0;
    auto t4 = Clock::now();
    for (int n = 0; n < kReads; ++n)
        found += get(reads[n]);
    r.getPerSec = kReads / seconds(t4, Clock::now());
    if (found != size_t(kReads))
        fprintf(stderr, "missing reads: %zu of %d\n", found, kReads);

    auto t6 = Clock::now();
    if (!reload())
        fprintf(stderr, "the first get after the reload failed\n");
    r.loadMillis = seconds(t6, Clock::now()) * 1000;
    return r;
}

Result runKv(const std::string& dir) {
    tovri::Dorvik::initializeDorvik(dir.c_str(), tovri::DorvikLogLevelError);
    tovri::Dorvik* kv = tovri::Dorvik::createDorvik("bench", tovri::DorvikSingleProcess);
    // The store's own string type is built up front, so that run() does not time the conversion.
    std::vector<stringT> keys, values;
    for (int i = 0; i < kKeys; ++i) {
        std::string k = keyOf(i), v = valueOf(i);
        keys.emplace_back(k.data(), unsigned(k.size()));
        values.emplace_back(v.data(), unsigned(v.size()));
    }
    stringT out;
    return run([&](int i, int v) { kv->set(values[v], keys[i]); }, [&](int i) { return kv->getString(keys[i], out); },
               [&] {
                   kv->clearMemoryCache(); // drops the index and closes the files; the next call loads
                   return kv->getString(keys[0], out);
               });
}

Result runLmdb(const std::string& dir) {
    MDB_env* env = nullptr;
    MDB_dbi dbi;
    auto open = [&] {
        mdb_env_create(&env);
        // The size has to be set before the environment is opened. The cast makes the shift 64
        // bits wide, as 4 << 30 (4 GiB) does not fit an int.
        mdb_env_set_mapsize(env, size_t(4) << 30);
        if (mdb_env_open(env, dir.c_str(), MDB_NOSYNC | MDB_WRITEMAP, 0644) != 0)
            fprintf(stderr, "mdb_env_open failed\n");
        MDB_txn* txn;
        mdb_txn_begin(env, nullptr, 0, &txn);
        // The handle is usable by later transactions only after this one commits. Reopening
        // assigns dbi again, and the callbacks see the new handle because they capture by
        // reference.
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        mdb_txn_commit(txn);
    };
    open();
    std::vector<std::string> keys, values;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(keyOf(i));
        values.push_back(valueOf(i));
    }
    MDB_txn* readTxn = nullptr;
    std::string out;
    auto get = [&](int i) {
        // The read transaction starts at the first get, after the writes, because it sees a
        // snapshot of the moment it began. All later gets share it.
        if (!readTxn)
            mdb_txn_begin(env, nullptr, MDB_RDONLY, &readTxn);
        // mdb_get points val into the mapped file, valid only while the transaction lasts, hence
        // the copy into out.
        MDB_val key{keys[i].size(), keys[i].data()}, val;
        if (mdb_get(readTxn, dbi, &key, &val) != 0)
            return false;
        out.assign((const char*)val.mv_data, val.mv_size);
        return true;
    };
    Result r = run(
        [&](int i, int v) {
            MDB_txn* t;
            // Every set is a write transaction of its own, so its commit is part of the latency.
            mdb_txn_begin(env, nullptr, 0, &t);
            MDB_val key{keys[i].size(), keys[i].data()}, val{values[v].size(), values[v].data()};
            mdb_put(t, dbi, &key, &val, 0);
            mdb_txn_commit(t);
        },
        get,
        [&] {
            // The reader has to end before the environment closes; the null then makes get(0)
            // begin a new one on the reopened store.
            mdb_txn_abort(readTxn);
            readTxn = nullptr;
            mdb_env_close(env);
            open();
            return get(0);
        });
    // The get inside the reload left a reader open again.
    if (readTxn)
        mdb_txn_abort(readTxn);
    mdb_env_close(env);
    return r;
}

Result runSqlite(const std::string& dir) {
    sqlite3* db = nullptr;
    sqlite3_stmt *put = nullptr, *select = nullptr;
    auto open = [&] {
        sqlite3_open((dir + "/db").c_str(), &db);
        // The synchronous setting belongs to the connection, so it is repeated on every open, the
        // reload included.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        // The table already exists when the reload comes through here. Without a rowid the rows
        // sit in the key's own tree, so a get needs one search.
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES(?,?)", -1, &put, nullptr);
        sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k=?", -1, &select, nullptr);
    };
    auto close = [&] {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        sqlite3_finalize(put);
        sqlite3_finalize(select);
        sqlite3_close(db);
    };
    open();
    std::vector<std::string> keys, values;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(keyOf(i));
        values.push_back(valueOf(i));
    }
    std::string out;
    auto get = [&](int i) {
        // SQLITE_STATIC makes SQLite read the caller's bytes without a copy, which holds because
        // keys and values no longer change once filled.
        sqlite3_bind_blob(select, 1, keys[i].data(), int(keys[i].size()), SQLITE_STATIC);
        bool ok = sqlite3_step(select) == SQLITE_ROW;
        if (ok)
            out.assign((const char*)sqlite3_column_blob(select, 0), size_t(sqlite3_column_bytes(select, 0)));
        // Comes after the copy, because the reset invalidates the column's memory; it also ends
        // the read and lets the statement be bound again.
        sqlite3_reset(select);
        return ok;
    };
    Result r = run(
        [&](int i, int v) {
            sqlite3_bind_blob(put, 1, keys[i].data(), int(keys[i].size()), SQLITE_STATIC);
            sqlite3_bind_blob(put, 2, values[v].data(), int(values[v].size()), SQLITE_STATIC);
            // With no explicit BEGIN, each insert commits by itself, as in the LMDB run.
            sqlite3_step(put);
            sqlite3_reset(put);
        },
        get,
        [&] {
            close();
            open();
            return get(0);
        });
    close();
    return r;
}

Result runMap() {
    std::unordered_map<std::string, std::string> map;
    std::vector<std::string> keys, values;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(keyOf(i));
        values.push_back(valueOf(i));
    }
    std::string out;
    Result r = run([&](int i, int v) { map[keys[i]] = values[v]; },
                   [&](int i) {
                       auto it = map.find(keys[i]);
                       if (it == map.end())
                           return false;
                       out = it->second;
                       return true;
                   },
                   [] { return true; });
    // A map in memory has nothing to reopen, so the time of the empty callback is replaced by 0.
    r.loadMillis = 0;
    return r;
}

// One store in this process; the figures go to stdout as one line.
int child(const std::string& store, const std::string& dir) {
    // The folder is deleted with all its contents, here and again at the end, so it must hold
    // nothing worth keeping.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Result r;
    if (store == "kv")
        r = runKv(dir);
    else if (store == "lmdb")
        r = runLmdb(dir);
    else if (store == "sqlite")
        r = runSqlite(dir);
    else
        r = runMap();
    printf("%.6g %.6g %.6g %.6g %.6g %.6g\n", r.insertPerSec, r.overwritePerSec, r.p99Micros, r.maxMicros, r.getPerSec,
           r.loadMillis);
    std::filesystem::remove_all(dir);
    return 0;
}

bool runChild(const char* self, int store, const std::string& base, double* figures) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::string dir = base + "/" + kStores[store];
    pid_t pid = fork();
    if (pid == 0) {
        // Standard output becomes the pipe before the exec, so the figures line printed by child()
        // reaches the parent.
        dup2(fds[1], 1);
        close(fds[0]);
        execl(self, self, "--store", kStores[store], dir.c_str(), (char*)nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, and the non-zero status makes runChild() return false.
        _exit(127);
    }
    // While the parent kept its own write end open, read() would never report the end of the data.
    close(fds[1]);
    char buf[512] = {};
    size_t got = 0;
    ssize_t n;
    // A pipe may deliver the line in pieces, so this reads to the end or to 511 bytes; the zeroed
    // last byte terminates the text for sscanf.
    while (got < sizeof(buf) - 1 && (n = read(fds[0], buf + got, sizeof(buf) - 1 - got)) > 0)
        got += size_t(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           sscanf(buf, "%lf %lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3], &figures[4],
                  &figures[5]) == kFigures;
}

// Takes a copy because it sorts. With an even count it returns the upper middle: of four values,
// the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--store")
        return child(argv[2], argv[3]);
    // Text that is not a number reads as 0 and is raised to one round.
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::string base = argc > 2 ? argv[2] : "/tmp/dorvik-bench";
    std::filesystem::create_directories(base);
    constexpr int kStoreCount = 4;
    std::vector<double> figures[kStoreCount][kFigures];
    // Round 0 warms the machine up and is not counted; the order of the stores turns every round.
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < kStoreCount; ++k) {
            // Round 1 runs the stores as 1, 2, 3, 0, so none of them always follows the same state
            // of the machine.
            int store = (k + round) % kStoreCount;
            double f[kFigures];
            if (!runChild("/proc/self/exe", store, base, f)) {
                fprintf(stderr, "%s failed in round %d\n", kStores[store], round);
                return 1;
            }
            if (round > 0)
                for (int i = 0; i < kFigures; ++i)
                    figures[store][i].push_back(f[i]);
        }
    }
    printf("medians of %d interleaved rounds, each store in its own process, after a warm-up round\n", rounds);
    printf("%-22s %12s %12s %8s %9s %12s %9s\n", "store", "inserts/s", "overwrites/s", "p99 us", "max us", "gets/s",
           "load ms");
    double m[kStoreCount][kFigures];
    for (int s = 0; s < kStoreCount; ++s) {
        for (int i = 0; i < kFigures; ++i)
            m[s][i] = median(figures[s][i]);
        printf("%-22s %12.0f %12.0f %8.1f %9.0f %12.0f %9.2f\n", kStoreNames[s], m[s][0], m[s][1], m[s][2], m[s][3],
               m[s][4], m[s][5]);
    }
    // The first two ratios favour the kv store when above 1; the last is turned round and shows
    // how many times faster the map's gets are.
    printf("kv store / LMDB: inserts %.2fx, overwrites %.2fx; gets: hash map / kv store %.2fx\n", m[0][0] / m[1][0],
           m[0][1] / m[1][1], m[3][4] / m[0][4]);
    return 0;
}
