#pragma once
// The built-in compiled-script containers, compiled by tfbs when the engine is built.

namespace script::builtin {

// The prelude every window runs under "<builtin.std>".
extern const unsigned char kPrelude[];
extern const unsigned kPreludeSize;
// URL and URLSearchParams, run after the prelude under "<builtin.url>".
extern const unsigned char kUrlScript[];
extern const unsigned kUrlScriptSize;
// The addon start-up script ("lunapi?line=0"): imports "lunapi" into globalThis.lunapi.
extern const unsigned char kLunapiInit[];
extern const unsigned kLunapiInitSize;

} // namespace script::builtin
