// Page scripts that would hold the view for ever, or grow without end, through the headless host: each ends at
// its limit with the error in the log, and the next page loads in the same view and renders as it does alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

// The page loaded after each hostile one.
const char* const kNextPage = "<html><body style=\"margin:0\">"
                              "<div style=\"width:40px;height:30px;background-color:#2a7\"></div></body></html>";

class HeadlessScript : public toolprocess::ToolDir {
protected:
    // Compiles an HTML page into name.tov under cwd.
    std::string page(const std::string& name, const std::string& html) {
        write(name + ".html", html);
        auto r = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(r.status, 0) << r.err;
        return name + ".tov";
    }
    // Renders the pages one after another in one view, without text, at a small size.
    toolprocess::Result render(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"--no-text", "--size", "64x48", "--writable", (root / "writable").string()});
        return tool(kTwheadless, args, env);
    }
};

// A hostile page script, timer, frame callback, regular expression or promise chain: with a limit of 1 s each
// page costs at most the limit and one second more than the next page alone.
TEST_F(HeadlessScript, EndlessScriptsEndAtTheTimeLimitAndTheNextPageLoads) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case kCases[] = {
        {"loop", "for (;;) {}"},
        {"timer", "setTimeout(function () { for (;;) {} }, 0);"},
        {"frame", "requestAnimationFrame(function () { for (;;) {} });"},
        {"regexp", "var matched = /^(a+)+$/.test('a'.repeat(40) + 'b');"},
        {"promises", "function step() { return Promise.resolve().then(step); }\nstep();"},
    };
    const std::string next = page("next", kNextPage);
    auto alone = render({"--page", next, "alone.png"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string expected = toolprocess::slurp(cwd / "alone.png");
    ASSERT_FALSE(expected.empty());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string hostile =
            page(c.name, std::string("<html><body><div>hostile</div><script>") + c.script + "</script></body></html>");
        const std::string out = std::string(c.name) + ".png";
        auto r = render({"--script-time-limit", "1", "--frames", "3", "--page", hostile, "--page", next, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("InternalError: js exec over time"), std::string::npos) << r.err;
        EXPECT_LT(r.cpuSeconds, alone.cpuSeconds + 2.0) << "alone: " << alone.cpuSeconds;
        EXPECT_EQ(toolprocess::slurp(cwd / (std::string(c.name) + "-p2.png")), expected);
    }
}

// The headless host's clock stands still while a page script runs: a message to a window that is not there is
// answered at once, and a stack overflow caught and recursed from ends at the time limit.
TEST_F(HeadlessScript, WaitsAndOverflowsDoNotHoldTheHeadlessHost) {
    const std::string send = page("send", "<html><body><script>"
                                          "var answer = external.sendMessageToWindow(424242, 'x', 20000);\n"
                                          "console.log('answer [' + answer + ']');</script></body></html>");
    const auto start = std::chrono::steady_clock::now();
    auto r = render({"--verbose", "--page", send, "send.png"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("answer []"), std::string::npos) << r.err;
    EXPECT_LT(seconds, 15.0);
    const std::string overflow = page("overflow", "<html><body><script>"
                                                  "function f() { try { f(); } catch (e) { f(); } }\nf();"
                                                  "</script></body></html>");
    r = render({"--script-time-limit", "1", "--page", overflow, "overflow.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("InternalError: js exec over time"), std::string::npos) << r.err;
    EXPECT_LT(r.cpuSeconds, 10.0);
}

// Without the setting the limit is the engine's default (10 s): half a second of work runs to its end.
TEST_F(HeadlessScript, ScriptsWithinTheLimitRunToTheirEnd) {
    const std::string busy = page("busy", "<html><body><script>"
                                          "var t0 = Date.now(); while (Date.now() - t0 < 500) {}\n"
                                          "document.body.setAttribute('class', 'done');</script></body></html>");
    auto r = render({"--verbose", "--page", busy, "busy.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("js exec over time"), std::string::npos) << r.err;
}

// A page that allocates without end gets an exception at the heap limit; the process stays below the limit and
// 200 MiB more than the next page alone, and the next page loads.
TEST_F(HeadlessScript, EndlessAllocationThrowsAtTheMemoryLimit) {
    const std::string next = page("next", kNextPage);
    // The sanitizer's quarantine of freed blocks would count against the process, not the page.
    const std::vector<std::string> env = {"ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1"};
    auto alone = render({"--page", next, "alone.png"}, env);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string grow = page("grow", "<html><body><script>"
                                          "var keep = [];\n"
                                          "for (;;) keep.push(new Array(100000).fill(1.5));"
                                          "</script></body></html>");
    const long limitMiB = 128;
    auto r =
        render({"--script-memory-limit", std::to_string(limitMiB), "--page", grow, "--page", next, "grow.png"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("InternalError: out of memory"), std::string::npos) << r.err;
    EXPECT_LT(r.maxRssKiB, alone.maxRssKiB + (limitMiB + 200) * 1024) << "alone: " << alone.maxRssKiB << " KiB";
    EXPECT_EQ(toolprocess::slurp(cwd / "grow-p2.png"), toolprocess::slurp(cwd / "alone.png"));
}

TEST_F(HeadlessScript, LimitOptionsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const kCases[] = {
        {{"--script-time-limit", "-1"}, "bad --script-time-limit '-1'"},
        {{"--script-time-limit", "x"}, "bad --script-time-limit 'x'"},
        {{"--script-memory-limit", "1.5"}, "bad --script-memory-limit '1.5'"},
        {{"--script-memory-limit", "-2"}, "bad --script-memory-limit '-2'"},
    };
    for (const Case& c : kCases) {
        auto r = tool(kTwheadless, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace

namespace {

// Console text with line breaks stays one record in the log: its continuation lines are marked as the script's.
TEST_F(HeadlessScript, ConsoleTextCannotForgeEngineLinesInTheLog) {
    const std::string forging =
        page("forging", "<html><body><script>console.log('one\\n[engine] forged\\r\\n[engine] again');</script>"
                        "</body></html>");
    auto r = render({"--log", "page.log", "--verbose", "--page", forging, "forging.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = toolprocess::slurp(cwd / "page.log");
    EXPECT_NE(log.find("[script] one\n[script]+ [engine] forged\\r\n[script]+ [engine] again\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n[engine] forged"), std::string::npos) << log;
    EXPECT_EQ(r.err.find("\ntwheadless: [engine] forged"), std::string::npos) << r.err;
}

} // namespace
