#include "core/helper/ZipBundle.h"

#include "../../support/Clocks.h"
#include "../../support/HeapPeak.h"
#include "../../support/ZipFixtures.h"
#include "core/helper/Log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tovri::DataStream;
using tovri::ObjectPtr;

namespace {

class ZipBundle : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::path(TW_TEST_BINARY_DIR) / ("zip_" + std::to_string(getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        mDest = mRoot / "dest";
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // Runs a python3 zipfile script body with `z` open for writing on the archive; answers its bytes.
    std::string makeZip(const std::string& body) {
        const fs::path script = mRoot / "make.py";
        const fs::path archive = mRoot / "a.zip";
        std::ofstream(script) << "import sys, zipfile, stat\n"
                                 "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              << body << "\nz.close()\n";
        const std::string cmd = "python3 '" + script.string() + "' '" + archive.string() + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
        return readFile(archive);
    }

    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static ObjectPtr<DataStream> streamOf(const std::string& bytes) {
        ObjectPtr<DataStream> s(new DataStream());
        s->setData(bytes.data(), (unsigned)bytes.size(), false);
        return s;
    }

    int unzip(const std::string& bytes, void (*progress)(float) = nullptr) {
        return tovri::unzipBundleRes(streamOf(bytes), stringT(mDest.c_str()), progress);
    }

    fs::path mRoot;
    fs::path mDest;
};

std::vector<float> gProgress;
void recordProgress(float v) {
    gProgress.push_back(v);
}

} // namespace

TEST_F(ZipBundle, UnpacksFilesAndDirectoriesAndSkipsMacMetadata) {
    std::string zip = makeZip("z.writestr('a/', '')\n"
                              "z.writestr('a/b.txt', 'hello')\n"
                              "z.writestr('__MACOSX/a/._b.txt', 'meta')\n"
                              "z.writestr('c/d/e.bin', b'\\x00\\x01\\x02', zipfile.ZIP_DEFLATED)\n"
                              "z.writestr('empty.txt', '')");
    gProgress.clear();
    EXPECT_EQ(0, unzip(zip, recordProgress));
    EXPECT_TRUE(fs::is_directory(mDest / "a"));
    EXPECT_EQ("hello", readFile(mDest / "a/b.txt"));
    EXPECT_TRUE(fs::is_directory(mDest / "__MACOSX/a"));
    EXPECT_FALSE(fs::exists(mDest / "__MACOSX/a/._b.txt"));
    EXPECT_EQ(std::string("\x00\x01\x02", 3), readFile(mDest / "c/d/e.bin"));
    EXPECT_TRUE(fs::is_regular_file(mDest / "empty.txt"));
    ASSERT_EQ(5u, gProgress.size());
    EXPECT_EQ(0.0f, gProgress[0]);
    EXPECT_FLOAT_EQ(0.8f, gProgress[4]);
}

TEST_F(ZipBundle, ResultCodesOfBadInput) {
    EXPECT_EQ(-2, unzip("this is not a zip archive at all"));
    EXPECT_TRUE(fs::is_directory(mDest));
    EXPECT_TRUE(fs::is_empty(mDest));
    EXPECT_EQ(-2, tovri::unzipBundleRes(nullptr, stringT(mDest.c_str()), nullptr));

    std::string empty = makeZip("");
    EXPECT_EQ(0, unzip(empty));

    std::ofstream(mRoot / "file") << "x";
    EXPECT_EQ(-1, tovri::unzipBundleRes(streamOf(empty), stringT((mRoot / "file").c_str()), nullptr));
    EXPECT_EQ(-1, tovri::unzipBundleRes(streamOf(empty), stringT(""), nullptr));
}

TEST_F(ZipBundle, CorruptEntryFailsExtraction) {
    std::string zip = makeZip("z.writestr('ok.txt', 'fine')\nz.writestr('bad.txt', 'PAYLOADPAYLOAD')");
    const size_t at = zip.find("PAYLOADPAYLOAD");
    ASSERT_NE(std::string::npos, at);
    zip[at] = 'X'; // stored entry: the CRC no longer matches
    EXPECT_EQ(-5, unzip(zip));
    EXPECT_EQ("fine", readFile(mDest / "ok.txt")); // no roll-back
    EXPECT_FALSE(fs::exists(mDest / "bad.txt"));
}

TEST_F(ZipBundle, EntryThatCannotBeWrittenFails) {
    std::string zip = makeZip("z.writestr('x', 'file first')\nz.writestr('x/y', 'under a file')");
    EXPECT_EQ(-6, unzip(zip));
}

TEST_F(ZipBundle, DirectoryEntryOverAFileFails) {
    std::string zip = makeZip("z.writestr('x', 'file')\nz.writestr('x/', '')");
    EXPECT_EQ(-4, unzip(zip));
}

TEST_F(ZipBundle, HostileEntriesWriteNothingOutsideTheDestination) {
    const fs::path outside = mRoot / "outside";
    const std::string abs = (mRoot / "abs.txt").string();
    std::string zip = makeZip("z.writestr('../escaped.txt', 'x')\n"
                              "z.writestr('a/../../escaped2.txt', 'x')\n"
                              "z.writestr('..\\\\escaped3.txt', 'x')\n"
                              "z.writestr('" +
                              abs +
                              "', 'x')\n"
                              "z.writestr('../outside/', '')\n"
                              "li = zipfile.ZipInfo('link')\n"
                              "li.create_system = 3\n"
                              "li.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                              "z.writestr(li, '" +
                              mRoot.string() +
                              "')\n"
                              "z.writestr('link/planted.txt', 'x')\n"
                              "z.writestr('good.txt', 'kept')");
    EXPECT_EQ(0, unzip(zip));
    EXPECT_FALSE(fs::exists(mRoot / "escaped.txt"));
    EXPECT_FALSE(fs::exists(mRoot / "escaped2.txt"));
    EXPECT_FALSE(fs::exists(mRoot / "escaped3.txt"));
    EXPECT_FALSE(fs::exists(mDest / "..\\escaped3.txt"));
    EXPECT_FALSE(fs::exists(abs));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::is_symlink(mDest / "link"));
    EXPECT_FALSE(fs::exists(mRoot / "planted.txt"));
    EXPECT_EQ("x", readFile(mDest / "link/planted.txt")); // an ordinary directory inside the destination
    EXPECT_EQ("kept", readFile(mDest / "good.txt"));
}

namespace {

// Log lines of the engine, for the lines that name a refused entry.
struct LogLines : tovri::log::ILogImplement {
    std::vector<std::string> lines;
    void logOutput(JSContext*, tovri::ELogGroup, tovri::ELogLevel, const char* text) override { lines.push_back(text); }
    bool isThreadSafe() override { return true; }
    bool mention(const std::string& word) const {
        for (const std::string& l : lines) {
            if (l.find(word) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

struct ScopedLog {
    LogLines sink;
    ScopedLog() { tovri::log::regLogImplement(&sink); }
    ~ScopedLog() { tovri::log::regLogImplement(nullptr); }
};

struct ScopedLimits {
    tovri::ZipLimits saved = tovri::zipLimits();
    ScopedLimits(uint64_t entry, uint64_t total, uint64_t ratio) { tovri::setZipLimits(entry, total, ratio); }
    ~ScopedLimits() { tovri::setZipLimits(saved.maxEntryBytes, saved.maxTotalBytes, saved.maxRatio); }
};

void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive of one deflated entry of `gib` GiB of zeros, written by hand: the deflate stream repeats
// the blocks of one fully flushed MiB (about 1 MB an archive for 1 GiB).
std::string zerosBomb(const std::string& name, uint32_t mib) {
    std::vector<unsigned char> chunk(1 << 20, 0);
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY));
    std::vector<unsigned char> out(1 << 16);
    auto run = [&](unsigned char* in, size_t n, int flush) {
        std::string produced;
        zs.next_in = in;
        zs.avail_in = unsigned(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = unsigned(out.size());
            deflate(&zs, flush);
            produced.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        return produced;
    };
    const std::string block = run(chunk.data(), chunk.size(), Z_FULL_FLUSH);
    const std::string end = run(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t i = 0; i < mib; ++i) {
        crc = crc32(crc, chunk.data(), uInt(chunk.size()));
    }
    std::string data;
    data.reserve(block.size() * mib + end.size());
    for (uint32_t i = 0; i < mib; ++i) {
        data += block;
    }
    data += end;
    const uint32_t size = mib << 20;
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0);
    put32(zip, uint32_t(crc)), put32(zip, uint32_t(data.size())), put32(zip, size);
    put16(zip, unsigned(name.size())), put16(zip, 0);
    zip += name;
    zip += data;
    const uint32_t central = uint32_t(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20), put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0);
    put32(zip, uint32_t(crc)), put32(zip, uint32_t(data.size())), put32(zip, size);
    put16(zip, unsigned(name.size())), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, 0), put32(zip, 0);
    zip += name;
    const uint32_t centralSize = uint32_t(zip.size()) - central;
    put32(zip, 0x06054b50);
    put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
    put32(zip, centralSize), put32(zip, central), put16(zip, 0);
    return zip;
}

} // namespace

TEST_F(ZipBundle, GigabyteOfZerosIsRefusedWithoutInflatingIt) {
    const std::string zip = zerosBomb("zeros.bin", 1024);
    ASSERT_LT(zip.size(), 2u << 20);
    ScopedLog log;
    int result = 0;
    auto run = [&] { result = unzip(zip); };
    const double start = clocks::threadCpu(); // processor time: a loaded machine does not count
    if (heappeak::available()) {
        EXPECT_LT(heappeak::measure(run), 64 << 20);
    } else {
        run();
    }
    EXPECT_LT(clocks::threadCpu() - start, 5.0);
    EXPECT_EQ(-5, result);
    EXPECT_FALSE(fs::exists(mDest / "zeros.bin"));
    EXPECT_TRUE(log.sink.mention("zeros.bin"));
}

TEST_F(ZipBundle, StreamedEntryBelowTheLimitsIsWrittenWithLittleMemory) {
    // 64 MiB of zeros (ratio about 1030) unpacks once the ratio allows it, a piece at a time.
    const std::string zip = zerosBomb("zeros.bin", 64);
    EXPECT_EQ(-5, unzip(zip));
    EXPECT_FALSE(fs::exists(mDest / "zeros.bin"));
    ScopedLimits limits(tovri::kZipDefaultMaxEntryBytes, tovri::kZipDefaultMaxTotalBytes, 2000);
    int result = -1;
    auto run = [&] { result = unzip(zip); };
    if (heappeak::available()) {
        EXPECT_LT(heappeak::measure(run), 16 << 20);
    } else {
        run();
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(64u << 20, fs::file_size(mDest / "zeros.bin"));
}

TEST_F(ZipBundle, LimitsPerEntryInTotalAndOnTheRatioAreSettings) {
    const tovri::ZipLimits defaults = tovri::zipLimits();
    EXPECT_EQ(256u << 20, defaults.maxEntryBytes);
    EXPECT_EQ(1u << 30, defaults.maxTotalBytes);
    EXPECT_EQ(1000u, defaults.maxRatio);

    struct Case {
        uint64_t entry, total, ratio;
        int result;
        std::vector<bool> written; // a.bin, b.bin, c.bin
        const char* named;         // the refused entry the log names
    };
    const Case kCases[] = {
        {1000, 10000, 1000, 0, {true, true, true}, nullptr},
        {899, 10000, 1000, -5, {false, false, false}, "a.bin"},
        {1000, 2000, 1000, -5, {true, true, false}, "c.bin"},
        {1000, 2700, 1000, 0, {true, true, true}, nullptr},
    };
    // Two incompressible entries of 900 bytes, stored, and 900 bytes of 'c', deflated.
    const std::string zip = makeZip("import random\nr = random.Random(1)\n"
                                    "z.writestr('a.bin', r.randbytes(900))\n"
                                    "z.writestr('b.bin', r.randbytes(900))\n"
                                    "z.writestr('c.bin', b'c' * 900, zipfile.ZIP_DEFLATED)");
    for (const Case& k : kCases) {
        fs::remove_all(mDest);
        ScopedLimits limits(k.entry, k.total, k.ratio);
        ScopedLog log;
        EXPECT_EQ(k.result, unzip(zip)) << k.entry << " " << k.total;
        EXPECT_EQ(k.written[0], fs::exists(mDest / "a.bin")) << k.entry << " " << k.total;
        EXPECT_EQ(k.written[1], fs::exists(mDest / "b.bin")) << k.entry << " " << k.total;
        EXPECT_EQ(k.written[2], fs::exists(mDest / "c.bin")) << k.entry << " " << k.total;
        if (k.named) {
            EXPECT_TRUE(log.sink.mention(k.named)) << k.named;
        }
    }
    // 900 bytes of 'c' deflate to a few bytes: above a ratio of 50 it is refused.
    fs::remove_all(mDest);
    ScopedLimits ratio(1000, 10000, 50);
    EXPECT_EQ(-5, unzip(zip));
    EXPECT_TRUE(fs::exists(mDest / "b.bin"));
    EXPECT_FALSE(fs::exists(mDest / "c.bin"));
}

TEST_F(ZipBundle, EntryInflatingPastItsClaimedSizeLeavesNoFile) {
    std::string zip = makeZip("z.writestr('big.txt', b'x' * 5000, zipfile.ZIP_DEFLATED)");
    // Claim 100 bytes in the local and the central header.
    const size_t local = zip.find("PK\x03\x04");
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, local);
    ASSERT_NE(std::string::npos, central);
    for (size_t at : {local + 22, central + 24}) {
        zip[at] = 100, zip[at + 1] = 0, zip[at + 2] = 0, zip[at + 3] = 0;
    }
    ScopedLog log;
    EXPECT_EQ(-5, unzip(zip));
    EXPECT_FALSE(fs::exists(mDest / "big.txt"));
    EXPECT_TRUE(log.sink.mention("big.txt"));
}

TEST_F(ZipBundle, WriteFailureGivesTheWriteCodeAndLeavesNoFile) {
    const std::string zip = makeZip("z.writestr('small.txt', 'fits')\nz.writestr('large.bin', bytes(range(256)) * 64)");
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // Files may grow to 4 KiB only: the second entry's write fails part way.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = unzip(zip);
        const bool partial = fs::exists(mDest / "large.bin");
        _exit(result == -6 && !partial && fs::exists(mDest / "small.txt") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(mDest / "large.bin"));
    EXPECT_EQ("fits", readFile(mDest / "small.txt"));
}

TEST_F(ZipBundle, EntryNamesThatLeaveTheDestination) {
    struct Case {
        const char* name;
        bool unsafe;
    };
    const Case kCases[] = {
        {"a.txt", false},       {"dir/b.txt", false}, {"..a/b", false}, {"a../b", false}, {"./a", false},
        {"a/./b", false},       {"...", false},       {"", false},      {"..", true},     {"../x", true},
        {"a/../../x", true},    {"a/..", true},       {"/etc/x", true}, {"\\x", true},    {"C:x", true},
        {"a\\..\\..\\x", true}, {"a/..\\x", true},    {"z:/x", true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.unsafe, tovri::isUnsafeZipEntryName(c.name)) << c.name;
    EXPECT_TRUE(tovri::isUnsafeZipEntryName(nullptr));
}

// Confined unpacking checks the whole archive first: one entry that would leave the destination, or one past a
// limit, refuses the archive and nothing is written, the destination included.
TEST_F(ZipBundle, ConfinedUnpackingRefusesTheWholeArchiveBeforeWriting) {
    using zipfixtures::Entry;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int result;
    };
    const std::vector<Case> kCases = {
        {"climbs out", {{"good.txt", "kept?"}, {"../../x", "escaped"}}, tovri::kZipUnsafeEntry},
        {"absolute", {{"good.txt", "kept?"}, {(mRoot / "abs.txt").string(), "x"}}, tovri::kZipUnsafeEntry},
        {"link", {{"good.txt", "kept?"}, {"link", mRoot.string(), true}}, tovri::kZipUnsafeEntry},
        {"too large", {{"good.txt", "kept?"}, {"big.bin", std::string(2000, 'b')}}, tovri::kZipExtractFailed},
    };
    ScopedLimits limits(1000, tovri::kZipDefaultMaxTotalBytes, tovri::kZipDefaultMaxRatio);
    for (const Case& c : kCases) {
        fs::remove_all(mDest);
        const std::string zip = zipfixtures::make(c.entries);
        EXPECT_EQ(c.result, tovri::unzipBundleRes(streamOf(zip), stringT(mDest.c_str()), nullptr,
                                                  tovri::ZipUnsafeEntries::kRejectArchive))
            << c.what;
        EXPECT_FALSE(fs::exists(mDest)) << c.what;
        EXPECT_FALSE(fs::exists(mRoot / "x")) << c.what;
        EXPECT_FALSE(fs::exists(mRoot / "abs.txt")) << c.what;
    }
    // The same archive unpacked the lenient way keeps the safe entries and skips the other.
    const std::string climbs = zipfixtures::make(kCases[0].entries);
    EXPECT_EQ(0, unzip(climbs));
    EXPECT_EQ("kept?", readFile(mDest / "good.txt"));
    EXPECT_FALSE(fs::exists(mRoot / "x"));
    // A clean archive unpacks confined as it does otherwise, the Mac metadata skipped.
    fs::remove_all(mDest);
    const std::string clean = zipfixtures::make({{"d/", ""}, {"d/a.txt", "a"}, {"__MACOSX/d/._a.txt", "meta"}});
    EXPECT_EQ(0, tovri::unzipBundleRes(streamOf(clean), stringT(mDest.c_str()), nullptr,
                                       tovri::ZipUnsafeEntries::kRejectArchive));
    EXPECT_EQ("a", readFile(mDest / "d/a.txt"));
    EXPECT_FALSE(fs::exists(mDest / "__MACOSX/d/._a.txt"));
}

TEST_F(ZipBundle, ArchiveOfMoreEntriesThanTheLimitIsRefused) {
    EXPECT_EQ(65536u, tovri::zipLimits().maxEntries);
    std::vector<zipfixtures::Entry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back({std::string("f").append(std::to_string(i)), "x"});
    const std::string zip = zipfixtures::make(entries);
    ScopedLog log;
    {
        ScopedLimits limits(tovri::kZipDefaultMaxEntryBytes, tovri::kZipDefaultMaxTotalBytes,
                            tovri::kZipDefaultMaxRatio);
        tovri::setZipLimits(tovri::kZipDefaultMaxEntryBytes, tovri::kZipDefaultMaxTotalBytes,
                            tovri::kZipDefaultMaxRatio, 4);
        EXPECT_EQ(-5, unzip(zip));
        EXPECT_FALSE(fs::exists(mDest / "f0"));
        EXPECT_TRUE(log.sink.mention("entry count"));
        tovri::setZipLimits(tovri::kZipDefaultMaxEntryBytes, tovri::kZipDefaultMaxTotalBytes,
                            tovri::kZipDefaultMaxRatio, 5);
        EXPECT_EQ(0, unzip(zip));
        EXPECT_EQ("x", readFile(mDest / "f4"));
    }
    EXPECT_EQ(65536u, tovri::zipLimits().maxEntries);
}
