/*
 * Gives each script type name one engine class id and keeps the parent links between ids in a flat
 * array of atomics. Ids are handed out under a mutex, while ancestry tests walk the array without
 * taking it. A class counts as derived only once setClassParent has recorded its link.
 */
#include "core/script/runtime/ScriptClassTable.h"

#include "core/script/runtime/ScriptContext.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace script {

namespace {

constexpr unsigned kMaxClassIds = 4096;
// Deeper chains than this are not a class tree but a loop.
constexpr int kMaxDepth = 32;

std::atomic<unsigned> sParents[kMaxClassIds];

std::mutex& idLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, unsigned>& idsByName() {
    static std::map<std::string, unsigned> ids;
    return ids;
}

} // namespace

unsigned classIdOf(const char* typeName) {
    if (!typeName || !*typeName)
        return 0;
    // The engine's class-id counter has no lock of its own.
    std::lock_guard<std::mutex> scope(idLock());
    auto& ids = idsByName();
    auto it = ids.find(typeName);
    if (it != ids.end())
        return it->second;
    unsigned id = 0;
    newClassID(&id);
    ids.emplace(typeName, id);
    return id;
}

void setClassParent(unsigned classId, unsigned parentId) {
    if (classId == 0 || classId >= kMaxClassIds || parentId >= kMaxClassIds || classId == parentId)
        return;
    sParents[classId].store(parentId, std::memory_order_release);
}

bool classDerivesFrom(unsigned classId, unsigned baseId) {
    if (classId == 0 || baseId == 0)
        return false;
    // With parents 7 to 5 to 2, testing 7 against 2 compares 7, then 5, then 2 and succeeds on the
    // third pass. A class with no recorded parent reads 0, which ends the walk.
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (classId == baseId)
            return true;
        if (classId >= kMaxClassIds)
            return false;
        classId = sParents[classId].load(std::memory_order_acquire);
        if (classId == 0)
            return false;
    }
    return false;
}

} // namespace script
