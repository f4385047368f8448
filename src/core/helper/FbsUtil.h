#pragma once
// The one place where text that is not in compiled form would be compiled: the engine has no compiler,
// so script text compiles to nothing and any page text to the built-in page that says so. It also keeps the
// assets path and the compiler search paths.

#include "bx/mutex.h"
#include "common/private/stringT.h"
#include "core/helper/DataStream.h"

#include <vector>

namespace tovri {

// The built-in page (a compiled page) that answers every page text.
extern const uint8_t kBuiltinPage[];
extern const size_t kBuiltinPageSize;

class FbsUtil : public ReferrenceObject {
public:
    FbsUtil() = default;

    // The process's utility (the engine container's, until the container exists).
    static FbsUtil* shared();

    // Stores path (null as empty) ending in "/".
    void setAssetsPath(const char* path);
    const stringT& getAssetsPath() const { return mAssetsPath; }
    // The compiler search paths: none in this engine.
    std::vector<stringT> getSearchPathList() const { return {}; }
    // Script text is never compiled: always null.
    ObjectPtr<DataStream> parseJS(const char* text, int len);
    // Page text is never compiled: always a fresh copy of the built-in page.
    ObjectPtr<DataStream> parseHTML(const char* text, int len);

private:
    stringT mAssetsPath;
    bx::Mutex mMutex;
};

} // namespace tovri
