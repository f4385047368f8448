#pragma once
// The module files a compiled page carries (each compiled once by the page compiler) and its import map: what the
// module loader and import() look in before they load a file.

#include <quickjs.h>

#include "core/script/page/ModuleSpecifier.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace script {

struct PageModules {
    // Compiled-script containers by module name.
    std::unordered_map<std::string, std::string> code;
    // The import map: specifier (or prefix ending in "/") and the name it stands for.
    std::vector<std::pair<std::string, std::string>> imports;
    // Its scopes: the prefix (a module name, or a folder's ending in "/") and its entries, names as above.
    std::vector<modspec::Scope> scopes;

    // The name a specifier stands for in the importer `base`: the import map's for a bare one, else the specifier
    // taken against `base` when the page carries that module. Empty when the page does not say.
    std::string resolve(const char* base, const char* specifier) const;
    // The container of a module the page carries, or null.
    const std::string* find(const std::string& name) const;
};

// The modules of the page shown in ctx's window (null: none), replaced with each page.
void setPageModules(JSContext* ctx, std::shared_ptr<const PageModules> modules);
const PageModules* pageModules(JSContext* ctx);

} // namespace script
