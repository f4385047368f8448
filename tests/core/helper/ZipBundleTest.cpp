#include "core/helper/ZipBundle.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
