// queueMicrotask and the native side of the prelude's built-ins: the page clock, random bytes and the text codecs.
#include "core/script/classes/ScriptBuiltins.h"

#include "common/private/BxClock.h"
#include "core/script/runtime/ScriptContext.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace script {

namespace {

// The lock guards localeTag, which all threads of the process share. As function statics, both are
// constructed on first use, so the locale can be set at any point of the start-up.
std::mutex& localeLock() {
    static std::mutex m;
    return m;
}
std::string& localeTag() {
    static std::string tag = "en-US";
    return tag;
}

// What a page's built-ins keep per context: its time origin (engine clock seconds, wall clock milliseconds) and
// its open console groups.
struct PageData {
    // The key of the entry, compared by address only.
    JSContext* ctx;
    double clockOrigin;
    double wallOrigin;
    int consoleGroups;
};
// One list per thread, so no lock is needed, but a context's entry is found only on the thread
// that ran installBuiltins for it.
thread_local std::vector<PageData> tPages;

// The result points into the vector: adding or erasing an entry makes it invalid, so use it at
// once and don't keep it. Null means the context has no entry on this thread.
PageData* pageOf(JSContext* ctx) {
    for (PageData& p : tPages)
        if (p.ctx == ctx)
            return &p;
    return nullptr;
}

// The job of one queueMicrotask call: the callback, whose exception the job loop reports.
JSValue microtaskJob(JSContext* ctx, int argc, JSValueConst* argv) {
    if (argc < 1)
        return JS_UNDEFINED;
    JSValue r = JS_Call(ctx, argv[0], JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(r))
        return r;
    JS_FreeValue(ctx, r);
    return JS_UNDEFINED;
}

JSValue queueMicrotask(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    // Checked before queuing, so a wrong argument throws at the caller and not later inside the
    // job.
    if (argc < 1 || !JS_IsFunction(ctx, argv[0]))
        return JS_ThrowTypeError(ctx, "Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type "
                                      "'Function'.");
    // QuickJS holds its own references to the job's arguments, so the callback outlives this call.
    // Nothing runs yet; the job waits for the job loop.
    if (JS_EnqueueJob(ctx, &microtaskJob, 1, argv) < 0)
        return JS_EXCEPTION;
    return JS_UNDEFINED;
}

// Milliseconds of page time since the page's time origin.
JSValue pageNow(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    const PageData* page = pageOf(ctx);
    // Without an entry the time counts from the engine's start. With an origin of 2.0 s and a
    // clock at 2.5 s the result is 500.
    const double origin = page ? page->clockOrigin : 0.0;
    return JS_NewFloat64(ctx, (bxutil::getTimeFromStartPrecise() - origin) * 1000.0);
}

JSValue pageTimeOrigin(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    const PageData* page = pageOf(ctx);
    return JS_NewFloat64(ctx, page ? page->wallOrigin : 0.0);
}

// n bytes from the system's random source, as an ArrayBuffer.
JSValue randomBytes(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    int32_t n = 0;
    if (argc < 1 || JS_ToInt32(ctx, &n, argv[0]) < 0)
        return JS_EXCEPTION;
    // Both ends are allowed: 0 gives an empty buffer and 65536 is the largest request; 65537
    // throws a RangeError.
    if (n < 0 || n > 65536)
        return JS_ThrowRangeError(ctx, "random byte count out of range");
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on behind the bytes it already has.
    while (got < bytes.size()) {
        const ssize_t r = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return JS_ThrowInternalError(ctx, "the system's random source failed");
        }
        got += size_t(r);
    }
    return JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size());
}

// The bytes of an ArrayBuffer or of the part of one a typed array views.
bool bytesOf(JSContext* ctx, JSValueConst v, const uint8_t*& data, size_t& size) {
    data = nullptr;
    size = 0;
    // No input is valid and gives zero bytes, which lets a script flush a decoder without passing
    // data.
    if (JS_IsUndefined(v))
        return true;
    if (JS_IsArrayBuffer(v)) {
        data = JS_GetArrayBuffer(ctx, &size, v);
        return data != nullptr || size == 0;
    }
    size_t offset = 0, length = 0, per = 0;
    JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, &offset, &length, &per);
    if (JS_IsException(buffer))
        return false;
    size_t whole = 0;
    const uint8_t* base = JS_GetArrayBuffer(ctx, &whole, buffer);
    // Drops only the reference obtained above; the view keeps the buffer alive.
    JS_FreeValue(ctx, buffer);
    // The length is compared with what is left behind the offset, so no sum can overflow: offset 4
    // and length 8 in a buffer of 16 pass, because 8 is not above 12.
    if (!base || offset > whole || length > whole - offset) {
        JS_ThrowTypeError(ctx, "the view's buffer is detached");
        return false;
    }
    data = base + offset;
    size = length;
    return true;
}

// The UTF-8 bytes of a string (the prelude makes it well formed first).
JSValue encodeUtf8(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    size_t len = 0;
    // The length comes from the conversion, not from strlen, so a string with U+0000 inside is
    // encoded whole.
    const char* s = JS_ToCStringLen(ctx, &len, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!s)
        return JS_EXCEPTION;
    JSValue out = JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t*>(s), len);
    JS_FreeCString(ctx, s);
    return out;
}

// A decoder: one ICU converter, kept between the calls of a stream.
struct Decoder {
    UConverter* conv = nullptr;
    // Set by the callback in fatal mode and read by decode after the conversion; cleared at the
    // start of each decode call.
    bool failed = false;
};

// Assigned once per process by installBuiltins, before the first decoder can exist.
JSClassID sDecoderClass = 0;

void decoderFinalize(JSRuntime*, JSValue v) {
    // Null when the object was never given a decoder; then there is nothing to release.
    auto* d = static_cast<Decoder*>(JS_GetOpaque(v, sDecoderClass));
    if (!d)
        return;
    if (d->conv)
        ucnv_close(d->conv);
    delete d;
}

// Malformed input: U+FFFD, or a stop with the error kept when the decoder is fatal.
void toUnicodeReplace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
    // ICU also calls this on reset, close and clone, whose reasons come after UCNV_IRREGULAR.
    // Those are no input errors and must neither write a character nor set the failed flag.
    if (reason > UCNV_IRREGULAR)
        return;
    // The context is the decoder in fatal mode and null otherwise. Leaving err as it is makes ICU
    // stop the conversion.
    if (context) {
        static_cast<Decoder*>(const_cast<void*>(context))->failed = true;
        return;
    }
    *err = U_ZERO_ERROR;
    // With err cleared above, ICU treats the sequence as handled and carries on after this
    // character.
    const UChar fffd = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

JSValue decoderNew(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const char* name = JS_ToCString(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    if (!name)
        return JS_EXCEPTION;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name, &err);
    JS_FreeCString(ctx, name);
    // An encoding that ICU doesn't know gives null instead of an exception, so the calling script
    // can choose its own error.
    if (U_FAILURE(err) || !conv) {
        if (conv)
            ucnv_close(conv);
        return JS_NULL;
    }
    JSValue obj = JS_NewObjectClass(ctx, int(sDecoderClass));
    if (JS_IsException(obj)) {
        // The object doesn't own the converter until JS_SetOpaque, so this path has to close it.
        ucnv_close(conv);
        return obj;
    }
    auto* d = new Decoder;
    d->conv = conv;
    JS_SetOpaque(obj, d);
    return obj;
}

// decode(decoder, bytes, fatal, flush): the text; a fatal decoder throws a TypeError on malformed input and
// starts over.
JSValue decode(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    // JS_GetOpaque gives null for objects of another class, so passing anything else ends in the
    // TypeError below.
    auto* d = argc > 0 ? static_cast<Decoder*>(JS_GetOpaque(argv[0], sDecoderClass)) : nullptr;
    if (!d)
        return JS_ThrowTypeError(ctx, "not a decoder");
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!bytesOf(ctx, argc > 1 ? argv[1] : JS_UNDEFINED, data, size))
        return JS_EXCEPTION;
    const bool fatal = argc > 2 && JS_ToBool(ctx, argv[2]);
    const bool flush = argc > 3 && JS_ToBool(ctx, argv[3]);
    UErrorCode err = U_ZERO_ERROR;
    d->failed = false;
    // Set on each call because the fatal flag is an argument of the call and not a property of the
    // decoder.
    ucnv_setToUCallBack(d->conv, &toUnicodeReplace, fatal ? d : nullptr, nullptr, nullptr, &err);
    // A first guess that the loop can enlarge: 10 bytes give room for 36 UTF-16 units.
    std::vector<UChar> out(size * 2 + 16);
    const char* src = reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>(""));
    const char* srcEnd = src + size;
    size_t used = 0;
    for (;;) {
        // Computed anew in each round, because resize may have moved the storage.
        UChar* target = out.data() + used;
        err = U_ZERO_ERROR;
        // ICU advances src, so a repeated round continues where the last one stopped. Without
        // flush, an incomplete sequence at the end waits in the converter: for UTF-8, E2 82 gives
        // nothing and AC in the next call completes the euro sign. With flush it counts as
        // malformed.
        ucnv_toUnicode(d->conv, &target, out.data() + out.size(), &src, srcEnd, nullptr, flush, &err);
        used = size_t(target - out.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        break;
    }
    if (d->failed || (fatal && U_FAILURE(err))) {
        // Drops what is left of the broken stream, so the next call begins a new one.
        ucnv_reset(d->conv);
        return JS_ThrowTypeError(ctx, "The encoded data was not valid.");
    }
    if (flush)
        ucnv_resetToUnicode(d->conv);
    // A UTF-16 unit needs at most 3 bytes in UTF-8; a surrogate pair needs 4 for its two units. So
    // the buffer always suffices, with one byte for the terminator.
    std::string utf8(used * 3 + 1, '\0');
    int32_t len8 = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), int32_t(utf8.size()), &len8, out.data(), int32_t(used), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err))
        return JS_ThrowInternalError(ctx, "decoding failed");
    return JS_NewStringLen(ctx, utf8.data(), size_t(len8));
}

JSValue decoderReset(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
    // A value that is no decoder is ignored here, while decode throws for it.
    if (auto* d = argc > 0 ? static_cast<Decoder*>(JS_GetOpaque(argv[0], sDecoderClass)) : nullptr)
        ucnv_reset(d->conv);
    return JS_UNDEFINED;
}

// consoleGroup(delta): opens (1) or closes (-1) a console group.
JSValue consoleGroup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    int32_t delta = 0;
    if (argc < 1 || JS_ToInt32(ctx, &delta, argv[0]) < 0)
        return JS_EXCEPTION;
    if (PageData* page = pageOf(ctx))
        page->consoleGroups = std::max(0, std::min(64, page->consoleGroups + delta));
    return JS_UNDEFINED;
}

JSValue hostLocale(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    char tag[128];
    return JS_NewString(ctx, defaultLocale(tag, sizeof(tag)));
}

void addFunction(JSContext* ctx, JSValueConst obj, const char* name, JSCFunction* fn, int length) {
    JS_SetPropertyStr(ctx, obj, name, JS_NewCFunction(ctx, fn, name, length));
}

} // namespace

void setDefaultLocale(const char* tag) {
    std::lock_guard<std::mutex> lock(localeLock());
    // Null or an empty tag restores "en-US".
    localeTag() = tag && *tag ? tag : "en-US";
}

// Copies the tag under the lock into the caller's buffer, so no pointer to the shared string gets
// out. A tag longer than size - 1 characters is cut. Returns out.
const char* defaultLocale(char* out, int size) {
    std::lock_guard<std::mutex> lock(localeLock());
    std::snprintf(out, size_t(size), "%s", localeTag().c_str());
    return out;
}

// Must run on the thread that installed the context, since the list is per thread. Calling it for
// an unknown context does nothing.
void releaseBuiltins(JSContext* ctx) {
    for (size_t i = 0; i < tPages.size(); ++i)
        if (tPages[i].ctx == ctx) {
            tPages.erase(tPages.begin() + long(i));
            return;
        }
}

int consoleGroups(JSContext* ctx) {
    const PageData* page = pageOf(ctx);
    return page ? page->consoleGroups : 0;
}

void installBuiltins(JSContext* ctx) {
    // Removes an older entry first: pageOf returns the first match, so an entry left under the
    // same address would hide the new one.
    releaseBuiltins(ctx);
    // Counted in microseconds and divided, to keep fractions of a millisecond: 1500250 becomes
    // 1500.25.
    const double wall = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()) /
                        1000.0;
    tPages.push_back(PageData{ctx, bxutil::getTimeFromStartPrecise(), wall, 0});
    static std::once_flag sClassId;
    // The class id is shared by all runtimes of the process, hence the once flag; the class itself
    // must be registered in each runtime, which the check below does once per runtime.
    std::call_once(sClassId, [] { JS_NewClassID(&sDecoderClass); });
    JSRuntime* rt = JS_GetRuntime(ctx);
    if (!JS_IsRegisteredClass(rt, sDecoderClass)) {
        JSClassDef def{};
        def.class_name = "TextDecoderState";
        def.finalizer = &decoderFinalize;
        JS_NewClass(rt, sDecoderClass, &def);
    }
    JSValue global = JS_GetGlobalObject(ctx);
    JS_DefinePropertyValueStr(ctx, global, "queueMicrotask", JS_NewCFunction(ctx, &queueMicrotask, "queueMicrotask", 1),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    JSValue natives = JS_NewObject(ctx);
    addFunction(ctx, natives, "now", &pageNow, 0);
    addFunction(ctx, natives, "timeOrigin", &pageTimeOrigin, 0);
    addFunction(ctx, natives, "randomBytes", &randomBytes, 1);
    addFunction(ctx, natives, "encodeUtf8", &encodeUtf8, 1);
    addFunction(ctx, natives, "decoderNew", &decoderNew, 1);
    addFunction(ctx, natives, "decode", &decode, 4);
    addFunction(ctx, natives, "decoderReset", &decoderReset, 1);
    addFunction(ctx, natives, "defaultLocale", &hostLocale, 0);
    addFunction(ctx, natives, "consoleGroup", &consoleGroup, 1);
    // Adds its functions to the same object, so it has to run before natives is handed over.
    installIntlNatives(ctx, natives);
    // The definition takes over the reference to natives, so only global is freed afterwards.
    JS_DefinePropertyValueStr(ctx, global, "__twNative", natives, JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE);
    JS_FreeValue(ctx, global);
}

} // namespace script
