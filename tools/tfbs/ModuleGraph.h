#pragma once
// The modules a page's scripts import, followed from file to file beside the page and compiled once each: relative
// and absolute specifiers against their importer, bare ones through the page's import map.

#include "core/script/page/ModuleSpecifier.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tfbs {

class ModuleGraph {
public:
    // Compiles a module's source under its name (file: where it was read, for warnings) into code and the
    // specifiers it imports; false only when compiling cannot go on at all.
    using Compile = std::function<bool(std::string_view source, const std::string& name, const std::string& file,
                                       std::vector<uint8_t>& code, std::vector<std::string>& imports)>;
    using Warn = std::function<void(const std::string& file, int line, const std::string& message)>;

    // Names are the page's: a module beside it is named by its path from the page's folder ("lib/a.js",
    // "../b.js"), one under the site's root by its path from there ("/js/c.js"), so that the engine finds them
    // again against the compiled page's address. The page's own scripts import as `pageName()`.
    ModuleGraph(const std::string& pagePath, std::string siteRoot, Compile compile, Warn warn);
    const std::string& pageName() const { return mPageName; }

    // An import map of the page (line: its tag's): its entries, taken against the page, join the earlier maps'
    // (a specifier already mapped keeps its first address).
    void addImportMap(std::string_view text, int line);

    // Follows what an importer asks for: its static imports (a missing one is a warning) and, when dynamic, the
    // texts it hands to import() (looked for quietly). False when compiling cannot go on.
    bool follow(const std::string& importer, const std::string& importerFile, int line,
                const std::vector<std::string>& specifiers, bool dynamic);

    // The name a specifier stands for in the importer: through the import map when bare (empty when no entry
    // maps it), else taken against the importer.
    std::string nameOf(const std::string& importer, const std::string& specifier) const;

    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& modules() const { return mModules; }
    // The compiled code of a module of the graph, or null.
    const std::vector<uint8_t>* codeOf(const std::string& name) const {
        for (const auto& m : mModules)
            if (m.first == name)
                return &m.second;
        return nullptr;
    }
    const std::vector<std::pair<std::string, std::string>>& imports() const { return mImports; }
    // The scopes, their prefixes and addresses taken against the page as the top-level entries' are.
    const std::vector<modspec::Scope>& scopes() const { return mScopes; }

    // The texts of `import("...")` and `import('...')` in a script's source.
    static std::vector<std::string> dynamicImports(std::string_view source);

private:
    bool load(const std::string& name, const std::string& importerFile, int line, bool quiet);
    // The file a module name reads, empty for an address loaded when the page runs.
    std::string fileOf(const std::string& name) const;
    // A name as a path from the site's root (from the file system's without one), so that a scope written either
    // way meets the modules it names.
    std::string rooted(const std::string& name) const;

    std::string mPagePath;
    std::string mFolder;
    std::string mPageName;
    std::string mSiteRoot;
    Compile mCompile;
    Warn mWarn;
    std::vector<std::pair<std::string, std::string>> mImports;
    std::vector<modspec::Scope> mScopes;
    // mScopes with rooted prefixes, as the look-up meets them.
    std::vector<modspec::Scope> mRootedScopes;
    // The page's folder from the site's root, ending in "/".
    std::string mPageRooted;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mModules;
    std::set<std::string> mSeen;
};

} // namespace tfbs
