/*
 * Each wrapper fetches one slot of the function table by its index, casts it to the matching
 * libcurl signature and forwards its arguments. hf_curlEntry does the lookup and the cast, and
 * hf_curlArg prepares the values for the variadic option calls. The answer for a missing table
 * follows the return type: null for new handles and messages, CURLE_FAILED_INIT for easy calls,
 * CURLM_BAD_HANDLE for multi calls. Callers can therefore treat a missing table with their
 * ordinary error paths.
 */
#pragma once
// Typed calls through the curl function table of the service framework. The engine never calls libcurl itself;
// curl.h gives only the types and option numbers. Each call takes the table anew; without a table the calls
// answer as a failed libcurl call would.

#include "core/net/CurlWrapper.h"

#include <curl/curl.h>

#include <type_traits>

namespace tovri {
namespace net {

// Options of the host curl beyond libcurl's own.
constexpr int kCurlOptWebSocketEnd = 306;
constexpr int kCurlOptWebSocketProtocols = 10305;

// F has to be the exact signature of the function in that slot, because the cast from void* checks
// nothing.
template <typename F> inline F hf_curlEntry(int index) {
    void** funcs = TovriVardelDravCurlWrapper::GetCurlFuncs();
    return funcs ? reinterpret_cast<F>(funcs[index]) : nullptr;
}

inline bool hf_hasCurl() {
    return TovriVardelDravCurlWrapper::GetCurlFuncs() != nullptr;
}

inline CURL* tovri_curl_easy_init() {
    auto f = hf_curlEntry<CURL* (*)()>(kCurlEasyInit);
    return f ? f() : nullptr;
}

inline void tovri_curl_easy_cleanup(CURL* handle) {
    if (auto f = hf_curlEntry<void (*)(CURL*)>(kCurlEasyCleanup))
        f(handle);
}

// Integers go as long, as libcurl reads them.
template <typename T> inline auto hf_curlArg(T value) {
    // A variadic call does not convert an argument to the type the callee reads. Where long has 64
    // bits, an int passed as it is would be read with the wrong width; enums and bool have the
    // same problem.
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return long(value);
    else
        return value;
}

// The option is a plain int so that the host's extra numbers, such as kCurlOptWebSocketEnd, pass
// as well as libcurl's own.
template <typename T> inline CURLcode tovri_curl_easy_setopt(CURL* handle, int option, T value) {
    auto f = hf_curlEntry<CURLcode (*)(CURL*, CURLoption, ...)>(kCurlEasySetopt);
    return f ? f(handle, CURLoption(option), hf_curlArg(value)) : CURLE_FAILED_INIT;
}

// The compiler cannot check out against info: it must point to the type that info writes, for
// example a long for CURLINFO_RESPONSE_CODE.
template <typename T> inline CURLcode tovri_curl_easy_getinfo(CURL* handle, CURLINFO info, T* out) {
    auto f = hf_curlEntry<CURLcode (*)(CURL*, CURLINFO, ...)>(kCurlEasyGetinfo);
    return f ? f(handle, info, out) : CURLE_FAILED_INIT;
}

inline const char* tovri_curl_easy_strerror(int code) {
    auto f = hf_curlEntry<const char* (*)(CURLcode)>(kCurlEasyStrerror);
    return f ? f(CURLcode(code)) : "";
}

// Without a table the given list comes back, so that list = append(list, text) keeps what it had.
inline curl_slist* tovri_curl_slist_append(curl_slist* list, const char* text) {
    auto f = hf_curlEntry<curl_slist* (*)(curl_slist*, const char*)>(kCurlSlistAppend);
    return f ? f(list, text) : list;
}

inline void tovri_curl_slist_free_all(curl_slist* list) {
    if (!list)
        return;
    if (auto f = hf_curlEntry<void (*)(curl_slist*)>(kCurlSlistFreeAll))
        f(list);
}

inline CURLM* tovri_curl_multi_init() {
    auto f = hf_curlEntry<CURLM* (*)()>(kCurlMultiInit);
    return f ? f() : nullptr;
}

inline CURLMcode tovri_curl_multi_cleanup(CURLM* multi) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*)>(kCurlMultiCleanup);
    return f ? f(multi) : CURLM_BAD_HANDLE;
}

template <typename T> inline CURLMcode tovri_curl_multi_setopt(CURLM* multi, int option, T value) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*, CURLMoption, ...)>(kCurlMultiSetopt);
    return f ? f(multi, CURLMoption(option), hf_curlArg(value)) : CURLM_BAD_HANDLE;
}

inline CURLMcode tovri_curl_multi_add_handle(CURLM* multi, CURL* handle) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*, CURL*)>(kCurlMultiAddHandle);
    return f ? f(multi, handle) : CURLM_BAD_HANDLE;
}

inline CURLMcode tovri_curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*, CURL*)>(kCurlMultiRemoveHandle);
    return f ? f(multi, handle) : CURLM_BAD_HANDLE;
}

// The wait covers the multi handle's own transfers: no extra sockets are passed, and the number of
// ready ones is not asked for.
inline CURLMcode tovri_curl_multi_wait(CURLM* multi, int timeoutMs) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*, curl_waitfd*, unsigned, int, int*)>(kCurlMultiWait);
    return f ? f(multi, nullptr, 0, timeoutMs, nullptr) : CURLM_BAD_HANDLE;
}

inline CURLMcode tovri_curl_multi_perform(CURLM* multi, int* running) {
    auto f = hf_curlEntry<CURLMcode (*)(CURLM*, int*)>(kCurlMultiPerform);
    return f ? f(multi, running) : CURLM_BAD_HANDLE;
}

inline CURLMsg* tovri_curl_multi_info_read(CURLM* multi, int* queued) {
    auto f = hf_curlEntry<CURLMsg* (*)(CURLM*, int*)>(kCurlMultiInfoRead);
    return f ? f(multi, queued) : nullptr;
}

} // namespace net
} // namespace tovri
