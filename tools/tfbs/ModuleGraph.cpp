/*
 * Collects the modules a page can import and compiles each one, starting from specifiers handed in
 * by the caller and following the imports found in every source. Import maps must be added first,
 * because a bare specifier is resolved against whatever maps are present at that moment. A
 * specifier becomes a module name, the name becomes a file path, and the compiled code is stored
 * under the name, with the set of seen names shared by successive loads. Unmapped or missing
 * modules do not stop the walk; only a failed compile does.
 */
#include "ModuleGraph.h"

#include "ScriptCompiler.h"
#include "core/script/page/ModuleSpecifier.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace tfbs {

ModuleGraph::ModuleGraph(const std::string& pagePath, std::string siteRoot, Compile compile, Warn warn)
    : mPagePath(pagePath), mSiteRoot(std::move(siteRoot)), mCompile(std::move(compile)), mWarn(std::move(warn)) {
    const size_t slash = pagePath.rfind('/');
    // The folder keeps its trailing slash so that names can be appended directly; a page path
    // without a slash gives an empty folder, meaning the current directory.
    mFolder = slash == std::string::npos ? std::string() : pagePath.substr(0, slash + 1);
    mPageName = slash == std::string::npos ? pagePath : pagePath.substr(slash + 1);
    if (mPageName.empty())
        mPageName = "index.html";
    std::error_code ec;
    std::string folder = std::filesystem::absolute(mFolder.empty() ? "." : mFolder, ec).lexically_normal().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (!mSiteRoot.empty()) {
        std::string root = std::filesystem::absolute(mSiteRoot, ec).lexically_normal().string();
        if (!root.empty() && root.back() == '/')
            root.pop_back();
        // Comparing with the slash included keeps a sibling such as "/srv/site2/" from matching
        // the root "/srv/site". For "/srv/site/a/" the cut at 9 characters leaves "/a/", still
        // with its leading slash. A page outside the root keeps its full folder path.
        if (folder.compare(0, root.size() + 1, root + "/") == 0)
            folder = folder.substr(root.size());
    }
    mPageRooted = folder;
}

// Puts page-relative names and site-absolute ones into one form, so that an importer can be
// compared with a scope's prefix however either was written.
std::string ModuleGraph::rooted(const std::string& name) const {
    if (modspec::hasScheme(name) || (!name.empty() && name[0] == '/'))
        return name;
    return modspec::resolve(mPageRooted, name);
}

void ModuleGraph::addImportMap(std::string_view text, int line) {
    ImportPairs entries;
    std::vector<std::pair<std::string, ImportPairs>> scopes;
    std::string error;
    if (!readImportMap(text, entries, &error, &scopes))
        mWarn(mPagePath, line, error + ": the page runs without it");
    else if (!error.empty())
        mWarn(mPagePath, line, error);
    // Each entry joins its list unless the list maps its specifier already (an earlier map's entry stays).
    auto add = [&](ImportPairs& list, const ImportPairs& pairs) {
        for (const auto& [specifier, address] : pairs) {
            // A rejected address is not recorded, so a later map can still supply that specifier.
            if (modspec::isBare(address)) {
                mWarn(mPagePath, line,
                      "the import map's address '" + address + "' of '" + specifier +
                          "' is neither a path (\"/\", \"./\", \"../\") nor an address: left out");
                continue;
            }
            bool known = false;
            for (const auto& e : list)
                known = known || e.first == specifier;
            // Addresses are resolved against the page, not against the module that will import
            // them.
            if (!known)
                list.emplace_back(specifier, modspec::resolve(mPageName, address));
        }
    };
    add(mImports, entries);
    for (const auto& [written, pairs] : scopes) {
        std::string prefix = modspec::resolve(mPageName, written);
        if (prefix.empty())
            prefix = "./"; // the page's own folder
        // Scopes with the same resolved prefix are merged, even across maps, so the rule that the
        // first entry stays holds within each scope.
        size_t at = 0;
        while (at < mScopes.size() && mScopes[at].prefix != prefix)
            ++at;
        if (at == mScopes.size()) {
            mScopes.push_back({prefix, {}});
            // Both scope lists grow together: one index must mean the same scope in each.
            mRootedScopes.push_back({rooted(prefix), {}});
        }
        add(mScopes[at].imports, pairs);
        mRootedScopes[at].imports = mScopes[at].imports;
    }
}

// Returns an empty name when no map covers a bare specifier; callers must test for that before
// loading.
std::string ModuleGraph::nameOf(const std::string& importer, const std::string& specifier) const {
    if (modspec::isBare(specifier))
        return modspec::lookUp(mImports, mRootedScopes, rooted(importer), specifier);
    return modspec::resolve(importer, specifier);
}

std::string ModuleGraph::fileOf(const std::string& name) const {
    if (modspec::hasScheme(name))
        return {};
    // The query and fragment are dropped only for the file path. The names "a.js?v=1" and
    // "a.js?v=2" therefore read one file but remain two modules, each compiled separately.
    const std::string path = name.substr(0, name.find_first_of("?#"));
    if (!path.empty() && path[0] == '/')
        return mSiteRoot + path;
    return mFolder + path;
}

// A dynamic import may never be reached when the page runs, so its failures to resolve or to be
// found raise no warning. False means that a compile failed.
bool ModuleGraph::follow(const std::string& importer, const std::string& importerFile, int line,
                         const std::vector<std::string>& specifiers, bool dynamic) {
    for (const std::string& specifier : specifiers) {
        const std::string name = nameOf(importer, specifier);
        if (name.empty()) {
            if (!dynamic)
                mWarn(importerFile, line,
                      "the module '" + specifier +
                          "' is not in the page's import map: importing it fails when the page runs");
            continue;
        }
        if (!load(name, importerFile, line, dynamic))
            return false;
    }
    return true;
}

bool ModuleGraph::load(const std::string& first, const std::string& firstImporter, int firstLine, bool quiet) {
    struct Pending {
        std::string name, importerFile;
        int line;
        bool quiet;
    };
    // An explicit queue walks the graph breadth first, so a long import chain does not deepen the
    // call stack.
    std::deque<Pending> queue{{first, firstImporter, firstLine, quiet}};
    while (!queue.empty()) {
        // Copied, not referenced, because the pop destroys the front element.
        const Pending p = queue.front();
        queue.pop_front();
        const std::string file = fileOf(p.name);
        if (file.empty() || mSeen.count(p.name))
            continue; // an address: loaded when the page runs (only compiled code runs there)
        // Only regular files: a device or a pipe could never end.
        struct stat st;
        const bool missing = ::stat(file.c_str(), &st) != 0;
        if (missing || !S_ISREG(st.st_mode)) {
            if (!p.quiet)
                mWarn(p.importerFile, p.line,
                      "the module file '" + file + "' is not there" + (missing ? "" : " as a regular file") +
                          ": importing it fails when the page runs");
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened ends here; an empty one goes on to be compiled as empty
        // source.
        if (!in && !in.eof()) {
            mWarn(p.importerFile, p.line, "cannot read the module '" + p.name + "': " + strerror(errno));
            continue;
        }
        // Marked before its imports are queued, so a cycle such as a to b to a ends. Missing files
        // are never marked: a quiet miss does not hide the warning for a later static import of
        // the same name.
        mSeen.insert(p.name);
        std::vector<uint8_t> code;
        std::vector<std::string> imports;
        if (!mCompile(source, p.name, file, code, imports))
            return false;
        mModules.emplace_back(p.name, std::move(code));
        for (const std::string& specifier : imports) {
            const std::string name = nameOf(p.name, specifier);
            if (name.empty()) {
                mWarn(file, 0,
                      "the module '" + specifier +
                          "' is not in the page's import map: importing it fails when the page runs");
                continue;
            }
            queue.push_back({name, file, 0, false});
        }
        for (const std::string& specifier : dynamicImports(source)) {
            const std::string name = nameOf(p.name, specifier);
            if (!name.empty())
                queue.push_back({name, file, 0, true});
        }
    }
    return true;
}

// Scans the text without parsing it, so a match inside a comment or string counts too. That is why
// the caller queues these names quietly. Only a call whose sole argument is a plain string literal
// is taken.
std::vector<std::string> ModuleGraph::dynamicImports(std::string_view s) {
    std::vector<std::string> out;
    for (size_t at = s.find("import"); at != std::string_view::npos; at = s.find("import", at + 6)) {
        // Rejects longer identifiers and member calls, such as "reimport(" and "x.import(".
        const char before = at ? s[at - 1] : ' ';
        if ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9') ||
            before == '_' || before == '$' || before == '.')
            continue;
        size_t k = at + 6;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r'))
            ++k;
        if (k >= s.size() || s[k] != '(')
            continue;
        ++k;
        while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r'))
            ++k;
        if (k >= s.size() || (s[k] != '"' && s[k] != '\''))
            continue;
        const char quote = s[k];
        // Stopping at a backslash or newline as well as the quote skips literals with escapes,
        // whose text would differ from the real specifier.
        const size_t end = s.find_first_of(std::string{quote, '\\', '\n'}, k + 1);
        if (end == std::string_view::npos || s[end] != quote)
            continue;
        size_t after = end + 1;
        while (after < s.size() && (s[after] == ' ' || s[after] == '\t'))
            ++after;
        // The closing bracket must follow, so import("./a" + x) is skipped. For import('./a.js')
        // the quotes are at 7 and 14, giving the 6 characters from 8.
        if (after < s.size() && s[after] == ')')
            out.emplace_back(s.substr(k + 1, end - k - 1));
    }
    return out;
}

} // namespace tfbs
