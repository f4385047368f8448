// The location plug-in, loaded as an addon into a window: the script class, the answers for a fixed source and
// its failures, one answer per request, the log lines, and GeoClue2 served by a D-Bus mock on a private bus.
#include "../support/LogCapture.h"
#include "ScriptCompiler.h"
#include "TwKit.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/window/H5Window.h"
#include "core/loadlib/TwLibLoader.h"
#include "core/lunapi/Lunapi.h"
#include "core/script/page/ScriptState.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <atomic>
#include <unistd.h>

// Script compiled in the test runs in an H5Window, calls Lbs.StartLocation, and the window is
// ticked until a listener has pushed a line into the page's `got` array. Environment variables
// choose the source and its outcome, so they are set before the request that should see them.
// LocationTest starts and ends the engine around each test. GeoClueTest adds a private bus and a
// mock service as child processes, which outlive the engine in its tear-down. Threads named
// tw.geoclue are counted to show that shut-down has joined the workers.
extern char** environ;

namespace fs = std::filesystem;


// The plug-in is a library opened at run time with thread-local data of its own: LeakSanitizer's scan of such a
// block at exit can crash its tracer ("Tracer caught signal 11"), so the scan leaves thread-local storage out, and
// the dynamic loader's own blocks for the plug-in, which only that storage points to, are not leaks.
// Both are seen by the sanitizer only with default visibility (the tests build with hidden symbols).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "use_tls=0:suppressions=" TW_SUPPORT_DIR "/lsan-dynamic-loader.supp";
}
// The tracer still walks the dynamic blocks it recorded from __tls_get_addr, whatever use_tls says, and crashes on a
// record it made wrong for the plug-in's block; without the interception it keeps no such record.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

namespace {

// Cleared before and after each test, so neither the caller's shell nor an earlier test decides an
// answer. A setting that a test uses but this list lacks would carry over into the next test.
const char* const kSettings[] = {"TW_LOCATION_SOURCE", "TW_LOCATION_SERVICES", "TW_LOCATION_AUTHORIZATION",
                                 "TW_LOCATION_PROMPT", "TW_LOCATION_FIX",      "TW_LOCATION_ERROR",
                                 "TW_LOCATION_DBUS",   "TW_LOCATION_TIMEOUT",  "HURV_LOG_FILE"};

// A compile error is recorded but does not stop the caller, which goes on with whatever `out`
// holds.
std::vector<uint8_t> compile(const std::string& source) {
    std::vector<uint8_t> out;
    tfbs::ScriptCompileOptions options;
    EXPECT_TRUE(tfbs::compileScript(source, "t.js", options, out));
    return out;
}

// A window with the plug-in bound and the two listeners recording their calls in `got`.
struct LocationTest : ::testing::Test {
    // Registered by address in SetUp and unregistered in TearDown, both within the lifetime of
    // this member.
    logcapture::LogCapture sink;
    // Owned by the fixture: TearDown deletes it. A test that closes the window itself must leave a
    // new window or null here.
    tovri::H5Window* window = nullptr;
    void SetUp() override {
        for (const char* name : kSettings)
            unsetenv(name);
        tovri::hf_setMainThreadID();
        tovri::log::regLogImplement(&sink);
        tovri::NameString::init();
        tovri::lunapi::init();
        tovri::loadlib::TwLibLoader::get()->init();
        // The directory is allowed before the script below asks lunapi.load for the library.
        twAddAllowedLibDir(TW_PLUGIN_DIR);
        window = new tovri::H5Window(6001);
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so the engine is
        // shut down either way.
        ASSERT_TRUE(window->initScriptEnv());
        // The listeners are global functions of the page. Each call becomes one line, such as
        // "ok|seq-7|{...}", so a test can compare outcome, sequence id and data in a single
        // string.
        eval("var got = [];"
             "function DidGetLocationListener(seq, data) { got.push('ok|' + seq + '|' + data); }"
             "function LocationFailedListener(seq, data) { got.push('fail|' + seq + '|' + data); }"
             "lunapi.load('HURVTOVLBS', 'HURVLbsPlugin');"
             "var Lbs = lunapi.find('HURVLbsPlugin', 'JSLbsInterface');");
        // Stops here when the library or its class was not found; otherwise each test would wait
        // out its time limit for an answer.
        ASSERT_EQ(eval("typeof Lbs"), "function");
    }
    void TearDown() override {
        // The window goes before the script libraries are shut down. It is null after the
        // shut-down test, where this delete does nothing and unInit runs a second time.
        delete window;
        tovri::lunapi::unInit();
        tovri::log::regLogImplement(nullptr);
        tovri::hf_clearMainThreadID();
        for (const char* name : kSettings)
            unsetenv(name);
    }
    std::string eval(const std::string& source) { return evalIn(window, source); }
    // Static and given its window, so that threads can use it on windows of their own. The result
    // comes back as text: got.length is "0", not 0.
    static std::string evalIn(tovri::H5Window* w, const std::string& source) {
        auto buf = compile(source);
        script::ScriptVar v = w->scriptState()->doBuffer(buf.data(), unsigned(buf.size()), "t.js");
        return std::string(v.toString().c_str());
    }
    // Ticks the window until the page has n answers (a few seconds at most: only a fault waits longer).
    bool ticksUntil(size_t n, double seconds = 10) {
        // The steady clock keeps the limit right when the system time is changed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            window->tick();
            // n counts all the answers in `got`, not the new ones: after one earlier answer, wait
            // for 2. More than n also passes, so the tests compare the text afterwards.
            if (std::stoul(eval("got.length")) >= n)
                return true;
            // Gives a source that works on another thread time to answer between ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Runs a fixed number of ticks, for tests that show that nothing more arrives.
    void tick(int n) {
        for (int i = 0; i < n; ++i)
            window->tick();
    }
    // Joins with a line break, so an unexpected second answer makes the comparison with a single
    // line fail.
    std::string answers() { return eval("got.join('\\n')"); }
};

TEST_F(LocationTest, TheClassHasTwoStaticFunctions) {
    EXPECT_EQ(eval("Lbs.getPluginVersion()"), "5.30.100.2609");
    // Extra arguments of other types change nothing.
    EXPECT_EQ(eval("Lbs.getPluginVersion(1, 'x', {})"), "5.30.100.2609");
    EXPECT_EQ(eval("Object.keys(Lbs).join()"), "StartLocation,getPluginVersion");
    // String() turns the result into comparable text and shows that an unknown class gives
    // undefined, not an exception.
    EXPECT_EQ(eval("String(lunapi.find('HURVLbsPlugin', 'Other'))"), "undefined");
}

TEST_F(LocationTest, AFixArrivesAfterATickNeverWithinTheCall) {
    setenv("TW_LOCATION_FIX", "31.2,121.5", 1);
    // got.length is read in the same expression as the call, with no tick between. "undefined:0"
    // therefore shows both that the function returns nothing and that no listener ran inside it.
    EXPECT_EQ(eval("String(Lbs.StartLocation('seq-7')) + ':' + got.length"), "undefined:0");
    ASSERT_TRUE(ticksUntil(1));
    // Coordinates arrive as strings with six decimals: 31.2 becomes "31.200000".
    EXPECT_EQ(answers(), "ok|seq-7|{\"latitude\":\"31.200000\",\"longitude\":\"121.500000\"}");
    // Nothing more until the next request, which gets a new locator and its own answer.
    tick(5);
    EXPECT_EQ(eval("got.length"), "1");
    // Changed while the window lives, so the second answer shows that the setting is read again
    // for a later request.
    setenv("TW_LOCATION_FIX", "-33.8688,151.2093", 1);
    eval("Lbs.StartLocation('seq-8')");
    ASSERT_TRUE(ticksUntil(2));
    EXPECT_EQ(eval("got[1]"), "ok|seq-8|{\"latitude\":\"-33.868800\",\"longitude\":\"151.209300\"}");
}

TEST_F(LocationTest, FailuresCarryTheirCodeAndDisableFlag) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* expected;
    };
    // A denial can be given by word or by number, with the same answer. "2:network down" splits at
    // the colon into code and message, while "5" alone gets a default message that contains the
    // code. isDisable is "true" for services off and for a denial, and "false" for the other
    // errors.
    const Case kCases[] = {
        {{{"TW_LOCATION_SERVICES", "off"}},
         "fail|s|{\"errorCode\":\"1\",\"errorMsg\":\"Cannot Starting CLLocationManager,Device turn off Location "
         "Service\",\"isDisable\":\"true\"}"},
        {{{"TW_LOCATION_AUTHORIZATION", "denied"}},
         "fail|s|{\"errorCode\":\"1\",\"errorMsg\":\"User Denied Authorization\",\"isDisable\":\"true\"}"},
        {{{"TW_LOCATION_AUTHORIZATION", "1"}},
         "fail|s|{\"errorCode\":\"1\",\"errorMsg\":\"User Denied Authorization\",\"isDisable\":\"true\"}"},
        {{{"TW_LOCATION_ERROR", "2:network down"}},
         "fail|s|{\"errorCode\":\"2\",\"errorMsg\":\"network down\",\"isDisable\":\"false\"}"},
        {{{"TW_LOCATION_ERROR", "5"}},
         "fail|s|{\"errorCode\":\"5\",\"errorMsg\":\"The operation couldn't be completed. (kCLErrorDomain error "
         "5.)\",\"isDisable\":\"false\"}"},
    };
    for (const Case& c : kCases) {
        // Settings of the previous case would otherwise still hold: services left off would hide
        // the denial that the next case expects.
        for (const char* name : kSettings)
            unsetenv(name);
        for (const auto& s : c.settings)
            setenv(s.first, s.second, 1);
        // Emptying `got` makes ticksUntil(1) wait for this case's answer instead of returning on
        // the last one.
        eval("got = []; Lbs.StartLocation('s');");
        ASSERT_TRUE(ticksUntil(1)) << c.expected;
        EXPECT_EQ(answers(), c.expected);
    }
}

TEST_F(LocationTest, ThePromptIsAskedWhenNotDetermined) {
    setenv("TW_LOCATION_AUTHORIZATION", "notDetermined", 1);
    // The refusal comes from the prompt here, yet the page sees the same answer as for a denial
    // set beforehand.
    setenv("TW_LOCATION_PROMPT", "denied", 1);
    eval("Lbs.StartLocation('p1')");
    ASSERT_TRUE(ticksUntil(1));
    EXPECT_EQ(answers(),
              "fail|p1|{\"errorCode\":\"1\",\"errorMsg\":\"User Denied Authorization\",\"isDisable\":\"true\"}");
}

TEST_F(LocationTest, AGrantedPromptStartsUpdating) {
    // TW_LOCATION_PROMPT stays unset, as SetUp cleared it, so this also shows that an unset prompt
    // counts as granted.
    setenv("TW_LOCATION_AUTHORIZATION", "notDetermined", 1);
    setenv("TW_LOCATION_FIX", "1.5,2.5", 1);
    eval("Lbs.StartLocation('p2')");
    ASSERT_TRUE(ticksUntil(1));
    EXPECT_EQ(answers(), "ok|p2|{\"latitude\":\"1.500000\",\"longitude\":\"2.500000\"}");
}

TEST_F(LocationTest, TwoRequestsBeforeTheAnswerGetOneAnswer) {
    setenv("TW_LOCATION_FIX", "10,20", 1);
    // Both calls are in one script, so no tick falls between them and the first request is still
    // open when the second arrives.
    eval("Lbs.StartLocation('first'); Lbs.StartLocation('second');");
    ASSERT_TRUE(ticksUntil(1));
    // Gives a second answer the chance to show up before the comparison, which expects only the
    // later sequence id.
    tick(10);
    EXPECT_EQ(answers(), "ok|second|{\"latitude\":\"10.000000\",\"longitude\":\"20.000000\"}");
}

TEST_F(LocationTest, AStartWithoutASequenceIdStillAnswers) {
    setenv("TW_LOCATION_FIX", "0,0", 1);
    // The missing argument becomes an empty id, seen as "ok||". The position 0,0 is also a real
    // answer and not taken for a missing one.
    eval("Lbs.StartLocation()");
    ASSERT_TRUE(ticksUntil(1));
    EXPECT_EQ(answers(), "ok||{\"latitude\":\"0.000000\",\"longitude\":\"0.000000\"}");
}

TEST_F(LocationTest, AnswersForAWindowThatClosedAreDropped) {
    setenv("TW_LOCATION_FIX", "10,20", 1);
    eval("Lbs.StartLocation('gone')");
    // The request is still waiting for its first tick when its window goes.
    delete window;
    // Takes the old window's place in the fixture, so TearDown deletes this one.
    window = new tovri::H5Window(6002);
    ASSERT_TRUE(window->initScriptEnv());
    // The new page has a listener of the same name, so an answer sent to the wrong window would be
    // counted.
    eval("var got = []; function DidGetLocationListener(s, d) { got.push(s); }");
    tick(10);
    EXPECT_EQ(eval("got.length"), "0");
}

TEST_F(LocationTest, EachWindowOnItsOwnThreadGetsItsOwnAnswer) {
    // Windows on threads of their own ask at once; each answer goes to the window that asked, with its own
    // sequence id, and to no other.
    setenv("TW_LOCATION_FIX", "5,6", 1);
    constexpr int kWindows = 4;
    // `ready` and `go` form a starting gate: the threads set up their windows, report, and spin
    // until all have arrived, so that the requests overlap.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::string> answers(kWindows);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWindows; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each window is
        // created, ticked and deleted on its own thread.
        threads.emplace_back([&, i] {
            auto* w = new tovri::H5Window(6100 + i);
            // Does not return on failure: a thread that left before ++ready would keep the main
            // thread in its waiting loop forever.
            EXPECT_TRUE(w->initScriptEnv());
            // No lunapi.load here: the fixture's window has already loaded the library, and
            // finding the class is enough.
            evalIn(w, "var got = [];"
                      "function DidGetLocationListener(seq, data) { got.push(seq + '|' + data); }"
                      "function LocationFailedListener(seq, data) { got.push('fail|' + seq); }"
                      "var Lbs = lunapi.find('HURVLbsPlugin', 'JSLbsInterface');");
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            evalIn(w, "Lbs.StartLocation('w" + std::to_string(i) + "')");
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (evalIn(w, "got.length") == "0" && std::chrono::steady_clock::now() < end) {
                w->tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Further ticks let a stray answer meant for another window arrive before the result
            // is read.
            for (int t = 0; t < 10; ++t)
                w->tick();
            // Each thread writes only its own element of a vector that keeps its size, and the
            // main thread reads after the joins, so no lock is needed.
            answers[size_t(i)] = evalIn(w, "got.join('\\n')");
            delete w;
        });
    }
    while (ready.load() < kWindows)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kWindows; ++i)
        EXPECT_EQ(answers[size_t(i)],
                  "w" + std::to_string(i) + "|{\"latitude\":\"5.000000\",\"longitude\":\"6.000000\"}")
            << i;
}

TEST_F(LocationTest, LogLinesNameTheSourceFileOnly) {
    // The process id keeps test processes that run at the same time out of each other's log.
    const fs::path log = fs::temp_directory_path() / ("tw-hurv-" + std::to_string(getpid()) + ".log");
    fs::remove(log);
    setenv("HURV_LOG_FILE", log.c_str(), 1);
    setenv("TW_LOCATION_FIX", "1,2", 1);
    eval("Lbs.StartLocation('logged')");
    ASSERT_TRUE(ticksUntil(1));
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failed one leaves no file behind.
    fs::remove(log);
    // The file name must follow the prefix directly, with no directory between; the last check
    // looks for the directory anywhere in the text.
    EXPECT_NE(text.find("[HURV] 1 JSLbsInterface.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(" StartLocation logged LbsInterface::StartLocation"), std::string::npos) << text;
    EXPECT_NE(text.find("HURVTOVLBSLocator.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("DidGetLocationListener, latitude: 1.000000, longitude: 2.000000"), std::string::npos) << text;
    EXPECT_EQ(text.find("locationplugin/"), std::string::npos) << text;
}

// Threads of the process named name.
size_t threadsNamed(const std::string& name) {
    size_t n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        n += comm == name;
    }
    return n;
}

// A private session bus with the GeoClue2 mock on it, both started and ended by the test.
struct GeoClueTest : LocationTest {
    // Empty until startBus has made the folder; TearDown removes nothing in that case.
    fs::path dir;
    // 0 means not running. stop() must not pass it on, as kill with pid 0 signals the whole
    // process group.
    pid_t busPid = 0;
    pid_t mockPid = 0;
    std::string address;

    // Starts a program found through PATH with this process's environment plus `env`, and returns
    // its pid, or 0 on failure.
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        std::vector<char*> args;
        // The pointers refer into argv, which outlives the call; the cast is there because
        // posix_spawnp takes non-const char pointers.
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The strings are all copied before any pointer is taken: growing the vector may move them
        // and leave earlier pointers dangling.
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            envText.push_back(*e);
        envText.insert(envText.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Input and output go to /dev/null; the error stream stays, so the child's complaints
        // appear in the test's output.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawnp returns the error number itself, so anything but 0 is a failure.
        if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    // Waits for the child to end, so no zombie remains, and clears the caller's pid so that a
    // second call does nothing.
    static void stop(pid_t& pid) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }
    // Whether the name has an owner on the bus (false when the bus cannot be reached).
    bool nameOwned(const char* name) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0)
            return false;
        bool owned = false;
        // The address and the bus-client flag have to be set before the start. The flag makes the
        // connection greet the bus, without which the daemon accepts no calls.
        if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0) {
            sd_bus_message* reply = nullptr;
            // sd-bus writes a "b" value into an int; a C++ bool would be too small.
            int has = 0;
            if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", name) >= 0)
                sd_bus_message_read(reply, "b", &has);
            sd_bus_message_unref(reply);
            owned = has != 0;
        }
        sd_bus_flush_close_unref(bus);
        return owned;
    }
    template <class F> static bool waitFor(F cond, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last look after the limit, for a condition that came true during the final sleep.
        return cond();
    }
    void startBus() {
        std::string tmpl = (fs::temp_directory_path() / "tw-geoclue-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the text must be writable. `dir` is set only after
        // success, so TearDown deletes only a folder made here.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        address = "unix:path=" + (dir / "bus").string();
        // With --nofork the daemon stays the direct child, so busPid is the process that stop()
        // ends and waits for.
        busPid = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address}, {});
        ASSERT_GT(busPid, 0) << "dbus-daemon did not start";
        // The spawn returns before the daemon listens; its socket file shows that it has got that
        // far.
        ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "bus"); }, 20));
        setenv("TW_LOCATION_SOURCE", "geoclue", 1);
        setenv("TW_LOCATION_DBUS", address.c_str(), 1);
        // Shorter than the 20 seconds for which the tests tick, so a request that times out can
        // still deliver its answer and show it in the comparison.
        setenv("TW_LOCATION_TIMEOUT", "10", 1);
    }
    void startMock(const std::string& parameters) {
        // `parameters` is JSON text for the mock's template. The mock finds the private bus
        // through its environment, not through an argument.
        mockPid = spawn({TW_SYSTEM_PYTHON, "-m", "dbusmock", "--template", TW_GEOCLUE_MOCK, "-p", parameters},
                        {"DBUS_SESSION_BUS_ADDRESS=" + address});
        ASSERT_GT(mockPid, 0) << TW_SYSTEM_PYTHON " -m dbusmock did not start";
        // A running process is not enough: requests can be answered only once the mock owns the
        // service's name.
        ASSERT_TRUE(waitFor([&] { return nameOwned("org.freedesktop.GeoClue2"); }, 30)) << "the mock did not come up";
    }
    void TearDown() override {
        // The engine goes first, while the bus and the mock still run, so its workers are not cut
        // off from the service during shut-down.
        LocationTest::TearDown();
        // Every request's worker is joined by the engine's shut-down: none runs on to the program's exit.
        EXPECT_EQ(threadsNamed("tw.geoclue"), 0u);
        stop(mockPid);
        stop(busPid);
        // With an error code the removal does not throw, so leftovers cannot end the test program.
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

TEST_F(GeoClueTest, ThePageGetsTheMocksPosition) {
    startBus();
    startMock("{\"Latitude\": 48.8566, \"Longitude\": 2.3522}");
    eval("Lbs.StartLocation('geo')");
    ASSERT_TRUE(ticksUntil(1, 20));
    EXPECT_EQ(answers(), "ok|geo|{\"latitude\":\"48.856600\",\"longitude\":\"2.352200\"}");
}

// The service's refusal must reach the page as the same text that the fixed source gives for a
// denial.
TEST_F(GeoClueTest, ADeniedClientIsAnAuthorizationFailure) {
    startBus();
    startMock("{\"Deny\": true}");
    eval("Lbs.StartLocation('geo')");
    ASSERT_TRUE(ticksUntil(1, 20));
    EXPECT_EQ(answers(),
              "fail|geo|{\"errorCode\":\"1\",\"errorMsg\":\"User Denied Authorization\",\"isDisable\":\"true\"}");
}

// The double answers Start as the real service does: a client without a desktop id is refused.
TEST_F(GeoClueTest, TheMockRefusesAClientWithoutADesktopId) {
    startBus();
    startMock("{}");
    // Talks to the mock over a connection of its own, without the plug-in, so it tests the double
    // and not the code under test.
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    ASSERT_GE(sd_bus_set_address(bus, address.c_str()), 0);
    ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
    ASSERT_GE(sd_bus_start(bus), 0);
    const char* const kClient = "/org/freedesktop/GeoClue2/Client/1";
    const char* const kIface = "org.freedesktop.GeoClue2.Client";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_LT(sd_bus_call_method(bus, "org.freedesktop.GeoClue2", kClient, kIface, "Start", &error, nullptr, ""), 0);
    EXPECT_TRUE(sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED)) << error.name;
    EXPECT_STREQ(error.message, "'DesktopId' property must be set");
    // Freeing also resets the variable, so the calls below can use it again.
    sd_bus_error_free(&error);
    EXPECT_GE(sd_bus_set_property(bus, "org.freedesktop.GeoClue2", kClient, kIface, "DesktopId", &error, "s", "app"),
              0);
    // The same Start call now succeeds; the property set just before is the only difference.
    EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.GeoClue2", kClient, kIface, "Start", &error, nullptr, ""), 0)
        << error.message;
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
}

// A client property that cannot be set ends the request with the service's error.
TEST_F(GeoClueTest, AFailedPropertySetEndsTheRequestWithItsError) {
    startBus();
    // The mock is told to lack this property. Its own text comes back behind "GeoClue: ", with
    // code 0 and isDisable "false", unlike a denial.
    startMock("{\"Without\": \"RequestedAccuracyLevel\"}");
    eval("Lbs.StartLocation('geo')");
    ASSERT_TRUE(ticksUntil(1, 20));
    EXPECT_EQ(answers(), "fail|geo|{\"errorCode\":\"0\",\"errorMsg\":\"GeoClue: no such property "
                         "RequestedAccuracyLevel\",\"isDisable\":\"false\"}");
}

TEST_F(GeoClueTest, ShutDownStopsAndJoinsAWaitingRequest) {
    startBus();
    startMock("{\"Silent\": true}");
    // Replaces startBus's 10 with a value far above the bound of 5 seconds below, so waiting for
    // the timeout cannot pass as a prompt stop.
    setenv("TW_LOCATION_TIMEOUT", "30", 1);
    eval("Lbs.StartLocation('geo')");
    // The request's worker starts in a tick and waits for a location that never comes.
    ASSERT_TRUE(waitFor(
        [&] {
            // The condition itself ticks the window, since the worker would not start without it.
            window->tick();
            return threadsNamed("tw.geoclue") == 1;
        },
        10));
    delete window;
    // Keeps TearDown from deleting the window a second time.
    window = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Only this call is timed, so the window's own destruction does not count.
    tovri::lunapi::unInit();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Stopped at once and joined: nothing of the plug-in runs after the shut-down.
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(threadsNamed("tw.geoclue"), 0u);
}

TEST_F(GeoClueTest, ABusWithoutGeoClueMeansServicesOff) {
    // The mock is left out on purpose, so nobody owns the service's name on a bus that otherwise
    // works. The page gets the answer for services turned off, not a bus error.
    startBus();
    eval("Lbs.StartLocation('geo')");
    ASSERT_TRUE(ticksUntil(1, 20));
    EXPECT_EQ(answers(),
              "fail|geo|{\"errorCode\":\"1\",\"errorMsg\":\"Cannot Starting CLLocationManager,Device turn off "
              "Location Service\",\"isDisable\":\"true\"}");
}

} // namespace
