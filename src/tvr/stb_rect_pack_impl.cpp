// The engine's one stb_rect_pack implementation (shared with stb_truetype's packing API).
#define STB_RECT_PACK_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_rect_pack.h>
#pragma GCC diagnostic pop
