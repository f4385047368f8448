#pragma once
// Runs a program with arguments in a folder and collects its exit status and output.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "../support/ScratchDir.h"

extern char** environ;

namespace toolprocess {

struct Result {
    int status = -1;       // exit status; -1 when the program could not run or was killed
    double cpuSeconds = 0; // processor time of the program (user and system)
    long maxRssKiB = 0;    // its peak resident memory
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv[0] (a path) with the rest as arguments, in `cwd`, standard input from /dev/null; the output goes
// through files in `scratch` (a folder other than cwd, so that cwd shows only what the program wrote).
// `env` entries ("NAME=value") are added to the environment.
inline Result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                  const std::filesystem::path& scratch, const std::vector<std::string>& env = {}) {
    Result r;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An entry of `env` replaces the inherited variable of the same name.
    auto overridden = [&env](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        const size_t n = eq ? size_t(eq - entry) + 1 : std::strlen(entry);
        for (const std::string& e : env) {
            if (e.compare(0, n, entry, n) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e))
            envText.push_back(*e);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string outPath = (scratch / "stdout.txt").string();
    const std::string errPath = (scratch / "stderr.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return r;
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.maxRssKiB = usage.ru_maxrss;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// The names in a folder, sorted.
// The lines a page's script logged in a twheadless log, each without its "[script] " mark and ending in a line feed.
inline std::string scriptLines(const std::filesystem::path& log) {
    std::istringstream in(slurp(log));
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("[script] ", 0) == 0)
            out += line.substr(9) + "\n";
    return out;
}

inline std::vector<std::string> listDir(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh working folder for the program and a scratch folder for its captured output, removed after the test.
class ToolDir : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.ok());
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(scratch);
    }
    // Writes a file under cwd, with its folders.
    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((cwd / name).parent_path());
        std::ofstream(cwd / name, std::ios::binary) << text;
    }
    // Runs the program at path with args in cwd; env entries are added to the environment.
    Result tool(const std::string& path, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), path);
        return run(args, cwd, scratch, env);
    }
    // The script log lines of a page compiled by tfbs and run for one frame by twheadless (a line of several goes on
    // in "[script]+ " lines), each ending in a line feed.
    std::string pageScriptLines(const std::string& tfbs, const std::string& twheadless, const std::string& name,
                                const std::string& page) {
        write(name + ".html", page);
        auto compiled = tool(tfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(twheadless,
                      {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--frames", "1", name + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(cwd / (name + ".log"));
        std::string line, out;
        const std::string tag = "[script] ", more = "[script]+ ";
        while (std::getline(in, line)) {
            if (line.rfind(tag, 0) == 0)
                out += line.substr(tag.size()) + "\n";
            else if (line.rfind(more, 0) == 0)
                out += line.substr(more.size()) + "\n";
        }
        return out;
    }

private:
    testsupport::ScratchDir mFolder{"tw-tools"};

protected:
    std::filesystem::path root = mFolder.path(), cwd = root / "cwd", scratch = root / "scratch";
};

// A fresh folder `dir` (its name starts with the tag) where the programs run, with their captured output in
// dir/scratch; removed after the test.
class FolderTest : public ::testing::Test {
protected:
    explicit FolderTest(const std::string& tag) : mFolder(tag), dir(mFolder.path()) {}
    void SetUp() override {
        ASSERT_TRUE(mFolder.ok());
        std::filesystem::create_directory(dir / "scratch");
    }
    Result tool(const std::vector<std::string>& argv) { return run(argv, dir, dir / "scratch"); }

private:
    testsupport::ScratchDir mFolder;

protected:
    const std::filesystem::path dir;
};

} // namespace toolprocess
