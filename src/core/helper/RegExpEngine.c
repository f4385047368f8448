// QuickJS's libregexp compiled once more with its entry points renamed, so that our callbacks, not the script
// runtime's, serve its allocations, stack checks and time-outs.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"

#define lre_compile tw_lre_compile
#define lre_exec tw_lre_exec
#define lre_get_capture_count tw_lre_get_capture_count
#define lre_get_flags tw_lre_get_flags
#define lre_get_groupnames tw_lre_get_groupnames
#define lre_parse_escape tw_lre_parse_escape
#define lre_realloc tw_lre_realloc
#define lre_check_stack_overflow tw_lre_check_stack_overflow
#define lre_check_timeout tw_lre_check_timeout

#include "libregexp.c"

#pragma GCC diagnostic pop

#include "core/helper/RegExpEngine.h"

// Size 0 frees the block, which is how RegExp's destructor releases its program; a null ptr with a
// size allocates.
void* tw_lre_realloc(void* opaque, void* ptr, size_t size) {
    (void)opaque;
    if (size == 0) {
        free(ptr);
        return NULL;
    }
    return realloc(ptr, size);
}

int tw_lre_check_stack_overflow(void* opaque, size_t alloca_size) {
    const TwRegExpOpaque* limits = (const TwRegExpOpaque*)opaque;
    if (!limits || limits->stackLimit == 0) {
        return 0;
    }
    uintptr_t sp = (uintptr_t)__builtin_frame_address(0);
    // The first test keeps the subtraction from wrapping below zero. With a limit of 1000, sp 1200
    // and alloca_size 300 give 900, which is under the limit, so the answer is 1.
    return sp < alloca_size || sp - alloca_size < limits->stackLimit;
}

int tw_lre_check_timeout(void* opaque) {
    (void)opaque;
    // Zero tells the engine to go on, so a long match is not interrupted from here.
    return 0;
}
