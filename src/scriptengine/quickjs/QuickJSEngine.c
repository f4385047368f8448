/* The patched QuickJS translation unit: the engine's additions that need QuickJS's internals are
   compiled together with it, so the upstream sources change only where they must. */
#include "quickjs.c"

/* the interpreter once more, as the checking interpreter of activations run under a debugger */
#define JS_INTERP_SECOND_PASS 1
#include "quickjs.c"
#undef JS_INTERP_SECOND_PASS

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "QuickJSVerify.inc"
#include "QuickJSExtensions.inc"
#include "QuickJSContainer.inc"
#include "QuickJSLimits.inc"
#include "QuickJSDebugger.inc"
#include "QuickJSModules.inc"
