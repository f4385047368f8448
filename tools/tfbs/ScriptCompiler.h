#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define TW_SCRIPTC_API __attribute__((visibility("default")))

namespace tfbs {

enum class ScriptKind {
    Script,       // a classic script: its top level runs when the loaded function is called
    EventHandler, // handler attribute code, compiled like a classic script
    Module,       // an ES module
};

struct ScriptCompileOptions {
    ScriptKind kind = ScriptKind::Script;
    bool trailer = false;    // append the "quex" trailer
    bool sourceText = false; // keep the source text in the trailer
    std::string siteRoot;    // pages: the folder that links starting with one "/" resolve in; empty: file paths
    // Modules: receives the specifiers of the module's static imports and re-exports, as written.
    std::vector<std::string>* imports = nullptr;
};

// Where and why a compile failed: 1-based line and column (0 when the engine gave none).
struct ScriptDiagnostic {
    std::string message;
    int line = 0;
    int column = 0;
};

// Compiles script source into a compiled-script container ("QJBC", 1, 12, payload[, trailer]).
// A syntax error yields a container whose payload is the compile-error record {message,
// lineNumber}; `error` then gets "message (line N)" and `diagnostic` its parts. False only when
// the engine could not run.
TW_SCRIPTC_API bool compileScript(std::string_view source, const std::string& name, const ScriptCompileOptions& options,
                                  std::vector<uint8_t>& out, std::string* error = nullptr,
                                  ScriptDiagnostic* diagnostic = nullptr);

// The "imports" of an import map's JSON text as (specifier, address) pairs in their order, the addresses as written
// (texts only; other values are left out with a note in `error`), and with scopes its "scopes": each prefix as
// written and its pairs alike. False, with the reason, for text that is not a JSON object.
using ImportPairs = std::vector<std::pair<std::string, std::string>>;
TW_SCRIPTC_API bool readImportMap(std::string_view text, ImportPairs& imports, std::string* error = nullptr,
                                  std::vector<std::pair<std::string, ImportPairs>>* scopes = nullptr);

// Appends the trailer: an ExtSection buffer (empty source map, optional source text), its size
// and "quex".
TW_SCRIPTC_API void appendTrailer(std::vector<uint8_t>& out, const std::string* sourceText);

} // namespace tfbs
