/* A host built only against the installed engine (its headers and pkg-config file): starts nothing, asks the
   version and the default of a host callback. The version must be the one of the installed twkit.pc (argv[1]). */
#include <TwKit.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2 || twExecuteEngineOpenPageDelegate(1, NULL) != -1 || strcmp(twVersion(), argv[1]) != 0)
        return 1;
    printf("installed host: %s\n", twVersion());
    return 0;
}
