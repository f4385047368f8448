#include "core/helper/FbsUtil.h"

namespace tovri {

FbsUtil* FbsUtil::shared() {
    static ObjectPtr<FbsUtil> util(new FbsUtil());
    return util.get();
}

void FbsUtil::setAssetsPath(const char* path) {
    mAssetsPath = path ? path : "";
    if (mAssetsPath.empty() || mAssetsPath.back() != '/')
        mAssetsPath += "/";
}

ObjectPtr<DataStream> FbsUtil::parseJS(const char*, int) {
    bx::MutexScope scope(mMutex);
    return nullptr;
}

} // namespace tovri
