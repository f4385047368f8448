#pragma once

#include "ScriptCompiler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tfbs {

// Where and why a page failed to compile: the file (the page or a file it links), a 1-based line (0 when none
// applies) and the message.
struct PageDiagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

// How the engine verifies a compiled page: nesting depth counted in tables (the document is level 1, its root
// element level 2, each child and each attribute one level below its element) and the number of tables.
constexpr unsigned kPageMaxDepth = 64;
constexpr unsigned kPageMaxTables = 1000000;

// Compiles the HTML page `text`, read from `path`, into a compiled page ("TOV0"). Files that the page links
// (script src, style sheet links) are read relative to the page's folder. Inline scripts, script files and on*
// attributes are compiled with `scriptOptions` (its kind is chosen per script). On failure `out` is empty and
// `diagnostic` says where and why. `warnings` (when given) receives, in page order, what the page asks for that
// the engine will not show as a browser does (an input type or a form element it does not render as such).
TW_SCRIPTC_API bool compilePage(const std::string& path, std::string_view text,
                                const ScriptCompileOptions& scriptOptions, std::vector<uint8_t>& out,
                                PageDiagnostic* diagnostic = nullptr, std::vector<PageDiagnostic>* warnings = nullptr);

// Whether bytes are a compiled page that the engine accepts: at least 8 bytes, "TOV0" at bytes 4 to 7, a root
// offset within the buffer, and the FlatBuffers verifier with the limits above and alignment checked.
TW_SCRIPTC_API bool verifyPage(const uint8_t* data, size_t size);

} // namespace tfbs
