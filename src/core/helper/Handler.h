#pragma once
// A counted holder of a non-zero pointer or integer handle with a completion callback. Main-marked threads only.

#include "core/helper/ReferrenceObject.h"

#include <cstdint>
#include <functional>

namespace tovri {

class Handler : public ReferrenceObject {
public:
    Handler();
    explicit Handler(void* value);
    explicit Handler(int value);
    ~Handler() override;

    void setValue(void* value);
    void setValue(int value);
    bool isValid() const;
    int getIntValue() const;
    void* getPtrValue() const;

    void setCallback(const std::function<void(bool)>& callback);
    const std::function<void(bool)>& getCallback() const { return mCallback; }
    bool isCompleted() const { return mCompleted; }
    void setCompleted(bool completed) { mCompleted = completed; }
    // Reports completion once: the first call sets the completed flag and calls the callback when set.
    void notifyComplete(bool ok);

protected:
    uint64_t mValue;
    std::function<void(bool)> mCallback;
    bool mCompleted;
};

} // namespace tovri
