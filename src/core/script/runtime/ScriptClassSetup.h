#pragma once
// The setup of one script class in a context, shared by every class: parent test, member list (filled
// by the first setup only), toString pair, prototype, constructor and global name.

#include "core/script/runtime/ScriptClass.h"

namespace script {

// Adds a class's members to its builder (the toString pair is added by the setup).
using ScriptMemberList = void (*)(ScriptRegsitryHelper& helper);

// One class's setup: false with name = the parent while the parent is not defined in ctx; else defines
// the class under scriptName and answers true with name = the type name.
template <class T>
bool setupScriptClass(ScriptRegsitryHelper& helper, JSContext* ctx, stringT& name, const char* scriptName,
                      const char* parentName, JSCFunctionMagic* create, ScriptMemberList members) {
    if (!helper.begin(ctx, name, parentName))
        return false;
    if (!helper.filled() && members)
        members(helper);
    return helper.end<T>(ctx, name, scriptName, parentName, create);
}

// The class list's hook: referencing it links the list's registrations into the program.
void registerScriptClassList();

} // namespace script

// Defines script::Script<NAME>_setup for native type T.
#define TW_SCRIPT_CLASS_SETUP(NAME, T, SCRIPT_NAME, PARENT, CREATE, MEMBERS)                                           \
    bool Script##NAME##_setup(JSContext* ctx, ::script::stringT& name) {                                               \
        static ::script::ScriptRegsitryHelper ser;                                                                     \
        return ::script::setupScriptClass<T>(ser, ctx, name, SCRIPT_NAME, PARENT, CREATE, MEMBERS);                    \
    }
