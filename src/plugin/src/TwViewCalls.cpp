#include "plugin/src/TwViewCalls.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace tw_plugin {

namespace {

thread_local int tDepth = 0;
thread_local bool tDraining = false;
thread_local std::deque<std::function<void()>>* tDeferred = nullptr;
thread_local std::vector<uint32_t>* tPendingDestroys = nullptr;

struct PostedMessages {
    uint32_t view;
    std::vector<std::string> texts;
};
thread_local std::vector<PostedMessages>* tPosted = nullptr;

// The queued calls, each a full view call of its own; calls they queue in turn run in the same loop.
void drainDeferred() {
    if (tDraining || !tDeferred)
        return;
    tDraining = true;
    while (!tDeferred->empty()) {
        std::function<void()> call = std::move(tDeferred->front());
        tDeferred->pop_front();
        call();
    }
    delete tDeferred;
    tDeferred = nullptr;
    tDraining = false;
}

} // namespace

ViewCallScope::ViewCallScope() {
    ++tDepth;
}

ViewCallScope::~ViewCallScope() {
    if (mActive && --tDepth == 0)
        drainDeferred();
}

bool ViewCallScope::nested() {
    return tDepth > 1;
}

void deferViewCall(std::function<void()> call) {
    if (!tDeferred)
        tDeferred = new std::deque<std::function<void()>>();
    tDeferred->push_back(std::move(call));
}

void markDestroyPending(uint32_t view) {
    if (!tPendingDestroys)
        tPendingDestroys = new std::vector<uint32_t>();
    tPendingDestroys->push_back(view);
}

void clearDestroyPending(uint32_t view) {
    if (!tPendingDestroys)
        return;
    auto& v = *tPendingDestroys;
    v.erase(std::remove(v.begin(), v.end(), view), v.end());
    if (v.empty()) {
        delete tPendingDestroys;
        tPendingDestroys = nullptr;
    }
}

bool isDestroyPending(uint32_t view) {
    return tPendingDestroys &&
           std::find(tPendingDestroys->begin(), tPendingDestroys->end(), view) != tPendingDestroys->end();
}

void queuePostedMessage(uint32_t view, std::string text) {
    if (!tPosted)
        tPosted = new std::vector<PostedMessages>();
    for (PostedMessages& p : *tPosted)
        if (p.view == view) {
            p.texts.push_back(std::move(text));
            return;
        }
    tPosted->push_back({view, {std::move(text)}});
}

void takePostedMessages(uint32_t view, std::vector<std::string>& out) {
    out.clear();
    if (!tPosted)
        return;
    for (PostedMessages& p : *tPosted)
        if (p.view == view) {
            out.swap(p.texts);
            break;
        }
    dropPostedMessages(view);
}

void dropPostedMessages(uint32_t view) {
    if (!tPosted)
        return;
    auto& v = *tPosted;
    v.erase(std::remove_if(v.begin(), v.end(), [view](const PostedMessages& p) { return p.view == view; }), v.end());
    if (v.empty()) {
        delete tPosted;
        tPosted = nullptr;
    }
}

} // namespace tw_plugin
