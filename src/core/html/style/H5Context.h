#pragma once
// The engine context: the built-in user-agent style sheet, parsed once at start-up and read by every document.

#include "core/html/style/H5StyleSheet.h"

namespace tovri {

class H5Context {
public:
    H5StyleSheet styleSheet;

    // The built-in user-agent text (1,059 bytes).
    static const char* const kMasterStyleSheet;

    // Parses text into the context's sheet and sorts it.
    void load_master_stylesheet(const char* text);
};

} // namespace tovri
