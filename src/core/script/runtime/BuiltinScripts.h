#pragma once
// The built-in compiled-script containers, compiled by tfbs when the engine is built.

namespace script::builtin {

// The prelude every window runs under "<builtin.std>".
extern const unsigned char kPrelude[];
extern const unsigned kPreludeSize;
// The DOM's interface objects and script-written members, run after the prelude under "<builtin.dom>".
extern const unsigned char kDom[];
extern const unsigned kDomSize;
// The addon start-up script ("lunapi?line=0"): imports "lunapi" into globalThis.lunapi.
extern const unsigned char kLunapiInit[];
extern const unsigned kLunapiInitSize;

} // namespace script::builtin
