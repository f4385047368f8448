#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed with what it holds when its
// holder goes.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// Makes "<temp>/<tag>-XXXXXX"; an empty path when it can't.
inline std::filesystem::path makeScratchDir(const std::string& tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag) : mPath(makeScratchDir(tag)) {}
    ~ScratchDir() {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

} // namespace testsupport
