#include "core/helper/LocalFileLoader.h"

#include "bx/file.h"
#include "common/private/Memory.h"

namespace tovri {

ObjectPtr<DataStream> LocalFileLoader::loadData(const Uri& uri) {
    if (uri.getKind() != Uri::kFile) {
        return nullptr;
    }
    const stringT& pathText = uri.getPath();
    if (pathText.empty() || pathText.size() >= (unsigned)bx::kMaxFilePath) {
        return nullptr;
    }
    bx::FilePath path(pathText.c_str());
    bx::FileInfo info;
    // A directory is not a file to load; 4 GiB or more does not fit a stream.
    if (!bx::stat(info, path) || info.type != bx::FileType::File || info.size >= 0x80000000ull) {
        return nullptr;
    }
    bx::FileReader reader;
    if (!reader.open(path)) {
        return nullptr;
    }
    const uint32_t size = uint32_t(info.size);
    uint8_t* buffer = static_cast<uint8_t*>(tovri::memory::Malloc(size ? size : 1));
    int32_t got = size ? reader.read(buffer, int32_t(size)) : 0;
    reader.close();
    if (got < 0) {
        got = 0; // a file that shrank after stat gives the bytes that were there
    }
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(buffer, uint32_t(got), true);
    return stream;
}

} // namespace tovri
