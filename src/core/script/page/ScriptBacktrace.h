#pragma once
// The back-trace rewrite hook: page positions for page scripts and handlers, source maps for the rest.

#include "core/helper/Uri.h"
#include "core/script/runtime/RevSourceMap.h"
#include "core/script/runtime/ScriptContext.h"

namespace script {

char* jsOnBacktrace(JSContext* ctx, char* text);
tovri::Uri getSourceMapPath(const stringT& text);
void handleUri(tovri::Uri& uri);
stringT findSourceLine(const tovri::RevSourceMap& map, const stringT& line);
// One stack line with "?" (its first at q) turned into a page position.
stringT rewritePageLine(const stringT& line, size_t q);

// The source-map switch of the engine (off at start).
void setSourceMapEnabled(bool enabled);
bool sourceMapEnabled();

} // namespace script
