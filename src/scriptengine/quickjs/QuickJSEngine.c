/* The patched QuickJS translation unit: the engine's additions that need QuickJS's internals are
   compiled together with it, so the upstream sources change only where they must. */
#include "quickjs.c"

#include "QuickJSExtensions.inc"
#include "QuickJSContainer.inc"
#include "QuickJSDebuggerHooks.inc"
