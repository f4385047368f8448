/* The exported headers compile as C, as a C host includes them. */
#include "TwExport.h"
#include "TwKit.h"
#include "lunapi.h"
#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

/* The host interface's records keep their C layout. */
_Static_assert(sizeof(TwPluginImp) == 3 * sizeof(void*), "three pointer-sized entries");
_Static_assert(sizeof(TwAppLoadArg) == 8 * sizeof(void*), "eight pointer-sized fields");
/* The addon table: 65 entries and a null slot, as an addon written in C sees it. */
_Static_assert(sizeof(lunapi_function_table) == 66 * sizeof(void*), "65 entries and a null slot");

int publicHeadersSizeInC(void) {
    return (int)sizeof(TVRcolor) + (int)sizeof(MTVRlayer) + (int)YGEdgeAll;
}
