#pragma once
// Where the optional extension framework is looked for: beside the running executable only.

#include <string>

namespace twext {

// The directory of the running executable, without a trailing '/'; empty when it cannot be read.
std::string executableDir();
// executableDir() + "/" + relative; empty when the executable's directory is unknown or relative is absolute
// or climbs out with "..".
std::string resolveBesideExecutable(const std::string& relative);

} // namespace twext
