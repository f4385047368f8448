#pragma once
// The platform's class runtime, reduced to what the engine asks of it: a class method by class and
// selector name (NSClassFromString + NSSelectorFromString + the method's implementation).

namespace objc {

// Registers imp as the class method sel of class cls (a later registration replaces it). False for a name
// that is not an identifier (selectors may also hold ':').
bool registerClassMethod(const char* cls, const char* sel, void* imp);
// Removes the registration; nothing when there is none.
void unregisterClassMethod(const char* cls, const char* sel);
// The class method: the registry first, then the exported symbol "<cls>_<sel>" and then "<cls>__<sel>" (each ':'
// of the selector as '_', a final ':' dropped) among the images loaded in the process. Null for an unknown pair
// and for names that are not identifiers.
void* lookupClassMethod(const char* cls, const char* sel);
// The same look-up in one opened image (dlopen handle) after the registry, for images opened with local
// symbols, which the process-wide search does not see.
void* lookupClassMethodIn(void* image, const char* cls, const char* sel);
// Whether the class has any registered method or the symbol "<cls>_class" exists.
bool classExists(const char* cls);

// The platform log (NSLog): one line to standard error, or to the sink when one is set (tests).
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setPlatformLogSink(void (*sink)(const char* line));

} // namespace objc
