/*
 * Answers which module a specifier names and hands out its compiled bytes from the tables of the
 * current page; these hang off the context data, so a context without data has no page modules.
 */
#include "core/script/page/PageModules.h"

#include "core/script/page/ModuleSpecifier.h"
#include "core/script/runtime/ScriptContext.h"

namespace script {

std::string PageModules::resolve(const char* base, const char* specifier) const {
    const std::string spec = specifier ? specifier : "";
    if (modspec::isBare(spec))
        return modspec::lookUp(imports, scopes, base ? base : "", spec);
    // A name taken against base counts only when code holds it.
    std::string name = modspec::resolve(base ? base : "", spec);
    return code.count(name) ? name : std::string();
}

const std::string* PageModules::find(const std::string& name) const {
    auto it = code.find(name);
    return it == code.end() ? nullptr : &it->second;
}

void setPageModules(JSContext* ctx, std::shared_ptr<const PageModules> modules) {
    if (ScriptContextData* data = contextData(ctx))
        data->pageModules = std::move(modules);
}

const PageModules* pageModules(JSContext* ctx) {
    ScriptContextData* data = contextData(ctx);
    return data ? data->pageModules.get() : nullptr;
}

} // namespace script
