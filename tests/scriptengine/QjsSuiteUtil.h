#pragma once

#include <cctype>
#include <set>
#include <sstream>
#include <string>

namespace scripttest {

// The name of a line that is only a call without arguments ("  test_x();"), else empty.
inline std::string bareCallName(const std::string& line)
{
    size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos || e < b + 3 || line.compare(e - 2, 3, "();") != 0)
        return {};
    std::string name = line.substr(b, e - 2 - b);
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return {};
    }
    return name;
}

// QuickJS's own test scripts call their test functions at the end, one call per line; the named
// ones are commented out (they need a source evaluator or the "line:column" back-trace form).
inline std::string skipTestCalls(const std::string& source, const std::set<std::string>& skip)
{
    std::istringstream in(source);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = bareCallName(line);
        if (!name.empty() && skip.count(name))
            out << "// skipped: " << line << "\n";
        else
            out << line << "\n";
    }
    return out.str();
}

} // namespace scripttest
