#pragma once
// A message posted to a page whose sender waits for the reply. Shared between the sender's thread and the view
// thread: the sender waits on the semaphore or polls the flag, the page sets the reply.

#include <atomic>

#include "bx/semaphore.h"
#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class AsyncMessage : public ReferrenceObject {
public:
    bx::Semaphore mSemaphore;
    std::atomic<uint8_t> mAnswered{0};
    stringT mReply;
    // The sending page's origin, empty from the host. A page's message reaches a window of another origin only
    // when the host allows it (judged by the receiving window's thread).
    stringT mOrigin;
    bool mFromPage = false;
};

} // namespace tovri
