#pragma once
// One fuzz input through zip unpacking and its entry-name check. An even first byte: the rest is an archive,
// unpacked both confined and lenient into a scratch folder; nothing may appear beside the two destinations and no
// link inside them. An odd first byte: the rest (to the first NUL) is an entry name; a name the check lets
// through must stay inside the destination once its path is made canonical. Answers a number that sums up
// the outcome. Used by the libFuzzer program and by the seed replay test.

#include "core/helper/DataStream.h"
#include "core/helper/PathGuard.h"
#include "core/helper/ZipBundle.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace twfuzz {

// A scratch folder of this process, made once.
inline const std::filesystem::path& zipScratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "twzipfuzz-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (!made)
            abort();
        return std::filesystem::path(made);
    }();
    return dir;
}

// Regular files under dir; aborts on a link (none may be made).
inline size_t countFiles(const std::filesystem::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink())
            abort();
        n += it->is_regular_file() ? 1 : 0;
    }
    return n;
}

inline size_t zipFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Small limits keep every input fast; the limits' own checks are still met.
    tovri::setZipLimits(1 << 20, 4 << 20, 200, 512);
    const std::filesystem::path& scratch = zipScratch();
    if (data[0] % 2 == 1) {
        std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
        name = name.substr(0, name.find('\0'));
        const bool unsafe = tovri::isUnsafeZipEntryName(name.c_str());
        if (!unsafe && !name.empty() && name.size() < 900) {
            stringT out;
            if (!tovri::hf_confinePath(stringT(name.c_str()), stringT(scratch.c_str()), out))
                abort();
        }
        return unsafe ? 1 : 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    std::filesystem::create_directories(scratch, ec);
    tovri::ObjectPtr<tovri::DataStream> stream(new tovri::DataStream());
    stream->setData(data + 1, uint32_t(size - 1), false);
    const std::string confined = (scratch / "confined").string();
    const std::string lenient = (scratch / "lenient").string();
    const int a =
        tovri::unzipBundleRes(stream, stringT(confined.c_str()), nullptr, tovri::ZipUnsafeEntries::kRejectArchive);
    const int b = tovri::unzipBundleRes(stream, stringT(lenient.c_str()), nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec)) {
        const std::string leaf = entry.path().filename().string();
        if (leaf != "confined" && leaf != "lenient")
            abort();
    }
    // A refused archive leaves nothing; one that passed confined unpacking is unpacked the same way leniently.
    const size_t filesA = std::filesystem::exists(confined) ? countFiles(confined) : 0;
    const size_t filesB = countFiles(lenient);
    if ((a == tovri::kZipNotAnArchive || a == tovri::kZipUnsafeEntry) && std::filesystem::exists(confined))
        abort();
    if (a == 0 && (b != 0 || filesA != filesB))
        abort();
    return size_t(-a) * 1000 + size_t(-b) * 100 + (filesA < 100 ? filesA : 99);
}

} // namespace twfuzz
