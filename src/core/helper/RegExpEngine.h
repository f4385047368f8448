#pragma once
// QuickJS's regular-expression engine under our own entry names. The script runtime's copy takes its opaque
// as a script context; this copy runs anywhere (style sheets are parsed with no script context at all).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What our callbacks receive as opaque; null means no stack limit.
typedef struct TwRegExpOpaque {
    uintptr_t stackLimit; // lowest stack address the compiler may reach
} TwRegExpOpaque;

uint8_t* tw_lre_compile(int* plen, char* error_msg, int error_msg_size, const char* buf, size_t buf_len, int re_flags,
                        void* opaque);
int tw_lre_get_capture_count(const uint8_t* bc_buf);
int tw_lre_get_flags(const uint8_t* bc_buf);
const char* tw_lre_get_groupnames(const uint8_t* bc_buf);
int tw_lre_exec(uint8_t** capture, const uint8_t* bc_buf, const uint8_t* cbuf, int cindex, int clen, int cbuf_type,
                void* opaque);
void* tw_lre_realloc(void* opaque, void* ptr, size_t size);

#ifdef __cplusplus
}
#endif
