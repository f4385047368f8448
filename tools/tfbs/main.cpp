// tfbs: compiles script source into a compiled-script container, and HTML pages into compiled pages.
#include "PageCompiler.h"
#include "ScriptCompiler.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Goes to stdout with status 0 when help was asked for, and to stderr with status 2 when there are
// no arguments. The text repeats rules coded in main, so both have to change together.
void usage(FILE* to) {
    std::fprintf(to, "usage: tfbs [options] -o OUTPUT INPUT\n"
                     "Compiles the script INPUT into a compiled-script container OUTPUT, or the HTML page INPUT\n"
                     "(--page, or a name ending in .html or .htm) into a compiled page OUTPUT (\"TOV0\").\n"
                     "  -o OUTPUT          the container or page to write (required)\n"
                     "  --page             compile INPUT as an HTML page: its inline scripts, script files and\n"
                     "                     on* attributes are compiled, style sheets it links must exist\n"
                     "  --module           compile INPUT as an ES module (imports resolve when the page runs)\n"
                     "  --handler          compile INPUT as event-handler attribute code\n"
                     "  --trailer          append the \"quex\" trailer (with an empty source map)\n"
                     "  --source-text      append the trailer and keep the source text in it\n"
                     "  --name NAME        the script name recorded in the bytecode (default: INPUT)\n"
                     "  --root DIR         pages: links that start with one \"/\" (\"/lib/a.js\") are read from DIR\n"
                     "                     (DIR/lib/a.js), as a web server serving DIR would answer them; without it\n"
                     "                     they are paths of this machine. The page records the way up to DIR:\n"
                     "                     run from a file, it takes such links in DIR and may read what is under it\n"
                     "  --error-container  on a syntax error, still write OUTPUT holding the error record, which\n"
                     "                     the page reports when it loads it (the exit status stays 1)\n"
                     "  -h, --help         print this help and exit\n"
                     "  --                 end of options (for a path that starts with \"-\")\n"
                     "A page's images, fonts and other url() addresses are not compiled in: a relative one\n"
                     "resolves when the page runs, against the folder of the compiled OUTPUT, not of INPUT.\n"
                     "Errors are reported as INPUT:LINE:COLUMN: error: MESSAGE (FILE:LINE: error: MESSAGE for\n"
                     "pages). A page is read with HTML's parser and never refused for its markup: markup errors,\n"
                     "linked files that are not there (they stay addresses), scripts' syntax errors (they throw\n"
                     "when the page runs) and the input types and form elements that the engine does not draw as\n"
                     "such are reported as FILE:LINE: warning: MESSAGE (the page still compiles). On an error no\n"
                     "OUTPUT is left behind (an older one is removed) unless --error-container is given (scripts\n"
                     "only).\n"
                     "Exit status: 0 compiled, 1 syntax error or file error, 2 usage error.\n");
}

// `fmt` is used as a printf format and must hold exactly one %s, which is why fixed messages are
// passed as the argument of a plain "%s". Returns the usage exit status, so that main can return
// the call directly.
int usageError(const char* fmt, const char* arg) {
    std::fprintf(stderr, "tfbs: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n(tfbs --help shows the options)\n");
    return 2;
}

// Appends to `text` and so expects it empty. On failure errno holds the reason, and `text` may
// already hold the part that was read.
bool readFile(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Reading up to end of file, rather than asking for the size first, also works for inputs
    // without a known size, such as pipes.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the read's error is put back after it.
            int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// 0 when every byte went out, else the errno.
int writeAll(int fd, const std::vector<uint8_t>& bytes) {
    // write may take fewer bytes than offered, so `done` counts what went out and the next call
    // goes on from there.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without setting an error would repeat forever, so it is
        // reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += size_t(n);
    }
    return 0;
}

// A regular output is written through a temporary file beside it and renamed, so that a failed write
// leaves it as it was; anything else (a device, a pipe, a symbolic link) is written in place. errno tells
// why on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat st;
    // lstat looks at the link itself: with stat, a link to a regular file would take the rename
    // path and be replaced by a file. When nothing exists at the path yet, lstat fails and the
    // temporary file is used.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        int err = writeAll(fd, bytes);
        // Some write errors only show at close. An earlier error is kept, as it is the first
        // cause.
        if (::close(fd) != 0 && !err)
            err = errno;
        errno = err;
        return !err;
    }
    // It has to be in the output's own folder, because rename cannot move a file across file
    // systems. mkstemp replaces the six X in place, so `tmp` then holds the real name.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    int err = writeAll(fd, bytes);
    // mkstemp makes the file 0600; a compiled file gets the usual permissions.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, hence the two calls above. With a mask of 022 the file
    // gets 0666 & ~022 = 0644.
    if (!err && ::fchmod(fd, 0666 & ~mask) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    // Comes after close, so that the output's name only ever gets a file whose bytes were all
    // accepted. Each step is skipped once `err` is set, except close, which must run in any case.
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    // The temporary file is removed on any failure. errno is set after unlink, which may change
    // it.
    if (err) {
        ::unlink(tmp.c_str());
        errno = err;
        return false;
    }
    return true;
}

// A stale output would let a build take a failed compile as up to date.
void removeStale(const std::string& output) {
    // Only a regular file is removed: a device, a pipe or a symbolic link given as output stays. A
    // missing file is no error, and a failed removal is reported without changing the exit status.
    struct stat st;
    if (::lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(output.c_str()) != 0)
        std::fprintf(stderr, "tfbs: cannot remove the old %s: %s\n", output.c_str(), std::strerror(errno));
}

} // namespace

// Works in stages: read the options, check them against each other, load the input, then take
// either the page or the script branch. Nothing on disk is touched before the options have passed,
// so a usage error leaves an existing output alone.
int main(int argc, char** argv) {
    tfbs::ScriptCompileOptions options;
    std::string input, output, name;
    bool errorContainer = false;
    bool optionsDone = false;
    bool page = false;
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After "--" everything is an input, even with a leading "-". A lone "-" is taken as a
        // path too, not as an option.
        if (optionsDone || a == "-" || a.empty() || a[0] != '-') {
            if (!input.empty())
                return usageError("more than one input ('%s')", a.c_str());
            input = a;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--page") {
            page = true;
        } else if (a == "--module") {
            options.kind = tfbs::ScriptKind::Module;
        } else if (a == "--handler") {
            options.kind = tfbs::ScriptKind::EventHandler;
        } else if (a == "--trailer") {
            options.trailer = true;
        } else if (a == "--source-text") {
            // The source text is stored inside the trailer, so asking for it switches the trailer
            // on as well.
            options.trailer = options.sourceText = true;
        } else if (a == "--error-container") {
            errorContainer = true;
        } else if (a == "--root") {
            if (i + 1 >= argc)
                return usageError("option '%s' needs a value", a.c_str());
            options.siteRoot = argv[++i];
            // Drops trailing slashes but keeps a root that is just "/": "/srv/www//" becomes
            // "/srv/www", while "/" stays.
            while (options.siteRoot.size() > 1 && options.siteRoot.back() == '/')
                options.siteRoot.pop_back();
        } else if (a == "--name" || a == "-o") {
            // The next argument is taken as the value whatever it looks like, so "-o --page" names
            // a file "--page". When an option is repeated, the last value wins.
            if (i + 1 >= argc)
                return usageError("option '%s' needs a value", a.c_str());
            (a == "-o" ? output : name) = argv[++i];
        } else {
            return usageError("unknown option '%s'", a.c_str());
        }
    }
    if (input.empty())
        return usageError("%s", "no INPUT script given");
    if (output.empty())
        return usageError("%s", "no OUTPUT given (-o OUTPUT)");

    // `ext` must be in lower case. "A.HTM" matches ".htm": with n = 4 the comparison starts at
    // index 1. The cast is needed because tolower is undefined for negative char values.
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        if (input.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower((unsigned char)input[input.size() - n + i]) != ext[i])
                return false;
        return true;
    };
    // The name can only switch page mode on. No option compiles an input ending in .html as a
    // script.
    page = page || endsWith(".html") || endsWith(".htm");
    // These checks wait until all arguments are read, because options come in any order and the
    // input's name alone can make it a page: "--module x.html" is refused here.
    if (page && (options.kind != tfbs::ScriptKind::Script || errorContainer || !name.empty()))
        return usageError("%s", "--module, --handler, --name and --error-container apply to scripts, not pages");
    if (!page && !options.siteRoot.empty())
        return usageError("%s", "--root applies to pages, not scripts");

    std::string source;
    if (!readFile(input, source)) {
        std::fprintf(stderr, "tfbs: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        if (page)
            removeStale(output);
        return 1;
    }
    if (page) {
        std::vector<uint8_t> compiled;
        tfbs::PageDiagnostic diagnostic;
        std::vector<tfbs::PageDiagnostic> warnings;
        const bool compiledOk = tfbs::compilePage(input, source, options, compiled, &diagnostic, &warnings);
        // Warnings are printed before the result is looked at, so they appear for a page that
        // failed too. They do not affect the exit status.
        for (const tfbs::PageDiagnostic& w : warnings)
            if (w.column > 0)
                std::fprintf(stderr, "%s:%d:%d: warning: %s\n", w.file.c_str(), w.line, w.column, w.message.c_str());
            else
                std::fprintf(stderr, "%s:%d: warning: %s\n", w.file.c_str(), w.line, w.message.c_str());
        if (!compiledOk) {
            // A position is printed only as far as it is known: line and column, the line alone,
            // or just the file when the line is 0.
            if (diagnostic.line > 0 && diagnostic.column > 0)
                std::fprintf(stderr, "%s:%d:%d: error: %s\n", diagnostic.file.c_str(), diagnostic.line,
                             diagnostic.column, diagnostic.message.c_str());
            else if (diagnostic.line > 0)
                std::fprintf(stderr, "%s:%d: error: %s\n", diagnostic.file.c_str(), diagnostic.line,
                             diagnostic.message.c_str());
            else
                std::fprintf(stderr, "%s: error: %s\n", diagnostic.file.c_str(), diagnostic.message.c_str());
            removeStale(output);
            return 1;
        }
        // When writing a regular file fails, the previous output is still there, since writeFile
        // replaces it only at its last step.
        if (!writeFile(output, compiled)) {
            std::fprintf(stderr, "tfbs: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
            return 1;
        }
        return 0;
    }
    std::vector<uint8_t> container;
    tfbs::ScriptDiagnostic diagnostic;
    std::string error;
    // Without --name, the input path as typed is the name recorded in the bytecode. False here is
    // not a syntax error, which comes back as true with `error` filled.
    if (!tfbs::compileScript(source, name.empty() ? input : name, options, container, &error, &diagnostic)) {
        std::fprintf(stderr, "%s: error: the script engine could not start (out of memory)\n", input.c_str());
        return 1;
    }
    const bool failed = !error.empty();
    if (failed) {
        // The line is always followed by a column: 1 stands in when the engine gave none, so the
        // "INPUT:LINE:COLUMN" form holds for tools that parse it.
        if (diagnostic.line > 0)
            std::fprintf(stderr, "%s:%d:%d: error: %s\n", input.c_str(), diagnostic.line,
                         diagnostic.column > 0 ? diagnostic.column : 1, diagnostic.message.c_str());
        else
            std::fprintf(stderr, "%s: error: %s\n", input.c_str(), diagnostic.message.c_str());
        // With --error-container control goes on to the write below, and `container` then carries
        // the error record as its payload.
        if (!errorContainer) {
            removeStale(output);
            return 1;
        }
    }
    if (!writeFile(output, container)) {
        std::fprintf(stderr, "tfbs: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    // A written error container still ends in status 1, so a build sees the syntax error although
    // the output exists.
    return failed ? 1 : 0;
}
