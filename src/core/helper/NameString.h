#pragma once
// Interned names: a 16-bit id per distinct text, at most 3,000 per process.

#include "common/private/stringT.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tovri {

class NameString {
public:
    static constexpr uint32_t kMaxNames = 3000;

    NameString() : mId(0) {}
    // Before init() the text is queued and the id is filled in by init() (globals only).
    NameString(const char* text);
    NameString(const stringT& text);

    // Interns text (empty: id 0). A distinct name past the limit gets id 0; the first such name is logged.
    void set(const stringT& text);
    // The name of text when it is interned, else the empty name; never adds to the table.
    static NameString find(const stringT& text);
    const stringT& getString() const;
    const char* c_str() const { return getString().c_str(); }
    uint16_t getId() const { return mId; }
    bool empty() const { return mId == 0; }

    // Interns every queued name in queue order; a second call does nothing.
    static void init();
    static bool isInited();
    // Number of interned names.
    static uint32_t count();

    bool operator==(const NameString& o) const { return mId == o.mId; }
    bool operator!=(const NameString& o) const { return mId != o.mId; }
    bool operator<(const NameString& o) const { return mId < o.mId; }

private:
    uint16_t mId;
};

// Hash of NameString keys in the container kit's maps: the id.
inline size_t hash(const NameString& n) {
    return n.getId();
}

} // namespace tovri

template <> struct std::hash<tovri::NameString> {
    size_t operator()(const tovri::NameString& n) const { return n.getId(); }
};
