#pragma once
// Shared pieces of the networking tests: a curl table that counts the service's passes, and loads through the
// http loader driven by ticking a service.

#include "../../support/Clocks.h"
#include "../../support/LoopbackServer.h"

#include "common/private/BxUtil.h"
#include "core/net/CurlFuncs.h"
#include "core/net/CurlWrapper.h"
#include "core/net/HttpLoader.h"
#include "core/net/LibCurlService.h"
#include "vtovri/VTovri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nettest {

// Puts a copy of the curl table in the wrapper whose wait and perform entries count their calls and note when
// each wait (the start of a pass) happened; the real table comes back when the object goes.
class CountingTable {
public:
    CountingTable() {
        void** real = tovri::TovriVardelDravCurlWrapper::GetCurlFuncs();
        mSaved = real;
        std::memcpy(mCopy, real, sizeof(void*) * Vardel::Plugin::kCurlFuncCount);
        sWait = reinterpret_cast<WaitFn>(real[tovri::kCurlMultiWait]);
        sPerform = reinterpret_cast<PerformFn>(real[tovri::kCurlMultiPerform]);
        mCopy[tovri::kCurlMultiWait] = reinterpret_cast<void*>(&wait);
        mCopy[tovri::kCurlMultiPerform] = reinterpret_cast<void*>(&perform);
        tovri::TovriVardelDravCurlWrapper::m_pInstance->mFuncs = mCopy;
        reset();
    }
    ~CountingTable() { tovri::TovriVardelDravCurlWrapper::m_pInstance->mFuncs = mSaved; }
    static void reset() {
        sWaits = 0;
        sPerforms = 0;
        sPassStarts.clear();
    }
    static inline int sWaits = 0;
    static inline int sPerforms = 0;
    static inline std::vector<double> sPassStarts;

private:
    using WaitFn = CURLMcode (*)(CURLM*, curl_waitfd*, unsigned, int, int*);
    using PerformFn = CURLMcode (*)(CURLM*, int*);
    static CURLMcode wait(CURLM* m, curl_waitfd* extra, unsigned n, int timeout, int* fds) {
        ++sWaits;
        sPassStarts.push_back(bxutil::getTimeInMiniSecond());
        return sWait(m, extra, n, timeout, fds);
    }
    static CURLMcode perform(CURLM* m, int* running) {
        ++sPerforms;
        return sPerform(m, running);
    }
    static inline WaitFn sWait = nullptr;
    static inline PerformFn sPerform = nullptr;
    void* mCopy[Vardel::Plugin::kCurlFuncCount] = {};
    void** mSaved = nullptr;
};

// What one asynchronous load delivered.
struct Loaded {
    bool done = false;
    int calls = 0;
    tovri::ObjectPtr<tovri::DataStream> stream;
    std::string uri;
    int code = -1;
};

inline tovri::LoadCallback recordInto(Loaded* out) {
    return [out](const tovri::ObjectPtr<tovri::DataStream>& stream, const tovri::Uri& uri, int code) {
        out->done = true;
        ++out->calls;
        out->stream = stream;
        out->uri = uri.getFullText().c_str();
        out->code = code;
    };
}

// Dispatches uri through the service's http loader and ticks the service until the load completes.
inline Loaded loadThrough(tovri::net::LibCurlService& service, const tovri::Uri& uri) {
    tovri::ObjectPtr<tovri::net::LCSLoader> loader(new tovri::net::LCSLoader(&service));
    Loaded out;
    EXPECT_TRUE(loader->dispatch(uri, recordInto(&out)));
    clocks::pollUntil([&] { return out.done; }, [&] { service.tick(0.0f); });
    EXPECT_TRUE(out.done);
    return out;
}

// The limit of received bodies, set for a scope (the default comes back after).
struct ScopedBodyLimit {
    explicit ScopedBodyLimit(uint32_t bytes) { tovri::net::setMaxBodyBytes(bytes); }
    ~ScopedBodyLimit() { tovri::net::setMaxBodyBytes(0); }
    ScopedBodyLimit(const ScopedBodyLimit&) = delete;
    ScopedBodyLimit& operator=(const ScopedBodyLimit&) = delete;
};

inline std::string streamText(const tovri::ObjectPtr<tovri::DataStream>& s) {
    return s ? std::string(s->getChars(), s->getLength()) : std::string();
}

inline std::string hint(const tovri::ObjectPtr<tovri::DataStream>& s, const char* name) {
    return s ? std::string(s->getHint(name).c_str()) : std::string();
}

} // namespace nettest
