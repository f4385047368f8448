/*
 * Answers page text with a stream over the built-in page and script text with null, taking one
 * mutex for both, and keeps the assets path in a form that file names can be appended to.
 */
#include "core/helper/FbsUtil.h"

namespace tovri {

FbsUtil* FbsUtil::shared() {
    static ObjectPtr<FbsUtil> util(new FbsUtil());
    return util.get();
}

void FbsUtil::setAssetsPath(const char* path) {
    mAssetsPath = path ? path : "";
    // Null or empty input ends up as "/", "res" as "res/", and "res/" stays as it is.
    if (mAssetsPath.empty() || mAssetsPath.back() != '/')
        mAssetsPath += "/";
}

ObjectPtr<DataStream> FbsUtil::parseJS(const char*, int) {
    bx::MutexScope scope(mMutex);
    return nullptr;
}

ObjectPtr<DataStream> FbsUtil::parseHTML(const char*, int) {
    bx::MutexScope scope(mMutex);
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(kBuiltinPage, static_cast<unsigned>(kBuiltinPageSize), false);
    return stream;
}

} // namespace tovri
