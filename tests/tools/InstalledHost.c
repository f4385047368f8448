/* A host built only against the installed engine (its headers and pkg-config file): starts nothing, asks the
   version and the default of a host callback. */
#include <TwKit.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    if (twExecuteEngineOpenPageDelegate(1, NULL) != -1 || strcmp(twVersion(), "0.4.1") != 0)
        return 1;
    printf("installed host: %s\n", twVersion());
    return 0;
}
