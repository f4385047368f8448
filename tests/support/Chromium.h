#pragma once
// Headless Chromium as a test oracle. Every run gets a profile folder of its own under the temporary folder,
// with HOME and the XDG folders pointed into it, and the folder is removed afterwards: nothing is left in the
// user's home folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace chromium {

// The Chromium program, or empty when none is installed (Debian package: chromium).
inline std::string find() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (access(p, X_OK) == 0)
            return p;
    return {};
}

// Loads the page headless in a window of the given size and returns the serialized DOM after its scripts
// ran; empty on failure.
// The shell command that runs the program headless on a page with a profile under dir and the given extra options.
inline std::string command(const std::string& program, const std::filesystem::path& dir,
                           const std::filesystem::path& page, int width, int height, const std::string& options) {
    std::string d = dir.string(); // quoted; appended, not "'" + string, which GCC 12 warns about in Release
    d.insert(d.begin(), '\'');
    d.push_back('\'');
    return "HOME=" + d + " XDG_CONFIG_HOME=" + d + "/config XDG_CACHE_HOME=" + d + "/cache '" + program +
           "' --headless --no-sandbox --disable-gpu --no-first-run --disable-breakpad" + " --user-data-dir=" + d +
           "/profile --disk-cache-dir=" + d + "/cache" + " --window-size=" + std::to_string(width) + "," +
           std::to_string(height) + " " + options + " 'file://" + page.string() + "' 2>/dev/null";
}

// A fresh folder for one run under the temporary folder; empty on failure.
inline std::filesystem::path profileDir() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec)
        tmp = "/tmp";
    std::string dirText = (tmp / "tw-chromium-XXXXXX").string();
    if (!mkdtemp(dirText.data()))
        return {};
    return dirText;
}

// Loads the page file headless in a window of the given size, without scrollbars, and writes a PNG of the view
// after the page's scripts ran; false on failure.
inline bool screenshot(const std::string& program, const std::filesystem::path& page, int width, int height,
                       const std::filesystem::path& png) {
    const std::filesystem::path dir = profileDir();
    if (dir.empty())
        return false;
    std::error_code ec;
    std::filesystem::remove(png, ec);
    const std::string cmd = command(program, dir, std::filesystem::absolute(page), width, height,
                                    "--hide-scrollbars --screenshot='" + png.string() + "'") +
                            " >/dev/null";
    const int status = std::system(cmd.c_str());
    std::filesystem::remove_all(dir, ec);
    return status == 0 && std::filesystem::is_regular_file(png);
}

inline std::string dumpDom(const std::string& program, const std::string& html, int width, int height) {
    const std::filesystem::path dir = profileDir();
    if (dir.empty())
        return {};
    std::error_code ec;
    const std::filesystem::path page = dir / "page.html";
    std::ofstream(page) << html;
    const std::string cmd = command(program, dir, page, width, height, "--dump-dom");
    std::string out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
            out.append(buf, n);
        pclose(pipe);
    }
    std::filesystem::remove_all(dir, ec);
    return out;
}

} // namespace chromium
