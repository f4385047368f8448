/* The exported headers compile as C, as a C host includes them. */
#include "IHostDraw.h"
#include "IHostWindow.h"
#include "TwExport.h"
#include "TwKit.h"
#include "TwViewDeviceParam.h"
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

/* The records C and C++ hosts share: sizes, and the C defaults of the device record. */
int deviceParamSizeInC(void) {
    return (int)sizeof(TwViewDeviceParam);
}

int hostWindowFuncsSizeInC(void) {
    return (int)sizeof(TwHostWindowFuncs);
}

TwViewDeviceParam deviceParamDefaultsInC(void) {
    TwViewDeviceParam device = TW_VIEW_DEVICE_PARAM_INIT;
    return device;
}

/* A device record a C host fills is what twViewInit takes. */
const TwDeviceParam* deviceParamAsViewArgument(const TwViewDeviceParam* device) {
    return device;
}
