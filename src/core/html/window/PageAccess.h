#pragma once
// Where a page came from decides what its own loads (modules, scripts, style sheets, images, fonts) may read beyond
// the web: a page loaded over http or https only data: and blob: addresses (no file, no bundle, no other scheme);
// for a page loaded from a file, of local files what the external
// object's readablePathFor allows (the writable folder, the bundle, the page's folder); for a window that shows no
// page from an address (the host's own scripts), what the host gives. Window thread.

#include "common/private/stringT.h"
#include "core/helper/DataStream.h"
#include "core/helper/Uri.h"

namespace tovri {

class H5Window;

// Whether the window's page may read the local file at path; out is the path to read.
bool hf_pageFilePathFor(const H5Window* window, const stringT& path, stringT& out);
// The rule the loaders below the window ask (hf_pageMayRead of PageFileRule.h); a refusal is logged.
bool hf_windowPageFileRule(int windowId, const Uri& uri);
// Loads a resource of the page through the window's loaders, tried again up to retries times; one the page may
// not read fails, on a later task of the window.
void hf_loadForPage(H5Window* window, const Uri& uri, LoadCallback callback, int retries = 3);

} // namespace tovri
