#pragma once
// Constants every source file holds its own copy of.

#include "common/private/stringT.h"

// The empty engine string, where a reference to an empty string is needed.
static const stringT kStrEmpty;

namespace tovri {
// Loading tag file of the applet configuration slots.
static const stringT kZipBundleLoadingTag("currentloadingtag");
// Handler property of the window's message events.
static const stringT kNameOfOnMessage("onmessage");
} // namespace tovri
