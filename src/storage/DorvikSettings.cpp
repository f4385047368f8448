#include "storage/Dorvik.h"

namespace tovri {

// Handed by the engine to every store it opens; stores never encrypt, so it changes no file.
stringT gDorvikCryptkey("Tw5kv");

void setDorvikCryptkey(const stringT& key) {
    gDorvikCryptkey = key;
}

} // namespace tovri
