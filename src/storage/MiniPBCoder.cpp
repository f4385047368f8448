#include "storage/MiniPBCoder.h"

#include "storage/DorvikLog.h"

namespace tovri {

MiniPBCoder::MiniPBCoder(const DvBuffer& region) : m_inputBuffer(region), m_inputData(region) {}

bool MiniPBCoder::decodeOneMap(DorvikIndex& index, size_t position) {
    const uint8_t* base = (const uint8_t*)m_inputBuffer.getPtr();
    if (position == 0)
        m_inputData.readRawVarint32(0); // the item-size placeholder
    else
        m_inputData.seek(position);
    std::string_view key;
    while (!m_inputData.isAtEnd()) {
        KeyValueHolder holder;
        size_t before = m_inputData.position();
        if (!m_inputData.tryReadKey(holder, key) || m_inputData.position() == before)
            return false; // a key running past the region: nothing more can be trusted
        if (m_inputData.hasMalformedVarint())
            return false;
        if (key.empty())
            continue;
        if (key.size() > kDorvikMaxKeyLength) {
            // The 16-bit record header cannot describe it; a record we never write.
            DVError("key of %zu bytes at offset %u cannot be indexed, decoding stops", key.size(), holder.offset);
            return false;
        }
        uint32_t hash = DorvikIndex::hashKey(key.data(), key.size());
        KeyValueHolder* slot = index.find(key, hash, base);
        if (m_inputData.isAtEnd()) {
            // A key without its field reads as a field of length 0: a removal.
            if (slot)
                index.erase(slot);
            return false;
        }
        m_inputData.readData(holder);
        if (holder.computedKVSize == 0 || m_inputData.hasMalformedVarint()) {
            if (slot)
                index.erase(slot);
            return false; // a field running past the region
        }
        if (holder.valueSize > 0) {
            if (slot)
                index.replace(slot, holder);
            else
                index.insert(hash, holder);
        } else if (slot) {
            index.erase(slot);
        }
    }
    return m_inputData.position() == m_inputData.size();
}

bool MiniPBCoder::decodeMap(DorvikIndex& index, const DvBuffer& region, size_t position, size_t countHint) {
    MiniPBCoder coder(region);
    DorvikIndex fresh;
    fresh.reserve(countHint);
    bool clean = coder.decodeOneMap(fresh, position);
    index.swap(fresh);
    return clean;
}

bool MiniPBCoder::greedyDecodeMap(DorvikIndex& index, const DvBuffer& region, size_t position) {
    MiniPBCoder coder(region);
    return coder.decodeOneMap(index, position);
}

} // namespace tovri
