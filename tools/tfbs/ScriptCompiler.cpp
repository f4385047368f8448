/*
 * Turns JavaScript source into a container of QuickJS bytecode and reads import maps through the
 * same engine's JSON parser. Each compile or map read creates a runtime and context of its own and
 * frees them before it returns, so calls share no engine state. A compile that throws has its
 * exception replaced by a plain record, and one serializing step then writes either result, so
 * both outcomes have the same container layout. Imports are never loaded: the module callbacks
 * note the names and answer with empty modules.
 */
#include "ScriptCompiler.h"

#include "ExtSection_generated.h"

#include <quickjs.h>

#include <algorithm>
#include <cstring>

namespace tfbs {
namespace {

constexpr uint32_t kContainerVersion = 1;
// The header's length: 4 bytes of magic, 4 of version and 4 for this offset itself. It must change
// with any field added before the payload.
constexpr uint32_t kPayloadOffset = 12;

// Least significant byte first on any host: 12 goes out as 0C 00 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The compile-error record the loaders turn into an InternalError.
int32_t intProperty(JSContext* ctx, JSValueConst obj, const char* name) {
    // Gives 0 for a property that is missing, not a number or fails to convert, which the
    // diagnostics read as "none given".
    JSValue v = JS_GetPropertyStr(ctx, obj, name);
    int32_t n = 0;
    if (!JS_IsNumber(v) || JS_ToInt32(ctx, &n, v))
        n = 0;
    JS_FreeValue(ctx, v);
    return n;
}

JSValue makeErrorRecord(JSContext* ctx, std::string* error, ScriptDiagnostic* diagnostic) {
    // Takes the pending exception out of the context, so the record can be built and serialized
    // with none pending. The caller owns the returned record.
    JSValue exc = JS_GetException(ctx);
    JSValue msg = JS_GetPropertyStr(ctx, exc, "message");
    const int32_t lineNo = intProperty(ctx, exc, "lineNumber");
    if (error || diagnostic) {
        const char* text = JS_ToCString(ctx, msg);
        std::string message = text ? text : "";
        JS_FreeCString(ctx, text);
        if (error)
            *error = message + " (line " + std::to_string(lineNo) + ")";
        // Negative positions become 0 here, while the record below keeps the line number as the
        // engine gave it.
        if (diagnostic)
            *diagnostic = {message, std::max(lineNo, 0), std::max(intProperty(ctx, exc, "columnNumber"), 0)};
    }
    JSValue rec = JS_NewObject(ctx);
    // JS_SetPropertyStr takes over the reference it is given. `msg` is freed below, so it has to
    // be duplicated first.
    JS_SetPropertyStr(ctx, rec, "message", JS_IsString(msg) ? JS_DupValue(ctx, msg) : JS_NewString(ctx, ""));
    JS_SetPropertyStr(ctx, rec, "lineNumber", JS_NewInt32(ctx, lineNo));
    JS_FreeValue(ctx, msg);
    JS_FreeValue(ctx, exc);
    return rec;
}

// Imports are resolved when the page runs; while compiling, every imported name is an empty
// module so that the parser's resolution step succeeds without loading anything.
int initImportStub(JSContext*, JSModuleDef*) {
    return 0;
}

JSModuleDef* stubImport(JSContext* ctx, const char* name, void*) {
    return JS_NewCModule(ctx, name, initImportStub);
}

// Records each requested specifier as written; every one names a stub module of its own.
char* recordImport(JSContext* ctx, const char*, const char* name, void* opaque) {
    // `opaque` is the caller's `imports` list. A name requested twice is recorded once, at its
    // first place.
    auto* list = static_cast<std::vector<std::string>*>(opaque);
    if (list && std::find(list->begin(), list->end(), name) == list->end())
        list->push_back(name);
    // QuickJS frees the returned name with its own allocator, hence js_strdup rather than a
    // pointer to `name`.
    return js_strdup(ctx, name);
}

} // namespace

void appendTrailer(std::vector<uint8_t>& out, const std::string* sourceText) {
    if (!sourceText) {
        // The compact form of an ExtSection with an empty source map (36 bytes): one vtable
        // {6, 8, field 0 at 4} shared by the ExtSection and SourceMap tables.
        static const uint8_t kEmptyMap[36] = {
            16, 0, 0, 0, 'q', 'u', 'e', 'x', // root table at 16, file identifier
            6,  0, 8, 0, 4,   0,   0,   0,   // shared vtable, 2 bytes of padding
            8,  0, 0, 0, 4,   0,   0,   0,   // ExtSection: vtable at 8, sourceMap at 24
            16, 0, 0, 0, 4,   0,   0,   0,   // SourceMap: vtable at 8, entries at 32
            0,  0, 0, 0,                     // entries: empty vector
        };
        // Adds 44 bytes in all: the 36 of the buffer, 4 of size, 4 of magic. With size and magic
        // last, a reader can start from the end of the container and step back to the buffer.
        out.insert(out.end(), kEmptyMap, kEmptyMap + sizeof(kEmptyMap));
        putU32(out, sizeof(kEmptyMap));
        out.insert(out.end(), {'q', 'u', 'e', 'x'});
        return;
    }
    flatbuffers::FlatBufferBuilder fbb(256);
    std::vector<tovri::fbsgen::SourceMapEntry> none;
    // FlatBuffers does not allow nested building, so vectors and strings are finished before the
    // table that refers to them, and the root comes last.
    auto entries = fbb.CreateVectorOfStructs(none);
    auto map = tovri::fbsgen::CreateSourceMap(fbb, entries);
    auto text = tovri::fbsgen::CreateSourceText(fbb, fbb.CreateString(*sourceText));
    auto root = tovri::fbsgen::CreateExtSection(fbb, map, text);
    tovri::fbsgen::FinishExtSectionBuffer(fbb, root);
    const uint8_t* data = fbb.GetBufferPointer();
    const uint32_t size = fbb.GetSize();
    // The bytes belong to `fbb` and go away with it, so they are copied out here.
    out.insert(out.end(), data, data + size);
    putU32(out, size);
    out.insert(out.end(), {'q', 'u', 'e', 'x'});
}

bool compileScript(std::string_view source, const std::string& name, const ScriptCompileOptions& options,
                   std::vector<uint8_t>& out, std::string* error, ScriptDiagnostic* diagnostic) {
    out.clear();
    if (error)
        error->clear();
    if (diagnostic)
        *diagnostic = {};
    JSRuntime* rt = JS_NewRuntime();
    if (!rt)
        return false;
    JSContext* ctx = JS_NewContext(rt);
    if (!ctx) {
        JS_FreeRuntime(rt);
        return false;
    }
    if (options.imports)
        options.imports->clear();
    // With a list, names are kept as written. Without one, the null normalizer selects QuickJS's
    // default, which resolves names starting with "." against the importing module's name.
    JS_SetModuleLoaderFunc(rt, options.imports ? recordImport : nullptr, stubImport, options.imports);
    // The parser wants a zero-terminated text.
    std::string text(source);
    int flags =
        JS_EVAL_FLAG_COMPILE_ONLY | (options.kind == ScriptKind::Module ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL);
    JSValue value = JS_Eval(ctx, text.c_str(), text.size(), name.c_str(), flags);
    // A syntax error is not a failed call: the record takes the place of the bytecode and the
    // function still returns true. Callers tell the cases apart by `error`, which is then never
    // empty because it ends in "(line N)".
    if (JS_IsException(value))
        value = makeErrorRecord(ctx, error, diagnostic);

    size_t size = 0;
    uint8_t* bytes = JS_WriteObject(ctx, &size, value, JS_WRITE_OBJ_BYTECODE);
    JS_FreeValue(ctx, value);
    bool ok = bytes != nullptr;
    if (ok) {
        // The spare 64 bytes cover the 44-byte compact trailer without a second allocation. A
        // trailer with source text may still make the vector grow.
        out.reserve(kPayloadOffset + size + 64);
        out.insert(out.end(), {'Q', 'J', 'B', 'C'});
        putU32(out, kContainerVersion);
        putU32(out, kPayloadOffset);
        out.insert(out.end(), bytes, bytes + size);
        js_free(ctx, bytes);
        // `sourceText` has an effect only together with `trailer`.
        if (options.trailer)
            appendTrailer(out, options.sourceText ? &text : nullptr);
    }
    // The order matters: values and buffers are released first, then the context, then the runtime
    // that owns the memory.
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return ok;
}

namespace {

// The text-valued members of an object as (name, text) pairs in their order; others are left out with a note.
void readPairs(JSContext* ctx, JSValue object, const char* what, ImportPairs& out, std::string* error) {
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    // A value that is not an object, such as a missing "imports" member, adds nothing and leaves
    // no note. Names come in JavaScript's property order, so keys that are array indexes lead: "b"
    // then "1" in the text is read as "1" then "b".
    if (!JS_IsObject(object) ||
        JS_GetOwnPropertyNames(ctx, &names, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = JS_AtomToCString(ctx, names[i].atom);
        JSValue v = JS_GetProperty(ctx, object, names[i].atom);
        const char* address = JS_IsString(v) ? JS_ToCString(ctx, v) : nullptr;
        // Pairs are appended, so `out` keeps what it held. Each note overwrites the one before, so
        // `error` ends up with the last.
        if (key && address)
            out.emplace_back(key, address);
        else if (key && error)
            *error = std::string("the import map's ") + what + " '" + key + "' is not a text: left out";
        JS_FreeCString(ctx, address);
        JS_FreeCString(ctx, key);
        JS_FreeValue(ctx, v);
    }
    // The engine hands over one reference per name as well as the array, and both have to be
    // released.
    for (uint32_t i = 0; i < count; ++i)
        JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
}

} // namespace

// True means that the text was a JSON object. `error` may still hold a note about a member that
// was left out, so callers must not take a non-empty `error` for failure.
bool readImportMap(std::string_view text, ImportPairs& imports, std::string* error,
                   std::vector<std::pair<std::string, ImportPairs>>* scopes) {
    if (error)
        error->clear();
    JSRuntime* rt = JS_NewRuntime();
    JSContext* ctx = rt ? JS_NewContext(rt) : nullptr;
    if (!ctx) {
        if (rt)
            JS_FreeRuntime(rt);
        if (error)
            *error = "the script engine could not start";
        return false;
    }
    std::string source(text);
    JSValue map = JS_ParseJSON(ctx, source.c_str(), source.size(), "importmap");
    // Arrays count as objects in the engine and are ruled out by name. A parse error gives an
    // exception value, which fails the first test.
    bool ok = JS_IsObject(map) && !JS_IsArray(ctx, map);
    if (!ok && error)
        *error = "the import map is not a JSON object";
    // Clears the exception that a parse error leaves pending, before further calls use the
    // context.
    JS_FreeValue(ctx, JS_GetException(ctx));
    JSValue list = ok ? JS_GetPropertyStr(ctx, map, "imports") : JS_UNDEFINED;
    readPairs(ctx, list, "entry", imports, error);
    JS_FreeValue(ctx, list);
    JSValue scoped = ok && scopes ? JS_GetPropertyStr(ctx, map, "scopes") : JS_UNDEFINED;
    if (JS_IsObject(scoped)) {
        JSPropertyEnum* names = nullptr;
        uint32_t count = 0;
        if (JS_GetOwnPropertyNames(ctx, &names, &count, scoped, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) == 0) {
            for (uint32_t i = 0; i < count; ++i) {
                const char* key = JS_AtomToCString(ctx, names[i].atom);
                JSValue v = JS_GetProperty(ctx, scoped, names[i].atom);
                if (key && JS_IsObject(v) && !JS_IsArray(ctx, v)) {
                    // A scope whose value is an object is kept even when none of its entries is
                    // usable, then with an empty list.
                    ImportPairs pairs;
                    readPairs(ctx, v, "entry", pairs, error);
                    scopes->emplace_back(key, std::move(pairs));
                } else if (key && error) {
                    *error = std::string("the import map's scope '") + key + "' is not an object: left out";
                }
                JS_FreeCString(ctx, key);
                JS_FreeValue(ctx, v);
            }
            for (uint32_t i = 0; i < count; ++i)
                JS_FreeAtom(ctx, names[i].atom);
            js_free(ctx, names);
        }
    }
    JS_FreeValue(ctx, scoped);
    JS_FreeValue(ctx, map);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return ok;
}

} // namespace tfbs
