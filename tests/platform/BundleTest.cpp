/*
 * Checks the bundle helpers against the real file system: where the main bundle lies, which
 * directory an identifier maps to, how paths are joined, and how files are probed and read. The
 * main path and the identifier registry are state of the whole process, so those tests walk
 * through a sequence of set and query calls whose order matters. The file test works in a scratch
 * directory that is deleted when the test's scope ends.
 */
#include "bundle/bundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh directory under the test binary's folder, removed at the end of the test.
struct ScratchDir {
    // The process id keeps test processes running at the same time apart. Clearing the path first
    // drops what a killed run, whose destructor never ran, may have left under the same id.
    ScratchDir() : path(std::string(TW_TEST_BINARY_DIR) + "/scratch_bundle_" + std::to_string(getpid())) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string path;
};

// The ASSERT inside a helper returns from the helper alone; the calling test is marked failed but
// carries on.
void writeFile(const std::string& path, const std::string& content) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

} // namespace

TEST(Bundle, MainPathDefaultsToTheExecutableDirectory) {
    twbundle::setMainBundlePath("");
    char exe[4096];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    std::string dir(exe, size_t(n));
    // Cuts at the last slash and drops the slash too: "/opt/bin/t" becomes "/opt/bin".
    dir.resize(dir.rfind('/'));
    EXPECT_EQ(twbundle::mainBundlePath(), dir);
    twbundle::setMainBundlePath("/srv/app");
    EXPECT_EQ(twbundle::mainBundlePath(), "/srv/app");
    twbundle::setMainBundlePath("");
    EXPECT_EQ(twbundle::mainBundlePath(), dir);
}

TEST(Bundle, RegistryMapsIdentifiersToDirectories) {
    std::string dir;
    EXPECT_FALSE(twbundle::bundlePathForIdentifier("test.twkit.res", dir));
    twbundle::registerBundle("test.twkit.res", "/opt/res");
    ASSERT_TRUE(twbundle::bundlePathForIdentifier("test.twkit.res", dir));
    EXPECT_EQ(dir, "/opt/res");
    // A second registration under the same identifier replaces the directory instead of being
    // refused.
    twbundle::registerBundle("test.twkit.res", "/opt/res2");
    ASSERT_TRUE(twbundle::bundlePathForIdentifier("test.twkit.res", dir));
    EXPECT_EQ(dir, "/opt/res2");
    twbundle::registerBundle("test.twkit.res", "");
    EXPECT_FALSE(twbundle::bundlePathForIdentifier("test.twkit.res", dir));
}

TEST(Bundle, AppendPathComponentFoldsSlashes) {
    struct Case {
        const char* dir;
        const char* part;
        const char* joined;
    };
    // Exactly one slash joins the two parts, runs of slashes shrink to one, and a trailing slash
    // goes unless it is the root. An absolute second part is still appended, and a URL gets no
    // special treatment, so its "//" is folded as well.
    const Case kCases[] = {
        {"/b", "pages/p", "/b/pages/p"},
        {"/b/", "/abs/p", "/b/abs/p"},
        {"/b//", "x//y/", "/b/x/y"},
        {"", "a", "a"},
        {"/", "", "/"},
        {"b", "http://h/x", "b/http:/h/x"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(twbundle::appendPathComponent(c.dir, c.part), c.joined) << c.dir << " + " << c.part;
    }
}

TEST(Bundle, ExistsAndReadsWholeFiles) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    const std::string file = dir + "/page.tfbs";
    const std::string empty = dir + "/empty";
    // The length is given because the content has a zero byte in the middle; without it the string
    // would end after "abc".
    writeFile(file, std::string("abc\0def", 7));
    writeFile(empty, "");

    EXPECT_TRUE(twbundle::fileExists(file));
    EXPECT_TRUE(twbundle::fileExists(dir));
    EXPECT_FALSE(twbundle::fileExists(dir + "/missing"));
    EXPECT_FALSE(twbundle::fileExists(""));

    twbundle::Data data;
    ASSERT_TRUE(twbundle::readWholeFile(file, data));
    ASSERT_EQ(data.length(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.bytes()), 7), std::string("abc\0def", 7));

    ASSERT_TRUE(twbundle::readWholeFile(empty, data));
    EXPECT_EQ(data.length(), 0u);

    EXPECT_FALSE(twbundle::readWholeFile(dir + "/missing", data));
    EXPECT_FALSE(twbundle::readWholeFile(dir, data)) << "a directory is not a file";
    // The same object held a file's content earlier, so a failed read must not leave old bytes
    // behind.
    EXPECT_EQ(data.bytes(), nullptr);

    const std::string fifo = dir + "/fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe with no writer: refused at once instead of blocking.
    EXPECT_FALSE(twbundle::readWholeFile(fifo, data));
}

TEST(Bundle, LogWritesOneLineToStderr) {
    testing::internal::CaptureStderr();
    twbundle::log("bundle with identifier : %s", "/opt/res");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bundle with identifier : /opt/res\n");
}
