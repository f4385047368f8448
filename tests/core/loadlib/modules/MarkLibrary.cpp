// A library whose opening leaves a trace: its constructor writes the file that TW_TEST_MARK_FILE names.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leaveMark() {
    const char* path = std::getenv("TW_TEST_MARK_FILE");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "w")) {
        std::fputs("opened", f);
        std::fclose(f);
    }
}

extern "C" __attribute__((visibility("default"))) int mark_library_marker() {
    return 3;
}
