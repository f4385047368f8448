/*
 * Counts the view calls running on each thread and holds queued calls back until the count falls
 * to zero. ViewCallScope does the counting, and the destructor that ends the outermost call runs
 * the queue. Pending destroys and posted messages sit in thread-local lists beside it, so no lock
 * is needed, but an entry is seen only on the thread that added it.
 */
#include "plugin/src/TwViewCalls.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace tw_plugin {

namespace {

struct PostedMessages {
    uint32_t view;
    std::vector<std::string> texts;
};

thread_local int tDepth = 0;
thread_local bool tDraining = false;
thread_local std::deque<std::function<void()>> tDeferred;
thread_local std::vector<uint32_t> tPendingDestroys;
thread_local std::vector<PostedMessages> tPosted;

// The queued calls, each a full view call of its own; calls they queue in turn run in the same loop.
void drainDeferred() {
    // A queued view call opens a scope of its own, taking the depth from 0 to 1 and back, so its
    // destructor can land here again; the flag leaves the rest to the loop already running.
    if (tDraining)
        return;
    tDraining = true;
    while (!tDeferred.empty()) {
        std::function<void()> call = std::move(tDeferred.front());
        tDeferred.pop_front();
        call();
    }
    tDraining = false;
}

} // namespace

ViewCallScope::ViewCallScope() {
    ++tDepth;
}

ViewCallScope::~ViewCallScope() {
    // A moved-from scope has mActive false and must not lower the depth, else one call would be
    // counted off twice.
    if (mActive && --tDepth == 0 && !tDeferred.empty())
        drainDeferred();
}

bool ViewCallScope::nested() {
    return tDepth > 1;
}

void deferViewCall(std::function<void()> call) {
    tDeferred.push_back(std::move(call));
}

void markDestroyPending(uint32_t view) {
    tPendingDestroys.push_back(view);
}

void clearDestroyPending(uint32_t view) {
    tPendingDestroys.erase(std::remove(tPendingDestroys.begin(), tPendingDestroys.end(), view), tPendingDestroys.end());
}

bool isDestroyPending(uint32_t view) {
    return !tPendingDestroys.empty() &&
           std::find(tPendingDestroys.begin(), tPendingDestroys.end(), view) != tPendingDestroys.end();
}

void queuePostedMessage(uint32_t view, std::string text) {
    for (PostedMessages& p : tPosted)
        if (p.view == view) {
            p.texts.push_back(std::move(text));
            return;
        }
    tPosted.push_back({view, {std::move(text)}});
}

void takePostedMessages(uint32_t view, std::vector<std::string>& out) {
    out.clear();
    if (tPosted.empty())
        return;
    for (PostedMessages& p : tPosted)
        if (p.view == view) {
            // Swapping empties the entry and the drop below removes it, so a message posted during
            // delivery starts a new one.
            out.swap(p.texts);
            break;
        }
    dropPostedMessages(view);
}

void dropPostedMessages(uint32_t view) {
    tPosted.erase(
        std::remove_if(tPosted.begin(), tPosted.end(), [view](const PostedMessages& p) { return p.view == view; }),
        tPosted.end());
}

} // namespace tw_plugin
