#pragma once

#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace scripttest {

// QuickJS's own test scripts call their test functions at the end, one call per line; the named
// ones are commented out (they need a source evaluator or the "line:column" back-trace form).
inline std::string skipTestCalls(const std::string& source, const std::set<std::string>& skip) {
    std::istringstream in(source);
    std::ostringstream out;
    std::string line;
    static const std::regex kCall(R"(^\s*([A-Za-z_0-9]+)\(\);\s*$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kCall) && skip.count(m[1].str()))
            out << "// skipped: " << line << "\n";
        else
            out << line << "\n";
    }
    return out.str();
}

} // namespace scripttest
