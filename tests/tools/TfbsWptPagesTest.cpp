// Every page of the web-platform-tests slice (../shared/wpt) compiles as written: HTML's parser takes any markup,
// scripts of other types are data, and site-root paths ("/resources/testharness.js") stay addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PageCompiler.h"

namespace fs = std::filesystem;

namespace {

// Walks the slice folder, compiles each .html and .htm file in memory and hands the result to the
// verifier, writing nothing to disk. Refusals are collected as path, line and message instead of
// failing on the spot, so one run lists them together. A missing folder skips the test, while one
// with too few pages fails it.
TEST(TfbsWptPages, EveryPageCompilesAsWritten) {
    const fs::path root = TW_SHARED_WPT_DIR;
    if (!fs::is_directory(root))
        GTEST_SKIP() << "no web-platform-tests slice at " << root;
    size_t pages = 0;
    std::vector<std::string> refused;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".html" && ext != ".htm"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<uint8_t> out;
        tfbs::PageDiagnostic d;
        std::vector<tfbs::PageDiagnostic> warnings;
        ++pages;
        // The verifier sees the bytes only when compiling succeeded, because || stops at the first
        // true operand.
        if (!tfbs::compilePage(entry.path().string(), text.str(), {}, out, &d, &warnings) ||
            !tfbs::verifyPage(out.data(), out.size()))
            refused.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(d.line) + ": " +
                              d.message);
    }
    // Without this floor a nearly empty folder would leave refused empty and pass.
    EXPECT_GE(pages, 600u);
    std::string list;
    for (const std::string& r : refused)
        list += r + "\n";
    EXPECT_TRUE(refused.empty()) << refused.size() << " of " << pages << " pages refused:\n" << list;
}

} // namespace
