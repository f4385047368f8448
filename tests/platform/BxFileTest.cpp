/*
 * Exercises the file, path and environment wrappers by comparing them with results known from the
 * C library or worked out by hand. The file tests build a directory tree, write through a writer,
 * look at the result with stat and read it back through a reader, first with member functions and
 * then with the free functions. Each step relies on the file left by the one before, so the order
 * of the calls matters.
 */
#include "bx/file.h"
#include "bx/filepath.h"
#include "bx/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// A view may carry a null pointer, which std::string must not be given, so an empty literal stands
// in for it.
std::string str(const bx::StringView& v) {
    return std::string(v.getPtr() == nullptr ? "" : v.getPtr(), v.getLength());
}

// A fresh directory under the test binary's folder, removed at the end of the test.
struct ScratchDir {
    // The constructor removes the directory but does not create it. Tests have to call makeAll()
    // first, which therefore starts from a missing root.
    explicit ScratchDir(const char* name)
        : path(std::string(TW_TEST_BINARY_DIR) + "/scratch_" + name + "_" + std::to_string(getpid())) {
        std::filesystem::remove_all(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string path;
};

} // namespace

TEST(BxFilePath, Normalises) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." cancels the part before it. In "../a/../../b" the second ".." removes "a", and the
    // third has nothing left to remove, so it stays and gives "../../b". An absolute path cannot
    // climb above its root, so there the spare ".." is dropped. Backslashes count as separators.
    const Case kCases[] = {
        {"/a/b/../c", "/a/c"},
        {"a//b/./c/", "a/b/c"},
        {"./a", "a"},
        {"../a/../../b", "../../b"},
        {"/..", "/"},
        {"/", "/"},
        {"", "."},
        {"a/..", "."},
        {"a\\b\\c", "a/b/c"},
        {"/x/./y/../../z", "/z"},
        {"..", ".."},
        {"a/b/../../..", ".."},
    };
    for (const Case& c : kCases) {
        char buf[64];
        const int32_t len = bx::normalizeFilePath(buf, sizeof(buf), c.in);
        EXPECT_STREQ(buf, c.out) << c.in;
        EXPECT_EQ(len, int32_t(strlen(c.out))) << c.in;
    }
    // When the result does not fit, the call returns -1 and leaves an empty string, not a cut path
    // that could name another file.
    char tiny[4];
    EXPECT_EQ(bx::normalizeFilePath(tiny, sizeof(tiny), "/abcdef"), -1);
    EXPECT_STREQ(tiny, "");
}

TEST(BxFilePath, Parts) {
    bx::FilePath path("/data/pages/index.tfbs");
    EXPECT_EQ(str(path.getPath()), "/data/pages/");
    EXPECT_EQ(str(path.getFileName()), "index.tfbs");
    EXPECT_EQ(str(path.getBaseName()), "index");
    EXPECT_EQ(str(path.getExt()), ".tfbs");
    EXPECT_TRUE(path.isAbsolute());
    // The file name counts as one more part when joining, so ".." removes "index.tfbs" and the
    // result stays inside "/data/pages".
    path.join("../fonts/a.ttf");
    EXPECT_STREQ(path.getCPtr(), "/data/pages/fonts/a.ttf");
    bx::FilePath bare("name");
    EXPECT_EQ(str(bare.getPath()), "");
    EXPECT_EQ(str(bare.getExt()), "");
    // A path beyond the fixed capacity makes the object empty; it is not shortened.
    const std::string tooLong(2000, 'a');
    EXPECT_TRUE(bx::FilePath(tooLong.c_str()).isEmpty());
}

TEST(BxFile, WriteStatReadRoundTrip) {
    const ScratchDir scratch("file");
    const std::string& dir = scratch.path;
    ASSERT_TRUE(bx::makeAll((dir + "/x/y/z").c_str()));
    ASSERT_TRUE(bx::makeAll((dir + "/x/y/z").c_str())) << "existing directories are fine";
    const std::string file = dir + "/x/y/z/data.bin";

    bx::FileWriter writer;
    ASSERT_TRUE(writer.open(file.c_str()));
    EXPECT_EQ(writer.write("hello ", 6), 6);
    writer.close();
    // The third argument asks for appending. With it the 6 bytes already written stay, and the 5
    // new ones make the size 11 checked below.
    ASSERT_TRUE(writer.open(file.c_str(), true));
    EXPECT_EQ(writer.write("world", 5), 5);
    writer.close();

    bx::FileInfo info;
    ASSERT_TRUE(bx::stat(info, file.c_str()));
    EXPECT_EQ(info.size, 11u);
    EXPECT_EQ(info.type, bx::FileType::File);
    ASSERT_TRUE(bx::stat(info, dir.c_str()));
    EXPECT_EQ(info.type, bx::FileType::Dir);
    EXPECT_FALSE(bx::stat(info, (dir + "/missing").c_str()));

    bx::FileReader reader;
    ASSERT_TRUE(reader.open(file.c_str()));
    // The zero fill supplies the terminator that the string comparison needs, since the reader
    // returns just the 11 bytes of the file. Asking for 32 gives a short count, not a failure.
    char buf[32] = {};
    EXPECT_EQ(reader.read(buf, sizeof(buf)), 11);
    EXPECT_STREQ(buf, "hello world");
    // Offset 6 is the first byte after "hello ", so the next 5 bytes are "world".
    EXPECT_EQ(reader.seek(6, bx::Whence::Begin), 6);
    EXPECT_EQ(reader.read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    reader.close();

    // Truncating open replaces the content.
    ASSERT_TRUE(writer.open(file.c_str()));
    writer.close();
    ASSERT_TRUE(bx::stat(info, file.c_str()));
    EXPECT_EQ(info.size, 0u);

    bx::Error err;
    EXPECT_FALSE(reader.open((dir + "/missing").c_str(), &err));
    EXPECT_FALSE(err.isOk());
    // The parent of the wanted directory is a regular file, so no directory can be made below it.
    EXPECT_FALSE(bx::makeAll((file + "/sub").c_str())) << "a file is in the way";
    EXPECT_FALSE(bx::makeAll(""));
}

TEST(BxFile, FreeFunctionFormsMatchTheMembers) {
    const ScratchDir scratch("freefn");
    ASSERT_TRUE(bx::makeAll(scratch.path.c_str()));
    const bx::FilePath file((scratch.path + "/f.txt").c_str());

    bx::FileWriter writer;
    ASSERT_TRUE(bx::open(&writer, file));
    EXPECT_EQ(bx::write(&writer, "abc", 3), 3);
    bx::close(&writer);
    // Reopens for appending, as the member form does with its flag: 3 bytes plus 2 give the size
    // of 5.
    ASSERT_TRUE(bx::open(&writer, file, true));
    EXPECT_EQ(bx::write(&writer, "de", 2), 2);
    bx::close(&writer);
    EXPECT_FALSE(writer.isOpen());

    bx::FileInfo info;
    // This overload takes the path first and the result second, the reverse of the form used in
    // the test above.
    ASSERT_TRUE(bx::stat(file, info));
    EXPECT_EQ(info.size, 5u);

    bx::FileReader reader;
    ASSERT_TRUE(bx::open(&reader, file));
    char buf[8] = {};
    EXPECT_EQ(bx::read(&reader, buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    bx::close(&reader);
    EXPECT_FALSE(reader.isOpen());
}

TEST(BxOs, GetEnvFitsOrReportsTheNeededLength) {
    setenv("TW_PLATFORM_TEST_VAR", "value-123", 1);
    char buf[16];
    // The size goes in as the buffer's capacity and comes out as the length of the value, so it
    // has to be set again before each call.
    uint32_t size = sizeof(buf);
    ASSERT_TRUE(bx::getEnv(buf, &size, "TW_PLATFORM_TEST_VAR"));
    EXPECT_STREQ(buf, "value-123");
    EXPECT_EQ(size, 9u);

    // The value has 9 characters and needs a tenth byte for the terminator, so 9 bytes are just
    // too few. The reported length leaves out the terminator; a caller has to allocate one byte
    // more than it says.
    char small[9];
    size = sizeof(small);
    EXPECT_FALSE(bx::getEnv(small, &size, "TW_PLATFORM_TEST_VAR"));
    EXPECT_EQ(size, 9u);

    unsetenv("TW_PLATFORM_TEST_VAR");
    // An unset variable fails as a small buffer does; the length of 0 instead of 9 tells the two
    // apart.
    size = sizeof(buf);
    EXPECT_FALSE(bx::getEnv(buf, &size, "TW_PLATFORM_TEST_VAR"));
    EXPECT_EQ(size, 0u);
}

TEST(BxOs, CurrentPath) {
    char buf[1024];
    ASSERT_TRUE(bx::getCurrentPath(buf, sizeof(buf)));
    char expected[1024];
    ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
    EXPECT_STREQ(buf, expected);
    // One byte has room for the terminator alone, and the shortest absolute path already needs
    // two.
    char tiny[1];
    EXPECT_FALSE(bx::getCurrentPath(tiny, sizeof(tiny)));
}
