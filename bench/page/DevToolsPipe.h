#pragma once
// Headless Chromium driven through its DevTools protocol over a pipe (--remote-debugging-pipe: commands on the
// browser's fd 3, answers and events on its fd 4, each message a JSON text ended by a NUL byte). Enough of the
// protocol for a benchmark: attach to the page, navigate, evaluate, wait for events; and the process figures of
// the page's renderer read from /proc (main-thread CPU time and resident memory).

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace devtools {

// The string value of "key" in a JSON text at or after `from`; empty when absent. Escapes are kept as they are.
inline std::string jsonString(const std::string& text, const char* key, size_t from = 0) {
    const std::string k = std::string("\"") + key + "\":\"";
    const size_t at = text.find(k, from);
    if (at == std::string::npos)
        return {};
    const size_t start = at + k.size();
    size_t end = start;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    return text.substr(start, end - start);
}

// The text of a number value of "key"; empty when absent.
inline std::string jsonNumber(const std::string& text, const char* key) {
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = text.find(k);
    if (at == std::string::npos)
        return {};
    size_t end = at + k.size();
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 text[end] == '-' || text[end] == 'e' || text[end] == '+'))
        ++end;
    return text.substr(at + k.size(), end - at - k.size());
}

inline std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// /proc figures of one process: main-thread CPU time (the scheduler's nanoseconds) and resident memory.
inline double mainThreadCpuMs(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    unsigned long long ns = 0;
    const int n = std::fscanf(f, "%llu", &ns);
    std::fclose(f);
    return n == 1 ? double(ns) / 1e6 : -1;
}

inline long residentKiB(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// The processes under root (children, grandchildren, ...) whose command line holds `mark`.
inline std::vector<int> descendantsWith(int root, const char* mark) {
    std::vector<std::pair<int, int>> parents; // (pid, ppid)
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0)
                continue;
            const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
            FILE* f = std::fopen(stat.c_str(), "r");
            if (!f)
                continue;
            char buf[512];
            const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
            std::fclose(f);
            buf[n] = 0;
            // The parent is the second field after the command's closing parenthesis.
            const char* close = std::strrchr(buf, ')');
            int ppid = 0;
            char state = 0;
            if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2)
                parents.emplace_back(pid, ppid);
        }
        closedir(d);
    }
    std::vector<int> under{root}, out;
    for (size_t i = 0; i < under.size(); ++i)
        for (const auto& [pid, ppid] : parents)
            if (ppid == under[i])
                under.push_back(pid);
    for (size_t i = 1; i < under.size(); ++i) {
        const std::string cmd = "/proc/" + std::to_string(under[i]) + "/cmdline";
        FILE* f = std::fopen(cmd.c_str(), "r");
        if (!f)
            continue;
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        for (char& c : text)
            if (c == 0)
                c = ' ';
        if (text.find(mark) != std::string::npos)
            out.push_back(under[i]);
    }
    return out;
}

// One headless browser with one page, attached in flat mode. Everything it makes lives in a temporary folder
// (HOME and the XDG folders too) that the destructor removes.
class Browser {
public:
    explicit Browser(const std::string& program, int width, int height) {
        char tmpl[] = "/tmp/tw-pagebench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        mDir = tmpl;
        int toBrowser[2], fromBrowser[2];
        if (pipe(toBrowser) != 0 || pipe(fromBrowser) != 0)
            return;
        const std::string blank = mDir + "/blank.html";
        writeFile(blank, "<html><body></body></html>");
        mPid = fork();
        if (mPid == 0) {
            // The browser reads commands on fd 3 and writes on fd 4.
            dup2(toBrowser[0], 3);
            dup2(fromBrowser[1], 4);
            for (int fd = 5; fd < 256; ++fd)
                close(fd);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            setenv("HOME", mDir.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (mDir + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (mDir + "/cache").c_str(), 1);
            const std::string profile = "--user-data-dir=" + mDir + "/profile";
            const std::string size = "--window-size=" + std::to_string(width) + "," + std::to_string(height);
            const std::string url = "file://" + blank;
            execl(program.c_str(), program.c_str(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-breakpad", "--disable-extensions", "--disable-background-networking",
                  "--disable-component-update", "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
                  "--disable-features=SpareRendererForSitePerProcess,Translate,MediaRouter,OptimizationHints",
                  "--remote-debugging-pipe", profile.c_str(), size.c_str(), url.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(toBrowser[0]);
        close(fromBrowser[1]);
        mOut = toBrowser[1];
        mIn = fromBrowser[0];
        signal(SIGPIPE, SIG_IGN);
        mOk = mPid > 0 && attach();
    }

    ~Browser() {
        if (mPid > 0) {
            send("Browser.close", "{}", false, 5000);
            close(mOut);
            // Up to 5 s for a clean exit, then a kill.
            for (int i = 0; i < 500; ++i) {
                if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
                    mPid = -1;
                    break;
                }
                usleep(10000);
            }
            if (mPid > 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
            }
            close(mIn);
        }
        if (!mDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(mDir, ec);
        }
    }

    bool ok() const { return mOk; }
    // The page's renderer crashed (reported by the browser): every later wait fails at once.
    bool crashed() const { return mCrashed; }
    const std::string& dir() const { return mDir; }

    static void writeFile(const std::string& path, const std::string& text) {
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }

    // Sends a command (to the page's session when `page`) and waits for its answer; empty on failure or time-out.
    std::string send(const char* method, const std::string& params, bool page = true, int timeoutMs = 600000) {
        const int id = ++mNextId;
        std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
        if (page && !mSession.empty())
            msg += ",\"sessionId\":\"" + mSession + "\"";
        msg += "}";
        if (trace())
            std::fprintf(stderr, "devtools> %.300s\n", msg.c_str());
        msg.push_back('\0');
        size_t sent = 0;
        while (sent < msg.size()) {
            const ssize_t n = write(mOut, msg.data() + sent, msg.size() - sent);
            if (n <= 0)
                return {};
            sent += size_t(n);
        }
        const std::string want = "{\"id\":" + std::to_string(id) + ",";
        return waitFor([&](const std::string& m) { return m.compare(0, want.size(), want) == 0; }, timeoutMs);
    }

    // Waits for an event of this name; true when it came in time. Events already read count.
    bool waitEvent(const char* method, int timeoutMs = 600000) {
        const std::string want = std::string("\"method\":\"") + method + "\"";
        return !waitFor([&](const std::string& m) { return m.find(want) != std::string::npos; }, timeoutMs).empty();
    }

    // Evaluates a script in the page; with `awaitPromise` waits for the promise it gives. Empty when no answer came
    // in time (or the renderer crashed).
    std::string evaluate(const std::string& expression, bool awaitPromise, int timeoutMs = 600000) {
        return send("Runtime.evaluate",
                    "{\"expression\":" + quoted(expression) + ",\"awaitPromise\":" + (awaitPromise ? "true" : "false") +
                        ",\"returnByValue\":true}",
                    true, timeoutMs);
    }

    // The renderer of the page: the descendant renderer process with the most main-thread time (the page has run
    // its blank page there, any other renderer nothing).
    int rendererPid() {
        int best = -1;
        double most = -1;
        for (int pid : descendantsWith(mPid, "--type=renderer")) {
            const double t = mainThreadCpuMs(pid);
            if (t > most) {
                most = t;
                best = pid;
            }
        }
        return best;
    }

    // The renderer that runs the page's scripts: the one whose main thread works while the page spins for 30 ms
    // (a large page sometimes loads in a renderer of its own, and others may have run longer).
    int pageRendererPid() {
        const std::vector<int> pids = descendantsWith(mPid, "--type=renderer");
        std::vector<double> before;
        for (int pid : pids)
            before.push_back(mainThreadCpuMs(pid));
        evaluate("var t0 = performance.now(); while (performance.now() - t0 < 30) {} 1", false);
        int best = -1;
        double most = -1;
        for (size_t i = 0; i < pids.size(); ++i) {
            const double d = mainThreadCpuMs(pids[i]) - before[i];
            if (d > most) {
                most = d;
                best = pids[i];
            }
        }
        return best;
    }

    // Navigates to a page and waits for its load event and then for the first frame after it.
    bool navigateAndPaint(const std::string& url) {
        mEvents.clear();
        if (send("Page.navigate", "{\"url\":" + quoted(url) + "}").empty())
            return false;
        if (!waitEvent("Page.loadEventFired"))
            return false;
        return !evaluate(kAfterNextFrame, true).empty();
    }

    // A promise that settles once the next frame has been produced (a task after the frame's callbacks).
    static constexpr const char* kAfterNextFrame =
        "new Promise(r => requestAnimationFrame(() => setTimeout(() => r(1), 0)))";

private:
    // TW_DEVTOOLS_TRACE=1: every message, cut to 300 characters, on stderr.
    static bool trace() {
        static const bool on = std::getenv("TW_DEVTOOLS_TRACE") != nullptr;
        return on;
    }

    template <class Match> std::string waitFor(Match&& match, int timeoutMs) {
        if (mCrashed)
            return {};
        for (auto it = mEvents.begin(); it != mEvents.end(); ++it)
            if (match(*it)) {
                std::string m = *it;
                mEvents.erase(it);
                return m;
            }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t zero;
            while ((zero = mBuffer.find('\0')) != std::string::npos) {
                std::string m = mBuffer.substr(0, zero);
                mBuffer.erase(0, zero + 1);
                if (trace())
                    std::fprintf(stderr, "devtools< %.300s\n", m.c_str());
                if (match(m))
                    return m;
                // A crashed renderer answers nothing more (a deep tree can overflow its stack).
                if (m.find("\"method\":\"Inspector.targetCrashed\"") != std::string::npos ||
                    m.find("\"method\":\"Target.targetCrashed\"") != std::string::npos) {
                    mCrashed = true;
                    return {};
                }
                // Events are kept for a later wait; answers to earlier commands are dropped.
                if (m.find("\"method\":") != std::string::npos && mEvents.size() < 1000)
                    mEvents.push_back(std::move(m));
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return {};
            pollfd p{mIn, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = read(mIn, buf, sizeof buf);
            if (n <= 0)
                return {};
            mBuffer.append(buf, size_t(n));
        }
    }

    bool attach() {
        std::string page;
        for (int i = 0; i < 100 && page.empty(); ++i) {
            const std::string targets = send("Target.getTargets", "{}", false, 10000);
            if (targets.empty())
                return false;
            for (size_t at = targets.find("\"type\":\"page\""); at != std::string::npos && page.empty();
                 at = targets.find("\"type\":\"page\"", at + 1)) {
                // The target's id comes before its type in the same object.
                const size_t open = targets.rfind('{', at);
                page = jsonString(targets, "targetId", open);
            }
            if (page.empty())
                usleep(20000);
        }
        if (page.empty())
            return false;
        const std::string r =
            send("Target.attachToTarget", "{\"targetId\":\"" + page + "\",\"flatten\":true}", false, 10000);
        mSession = jsonString(r, "sessionId");
        if (mSession.empty())
            return false;
        send("Page.enable", "{}");
        send("Runtime.enable", "{}");
        // The blank start page has been painted once.
        return !evaluate(kAfterNextFrame, true).empty();
    }

    std::string mDir;
    pid_t mPid = -1;
    int mOut = -1;
    int mIn = -1;
    int mNextId = 0;
    bool mOk = false;
    bool mCrashed = false;
    std::string mSession;
    std::string mBuffer;
    std::vector<std::string> mEvents;
};

} // namespace devtools
