#pragma once
// The platform's class runtime, reduced to what the engine asks of it: a class method by class and
// selector name (NSClassFromString + NSSelectorFromString + the method's implementation).

namespace objc {

// Registers imp as the class method sel of class cls (a later registration replaces it). False for a name
// that is not an identifier (selectors may also hold ':').
bool registerClassMethod(const char* cls, const char* sel, void* imp);
// Removes the registration; nothing when there is none.
void unregisterClassMethod(const char* cls, const char* sel);
// The class method: the registry first, then the exported symbol "<cls>_<sel>" (each ':' of the selector as
// '_') of the images loaded in the process. Null for an unknown pair and for names that are not identifiers.
void* lookupClassMethod(const char* cls, const char* sel);
// Whether the class has any registered method or the symbol "<cls>_class" exists.
bool classExists(const char* cls);

} // namespace objc
