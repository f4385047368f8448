// The web-platform-tests slice in tests/wpt/suite, run as written: each test page compiled by tfbs and run by the
// headless host, with the engine's harness hook (host/testharnessreport.js) writing every subtest's result to the
// log. A folder's test fails when a subtest that passes/<folder>.tsv lists does not pass; it prints the folder's
// figure beside Chromium's (suite/chromium-passes.tsv). TW_WPT_UPDATE=1 writes the passes it saw to that list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../support/ScratchDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = TW_WPT_SUITE_DIR;
const fs::path kHostDir = TW_WPT_HOST_DIR;
const fs::path kPassesDir = TW_WPT_PASSES_DIR;
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// Wall-clock bounds of one test's compile and run; a test past them is killed and all its subtests fail.
constexpr int kCompileSeconds = 60;
constexpr int kRunSeconds = 120;
// Page time a test may take: testharness.js's own timeouts (10 s, 60 s for "long" tests) end it earlier.
constexpr const char* kPageTimes = "0,90";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs argv with output to files in dir; false when it could not start, exited other than 0, or ran past
// `seconds` (then it is killed).
bool runBounded(const std::vector<std::string>& argv, const fs::path& dir, int seconds, std::string& why) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        why = "cannot start " + argv[0];
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            why = "lost the child process";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            why = "killed after " + std::to_string(seconds) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    // The first line of what it wrote, without the stage's folder.
    std::string text = slurp(err);
    text = text.substr(0, text.find('\n'));
    for (size_t at; (at = text.find(dir.parent_path().parent_path().string() + "/")) != std::string::npos;)
        text.erase(at, dir.parent_path().parent_path().string().size() + 1);
    why = (WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                               : "exit status " + std::to_string(WEXITSTATUS(status))) +
          (text.empty() ? "" : ": " + text.substr(0, 300));
    return false;
}

// A copy of the suite's files, with the engine's harness hook in place of the suite's; pages and their compiled
// forms are written into it, each compiled page beside its source so that its own address resolves the test's
// files (fetch of "resources/x.json"). Copies, not links: a local page reads no file whose real path lies outside
// its folder. Removed with the test.
class Stage {
public:
    Stage() : mDir("tw-wpt") {}
    bool build() {
        if (!mDir.ok())
            return false;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(kSuite, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path rel = fs::relative(it->path(), kSuite);
            if (it->is_directory())
                fs::create_directories(root() / rel);
            else if (rel != fs::path("resources/testharnessreport.js"))
                fs::copy_file(it->path(), root() / rel, ec);
            if (ec)
                return false;
        }
        fs::copy_file(kHostDir / "testharnessreport.js", root() / "resources/testharnessreport.js", ec);
        return !ec;
    }
    fs::path root() const { return mDir.path(); }

private:
    testsupport::ScratchDir mDir;
};

// The window page that the suite's server makes of a .any.js or .window.js test: the harness, its hook, the
// test's "META: script=" files, then the test.
std::string wrapperPage(const std::string& testPath) {
    const std::string file = fs::path(testPath).filename().string();
    std::string title, scripts;
    for (const std::string& line : lines(slurp(kSuite / testPath))) {
        if (line.rfind("// META:", 0) != 0) {
            if (!line.empty() && line.rfind("//", 0) != 0)
                break;
            continue;
        }
        std::string meta = line.substr(8);
        meta.erase(0, meta.find_first_not_of(' '));
        if (meta.rfind("title=", 0) == 0)
            title = meta.substr(6);
        else if (meta.rfind("script=", 0) == 0)
            scripts += "<script src=\"" + meta.substr(7) + "\"></script>\n";
    }
    // The elements the server's page implies, written out.
    std::string page = "<!doctype html>\n<html><head>\n<meta charset=utf-8>\n";
    if (!title.empty())
        page += "<title>" + title + "</title>\n";
    page += "<script src=\"/resources/testharness.js\"></script>\n"
            "<script src=\"/resources/testharnessreport.js\"></script>\n" +
            scripts + "</head><body>\n<div id=\"log\"></div>\n<script src=\"" + file + "\"></script>\n</body></html>\n";
    return page;
}

struct TestRun {
    std::string path;
    std::vector<std::pair<int, std::string>> results; // status, escaped name
    bool done = false;
    std::string why; // empty when the page ran to its end
};

// Compiles and runs one test in the stage; the results are what its log says.
TestRun runTest(const Stage& stage, const std::string& path, int index) {
    TestRun run;
    run.path = path;
    const bool wrapped = path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0;
    const fs::path page = stage.root() / (wrapped ? path.substr(0, path.size() - 3) + ".html" : path);
    if (wrapped)
        std::ofstream(page, std::ios::binary) << wrapperPage(path);
    const fs::path work = stage.root() / ".runs" / std::to_string(index);
    fs::create_directories(work);
    const std::string compiled = fs::path(page).replace_extension(".tov").string();
    const std::string log = (work / "page.log").string();
    if (!runBounded({kTfbs, "--root", stage.root().string(), "-o", compiled, page.string()}, work, kCompileSeconds,
                    run.why)) {
        run.why = "tfbs: " + run.why;
        return run;
    }
    const bool ran = runBounded({kTwheadless, "--page", compiled, "--log", log, "--until", "wpt:done", "--times",
                                 kPageTimes, "--size", "800x600", "--writable", (work / "data").string(),
                                 (work / "page.png").string()},
                                work, kRunSeconds, run.why);
    const std::string tag = "[script] wpt:";
    for (const std::string& line : lines(slurp(log))) {
        if (line.rfind(tag, 0) != 0)
            continue;
        const std::string rest = line.substr(tag.size());
        if (rest.rfind("done", 0) == 0) {
            run.done = true;
        } else if (rest.rfind("result ", 0) == 0) {
            const size_t blank = rest.find(' ', 7);
            if (blank != std::string::npos)
                run.results.emplace_back(std::atoi(rest.c_str() + 7), rest.substr(blank + 1));
        }
    }
    if (ran && !run.done)
        run.why = "the harness did not finish";
    else if (!ran)
        run.why = "twheadless: " + run.why;
    return run;
}

// The folder's tests of the slice that run (tests.tsv), in its order.
std::vector<std::string> folderTests(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& line : lines(slurp(kSuite / "tests.tsv"))) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            f.push_back(field);
        if (f.size() >= 3 && f[1] == folder && f[2] == "run")
            out.push_back(f[0]);
    }
    return out;
}

// "<path>\t<name>" lines of a list, kept when the path is under the folder.
std::set<std::string> listed(const fs::path& file, const std::string& folder) {
    std::set<std::string> out;
    for (const std::string& line : lines(slurp(file)))
        if (line.rfind(folder + "/", 0) == 0)
            out.insert(line);
    return out;
}

std::string listName(const std::string& folder) {
    std::string name = folder;
    std::replace(name.begin(), name.end(), '/', '_');
    return name + ".tsv";
}

int jobs() {
    const char* v = std::getenv("TW_WPT_JOBS");
    const int n = v ? std::atoi(v) : 3;
    return std::clamp(n, 1, 16);
}

void runFolder(const std::string& folder) {
    const std::vector<std::string> tests = folderTests(folder);
    ASSERT_FALSE(tests.empty()) << folder;
    Stage stage;
    ASSERT_TRUE(stage.build());
    std::vector<TestRun> runs(tests.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs(); ++j)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < tests.size();)
                runs[i] = runTest(stage, tests[i], int(i));
        });
    for (std::thread& t : pool)
        t.join();

    std::set<std::string> passed;
    for (const TestRun& r : runs) {
        for (const auto& [status, name] : r.results)
            if (status == 0 && r.done)
                passed.insert(r.path + "\t" + name);
    }
    const std::set<std::string> chromium = listed(kSuite / "chromium-passes.tsv", folder);
    const fs::path listFile = kPassesDir / listName(folder);
    const std::set<std::string> expected = listed(listFile, folder);
    size_t both = 0;
    for (const std::string& p : passed)
        both += chromium.count(p);
    std::printf("wpt %s: %zu subtests pass (%zu of Chromium's %zu, %.1f%%); listed %zu\n", folder.c_str(),
                passed.size(), both, chromium.size(), chromium.empty() ? 0.0 : 100.0 * double(both) / chromium.size(),
                expected.size());
    for (const TestRun& r : runs)
        if (!r.why.empty())
            std::printf("  %s: %s\n", r.path.c_str(), r.why.c_str());
    if (std::getenv("TW_WPT_UPDATE")) {
        std::ofstream out(listFile, std::ios::binary);
        for (const std::string& p : passed)
            out << p << "\n";
        return;
    }
    std::vector<std::string> lost, gained;
    std::set_difference(expected.begin(), expected.end(), passed.begin(), passed.end(), std::back_inserter(lost));
    std::set_difference(passed.begin(), passed.end(), expected.begin(), expected.end(), std::back_inserter(gained));
    if (!gained.empty())
        std::printf("  %zu subtests pass that %s does not list (TW_WPT_UPDATE=1 adds them)\n", gained.size(),
                    listFile.filename().c_str());
    std::string text;
    for (const std::string& l : lost)
        text += "  " + l + "\n";
    EXPECT_TRUE(lost.empty()) << lost.size() << " listed subtests no longer pass:\n" << text;
}

TEST(WptSlice, DomNodes) {
    runFolder("dom/nodes");
}
TEST(WptSlice, DomEvents) {
    runFolder("dom/events");
}
TEST(WptSlice, CssCssom) {
    runFolder("css/cssom");
}
TEST(WptSlice, HtmlDom) {
    runFolder("html/dom/elements/global-attributes");
}
TEST(WptSlice, Encoding) {
    runFolder("encoding");
}
TEST(WptSlice, Url) {
    runFolder("url");
}

} // namespace
