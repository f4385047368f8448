#pragma once
// The engine context: the built-in user-agent style sheet, parsed once at start-up and read by every document.

#include "core/html/style/H5StyleSheet.h"

namespace tovri {

class H5Context {
public:
    H5StyleSheet styleSheet;
    // The built-in sheet of pages in standards mode (opened with the HTML document type declaration).
    H5StyleSheet standardsSheet;

    // The built-in user-agent text of the engine's own model (1,059 bytes).
    static const char* const kMasterStyleSheet;
    // The built-in text of standards mode: the display of every element and the look of headings, paragraphs,
    // lists, quotes, code and links as the web's rendering rules give them.
    static const char* const kStandardsStyleSheet;

    // Parses text into the context's sheet and sorts it.
    void load_master_stylesheet(const char* text);
    // Parses both built-in texts: text into styleSheet, kStandardsStyleSheet into standardsSheet.
    void loadBuiltinSheets(const char* text);
};

} // namespace tovri
