// The installed engine as a host developer meets it: each installed header compiles alone in C and C++.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kScript = TW_INSTALL_CHECK;

std::vector<std::string> hostFlags() {
    std::vector<std::string> flags;
    const std::string text = TW_HOST_FLAGS;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            flags.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return flags;
}

class Install : public toolprocess::ToolDir {};

TEST_F(Install, EachHeaderCompilesAloneAsC11AndCxx20) {
    std::vector<std::string> argv = {"/bin/bash", kScript, "headers", TW_BUILD_DIR, TW_CC, TW_CXX};
    for (const std::string& f : hostFlags())
        argv.push_back(f);
    auto r = toolprocess::run(argv, cwd, scratch);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "installed headers compiled alone as C11 and C++20: ";
    const size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GE(std::stoi(r.out.substr(at + said.size())), 11) << r.out; // include/, tvr/, metal/, yoga/
}

} // namespace
