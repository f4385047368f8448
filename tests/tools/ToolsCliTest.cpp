// The command lines of tfbs, twheadless and the scripts: help, usage errors, diagnostics and what is (not)
// left on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ToolProcess.h"

namespace fs = std::filesystem;
using toolprocess::listDir;
using toolprocess::run;

namespace {

// Starts the real programs and scripts as child processes and judges them from outside: exit
// status, the two output streams and the files that appear. The fixture gives each test a fresh
// cwd with a scratch folder beside it for the captured output, so a listing of cwd shows just the
// test's own inputs and what the program wrote. The statuses expected throughout are 0 for
// success, 1 for an input or file that fails and 2 for a wrong command line. The three fixture
// names are aliases of one class and serve to group the tests into suites.
const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;
const std::string kRepo = TW_REPO_DIR;

// A tool's folders, and a check of what a file starts with.
class CliDir : public toolprocess::ToolDir {
protected:
    // Compares only the first magic.size() bytes. A missing file is read as empty and a short one
    // compares unequal, so both give false instead of an exception.
    bool startsWith(const fs::path& file, const std::string& magic) {
        return toolprocess::slurp(file).compare(0, magic.size(), magic) == 0;
    }
};

// ---- tfbs ----

using TfbsCli = CliDir;

// Help that was asked for belongs on standard output with status 0, so standard error has to stay
// empty. The last string looked for is the form of a diagnostic, which the help text must describe
// along with the options.
TEST_F(TfbsCli, HelpExplainsEveryOptionAndWritesNothing) {
    for (const char* flag : {"--help", "-h"}) {
        auto r = tool(kTfbs, {flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        for (const char* option : {"-o OUTPUT", "--module", "--handler", "--trailer", "--source-text", "--name NAME",
                                   "--root DIR", "--error-container", "--help", "LINE:COLUMN: error:"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(listDir(cwd).empty());
}

TEST_F(TfbsCli, NoArgumentsPrintUsageAndExitTwo) {
    auto r = tool(kTfbs, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // same idiom is used for the other prefix checks below.
    EXPECT_EQ(r.err.rfind("usage: tfbs", 0), 0u) << r.err;
}

TEST_F(TfbsCli, UsageErrorsExitTwoAndWriteNothing) {
    // The input exists and is valid, so a refusal can come only from the arguments.
    write("a.js", "1");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const kCases[] = {
        {{"--bogus", "-o", "x", "a.js"}, "unknown option '--bogus'"},
        {{"-x", "a.js"}, "unknown option '-x'"},
        {{"a.js", "-o"}, "option '-o' needs a value"},
        {{"-o", "x", "a.js", "--name"}, "option '--name' needs a value"},
        {{"-o", "x"}, "no INPUT"},
        {{"a.js"}, "no OUTPUT"},
        {{"-o", "x", "a.js", "b.js"}, "more than one input"},
        {{"-o", "x", "--", "a.js", "--module"}, "more than one input ('--module')"},
    };
    // In the last row "--" ends the options, so "--module" after it counts as a second input and
    // is quoted as such in the message. In the rows ending in "-o" or "--name" the option is the
    // last word and has no value to take.
    for (const Case& c : kCases) {
        auto r = tool(kTfbs, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Comparing the whole listing catches an output "x" as well as a temporary file under some
        // other name.
        EXPECT_EQ(listDir(cwd), std::vector<std::string>{"a.js"}) << c.message;
    }
}

TEST_F(TfbsCli, CompilesIntoTheContainerAndLeavesNoTemporaryFile) {
    // No x.js is ever written, so this also shows that compiling a module does not need the files
    // it imports.
    write("m.mjs", "import { x } from './x.js';\nexport const y = x + 1;\n");
    auto r = tool(kTfbs, {"--module", "--trailer", "-o", "m.qjbc", "m.mjs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(cwd / "m.qjbc", "QJBC"));
    const std::string bytes = toolprocess::slurp(cwd / "m.qjbc");
    // The --trailer option ends the container with these four bytes, while its start keeps the
    // usual mark.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "quex");
    EXPECT_EQ(listDir(cwd), (std::vector<std::string>{"m.mjs", "m.qjbc"}));
    // The usual permissions of a new file, not the private ones of a temporary file.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. The tool inherits it
    // from this process: with a mask of 022 the file expected below has the permissions 0644.
    umask(mask);
    EXPECT_EQ(fs::status(cwd / "m.qjbc").permissions(), fs::perms(0666 & ~mask));
}

TEST_F(TfbsCli, DashDashTakesAnInputThatLooksLikeAnOption) {
    // Without "--" a name with a leading dash would be taken for an option, as "-x" is in the
    // usage errors above.
    write("-x.js", "var a = 1;\n");
    auto r = tool(kTfbs, {"-o", "x.qjbc", "--", "-x.js"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(startsWith(cwd / "x.qjbc", "QJBC"));
}

TEST_F(TfbsCli, SyntaxErrorsReportFileLineAndColumn) {
    // Lines and columns count from 1. In "var b = ;" the semicolon is the 9th character, and in "
    // return 1 +* 2;" the star is the 13th. "x = (" has 5 characters, so input that ends too early
    // is reported at column 6, just past the last one.
    struct Case {
        const char* source;
        const char* prefix;
    } const kCases[] = {
        {"var a = 1;\nvar b = ;\n", "bad.js:2:9: error: "},
        {"function f() {\n  return 1 +* 2;\n}\n", "bad.js:2:13: error: "},
        {"x = (", "bad.js:1:6: error: "},
    };
    for (const Case& c : kCases) {
        write("bad.js", c.source);
        auto r = tool(kTfbs, {"-o", "bad.qjbc", "bad.js"});
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_EQ(r.err.rfind(c.prefix, 0), 0u) << r.err;
        // One line feed means one diagnostic line, with no source excerpt or summary after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(cwd / "bad.qjbc")) << c.source;
    }
}

TEST_F(TfbsCli, SyntaxErrorRemovesTheOutputOfAnEarlierBuild) {
    write("s.js", "var ok = 1;\n");
    // These two steps are assertions because the later check for a missing file proves nothing
    // unless the first build really made it.
    ASSERT_EQ(tool(kTfbs, {"-o", "s.qjbc", "s.js"}).status, 0);
    ASSERT_TRUE(fs::exists(cwd / "s.qjbc"));
    write("s.js", "var broken = ;\n");
    auto r = tool(kTfbs, {"-o", "s.qjbc", "s.js"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(cwd / "s.qjbc")) << "a stale output would look up to date";
    EXPECT_EQ(listDir(cwd), std::vector<std::string>{"s.js"});
}

TEST_F(TfbsCli, ErrorContainerOptionWritesTheErrorRecordAndStillFails) {
    // The counterpart of the test above: with this option a failed compile leaves a file instead
    // of removing it. That file begins with the same mark as a good container, so the exit status
    // is what tells a build that the source was refused.
    write("bad.js", "var b = ;\n");
    auto r = tool(kTfbs, {"--error-container", "-o", "bad.qjbc", "bad.js"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("bad.js:1:9: error: ", 0), 0u) << r.err;
    EXPECT_TRUE(startsWith(cwd / "bad.qjbc", "QJBC"));
}

TEST_F(TfbsCli, FileErrorsSayWhy) {
    write("a.js", "1;\n");
    // The expected reason comes from strerror, so the test follows the C library's wording instead
    // of fixing its own. The message has to name the path as it was given on the command line.
    auto missing = tool(kTfbs, {"-o", "a.qjbc", "missing.js"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read missing.js: " + std::string(std::strerror(ENOENT))), std::string::npos)
        << missing.err;
    auto noDir = tool(kTfbs, {"-o", "no/such/dir/a.qjbc", "a.js"});
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.err.find("cannot write no/such/dir/a.qjbc: " + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << noDir.err;
    // A device is written in place, never replaced by a renamed file.
    auto full = tool(kTfbs, {"-o", "/dev/full", "a.js"});
    // On Linux /dev/full can be opened but fails writes with ENOSPC, so this case reaches an error
    // after opening, which the missing folder above cannot.
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(std::strerror(ENOSPC)), std::string::npos) << full.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // Checked once at the end, for all three failures together.
    EXPECT_EQ(listDir(cwd), std::vector<std::string>{"a.js"});
}

// ---- twheadless ----

using TwheadlessCli = CliDir;

// The eight bytes that open a PNG file. None of them is zero, so turning this into a std::string
// for startsWith keeps them all.
const char* const kPngMagic = "\x89PNG\r\n\x1a\n";

TEST_F(TwheadlessCli, HelpDocumentsTheArgumentsAndWritesNothing) {
    for (const char* flag : {"--help", "-h"}) {
        auto r = tool(kTwheadless, {flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "");
        for (const char* part :
             {"OUTPUT.png", "FONT", "--no-text", "--help", "--page", "--times", "--font", "--wait-network", "--until TEXT"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(listDir(cwd).empty());
}

TEST_F(TwheadlessCli, UsageErrorsAndRefusedFormatsWriteNothing) {
    // No p.tov or font file exists in this test, yet status 2 is expected and not the 1 of a file
    // that cannot be loaded. The arguments therefore have to be checked before any file is opened.
    // The format is taken from the last extension of the last path component: "out.png.txt" counts
    // as .txt, and "dir.png/out" has none.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const kCases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-o", "x.png"}, "unknown option '-o'"},
        {{"a.png", "font.ttf", "extra"}, "too many arguments"},
        {{"out.jpg"}, "unsupported format .jpg"},
        {{"out.png.txt"}, "unsupported format .txt"},
        {{"out"}, "no file extension"},
        {{"dir.png/out"}, "no file extension"},
        {{"--no-text", "a.png", "font.ttf"}, "exclude each other"},
        {{"--page", "p.tov", "--times", "0,x", "a.png"}, "bad --times '0,x'"},
        {{"--page", "p.tov", "--times", "-1", "a.png"}, "bad --times '-1'"},
        {{"--page", "p.tov", "--times", "0,", "a.png"}, "bad --times '0,'"},
        {{"--page", "p.tov", "--times", "nan", "a.png"}, "bad --times 'nan'"},
        {{"--page", "p.tov", "--times", "0", "--frames", "2", "a.png"}, "--times replaces --frames and --write"},
        {{"--page", "p.tov", "--write", "1", "--times", "0", "a.png"}, "--times replaces --frames and --write"},
        {{"--times", "0", "a.png"}, "need --page"},
        {{"--wait-network", "a.png"}, "need --page"},
        {{"--until", "x", "a.png"}, "need --page"},
        {{"--page", "p.tov", "--until", "", "a.png"}, "--until needs a text"},
        {{"--page", "p.tov", "--font", "NoPath", "a.png"}, "bad --font 'NoPath'"},
        {{"--page", "p.tov", "--font", "=x.ttf", "a.png"}, "bad --font '=x.ttf'"},
        {{"--page", "p.tov", "--no-text", "--font", "F=x.ttf", "a.png"}, "exclude each other"},
        {{"--page", "p.tov", "--timeout", "0", "a.png"}, "bad --timeout '0'"},
    };
    for (const Case& c : kCases) {
        auto r = tool(kTwheadless, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Checked for each case, so that a stray file is reported with the arguments that made it.
        EXPECT_TRUE(listDir(cwd).empty()) << c.message;
    }
}

// A start in a folder that is no library directory is quiet: the default directories that are not allowed are
// skipped without a warning, while a page's own addlibpath of such a folder still warns.
TEST_F(TwheadlessCli, TheSamplePageRendersFromAScratchFolderWithoutWarnings) {
    auto compiled = tool(kTfbs, {"-o", "cards.tov", kRepo + "/samples/cards.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // The writable folder lies beside cwd, not inside it.
    const std::string writable = (root / "writable").string();
    auto r = tool(kTwheadless, {"--page", "cards.tov", "--size", "320x240", "--ratio", "2", "--times", "0",
                                "--writable", writable, "--", "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty standard error is the actual check that the default directories gave no warning.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(cwd / "out.png", kPngMagic));

    // The page names cwd itself, an existing folder that is not allowed, so the warning is about
    // permission and not about a missing path.
    write("refused.html", "<html><body><script>addlibpath('" + cwd.string() + "');</script></body></html>");
    compiled = tool(kTfbs, {"-o", "refused.tov", "refused.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    r = tool(kTwheadless,
             {"--page", "refused.tov", "--no-text", "--frames", "1", "--writable", writable, "--", "refused.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("lib path: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(cwd.filename().string() + " is not an allowed directory"), std::string::npos) << r.err;
    // The search starts one past the first hit and must find nothing, so the warning appears
    // exactly once. A second one would mean that a default directory had warned too.
    EXPECT_EQ(r.err.find("lib path: ", r.err.find("lib path: ") + 1), std::string::npos) << r.err;
}

// A text element of a set width and height lists its lines as any other.
TEST_F(TwheadlessCli, TextLinesListATextOfASetHeight) {
    // The second text has no height and serves as the comparison: both must give a line of the
    // same form.
    write("sized.html", "<html><body><text style=\"width:300px;height:40px\">hello sized</text>"
                        "<text style=\"width:300px\">free</text></body></html>");
    auto compiled = tool(kTfbs, {"-o", "sized.tov", "sized.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto r = tool(kTwheadless, {"--page", "sized.tov", "--size", "400x200", "--text-lines", "lines.txt", "sized.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole file is compared, so a line listed twice or an extra empty one would fail as well.
    EXPECT_EQ(toolprocess::slurp(cwd / "lines.txt"), "1 1 hello sized\n2 1 free\n");
}

// --until: the page's frames end at the first log line holding the text; the frame being made is the last and is
// written under the name of the time it leads to. A line written while the page loads ends it at its first frame.
TEST_F(TwheadlessCli, UntilEndsThePageAtTheFirstLineHoldingTheText) {
    // The timer fires every 100 ms, so the text comes with the third tick, far short of the 20
    // seconds asked for by --times below.
    write("ticks.html", "<html><body><script>var n = 0;\n"
                        "setInterval(function () { n++; console.log('tick ' + n + (n === 3 ? ' finished' : '')); },"
                        " 100);\n</script></body></html>");
    write("early.html", "<html><body><script>console.log('finished early');\n"
                        "setInterval(function () { console.log('later'); }, 100);</script></body></html>");
    // Both pages run with the same arguments, so the difference in the results comes from the
    // pages alone.
    for (const char* page : {"ticks", "early"}) {
        auto compiled = tool(kTfbs, {"-o", std::string(page) + ".tov", std::string(page) + ".html"});
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(kTwheadless, {"--page", std::string(page) + ".tov", "--no-text", "--size", "64x64", "--log",
                                    std::string(page) + ".log", "--until", "finished", "--times", "0,20",
                                    std::string(page) + ".png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string lines = toolprocess::scriptLines(cwd / (std::string(page) + ".log"));
        if (std::string(page) == "ticks") {
            // Running on to 20 seconds would log many more ticks, so exactly three lines show that
            // the page stopped. The picture for 20000 ms still exists, because the frame that was
            // cut short was on its way to that time.
            EXPECT_EQ(lines, "tick 1\ntick 2\ntick 3 finished\n");
            EXPECT_TRUE(startsWith(cwd / "ticks-0ms.png", kPngMagic));
            EXPECT_TRUE(startsWith(cwd / "ticks-20000ms.png", kPngMagic));
        } else {
            EXPECT_EQ(lines, "finished early\n");
            EXPECT_TRUE(startsWith(cwd / "early-0ms.png", kPngMagic));
            // The text was logged during loading, so the run ends with the picture for 0 ms: the
            // second time is never started and "later" is never logged.
            EXPECT_FALSE(fs::exists(cwd / "early-20000ms.png"));
        }
    }
}

TEST_F(TwheadlessCli, WritesThePngNamedAfterDashDash) {
    // Covers two things at once: a name that looks like an option, and an extension in capitals.
    // With no --page and no size given, the picture is 800x600.
    auto r = tool(kTwheadless, {"--", "-sample.PNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote -sample.PNG (800x600)"), std::string::npos) << r.out;
    EXPECT_TRUE(startsWith(cwd / "-sample.PNG", kPngMagic));
}

TEST_F(TwheadlessCli, AFontThatCannotBeLoadedIsAnErrorUnlessDrawingWithoutText) {
    write("not-a-font.ttf", "plain text, not a font");
    auto missing = tool(kTwheadless, {"a.png", "missing.ttf"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load font missing.ttf: " + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << missing.err;
    // This file can be read but is no font, so there is no system error to expect and only the
    // start of the message is checked.
    auto bad = tool(kTwheadless, {"b.png", "not-a-font.ttf"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot load font not-a-font.ttf"), std::string::npos) << bad.err;
    EXPECT_EQ(listDir(cwd), std::vector<std::string>{"not-a-font.ttf"});

    // Drawing without text needs no font, so the same folder now yields a picture.
    auto noText = tool(kTwheadless, {"--no-text", "c.png"});
    EXPECT_EQ(noText.status, 0) << noText.err;
    EXPECT_TRUE(startsWith(cwd / "c.png", kPngMagic));
}

TEST_F(TwheadlessCli, PagesThatAreNotCompiledPagesAreRefused) {
    write("page.html", "<html><body>not compiled</body></html>");
    // The three rows fail for different reasons: no such file, a readable file with the wrong
    // content, and a device. /dev/zero never ends, so it has to be refused by its type before it
    // is read to the end.
    struct Case {
        const char* page;
        std::string message;
    } const kCases[] = {
        {"missing.tov", "cannot load missing.tov: " + std::string(std::strerror(ENOENT))},
        {"page.html", "cannot load page.html: not a compiled page"},
        {"/dev/zero", "cannot load /dev/zero: not a regular file"},
    };
    for (const Case& c : kCases) {
        auto r = tool(kTwheadless, {"--page", c.page, "out.png"});
        EXPECT_EQ(r.status, 1) << c.page;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(listDir(cwd), std::vector<std::string>{"page.html"});
}

TEST_F(TwheadlessCli, WriteFailuresSayWhy) {
    auto noDir = tool(kTwheadless, {"--no-text", "no/such/dir/a.png"});
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.err.find("cannot write no/such/dir/a.png: " + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << noDir.err;
    // The link gives the device a name ending in .png. "/dev/full" has no extension and would be
    // refused as a usage error before any write. The message must name the link, as given, and not
    // its target.
    fs::create_symlink("/dev/full", cwd / "full.png");
    auto full = tool(kTwheadless, {"--no-text", "full.png"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write full.png: " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << full.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// ---- scripts/run.sh and scripts/test.sh ----

using ScriptCli = CliDir;

// The build folder points into the test folder so that any attempt to build would show there.
TEST_F(ScriptCli, RunHelpPrintsUsageAndCreatesNothing) {
    const std::vector<std::string> env = {"TW_BUILD_DIR=" + (root / "build").string(),
                                          "TW_DEPS_DIR=" + (root / "deps").string()};
    for (const char* flag : {"--help", "-h"}) {
        auto r = run({"/bin/bash", kRepo + "/scripts/run.sh", flag}, cwd, scratch, env);
        // Status 0 and an empty standard error show that help is answered before the script looks
        // for a build or its dependencies.
        EXPECT_EQ(r.status, 0) << flag << r.err;
        EXPECT_EQ(r.out.rfind("usage: scripts/run.sh", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(listDir(cwd).empty());
    EXPECT_EQ(listDir(root), (std::vector<std::string>{"cwd", "scratch"}));
    // A script that took the flag for an output name would leave this file in the repository,
    // where the listings of the test folder would not show it.
    EXPECT_FALSE(fs::exists(kRepo + "/out/--help"));
}

TEST_F(ScriptCli, RunRefusesUnknownOptionsAndExtraArguments) {
    const std::vector<std::string> env = {"TW_BUILD_DIR=" + (root / "build").string(),
                                          "TW_DEPS_DIR=" + (root / "deps").string()};
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const kCases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--version"}, "unknown option '--version'"},
        {{"a.png", "b.png"}, "more than one output"},
        {{"--", "a.png", "b.png"}, "more than one output"},
    };
    // Each case is appended to the interpreter and the script path. The last row shows that "--"
    // allows names with a dash but not a second output.
    for (const Case& c : kCases) {
        std::vector<std::string> argv = {"/bin/bash", kRepo + "/scripts/run.sh"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv, cwd, scratch, env);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: scripts/run.sh"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(listDir(cwd).empty());
    // A build or deps folder here would mean that work began before the arguments were refused.
    EXPECT_EQ(listDir(root), (std::vector<std::string>{"cwd", "scratch"}));
}

TEST_F(ScriptCli, TestScriptHelpAndArguments) {
    // The build folder is pointed into the test folder again, so the listing at the end would show
    // a test run that started in spite of the arguments.
    const std::vector<std::string> env = {"TW_BUILD_DIR=" + (root / "build").string()};
    auto help = run({"/bin/bash", kRepo + "/scripts/test.sh", "--help"}, cwd, scratch, env);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: scripts/test.sh", 0), 0u) << help.out;
    auto bad = run({"/bin/bash", kRepo + "/scripts/test.sh", "--bogus"}, cwd, scratch, env);
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(listDir(cwd).empty());
    EXPECT_EQ(listDir(root), (std::vector<std::string>{"cwd", "scratch"}));
}

// ---- scripts/fetch-quickjs.sh ----

// The archive address comes only from apt's configured sources (found through APT_CONFIG here): without one the
// script stops and names the file to configure; with one it asks that archive and nothing else.
TEST_F(ScriptCli, FetchQuickjsTakesTheArchiveOnlyFromTheAptSources) {
    // A commented-out line must count the same as no file at all. The third row names a loopback
    // address, so the test reaches no outside archive.
    struct Case {
        const char* sources; // the sources.list text; null: no file
        const char* message;
    } const kCases[] = {
        {nullptr, "no Debian archive address in the machine's apt sources"},
        {"# deb http://127.0.0.1:9/debian bookworm main\n", "no Debian archive address in the machine's apt sources"},
        {"deb http://127.0.0.1:9/debian bookworm main\n", "is served by http://127.0.0.1:9/debian"},
    };
    int n = 0;
    for (const Case& c : kCases) {
        // The declarators are evaluated from left to right, so both folders get the same number
        // before n grows: apt0 with deps0, then apt1 with deps1.
        const fs::path apt = root / ("apt" + std::to_string(n)), deps = root / ("deps" + std::to_string(n++));
        // The empty parts folder stands in for the machine's own list of extra sources, which
        // could otherwise supply an archive and change the result.
        fs::create_directories(apt / "parts");
        if (c.sources)
            std::ofstream(apt / "sources.list") << c.sources;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the script starts.
        std::ofstream(apt / "apt.conf") << "Dir::Etc::sourcelist \"" << (apt / "sources.list").string() << "\";\n"
                                        << "Dir::Etc::sourceparts \"" << (apt / "parts").string() << "\";\n"
                                        << "Acquire::Retries \"0\";\n"; // a refused connection fails at once
        auto r = run({"/bin/bash", kRepo + "/scripts/fetch-quickjs.sh"}, cwd, scratch,
                     {"APT_CONFIG=" + (apt / "apt.conf").string(), "TW_DEPS_DIR=" + deps.string()});
        // All three cases end with 1, so only the message tells a missing address from an archive
        // that did not answer.
        EXPECT_EQ(r.status, 1) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The null test comes first, since c.sources[0] may be read only when there is a text.
        if (!c.sources || c.sources[0] == '#') {
            EXPECT_NE(r.err.find("configure your Debian archive in " + (apt / "sources.list").string()),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(deps)) << "nothing is fetched";
        } else {
            // Here the script may have made the deps folder before asking the archive, so only the
            // downloaded file has to be absent.
            EXPECT_FALSE(fs::exists(deps / "quickjs_2025.04.26.orig.tar.xz"));
        }
    }
    EXPECT_TRUE(listDir(cwd).empty());
}

// The bare-root check takes its archive from the same sources, before anything else: without one it stops with the
// file to configure and makes no root.
TEST_F(ScriptCli, BareRootCheckTakesTheArchiveOnlyFromTheAptSources) {
    const fs::path apt = root / "apt";
    fs::create_directories(apt / "parts");
    // The only entry is commented out, so the script has to stop before it contacts an archive,
    // and no retry setting is needed in apt.conf.
    std::ofstream(apt / "sources.list") << "# deb http://127.0.0.1:9/debian bookworm main\n";
    std::ofstream(apt / "apt.conf") << "Dir::Etc::sourcelist \"" << (apt / "sources.list").string() << "\";\n"
                                    << "Dir::Etc::sourceparts \"" << (apt / "parts").string() << "\";\n";
    auto r = run({"/bin/bash", kRepo + "/scripts/bare-root-check.sh", (root / "bare").string()}, cwd, scratch,
                 {"APT_CONFIG=" + (apt / "apt.conf").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no Debian archive address in the machine's apt sources (" + (apt / "sources.list").string()),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(root / "bare"));
    // The log would lie beside the new root and not in it, so it is checked separately: its
    // absence shows that making the root was not even tried.
    EXPECT_FALSE(fs::exists(root / "bare.debootstrap.log"));
}

} // namespace
