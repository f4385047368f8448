// What the engine library exports to a host. The library is built with hidden visibility, so only the
// functions marked here (the tw/tws interface, the renderer's tvr functions, the flex kit's YG functions)
// reach the host's symbol space; bundled code and internal helpers stay inside.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TW_EXPORT __attribute__((visibility("default")))
// Brackets a block of declarations that are all exported.
#define TW_EXPORT_BEGIN _Pragma("GCC visibility push(default)")
#define TW_EXPORT_END _Pragma("GCC visibility pop")
#else
#define TW_EXPORT
#define TW_EXPORT_BEGIN
#define TW_EXPORT_END
#endif
