#include "scriptengine/ScriptBuffer.h"

#include <algorithm>
#include <cstring>

namespace script {

tovri::ObjectPtr<tovri::BinaryData> fixPrebuiltFor040(const void* buf, size_t len)
{
    const auto* bytes = static_cast<const uint8_t*>(buf);
    if (!bytes || len <= 4 || std::memcmp(bytes, "TOV2", 4) != 0)
        return nullptr;
    tovri::ObjectPtr<tovri::BinaryData> copy(new tovri::BinaryData());
    copy->setData(bytes + 4, unsigned(len - 4), false);
    // the copy may be shorter than the magic
    std::memcpy(copy->getData(), "QJBC", std::min<size_t>(4, copy->getLength()));
    return copy;
}

} // namespace script
