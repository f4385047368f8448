// The ICU side of the prelude's Intl: number, date, plural, relative-time and list formatting, collation, display
// names, segmentation, locale tags, case mapping and the value lists. Formatters are cached per thread by their
// locale and options.
#include "core/script/classes/ScriptBuiltins.h"

#include "core/script/runtime/ScriptContext.h"

#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/ucol.h>
#include <unicode/ucurr.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uenum.h>
#include <unicode/ufieldpositer.h>
#include <unicode/uldnames.h>
#include <unicode/ulistformatter.h>
#include <unicode/uloc.h>
#include <unicode/unumberformatter.h>
#include <unicode/unumsys.h>
#include <unicode/upluralrules.h>
#include <unicode/ureldatefmt.h>
#include <unicode/ustring.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace script {

namespace {

using UString = std::u16string;

// A JS string as UTF-16 (indices as the script counts them).
bool toU16(JSContext* ctx, JSValueConst v, UString& out) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s)
        return false;
    // One unit per input byte is enough, since UTF-8 spends at least as many bytes as UTF-16
    // spends units: € takes 3 bytes and 1 unit, an emoji 4 bytes and 2 units. The extra unit holds
    // the terminator.
    out.assign(len + 1, u'\0');
    int32_t n = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &n, s, int32_t(len), 0xFFFD,
                         nullptr, &err);
    JS_FreeCString(ctx, s);
    // A failed conversion yields an empty string and still true; false is kept for a value the
    // engine could not turn into a string, when an exception is pending.
    if (U_FAILURE(err))
        n = 0;
    out.resize(size_t(n));
    return true;
}

std::string toStd(JSContext* ctx, JSValueConst v) {
    size_t len = 0;
    const char* s = JS_ToCStringLen(ctx, &len, v);
    if (!s)
        return std::string();
    std::string out(s, len);
    JS_FreeCString(ctx, s);
    return out;
}

// A BCP 47 tag as an ICU locale id ("de-DE-u-nu-arab" to "de_DE@numbers=arab").
std::string localeArg(JSContext* ctx, JSValueConst v) {
    const std::string tag = toStd(ctx, v);
    char id[256];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = uloc_forLanguageTag(tag.c_str(), id, sizeof(id), nullptr, &err);
    // A tag that ICU turns into nothing, such as und, is handed on unchanged; the ICU call that
    // opens the formatter then decides about it.
    if (U_FAILURE(err) || n <= 0)
        return tag;
    return std::string(id, size_t(n));
}

JSValue fromU16(JSContext* ctx, const UChar* s, int32_t n) {
    // Three bytes per unit is the worst case in UTF-8: a unit up to 0xFFFF takes at most 3, and a
    // surrogate pair takes 4 for its 2 units. Unpaired surrogates become U+FFFD, which also takes
    // 3.
    std::string utf8(size_t(n) * 3 + 1, '\0');
    int32_t len8 = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), int32_t(utf8.size()), &len8, s, n, 0xFFFD, nullptr, &err);
    if (U_FAILURE(err))
        len8 = 0;
    return JS_NewStringLen(ctx, utf8.data(), size_t(len8));
}

JSValue fromU16(JSContext* ctx, const UString& s) {
    return fromU16(ctx, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()));
}

// UChar and char16_t are both 16 bits wide, so the cast changes only the type. The pointer is
// valid only while s lives and is not modified. c_str supplies the terminator that ucurr_getName
// in displayName depends on, as it gets no length.
const UChar* uc(const UString& s) {
    return reinterpret_cast<const UChar*>(s.c_str());
}

// Runs an ICU call that fills a UChar buffer, growing it once when it was too small.
template <class F> bool fill(UString& out, F call) {
    // call may run twice, so it must give the same result each time and start from fresh state. A
    // result of 80 units overflows the 64, ICU reports 80, and the second pass gets 81 units
    // including the terminator. A result of exactly 64 only draws a warning and is kept.
    out.assign(64, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(size_t(n) + 1, u'\0');
        err = U_ZERO_ERROR;
        n = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    }
    // Failure leaves out empty. timeZone and displayName rely on that and test the string, not the
    // returned flag.
    if (U_FAILURE(err)) {
        out.clear();
        return false;
    }
    out.resize(size_t(n));
    return true;
}

JSValue rangeError(JSContext* ctx, const char* what, const std::string& value) {
    return JS_ThrowRangeError(ctx, "Incorrect %s: %s", what, value.c_str());
}

// A per-thread cache of ICU objects by key, emptied when it grows past its bound.
template <class T, void (*Close)(T*)> class Cache {
public:
    // The cache owns what it holds: callers of find and put use the pointer but never close it.
    // The caches are thread_local, so the objects are closed when their thread ends.
    ~Cache() { clear(); }
    T* find(const std::string& key) {
        auto it = mItems.find(key);
        return it == mItems.end() ? nullptr : it->second;
    }
    // Clearing comes before the insert, so the returned item survives, but every pointer obtained
    // earlier from the same cache is dead after it. Callers look up with find first and put only a
    // key that was missing; putting a key twice would lose the old object without closing it.
    T* put(const std::string& key, T* item) {
        if (mItems.size() >= 64)
            clear();
        mItems[key] = item;
        return item;
    }

private:
    void clear() {
        for (auto& [k, v] : mItems)
            Close(v);
        mItems.clear();
    }
    std::map<std::string, T*> mItems;
};

// Cache takes its closer as a template argument of type void (*)(T*); this function and the ones
// after it give each ICU close call that exact form.
void closeNumber(UNumberFormatter* f) {
    unumf_close(f);
}
void closeDate(UDateFormat* f) {
    udat_close(f);
}
void closeCollator(UCollator* c) {
    ucol_close(c);
}
void closePlural(UPluralRules* p) {
    uplrules_close(p);
}
void closeRelative(URelativeDateTimeFormatter* f) {
    ureldatefmt_close(f);
}
void closeList(UListFormatter* f) {
    ulistfmt_close(f);
}
void closePatterns(UDateTimePatternGenerator* g) {
    udatpg_close(g);
}
void closeNames(ULocaleDisplayNames* n) {
    uldn_close(n);
}

// Answers a formatter owned by the cache, or null with a RangeError pending. numberFormat and
// pluralSelect share it, so equal options need not be opened again for the other.
UNumberFormatter* numberFormatter(JSContext* ctx, const std::string& locale, const UString& skeleton) {
    thread_local Cache<UNumberFormatter, closeNumber> cache;
    // The byte 1 separates the parts, so that a locale and a skeleton cannot run together into the
    // key of another pair.
    std::string key = locale + '\x01';
    for (char16_t c : skeleton)
        key += char(c < 0x80 ? c : '?');
    if (UNumberFormatter* f = cache.find(key))
        return f;
    UErrorCode err = U_ZERO_ERROR;
    UNumberFormatter* f = unumf_openForSkeletonAndLocale(uc(skeleton), int32_t(skeleton.size()), locale.c_str(), &err);
    if (U_FAILURE(err)) {
        if (f)
            unumf_close(f);
        JS_ThrowRangeError(ctx, "Invalid number format options");
        return nullptr;
    }
    return cache.put(key, f);
}

// The number argument: a number, or a decimal string (a BigInt or an exact value).
bool formatNumberInto(JSContext* ctx, UNumberFormatter* f, JSValueConst x, UFormattedNumber* result) {
    UErrorCode err = U_ZERO_ERROR;
    // A double has 53 bits for the integer, so 9007199254740993 would come out as
    // 9007199254740992; passed as text, its digits reach ICU intact.
    if (JS_IsString(x)) {
        std::string s = toStd(ctx, x);
        unumf_formatDecimal(f, s.c_str(), int32_t(s.size()), result, &err);
    } else {
        double d = 0;
        if (JS_ToFloat64(ctx, &d, x) < 0)
            return false;
        unumf_formatDouble(f, d, result, &err);
    }
    if (U_FAILURE(err)) {
        JS_ThrowRangeError(ctx, "the number cannot be formatted");
        return false;
    }
    return true;
}

// The fields of a formatted value as a flat array after the text: field, begin, end, ...
JSValue withFields(JSContext* ctx, const UString& text, UFieldPositionIterator* fields) {
    JSValue out = JS_NewArray(ctx);
    // Element 0 is the text and each field adds three numbers, so field k, counted from 0, starts
    // at 1 + 3 * k. For 12.5 the integer part is 0, 0, 2 and the fraction 1, 3, 4: ICU's field
    // number, the first UTF-16 index, and the index after the last.
    JS_SetPropertyUint32(ctx, out, 0, fromU16(ctx, text));
    uint32_t i = 1;
    int32_t begin = 0, end = 0;
    for (int32_t field = ufieldpositer_next(fields, &begin, &end); field >= 0;
         field = ufieldpositer_next(fields, &begin, &end)) {
        JS_SetPropertyUint32(ctx, out, i++, JS_NewInt32(ctx, field));
        JS_SetPropertyUint32(ctx, out, i++, JS_NewInt32(ctx, begin));
        JS_SetPropertyUint32(ctx, out, i++, JS_NewInt32(ctx, end));
    }
    return out;
}

// numberFormat(locale, skeleton, x, parts): the text, or with parts [text, field, begin, end, ...].
JSValue numberFormat(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4)
        return JS_ThrowTypeError(ctx, "numberFormat: arguments");
    const std::string locale = localeArg(ctx, argv[0]);
    UString skeleton;
    if (!toU16(ctx, argv[1], skeleton))
        return JS_EXCEPTION;
    UNumberFormatter* f = numberFormatter(ctx, locale, skeleton);
    if (!f)
        return JS_EXCEPTION;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UFormattedNumber, void (*)(UFormattedNumber*)> result(unumf_openResult(&err), &unumf_closeResult);
    if (U_FAILURE(err))
        return JS_ThrowInternalError(ctx, "out of memory");
    if (!formatNumberInto(ctx, f, argv[2], result.get()))
        return JS_EXCEPTION;
    UString text;
    fill(text, [&](UChar* b, int32_t n, UErrorCode* e) { return unumf_resultToString(result.get(), b, n, e); });
    if (!JS_ToBool(ctx, argv[3]))
        return fromU16(ctx, text);
    std::unique_ptr<UFieldPositionIterator, void (*)(UFieldPositionIterator*)> fields(ufieldpositer_open(&err),
                                                                                      &ufieldpositer_close);
    unumf_resultGetAllFieldPositions(result.get(), fields.get(), &err);
    return withFields(ctx, text, fields.get());
}

// pluralSelect(locale, type, skeleton, x): the plural category of x formatted with the skeleton.
JSValue pluralSelect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4)
        return JS_ThrowTypeError(ctx, "pluralSelect: arguments");
    thread_local Cache<UPluralRules, closePlural> cache;
    const std::string locale = localeArg(ctx, argv[0]);
    const std::string type = toStd(ctx, argv[1]);
    UString skeleton;
    if (!toU16(ctx, argv[2], skeleton))
        return JS_EXCEPTION;
    // The skeleton is not part of the key, because the rules depend on locale and type alone; the
    // number's format is applied separately.
    const std::string key = locale + '\x01' + type;
    UPluralRules* rules = cache.find(key);
    UErrorCode err = U_ZERO_ERROR;
    if (!rules) {
        // Every type except ordinal counts as cardinal: 2 in English is two as an ordinal (2nd)
        // and other as a cardinal.
        rules = uplrules_openForType(locale.c_str(), type == "ordinal" ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL,
                                     &err);
        if (U_FAILURE(err))
            return rangeError(ctx, "locale", locale);
        cache.put(key, rules);
    }
    UNumberFormatter* f = numberFormatter(ctx, locale, skeleton);
    if (!f)
        return JS_EXCEPTION;
    std::unique_ptr<UFormattedNumber, void (*)(UFormattedNumber*)> result(unumf_openResult(&err), &unumf_closeResult);
    if (!formatNumberInto(ctx, f, argv[3], result.get()))
        return JS_EXCEPTION;
    UString keyword;
    // The category is chosen from the formatted number, not the bare value: in English 1 is one,
    // but 1 shown as 1.0 is other. This is why the function needs a skeleton.
    fill(keyword,
         [&](UChar* b, int32_t n, UErrorCode* e) { return uplrules_selectFormatted(rules, result.get(), b, n, e); });
    return fromU16(ctx, keyword);
}

// Takes over e and closes it after copying the strings; a null e, which a failed ICU open gives,
// becomes an empty array. Callers must not close e themselves.
JSValue enumToArray(JSContext* ctx, UEnumeration* e) {
    JSValue out = JS_NewArray(ctx);
    if (!e)
        return out;
    UErrorCode err = U_ZERO_ERROR;
    uint32_t i = 0;
    int32_t len = 0;
    for (const char* s = uenum_next(e, &len, &err); s && U_SUCCESS(err); s = uenum_next(e, &len, &err))
        JS_SetPropertyUint32(ctx, out, i++, JS_NewStringLen(ctx, s, size_t(len)));
    uenum_close(e);
    return out;
}

// pluralCategories(locale, type)
JSValue pluralCategories(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const std::string locale = localeArg(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    const std::string type = toStd(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
    UErrorCode err = U_ZERO_ERROR;
    UPluralRules* rules =
        uplrules_openForType(locale.c_str(), type == "ordinal" ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, &err);
    if (U_FAILURE(err))
        return rangeError(ctx, "locale", locale);
    // The keywords are copied into the array before the rules are closed. These rules are opened
    // for this call alone and do not go through the cache of pluralSelect.
    JSValue out = enumToArray(ctx, uplrules_getKeywords(rules, &err));
    uplrules_close(rules);
    return out;
}

UDateTimePatternGenerator* patternGenerator(const std::string& locale) {
    thread_local Cache<UDateTimePatternGenerator, closePatterns> cache;
    if (UDateTimePatternGenerator* g = cache.find(locale))
        return g;
    UErrorCode err = U_ZERO_ERROR;
    UDateTimePatternGenerator* g = udatpg_open(locale.c_str(), &err);
    // Fails without a script exception, unlike numberFormatter; bestPattern passes it on as false
    // and its callers throw the RangeError.
    if (U_FAILURE(err))
        return nullptr;
    return cache.put(locale, g);
}

// datePattern(locale, skeleton): the locale's best pattern for the skeleton.
bool bestPattern(const std::string& locale, const UString& skeleton, UString& pattern) {
    UDateTimePatternGenerator* g = patternGenerator(locale);
    if (!g)
        return false;
    // The option makes the hour keep the length asked for in the skeleton: hhmm in English gives a
    // two-digit hour where the locale's own pattern would have one digit.
    return fill(pattern, [&](UChar* b, int32_t n, UErrorCode* e) {
        return udatpg_getBestPatternWithOptions(g, uc(skeleton), int32_t(skeleton.size()),
                                                UDATPG_MATCH_HOUR_FIELD_LENGTH, b, n, e);
    });
}

// Maps the script's style numbers to ICU styles. Numbers outside 0 to 3, such as -1, leave that
// half out: date style 2 with time style -1 gives a medium date and no time.
UDateFormatStyle styleOf(int32_t s) {
    switch (s) {
    case 0:
        return UDAT_FULL;
    case 1:
        return UDAT_LONG;
    case 2:
        return UDAT_MEDIUM;
    case 3:
        return UDAT_SHORT;
    default:
        return UDAT_NONE;
    }
}

// The formatter of a locale, zone and pattern (or date and time styles when the pattern is empty), on the
// proleptic Gregorian calendar when the locale's calendar is Gregorian.
UDateFormat* dateFormatter(JSContext* ctx, const std::string& locale, const UString& zone, const UString& pattern,
                           int32_t dateStyle, int32_t timeStyle) {
    thread_local Cache<UDateFormat, closeDate> cache;
    // The key holds the inputs that shape the formatter, with the byte 1 between the parts. The
    // pattern goes in as UTF-8, so that patterns differing just in non-ASCII literals stay apart.
    std::string key = locale + '\x01' + std::to_string(dateStyle) + '\x01' + std::to_string(timeStyle) + '\x01';
    for (char16_t c : zone)
        key += char(c);
    key += '\x01';
    std::string utf8(pattern.size() * 3 + 1, '\0');
    int32_t n8 = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), int32_t(utf8.size()), &n8, uc(pattern), int32_t(pattern.size()), &err);
    key.append(utf8.data(), size_t(n8));
    if (UDateFormat* f = cache.find(key))
        return f;
    // ICU calls do nothing when entered with a failure code, so the status of the conversion must
    // not leak into udat_open.
    err = U_ZERO_ERROR;
    // udat_open takes the time style before the date style, the reverse of this function's
    // parameters. With a pattern, both style arguments are UDAT_PATTERN.
    UDateFormat* f = pattern.empty() ? udat_open(styleOf(timeStyle), styleOf(dateStyle), locale.c_str(), uc(zone),
                                                 int32_t(zone.size()), nullptr, 0, &err)
                                     : udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), uc(zone),
                                                 int32_t(zone.size()), uc(pattern), int32_t(pattern.size()), &err);
    if (U_FAILURE(err)) {
        if (f)
            udat_close(f);
        JS_ThrowRangeError(ctx, "Invalid date format options");
        return nullptr;
    }
    UCalendar* cal = const_cast<UCalendar*>(udat_getCalendar(f));
    if (cal && std::string(ucal_getType(cal, &err)) == "gregorian") {
        // The formatter's own calendar is handed out as const, so a clone is changed and set back.
        // udat_setCalendar copies it, and the clone is then closed.
        UCalendar* copy = ucal_clone(cal, &err);
        if (U_SUCCESS(err) && copy) {
            // ICU normally switches from Julian to Gregorian dates in October 1582, while script
            // dates are Gregorian throughout. -8.64e15 ms is the earliest time a script Date can
            // hold, so no date falls before the moved switch.
            ucal_setGregorianChange(copy, -8.64e15, &err);
            udat_setCalendar(f, copy);
            ucal_close(copy);
        }
    }
    return cache.put(key, f);
}

// dateFormat(locale, zone, skeleton, dateStyle, timeStyle, ms, parts[, pattern]): the text, or [text, field, begin,
// end, ...]; a pattern given is used as it is.
JSValue dateFormat(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 7)
        return JS_ThrowTypeError(ctx, "dateFormat: arguments");
    const std::string locale = localeArg(ctx, argv[0]);
    UString zone, skeleton, pattern;
    if (!toU16(ctx, argv[1], zone) || !toU16(ctx, argv[2], skeleton))
        return JS_EXCEPTION;
    int32_t dateStyle = -1, timeStyle = -1;
    double ms = 0;
    if (JS_ToInt32(ctx, &dateStyle, argv[3]) < 0 || JS_ToInt32(ctx, &timeStyle, argv[4]) < 0 ||
        JS_ToFloat64(ctx, &ms, argv[5]) < 0)
        return JS_EXCEPTION;
    // Three sources, in order: a pattern passed in, the best pattern for the skeleton, and, if
    // both are absent, the date and time styles with pattern left empty. dateFormatter tells them
    // apart only by the empty pattern.
    if (argc > 7 && !JS_IsUndefined(argv[7])) {
        if (!toU16(ctx, argv[7], pattern))
            return JS_EXCEPTION;
    } else if (!skeleton.empty() && !bestPattern(locale, skeleton, pattern)) {
        return JS_ThrowRangeError(ctx, "Invalid date format options");
    }
    UDateFormat* f = dateFormatter(ctx, locale, zone, pattern, dateStyle, timeStyle);
    if (!f)
        return JS_EXCEPTION;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UFieldPositionIterator, void (*)(UFieldPositionIterator*)> fields(ufieldpositer_open(&err),
                                                                                      &ufieldpositer_close);
    UString text;
    fill(text, [&](UChar* b, int32_t n, UErrorCode* e) {
        // fill may run this twice, so each pass starts with a new iterator, and the fields kept
        // belong to the final text. release gives up ownership first, or reset would close the old
        // iterator again.
        ufieldpositer_close(fields.release());
        UErrorCode e2 = U_ZERO_ERROR;
        fields.reset(ufieldpositer_open(&e2));
        return udat_formatForFields(f, ms, b, n, fields.get(), e);
    });
    // Browsers give a plain space where the locale data has a narrow no-break one (before "PM").
    for (char16_t& c : text)
        if (c == 0x202F)
            c = u' ';
    if (!JS_ToBool(ctx, argv[6]))
        return fromU16(ctx, text);
    // The positions are still right after the space replacement, because one UTF-16 unit was
    // exchanged for one.
    return withFields(ctx, text, fields.get());
}

// datePattern(locale, zone, skeleton, dateStyle, timeStyle): the pattern the formatter uses.
JSValue datePattern(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 5)
        return JS_ThrowTypeError(ctx, "datePattern: arguments");
    const std::string locale = localeArg(ctx, argv[0]);
    UString zone, skeleton, pattern;
    if (!toU16(ctx, argv[1], zone) || !toU16(ctx, argv[2], skeleton))
        return JS_EXCEPTION;
    int32_t dateStyle = -1, timeStyle = -1;
    if (JS_ToInt32(ctx, &dateStyle, argv[3]) < 0 || JS_ToInt32(ctx, &timeStyle, argv[4]) < 0)
        return JS_EXCEPTION;
    if (!skeleton.empty()) {
        if (!bestPattern(locale, skeleton, pattern))
            return JS_ThrowRangeError(ctx, "Invalid date format options");
        return fromU16(ctx, pattern);
    }
    UDateFormat* f = dateFormatter(ctx, locale, zone, pattern, dateStyle, timeStyle);
    if (!f)
        return JS_EXCEPTION;
    // Styles alone have no pattern text to return, so the formatter is opened and asked for the
    // one ICU picked.
    fill(pattern, [&](UChar* b, int32_t n, UErrorCode* e) { return udat_toPattern(f, false, b, n, e); });
    return fromU16(ctx, pattern);
}

// zone(name): the canonical name of a time zone ("" for none); zone() the host's.
JSValue timeZone(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    UString id;
    if (argc < 1 || JS_IsUndefined(argv[0])) {
        fill(id, [](UChar* b, int32_t n, UErrorCode* e) { return ucal_getDefaultTimeZone(b, n, e); });
    } else if (!toU16(ctx, argv[0], id)) {
        return JS_EXCEPTION;
    }
    // Names match in any letter case.
    thread_local std::map<std::u16string, std::u16string> names;
    // Filled on the first call in each thread: the key is the lower-case name, the value ICU's own
    // spelling, so asia/TOKYO finds Asia/Tokyo. Zone names are ASCII, so the shift by 32 is
    // enough.
    if (names.empty()) {
        UErrorCode err = U_ZERO_ERROR;
        UEnumeration* e = ucal_openTimeZones(&err);
        int32_t len = 0;
        for (const UChar* s = uenum_unext(e, &len, &err); s && U_SUCCESS(err); s = uenum_unext(e, &len, &err)) {
            std::u16string name(reinterpret_cast<const char16_t*>(s), size_t(len)), lower = name;
            for (char16_t& c : lower)
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c + 32);
            names[lower] = name;
        }
        uenum_close(e);
    }
    std::u16string lower = id;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    auto it = names.find(lower);
    // An empty string tells that the name is unknown; no exception is thrown. The host's zone goes
    // through the same lookup.
    if (it == names.end())
        return JS_NewString(ctx, "");
    UString canonical;
    UBool system = false;
    fill(canonical, [&](UChar* b, int32_t n, UErrorCode* e) {
        return ucal_getCanonicalTimeZoneID(uc(it->second), int32_t(it->second.size()), b, n, &system, e);
    });
    // fill leaves the string empty when ICU gives no canonical id; the listed spelling of the name
    // is used then.
    if (canonical.empty())
        canonical = it->second;
    // ICU has more than one canonical name for universal time; script gets UTC for all those
    // listed. GMT, for instance, is canonically Etc/GMT in ICU and ends up as UTC.
    if (canonical == u"Etc/UTC" || canonical == u"Etc/GMT" || canonical == u"GMT" || canonical == u"Etc/UCT" ||
        canonical == u"Etc/Universal" || canonical == u"Etc/Zulu")
        canonical = u"UTC";
    return fromU16(ctx, canonical);
}

// collatorCompare(locale, usage, sensitivity, ignorePunctuation, numeric, caseFirst, a, b): -1, 0 or 1.
JSValue collatorCompare(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 8)
        return JS_ThrowTypeError(ctx, "collatorCompare: arguments");
    thread_local Cache<UCollator, closeCollator> cache;
    // The locale is kept as a language tag and not run through localeArg, because the search usage
    // is added to it in tag syntax below.
    const std::string locale = toStd(ctx, argv[0]);
    const std::string usage = toStd(ctx, argv[1]);
    const std::string sensitivity = toStd(ctx, argv[2]);
    const bool ignorePunctuation = JS_ToBool(ctx, argv[3]);
    const bool numeric = JS_ToBool(ctx, argv[4]);
    const std::string caseFirst = toStd(ctx, argv[5]);
    const std::string key = locale + '\x01' + usage + '\x01' + sensitivity + '\x01' + char('0' + ignorePunctuation) +
                            char('0' + numeric) + caseFirst;
    UCollator* c = cache.find(key);
    if (!c) {
        std::string icuLocale = locale;
        // The search rules are asked for through the co keyword. de becomes de-u-co-search, and
        // de-u-kn-true, which has a -u- part already, becomes de-u-kn-true-co-search; a second -u-
        // would not be valid.
        if (usage == "search")
            icuLocale += locale.find("-u-") == std::string::npos ? "-u-co-search" : "-co-search";
        char name[160];
        UErrorCode err = U_ZERO_ERROR;
        uloc_forLanguageTag(icuLocale.c_str(), name, sizeof(name), nullptr, &err);
        err = U_ZERO_ERROR;
        c = ucol_open(name, &err);
        if (U_FAILURE(err))
            return rangeError(ctx, "locale", locale);
        err = U_ZERO_ERROR;
        // How a, á and A compare: base makes all three equal, accent separates á from a, case
        // separates A from a, and any other value separates all. Case uses primary strength plus
        // the case level, since tertiary strength would bring accents in as well.
        if (sensitivity == "base") {
            ucol_setStrength(c, UCOL_PRIMARY);
        } else if (sensitivity == "accent") {
            ucol_setStrength(c, UCOL_SECONDARY);
        } else if (sensitivity == "case") {
            ucol_setStrength(c, UCOL_PRIMARY);
            ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &err);
        } else {
            ucol_setStrength(c, UCOL_TERTIARY);
        }
        if (ignorePunctuation)
            ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &err);
        // Set in both directions, so the argument overrides a kn keyword in the tag. With it on,
        // item2 sorts before item10; with it off, item10 comes first.
        ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, &err);
        if (caseFirst == "upper")
            ucol_setAttribute(c, UCOL_CASE_FIRST, UCOL_UPPER_FIRST, &err);
        else if (caseFirst == "lower")
            ucol_setAttribute(c, UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &err);
        // With normalisation on, é as one character equals e followed by a combining acute accent.
        ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
        cache.put(key, c);
    }
    UString a, b;
    if (!toU16(ctx, argv[6], a) || !toU16(ctx, argv[7], b))
        return JS_EXCEPTION;
    const UCollationResult r = ucol_strcoll(c, uc(a), int32_t(a.size()), uc(b), int32_t(b.size()));
    return JS_NewInt32(ctx, r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0);
}

// relativeTime(locale, style, numeric, value, unit): the text.
JSValue relativeTime(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 5)
        return JS_ThrowTypeError(ctx, "relativeTime: arguments");
    thread_local Cache<URelativeDateTimeFormatter, closeRelative> cache;
    const std::string locale = localeArg(ctx, argv[0]);
    const std::string style = toStd(ctx, argv[1]);
    const bool always = toStd(ctx, argv[2]) == "always";
    double value = 0;
    if (JS_ToFloat64(ctx, &value, argv[3]) < 0)
        return JS_EXCEPTION;
    // Plural unit names are accepted by dropping one final s: days and day reach the same entry of
    // kUnits.
    std::string unit = toStd(ctx, argv[4]);
    if (!unit.empty() && unit.back() == 's')
        unit.pop_back();
    static const std::map<std::string, URelativeDateTimeUnit> kUnits = {
        {"second", UDAT_REL_UNIT_SECOND},   {"minute", UDAT_REL_UNIT_MINUTE}, {"hour", UDAT_REL_UNIT_HOUR},
        {"day", UDAT_REL_UNIT_DAY},         {"week", UDAT_REL_UNIT_WEEK},     {"month", UDAT_REL_UNIT_MONTH},
        {"quarter", UDAT_REL_UNIT_QUARTER}, {"year", UDAT_REL_UNIT_YEAR}};
    auto u = kUnits.find(unit);
    if (u == kUnits.end())
        return rangeError(ctx, "unit argument", toStd(ctx, argv[4]));
    if (!std::isfinite(value))
        return JS_ThrowRangeError(ctx, "Invalid time value");
    // numeric is left out of the key, because one formatter serves both of the calls at the end.
    const std::string key = locale + '\x01' + style;
    URelativeDateTimeFormatter* f = cache.find(key);
    UErrorCode err = U_ZERO_ERROR;
    if (!f) {
        const UDateRelativeDateTimeFormatterStyle width = style == "short"    ? UDAT_STYLE_SHORT
                                                          : style == "narrow" ? UDAT_STYLE_NARROW
                                                                              : UDAT_STYLE_LONG;
        f = ureldatefmt_open(locale.c_str(), nullptr, width, UDISPCTX_CAPITALIZATION_NONE, &err);
        if (U_FAILURE(err))
            return rangeError(ctx, "locale", locale);
        cache.put(key, f);
    }
    UString text;
    fill(text, [&](UChar* b, int32_t n, UErrorCode* e) {
        // For value 1 and unit day in English, the first call gives "in 1 day" and the second
        // "tomorrow"; where the locale has no such word, the second writes the number as well.
        return always ? ureldatefmt_formatNumeric(f, value, u->second, b, n, e)
                      : ureldatefmt_format(f, value, u->second, b, n, e);
    });
    return fromU16(ctx, text);
}

// listFormat(locale, type, style, items): the text.
JSValue listFormat(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4)
        return JS_ThrowTypeError(ctx, "listFormat: arguments");
    thread_local Cache<UListFormatter, closeList> cache;
    const std::string locale = localeArg(ctx, argv[0]);
    const std::string type = toStd(ctx, argv[1]);
    const std::string style = toStd(ctx, argv[2]);
    const std::string key = locale + '\x01' + type + '\x01' + style;
    UListFormatter* f = cache.find(key);
    UErrorCode err = U_ZERO_ERROR;
    if (!f) {
        // Unknown names fall to the "and" list in wide form. In English the items a, b, c give "a,
        // b, and c"; disjunction puts "or" in its place.
        const UListFormatterType t = type == "disjunction" ? ULISTFMT_TYPE_OR
                                     : type == "unit"      ? ULISTFMT_TYPE_UNITS
                                                           : ULISTFMT_TYPE_AND;
        const UListFormatterWidth w = style == "short"    ? ULISTFMT_WIDTH_SHORT
                                      : style == "narrow" ? ULISTFMT_WIDTH_NARROW
                                                          : ULISTFMT_WIDTH_WIDE;
        f = ulistfmt_openForType(locale.c_str(), t, w, &err);
        if (U_FAILURE(err))
            return rangeError(ctx, "locale", locale);
        cache.put(key, f);
    }
    const uint32_t n = getArrayLength(ctx, argv[3]);
    // Sized in full before the loop, since ptrs holds addresses into these strings; growing the
    // vector later could move short strings and leave those pointers dangling.
    std::vector<UString> items(n);
    std::vector<const UChar*> ptrs(n);
    std::vector<int32_t> lens(n);
    for (uint32_t i = 0; i < n; ++i) {
        JSValue v = JS_GetPropertyUint32(ctx, argv[3], i);
        const bool ok = toU16(ctx, v, items[i]);
        JS_FreeValue(ctx, v);
        if (!ok)
            return JS_EXCEPTION;
        ptrs[i] = uc(items[i]);
        lens[i] = int32_t(items[i].size());
    }
    UString text;
    fill(text, [&](UChar* b, int32_t cap, UErrorCode* e) {
        return ulistfmt_format(f, ptrs.data(), lens.data(), int32_t(n), b, cap, e);
    });
    return fromU16(ctx, text);
}

// displayName(locale, type, code, style, dialect): the name, or undefined when the data has none.
JSValue displayName(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 5)
        return JS_ThrowTypeError(ctx, "displayName: arguments");
    thread_local Cache<ULocaleDisplayNames, closeNames> cache;
    const std::string locale = localeArg(ctx, argv[0]);
    const std::string type = toStd(ctx, argv[1]);
    const std::string code = toStd(ctx, argv[2]);
    const std::string style = toStd(ctx, argv[3]);
    const bool dialect = JS_ToBool(ctx, argv[4]);
    UErrorCode err = U_ZERO_ERROR;
    UString text;
    if (type == "currency") {
        UString cur;
        toU16(ctx, argv[2], cur);
        // Currency codes are upper case in ICU's data, so usd is accepted like USD.
        for (char16_t& c : cur)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        UBool isChoice = false;
        int32_t len = 0;
        const UChar* name = ucurr_getName(uc(cur), locale.c_str(),
                                          style == "long" ? UCURR_LONG_NAME : UCURR_SYMBOL_NAME, &isChoice, &len, &err);
        // For a code it does not know, ICU answers the code itself with U_USING_DEFAULT_WARNING,
        // which is no failure; it has to be tested apart to answer undefined.
        if (U_FAILURE(err) || err == U_USING_DEFAULT_WARNING)
            return JS_UNDEFINED;
        return fromU16(ctx, name, len);
    }
    const std::string key = locale + '\x01' + style + '\x01' + char('0' + dialect);
    ULocaleDisplayNames* names = cache.find(key);
    if (!names) {
        // Without UDISPCTX_NO_SUBSTITUTE ICU would return the code when it has no name. With it
        // the call fails, fill leaves text empty and the script gets undefined. Dialect names turn
        // en-GB into British English where the standard form is English (United Kingdom).
        UDisplayContext contexts[] = {dialect ? UDISPCTX_DIALECT_NAMES : UDISPCTX_STANDARD_NAMES,
                                      style == "long" ? UDISPCTX_LENGTH_FULL : UDISPCTX_LENGTH_SHORT,
                                      UDISPCTX_NO_SUBSTITUTE};
        names = uldn_openForContext(locale.c_str(), contexts, 3, &err);
        if (U_FAILURE(err))
            return rangeError(ctx, "locale", locale);
        cache.put(key, names);
    }
    char icu[160];
    fill(text, [&](UChar* b, int32_t n, UErrorCode* e) {
        if (type == "region")
            return uldn_regionDisplayName(names, code.c_str(), b, n, e);
        if (type == "script")
            return uldn_scriptDisplayName(names, code.c_str(), b, n, e);
        // Any other type is treated as a language; the code is a tag here, and the ICU call wants
        // a locale id.
        UErrorCode e2 = U_ZERO_ERROR;
        uloc_forLanguageTag(code.c_str(), icu, sizeof(icu), nullptr, &e2);
        return uldn_localeDisplayName(names, icu, b, n, e);
    });
    if (text.empty())
        return JS_UNDEFINED;
    return fromU16(ctx, text);
}

// segment(locale, granularity, text): [boundary, wordLike, boundary, wordLike, ...] from the first boundary after 0.
JSValue segment(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 3)
        return JS_ThrowTypeError(ctx, "segment: arguments");
    const std::string locale = localeArg(ctx, argv[0]);
    const std::string granularity = toStd(ctx, argv[1]);
    UString text;
    if (!toU16(ctx, argv[2], text))
        return JS_EXCEPTION;
    const UBreakIteratorType type = granularity == "word"       ? UBRK_WORD
                                    : granularity == "sentence" ? UBRK_SENTENCE
                                                                : UBRK_CHARACTER;
    UErrorCode err = U_ZERO_ERROR;
    // The iterator reads text in place without a copy, so text has to stay alive and unchanged
    // until ubrk_close.
    UBreakIterator* it = ubrk_open(type, locale.c_str(), uc(text), int32_t(text.size()), &err);
    if (U_FAILURE(err))
        return rangeError(ctx, "locale", locale);
    JSValue out = JS_NewArray(ctx);
    uint32_t i = 0;
    ubrk_first(it);
    // The boundary at 0 is left out by going on with ubrk_next. "Hi, you" by words gives 2 true, 3
    // false, 4 false, 7 true; empty text gives an empty array.
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
        // Status values below UBRK_WORD_NUMBER mark spaces and punctuation; from there up come
        // numbers, letters, kana and ideographs. For the other granularities the flag is false.
        const int32_t status = ubrk_getRuleStatus(it);
        JS_SetPropertyUint32(ctx, out, i++, JS_NewInt32(ctx, b));
        JS_SetPropertyUint32(ctx, out, i++, JS_NewBool(ctx, type == UBRK_WORD && status >= UBRK_WORD_NUMBER));
    }
    ubrk_close(it);
    return out;
}

// localeTag(tag, op): the tag canonicalised ("canonical"), with likely subtags added ("maximize") or removed
// ("minimize"); a RangeError for a tag that is not well formed.
JSValue localeTag(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const std::string tag = toStd(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    const std::string op = toStd(ctx, argc > 1 ? argv[1] : JS_UNDEFINED);
    // Well formed: letters, digits and single hyphens, starting with a language subtag.
    bool ok = !tag.empty() && tag.front() != '-' && tag.back() != '-' && tag.find("--") == std::string::npos &&
              tag.find('_') == std::string::npos;
    for (char c : tag)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
    char icu[256];
    int32_t parsed = 0;
    UErrorCode err = U_ZERO_ERROR;
    if (ok)
        uloc_forLanguageTag(tag.c_str(), icu, sizeof(icu), &parsed, &err);
    // !ok stands first, as icu is not filled in then. parsed is how far ICU read: in en-abcdefghi
    // the last part is too long, ICU stops after en, and 2 differs from 12. Tags that start with
    // the private-use x- are rejected too.
    if (!ok || U_FAILURE(err) || parsed != int32_t(tag.size()) || icu[0] == '\0' ||
        (tag.size() >= 2 && (tag[0] == 'x' || tag[0] == 'X') && tag[1] == '-'))
        return JS_ThrowRangeError(ctx, "Incorrect locale information provided");
    char changed[256];
    // from moves to changed only if ICU succeeds; otherwise the canonical tag of the input is
    // answered. maximize turns zh into zh-Hans-CN, minimize turns en-Latn-US into en.
    const char* from = icu;
    if (op == "maximize" || op == "minimize") {
        err = U_ZERO_ERROR;
        if (op == "maximize")
            uloc_addLikelySubtags(icu, changed, sizeof(changed), &err);
        else
            uloc_minimizeSubtags(icu, changed, sizeof(changed), &err);
        if (U_SUCCESS(err))
            from = changed;
    }
    char out[256];
    err = U_ZERO_ERROR;
    // Writing the tag back from the ICU id is what canonicalises it: EN-us leaves as en-US.
    const int32_t n = uloc_toLanguageTag(from, out, sizeof(out), true, &err);
    if (U_FAILURE(err))
        return JS_ThrowRangeError(ctx, "Incorrect locale information provided");
    return JS_NewStringLen(ctx, out, size_t(n));
}

// availableLocales(): the locales ICU has data for, as BCP 47 tags.
JSValue availableLocales(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    JSValue out = JS_NewArray(ctx);
    const int32_t n = uloc_countAvailable();
    for (int32_t i = 0; i < n; ++i) {
        char tag[160];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t len = uloc_toLanguageTag(uloc_getAvailable(i), tag, sizeof(tag), false, &err);
        if (U_SUCCESS(err))
            JS_SetPropertyUint32(ctx, out, uint32_t(i), JS_NewStringLen(ctx, tag, size_t(len)));
    }
    return out;
}

// caseMap(locale, upper, text)
JSValue caseMap(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 3)
        return JS_ThrowTypeError(ctx, "caseMap: arguments");
    const std::string locale = toStd(ctx, argv[0]);
    const bool upper = JS_ToBool(ctx, argv[1]);
    UString text, out;
    if (!toU16(ctx, argv[2], text))
        return JS_EXCEPTION;
    char icu[160];
    UErrorCode err = U_ZERO_ERROR;
    uloc_forLanguageTag(locale.c_str(), icu, sizeof(icu), nullptr, &err);
    fill(out, [&](UChar* b, int32_t n, UErrorCode* e) {
        return upper ? u_strToUpper(b, n, uc(text), int32_t(text.size()), icu, e)
                     : u_strToLower(b, n, uc(text), int32_t(text.size()), icu, e);
    });
    return fromU16(ctx, out);
}

// supportedValues(key): the values ICU knows for calendar, collation, currency, numberingSystem or timeZone.
JSValue supportedValues(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const std::string key = toStd(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    UErrorCode err = U_ZERO_ERROR;
    // enumToArray closes the enumeration it is given and turns a failed open into an empty array;
    // an unknown key ends in an empty array too.
    if (key == "calendar")
        return enumToArray(ctx, ucal_getKeywordValuesForLocale("calendar", "", false, &err));
    if (key == "collation")
        return enumToArray(ctx, ucol_getKeywordValues("collation", &err));
    if (key == "currency")
        return enumToArray(ctx, ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &err));
    if (key == "timeZone")
        return enumToArray(ctx,
                           ucal_openTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, &err));
    if (key == "numberingSystem") {
        JSValue out = JS_NewArray(ctx);
        UEnumeration* e = unumsys_openAvailableNames(&err);
        uint32_t i = 0;
        int32_t len = 0;
        for (const char* s = uenum_next(e, &len, &err); s && U_SUCCESS(err); s = uenum_next(e, &len, &err)) {
            UErrorCode e2 = U_ZERO_ERROR;
            UNumberingSystem* ns = unumsys_openByName(s, &e2);
            // Algorithmic systems such as roman build numbers by rules and have no set of ten
            // digits, so they are left out. ns is closed either way.
            if (U_SUCCESS(e2) && ns && !unumsys_isAlgorithmic(ns))
                JS_SetPropertyUint32(ctx, out, i++, JS_NewStringLen(ctx, s, size_t(len)));
            if (ns)
                unumsys_close(ns);
        }
        uenum_close(e);
        return out;
    }
    return JS_NewArray(ctx);
}

// localeNumberingSystem(locale): the numbering system the locale's numbers use by default.
JSValue numberingSystem(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    const std::string locale = toStd(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
    char icu[160];
    UErrorCode err = U_ZERO_ERROR;
    uloc_forLanguageTag(locale.c_str(), icu, sizeof(icu), nullptr, &err);
    err = U_ZERO_ERROR;
    UNumberingSystem* ns = unumsys_open(icu, &err);
    // latn, the Western digits, is the answer when ICU cannot open a system for the locale.
    if (U_FAILURE(err) || !ns)
        return JS_NewString(ctx, "latn");
    JSValue out = JS_NewString(ctx, unumsys_getName(ns));
    unumsys_close(ns);
    return out;
}

void add(JSContext* ctx, JSValueConst obj, const char* name, JSCFunction* fn, int length) {
    // JS_SetPropertyStr takes over the new function value, so nothing is freed here. length is
    // just what script sees; functions that need all their arguments test argc.
    JS_SetPropertyStr(ctx, obj, name, JS_NewCFunction(ctx, fn, name, length));
}

} // namespace

void installIntlNatives(JSContext* ctx, JSValueConst natives) {
    // The property names are what the prelude looks up, so renaming one needs the same change
    // there. dateFormat reports 7 although it also reads an optional eighth argument, the pattern.
    add(ctx, natives, "numberFormat", &numberFormat, 4);
    add(ctx, natives, "pluralSelect", &pluralSelect, 4);
    add(ctx, natives, "pluralCategories", &pluralCategories, 2);
    add(ctx, natives, "dateFormat", &dateFormat, 7);
    add(ctx, natives, "datePattern", &datePattern, 5);
    add(ctx, natives, "timeZone", &timeZone, 1);
    add(ctx, natives, "collatorCompare", &collatorCompare, 8);
    add(ctx, natives, "relativeTime", &relativeTime, 5);
    add(ctx, natives, "listFormat", &listFormat, 4);
    add(ctx, natives, "displayName", &displayName, 5);
    add(ctx, natives, "segment", &segment, 3);
    add(ctx, natives, "localeTag", &localeTag, 2);
    add(ctx, natives, "availableLocales", &availableLocales, 0);
    add(ctx, natives, "caseMap", &caseMap, 3);
    add(ctx, natives, "supportedValues", &supportedValues, 1);
    add(ctx, natives, "numberingSystem", &numberingSystem, 1);
}

} // namespace script
