#pragma once
// Process-wide identity of script classes: one engine class id per script type name, and each class's
// parent id, so that a receiver check tests the ancestry of a wrapper's class without reading its
// "__name" or walking names. Safe from any thread.

namespace script {

// The class id of a script type name, allocated on first use; the same for every native type that
// declares that name. 0 for a null or empty name.
unsigned classIdOf(const char* typeName);

// Records the parent class of a class (0: none). Registration writes the same pairs for every context.
void setClassParent(unsigned classId, unsigned parentId);

// Whether classId is baseId or one of its script descendants.
bool classDerivesFrom(unsigned classId, unsigned baseId);

} // namespace script
