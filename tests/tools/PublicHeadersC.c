/* The exported headers compile as C, as a C host includes them. */
#include "TwExport.h"
#include "TwKit.h"
#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

/* The host interface's records keep their C layout. */
_Static_assert(sizeof(TwPluginImp) == 3 * sizeof(void*), "three pointer-sized entries");
_Static_assert(sizeof(TwAppLoadArg) == 8 * sizeof(void*), "eight pointer-sized fields");

int publicHeadersSizeInC(void) {
    return (int)sizeof(TVRcolor) + (int)sizeof(MTVRlayer) + (int)YGEdgeAll;
}
