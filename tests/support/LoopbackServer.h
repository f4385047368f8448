#pragma once
// Loopback peers for networking tests: a child process (tests/support/net/loopback_server.py) that listens on
// 127.0.0.1 on an ephemeral port, started by the test and stopped when the Server object goes (it also exits by
// itself after a bound, and dies with the test process). See tests/support/README.md.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef TW_SUPPORT_DIR
#error "TW_SUPPORT_DIR names tests/support (set by tw_add_test)"
#endif

namespace netkit {

// The Python with Debian's packages (python3-websockets); a user's own python3 may lack them.
inline std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A fresh empty folder under the system's temporary folder.
inline std::string makeTempDir(const char* tag) {
    std::string pattern = std::string(P_tmpdir) + "/twnet-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs argv and waits up to `seconds`; the exit status, or -1.
inline int runCommand(const std::vector<std::string>& args, double seconds = 60.0) {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Removes a folder made by makeTempDir with what it holds.
inline void removeTempDir(const std::string& dir) {
    if (dir.rfind(std::string(P_tmpdir) + "/twnet-", 0) == 0)
        runCommand({"rm", "-rf", dir}, 10.0);
}

// A certificate authority made at test time by openssl, and a server certificate for 127.0.0.1 that it signed;
// made once per test process.
struct TestCa {
    std::string dir;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    bool ok = false;
};

inline const TestCa& testCa() {
    static const TestCa ca = [] {
        TestCa c;
        c.dir = makeTempDir("ca");
        c.caFile = c.dir + "/ca.pem";
        c.certFile = c.dir + "/server.pem";
        c.keyFile = c.dir + "/server.key";
        c.ok = !c.dir.empty() &&
               runCommand({"/bin/sh", std::string(TW_SUPPORT_DIR) + "/net/make_test_ca.sh", c.dir}) == 0 &&
               access(c.certFile.c_str(), R_OK) == 0;
        static std::string sDir = c.dir;
        std::atexit([] { removeTempDir(sDir); });
        return c;
    }();
    return ca;
}

// A port on 127.0.0.1 where nothing listens (bound, then closed: the kernel refuses connections to it).
inline int refusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

inline std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// One scripted answer of the HTTP server.
struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order, duplicates allowed
    std::vector<std::string> rawHeaders;                      // written verbatim, e.g. "Name:value"
    std::string body;
    long long bodySize = -1; // >= 0: a generated body of that many bytes (byte i is i % 251 within 64 KiB blocks)
    bool chunked = false;    // Transfer-Encoding: chunked, in pieces of chunkSize
    int chunkSize = 1024;
    int delayMs = 0;          // before the answer
    int slowMs = 0;           // between pieces of the body
    std::string etag;         // answers 304 to a matching If-None-Match
    std::string lastModified; // answers 304 to an equal If-Modified-Since
    bool echoHeaders = false; // the body is the request's header lines
    bool close = false;       // Connection: close

    // A fixed body with the given headers.
    static Route withBody(std::string text, std::vector<std::pair<std::string, std::string>> headerList = {}) {
        Route r;
        r.body = std::move(text);
        r.headers = std::move(headerList);
        return r;
    }
    // A generated body of that many bytes, in 4 KiB chunks when chunked.
    static Route generated(long long bytes, bool chunkedBody) {
        Route r;
        r.bodySize = bytes;
        r.chunked = chunkedBody;
        r.chunkSize = 4096;
        return r;
    }

    std::string json() const {
        std::string j = "{\"status\":" + std::to_string(status);
        j += ",\"headers\":[";
        for (size_t i = 0; i < headers.size(); ++i)
            j += (i ? "," : "") + std::string("[") + jsonString(headers[i].first) + "," +
                 jsonString(headers[i].second) + "]";
        j += "],\"rawHeaders\":[";
        for (size_t i = 0; i < rawHeaders.size(); ++i)
            j += (i ? "," : "") + jsonString(rawHeaders[i]);
        j += "]";
        bool binary = false;
        for (unsigned char c : body)
            binary = binary || c >= 0x80;
        if (bodySize >= 0) {
            j += ",\"bodySize\":" + std::to_string(bodySize);
        } else if (binary) {
            static const char kHex[] = "0123456789abcdef";
            std::string hex;
            for (unsigned char c : body) {
                hex += kHex[c >> 4];
                hex += kHex[c & 15];
            }
            j += ",\"bodyHex\":\"" + hex + "\"";
        } else {
            j += ",\"body\":" + jsonString(body);
        }
        j += std::string(",\"chunked\":") + (chunked ? "true" : "false");
        j += ",\"chunkSize\":" + std::to_string(chunkSize);
        j += ",\"delayMs\":" + std::to_string(delayMs) + ",\"slowMs\":" + std::to_string(slowMs);
        if (!etag.empty())
            j += ",\"etag\":" + jsonString(etag);
        if (!lastModified.empty())
            j += ",\"lastModified\":" + jsonString(lastModified);
        j += std::string(",\"echoHeaders\":") + (echoHeaders ? "true" : "false");
        j += std::string(",\"close\":") + (close ? "true" : "false");
        return j + "}";
    }
};

// A request the HTTP server saw.
struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // The request body (of a POST, PUT, DELETE or OPTIONS with a Content-Length).
    std::string body;
    // The first value of a header (case-insensitive name), or "".
    std::string header(const std::string& name) const {
        for (const auto& h : headers) {
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
                return h.second;
        }
        return std::string();
    }
};

class Server {
public:
    enum class Kind { kHttp, kHttps, kWs, kWss, kTcpEcho, kTcpFrames };

    struct Options {
        std::string root;      // HTTP: files served for paths without a route
        std::string protocols; // WebSocket: sub-protocols the server accepts, comma-separated
        double maxSeconds = 300.0;
    };

    explicit Server(Kind kind) : Server(kind, Options()) {}
    Server(Kind kind, const Options& options) : mKind(kind) {
        mDir = makeTempDir("srv");
        mRoutesFile = mDir + "/routes.json";
        mLogFile = mDir + "/requests.log";
        writeRoutes();
        static const char* kNames[] = {"http", "https", "ws", "wss", "tcp-echo", "tcp-frames"};
        std::vector<std::string> args = {python(),
                                         std::string(TW_SUPPORT_DIR) + "/net/loopback_server.py",
                                         kNames[int(kind)],
                                         "--routes",
                                         mRoutesFile,
                                         "--log",
                                         mLogFile,
                                         "--max-seconds",
                                         std::to_string(options.maxSeconds)};
        if (!options.root.empty())
            args.insert(args.end(), {"--root", options.root});
        if (!options.protocols.empty())
            args.insert(args.end(), {"--protocols", options.protocols});
        if (kind == Kind::kHttps || kind == Kind::kWss) {
            const TestCa& ca = testCa();
            if (!ca.ok)
                return;
            args.insert(args.end(), {"--cert", ca.certFile, "--key", ca.keyFile});
        }
        start(args);
    }

    ~Server() {
        stop();
        removeTempDir(mDir);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return mPort > 0; }
    int port() const { return mPort; }
    const char* scheme() const {
        static const char* kSchemes[] = {"http", "https", "ws", "wss", "tcp", "tcp"};
        return kSchemes[int(mKind)];
    }
    // scheme://127.0.0.1:port + path ("/x").
    std::string url(const std::string& path = "/") const {
        return std::string(scheme()) + "://127.0.0.1:" + std::to_string(mPort) + path;
    }

    // Sets the answer for a path (or path?query); takes effect for the next request.
    void route(const std::string& path, const Route& r) {
        mRoutes[path] = r.json();
        writeRoutes();
    }

    // The requests seen so far, in order.
    std::vector<Request> requests() const {
        std::vector<Request> out;
        std::istringstream in(readFile(mLogFile));
        std::string line;
        Request* current = nullptr;
        while (std::getline(in, line)) {
            if (line.rfind(">>> ", 0) == 0) {
                out.emplace_back();
                current = &out.back();
                const std::string rest = line.substr(4);
                const size_t space = rest.find(' ');
                current->method = rest.substr(0, space);
                current->target = space == std::string::npos ? "" : rest.substr(space + 1);
            } else if (current && line.rfind("<<< ", 0) == 0) {
                for (size_t i = 4; i + 1 < line.size(); i += 2)
                    current->body.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
            } else if (current && !line.empty()) {
                const size_t colon = line.find(": ");
                if (colon != std::string::npos)
                    current->headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
            }
        }
        return out;
    }

    void stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 2000 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (waitpid(mPid, &status, WNOHANG) == 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
            }
            mPid = -1;
        }
        if (mOut >= 0) {
            close(mOut);
            mOut = -1;
        }
        mPort = 0;
    }

private:
    void writeRoutes() {
        std::string j = "{";
        bool first = true;
        for (const auto& r : mRoutes) {
            j += (first ? "" : ",") + jsonString(r.first) + ":" + r.second;
            first = false;
        }
        j += "}";
        // Written whole under another name, then renamed: the server never reads half a file.
        const std::string tmp = mRoutesFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << j;
        }
        std::rename(tmp.c_str(), mRoutesFile.c_str());
    }

    void start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const pid_t parent = getpid();
        mPid = fork();
        if (mPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        mOut = fds[0];
        if (mPid < 0)
            return;
        // The first line is "PORT <n>"; a server that does not say it within the bound counts as failed.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{mOut, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[64];
            const ssize_t n = read(mOut, buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        if (line.rfind("PORT ", 0) == 0)
            mPort = std::atoi(line.c_str() + 5);
        if (mPort <= 0)
            stop();
    }

    Kind mKind;
    std::string mDir;
    std::string mRoutesFile;
    std::string mLogFile;
    std::map<std::string, std::string> mRoutes;
    pid_t mPid = -1;
    int mOut = -1;
    int mPort = 0;
};

} // namespace netkit
