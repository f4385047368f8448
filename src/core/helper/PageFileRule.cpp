/*
 * Decides page loads through one process-wide function pointer, which web and WebSocket addresses
 * bypass.
 */
#include "core/helper/PageFileRule.h"

#include <atomic>

namespace tovri {

namespace {

std::atomic<PageFileRule> gRule{nullptr};

} // namespace

void hf_setPageFileRule(PageFileRule rule) {
    gRule.store(rule);
}

bool hf_pageMayRead(int windowId, const Uri& uri) {
    const int32_t kind = uri.getKind();
    if (kind == Uri::kHttp || kind == Uri::kHttps || kind == Uri::kWs || kind == Uri::kWss)
        return true;
    // Loaded once, so the null test and the call use the same pointer.
    const PageFileRule rule = gRule.load();
    return !rule || rule(windowId, uri);
}

} // namespace tovri
