#pragma once

#include <cstdint>
#include <string>

// Bundle directories and whole-file reads in place of the platform's bundle and file-manager
// services. Every function may be called from any thread.
namespace twbundle {

// The main bundle's directory: what the host set, else the directory of the executable.
std::string mainBundlePath();
// Sets the main bundle's directory; an empty text restores the default.
void setMainBundlePath(const std::string& dir);

// Registers (or replaces) the directory of a bundle identifier; an empty directory removes it.
void registerBundle(const std::string& identifier, const std::string& dir);
// The directory of a registered bundle; false when no such bundle is registered.
bool bundlePathForIdentifier(const std::string& identifier, std::string& outDir);

// Joins with exactly one "/" between the parts and folds repeated "/" (a trailing "/" goes,
// except for the root).
std::string appendPathComponent(const std::string& dir, const std::string& component);

// Whether something (file or directory) exists at the path.
bool fileExists(const std::string& path);

// A file's bytes, owned.
class Data {
public:
    Data() = default;
    ~Data();
    Data(Data&& other) noexcept;
    Data& operator=(Data&& other) noexcept;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    const uint8_t* bytes() const { return mBytes; }
    uint32_t length() const { return mLength; }
    // Hands the buffer (malloc'd) to the caller.
    uint8_t* release();

private:
    friend bool readWholeFile(const std::string& path, Data& out);
    uint8_t* mBytes = nullptr;
    uint32_t mLength = 0;
};

// Reads a whole regular file (not a directory or device) into out. False when it cannot be
// opened or read, or is 4 GiB or larger; an empty file gives true and length 0.
bool readWholeFile(const std::string& path, Data& out);

// Writes one line, formatted like printf, to stderr.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace twbundle
