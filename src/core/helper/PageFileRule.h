#pragma once
// The rule for what a page's own loads (modules, scripts, style sheets, images, fonts) may read beyond the web:
// local files, the bundle, other schemes. The window layer sets it (it knows where each page came from); the loaders
// below it ask here. Any thread.

#include "core/helper/Uri.h"

namespace tovri {

using PageFileRule = bool (*)(int windowId, const Uri& uri);

void hf_setPageFileRule(PageFileRule rule);
// Whether the page of the window may load uri: every http(s) and ws(s) address; any other as the rule says (before a
// rule is set, as the host's own loads).
bool hf_pageMayRead(int windowId, const Uri& uri);

} // namespace tovri
