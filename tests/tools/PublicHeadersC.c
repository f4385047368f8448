/* The exported headers compile as C, as a C host includes them. */
#include "TwExport.h"
#include "metal/mtvr.h"
#include "tvr/tvr.h"
#include "yoga/Yoga.h"

int publicHeadersSizeInC(void) {
    return (int)sizeof(TVRcolor) + (int)sizeof(MTVRlayer) + (int)YGEdgeAll;
}
