// MutationObserver for pages: the engine's built-in mutation-observer manager, which records child-list,
// attribute and character-data changes for the observers a page made, and the script class. Records are
// delivered to each observer's callback in one promise job after the script that made them. View thread only; the
// observers and the open child-list scopes are kept per thread.

#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/script/classes/ScriptElementBinding.h"
#include "core/script/runtime/ScriptClassSetup.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace script {

using namespace tovri;

namespace {

// Bits of Registration::options. The first three are the kinds of change, which notify takes as
// its type argument; the other three only qualify them. { childList: true, subtree: true } becomes
// 1 + 8 = 9, while { subtree: true } alone is 8, which observeJS rejects because no kind of change
// is set.
enum : uint8_t {
    kChildList = 1,
    kAttributes = 2,
    kCharacterData = 4,
    kSubtree = 8,
    kAttributeOldValue = 16,
    kCharacterDataOldValue = 32,
};

// What one observe call asked for. The target is kept by id, not by reference, so a registration
// does not keep its element alive. An observer has at most one registration for a target, which
// observeJS ensures.
struct Registration {
    ObjectID target = 0;
    uint8_t options = 0;
    // Names that attribute changes are limited to; while it is empty, no name is turned away.
    std::set<stringT> attributeFilter;
};

// One change as the script will see it, kept in native form until recordObject converts it. The
// strong pointers keep removed nodes alive until the record is delivered or dropped.
struct Record {
    // Not copied, so it must point to a string that outlives the record; the makers below assign
    // literals.
    const char* type = "";
    ObjectPtr<H5Element> target;
    std::vector<ObjectPtr<H5Element>> added;
    std::vector<ObjectPtr<H5Element>> removed;
    ObjectPtr<H5Element> previous;
    ObjectPtr<H5Element> next;
    stringT attributeName;
    stringT oldValue;
    // The flags tell a missing value from an empty one: without the flag the script reads null,
    // with it the string, even if that is "".
    bool hasAttributeName = false;
    bool hasOldValue = false;
};

} // namespace

// Observer state shared by the recording side (notify, queue) and the script side (deliverJob and
// the methods). While it has registrations, tObservers holds a reference, so it goes on working
// after the page drops its own variable.
class PageMutationObserver : public EventTarget {
    TW_SCRIPT_CLASS(PageMutationObserver, "MutationObserver")
public:
    explicit PageMutationObserver(const ScriptVar& callback) : mCallback(callback) {}
    bool reachable() override { return true; }

    // Also the source of the context that queue uses to enqueue the job and that
    // mutationObserverUnsetup compares with the one going away.
    ScriptVar mCallback;
    std::vector<Registration> mRegistrations;
    std::vector<Record> mRecords;
    // True from the moment a job is enqueued until that job starts, so that many changes share one
    // job. disconnect and takeRecords leave it set; the job then finds no records and returns
    // without calling back.
    bool mQueued = false;
};

namespace {

// The observers with registrations, on this thread; they live while they observe, as in browsers.
thread_local std::vector<ObjectPtr<PageMutationObserver>> tObservers;

// Ends all observation by o. The erased entry may be the last reference to o, so a caller must
// hold another one, as disconnectJS does with hold and mutationObserverUnsetup with its copied
// list. Pending records are left for the caller to clear.
void forget(PageMutationObserver* o) {
    o->mRegistrations.clear();
    tObservers.erase(std::remove_if(tObservers.begin(), tObservers.end(),
                                    [o](const ObjectPtr<PageMutationObserver>& p) { return p.get() == o; }),
                     tObservers.end());
}

JSValue nodeList(JSContext* ctx, const std::vector<ObjectPtr<H5Element>>& nodes) {
    JSValue list = detail::pushList(ctx, nodes);
    ScriptContextData* data = contextData(ctx);
    // The prototype is replaced only if the list was made and the context has a NodeList
    // prototype; otherwise the result of pushList goes back as it is, an exception included.
    if (!JS_IsException(list) && data && JS_IsObject(data->nodeListPrototype))
        JS_SetPrototype(ctx, list, data->nodeListPrototype);
    return list;
}

// Builds the script's MutationRecord as a plain object. JS_SetPropertyStr takes over each value it
// is given, so nothing here is freed afterwards.
JSValue recordObject(JSContext* ctx, const Record& r) {
    JSValue o = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, o, "type", JS_NewString(ctx, r.type));
    JS_SetPropertyStr(ctx, o, "target", ScriptObject::push(ctx, r.target));
    JS_SetPropertyStr(ctx, o, "addedNodes", nodeList(ctx, r.added));
    JS_SetPropertyStr(ctx, o, "removedNodes", nodeList(ctx, r.removed));
    JS_SetPropertyStr(ctx, o, "previousSibling", ScriptObject::push(ctx, r.previous));
    JS_SetPropertyStr(ctx, o, "nextSibling", ScriptObject::push(ctx, r.next));
    JS_SetPropertyStr(ctx, o, "attributeName",
                      r.hasAttributeName ? JS_NewStringLen(ctx, r.attributeName.c_str(), r.attributeName.size())
                                         : JS_NULL);
    JS_SetPropertyStr(ctx, o, "attributeNamespace", JS_NULL);
    JS_SetPropertyStr(ctx, o, "oldValue",
                      r.hasOldValue ? JS_NewStringLen(ctx, r.oldValue.c_str(), r.oldValue.size()) : JS_NULL);
    return o;
}

JSValue takeRecordsOf(JSContext* ctx, PageMutationObserver* o) {
    std::vector<Record> records;
    // The swap empties the queue before any script object is made. A change recorded from then on
    // goes into the next batch, and the loop walks a vector that nothing else can alter.
    records.swap(o->mRecords);
    JSValue array = JS_NewArray(ctx);
    for (size_t i = 0; i < records.size(); ++i)
        JS_SetPropertyUint32(ctx, array, uint32_t(i), recordObject(ctx, records[i]));
    return array;
}

// The promise job of one observer: its records so far, to its callback.
JSValue deliverJob(JSContext* ctx, int argc, JSValueConst* argv) {
    ScopeContext scope(ctx);
    auto* o = argc > 0 ? ScriptObject::checkValue<PageMutationObserver>(ctx, argv[0]) : nullptr;
    if (!o)
        return JS_UNDEFINED;
    // Cleared before the callback runs: changes the callback makes itself must be able to enqueue
    // a further job, or their records would wait with nothing to deliver them.
    o->mQueued = false;
    // Reached with no records when takeRecords or disconnect emptied the queue after the job was
    // enqueued.
    if (o->mRecords.empty())
        return JS_UNDEFINED;
    // The callback may disconnect its own observer, which takes it out of tObservers; this
    // reference keeps it valid until the call is over.
    ObjectPtr<PageMutationObserver> hold(o);
    // The callback gets the records and the observer, and the observer is also its this value.
    // Both arguments are owned here, hence the JS_DupValue on the borrowed argv[0] and the two
    // frees after the call.
    JSValue args[2] = {takeRecordsOf(ctx, o), JS_DupValue(ctx, argv[0])};
    JSValue r = JS_Call(ctx, o->mCallback.value(), argv[0], 2, args);
    JS_FreeValue(ctx, args[0]);
    JS_FreeValue(ctx, args[1]);
    // An exception of the callback becomes the result of the job, so whoever runs the jobs gets
    // it.
    if (JS_IsException(r))
        return r;
    JS_FreeValue(ctx, r);
    return JS_UNDEFINED;
}

// Stores a record and makes sure a job will deliver it. If the context is gone or the wrapper or
// job cannot be made, the record stays and mQueued stays false, so the next change tries again.
void queue(PageMutationObserver* o, Record&& record) {
    o->mRecords.push_back(std::move(record));
    if (o->mQueued)
        return;
    JSContext* ctx = o->mCallback.getContextPtr();
    if (!ctx)
        return;
    JSValue self = ScriptObject::push(ctx, ObjectPtr<PageMutationObserver>(o));
    if (JS_IsException(self))
        return;
    // JS_EnqueueJob takes its own reference to the argument, so self is freed below whether it
    // succeeds or not.
    if (JS_EnqueueJob(ctx, &deliverJob, 1, &self) == 0)
        o->mQueued = true;
    JS_FreeValue(ctx, self);
}

// The observers that see a change of type on node: a registration on the node, or one with subtree on an
// ancestor. Each observer takes one record, with the old value when one of its registrations asks for it.
template <class Accept, class Make>
void notify(H5Element* node, uint8_t type, uint8_t oldValueBit, Accept accept, Make make) {
    // notify runs for each reported change, so the case without observers ends before the
    // ancestors are walked.
    if (tObservers.empty() || !node)
        return;
    // The node first, then its ancestors upwards. The vector is reused between calls to save
    // allocations, so it has to be cleared each time.
    thread_local std::vector<ObjectID> path;
    path.clear();
    path.push_back(node->getObjectID());
    for (ObjectPtr<H5Element> a = node->getParent(); a; a = a->getParent())
        path.push_back(a->getObjectID());
    // A callback may disconnect observers before the records go out: walk a copy.
    const std::vector<ObjectPtr<PageMutationObserver>> observers = tObservers;
    for (const auto& o : observers) {
        bool seen = false;
        bool withOld = false;
        for (const Registration& r : o->mRegistrations) {
            if (!(r.options & type) || !accept(r))
                continue;
            const auto at = std::find(path.begin(), path.end(), r.target);
            // A match at the front is the node itself; a match further on is an ancestor and
            // counts only with kSubtree. With node 7 in 3 in 1 the path is {7, 3, 1}: a
            // registration on 3 sees the change only if it asked for the subtree.
            if (at == path.end() || (at != path.begin() && !(r.options & kSubtree)))
                continue;
            seen = true;
            // No early exit after the first match, since a later registration of the same observer
            // may be the one that wants the old value.
            withOld = withOld || (r.options & oldValueBit);
        }
        if (seen)
            queue(o.get(), make(withOld));
    }
}

// The child-list changes of one tree change under one parent: one record when the last holder lets go.
class PageChildListScope;
// Plain pointers that own nothing: the constructor of a scope enters it and the destructor takes
// it out, so an entry lasts exactly as long as its scope. Through this map nested changes under
// one parent find the scope already open.
thread_local std::unordered_map<ObjectID, PageChildListScope*> tScopes;
// The siblings of the child about to leave its parent (see elementNotifyMutationObserversNodeWillDetach). Weak: a
// removal that no scope reports (a detached parent nobody observes) leaves them here, and nothing of a page may
// live in the thread's own storage until its exit.
thread_local ObjectID tDetaching = 0;
thread_local WeakPtr<H5Element> tDetachPrevious;
thread_local WeakPtr<H5Element> tDetachNext;

// Gathers additions and removals under one parent and reports them from its destructor. The
// record's siblings surround the whole run of changes: mPrevious is set by the first report only,
// mNext by each one, so the last wins.
class PageChildListScope : public ChildListMutationScope {
public:
    explicit PageChildListScope(H5Element* parent) : mParent(parent) { tScopes[parent->getObjectID()] = this; }
    ~PageChildListScope() override {
        // Taken out first, so that a later request for this parent opens a new scope and cannot
        // reach this one. mParent is still held here, as members are destroyed after the body.
        tScopes.erase(mParent->getObjectID());
        if (mAdded.empty() && mRemoved.empty())
            return;
        notify(
            mParent.get(), kChildList, 0, [](const Registration&) { return true; },
            [this](bool) {
                Record r;
                r.type = "childList";
                r.target = mParent;
                // Copied, not moved, because several observers may each need the lists.
                r.added = mAdded;
                r.removed = mRemoved;
                r.previous = mPrevious;
                r.next = mNext;
                return r;
            });
    }
    // The child must already be in the parent, since its neighbours are looked up there. Inserting
    // X and then Y between A and B gives previous A from X, and next B from X and again from Y.
    void reportChildAdded(H5Element* child) override {
        if (mAdded.empty() && mRemoved.empty())
            mPrevious = siblingAt(child, -1);
        mAdded.emplace_back(child);
        mNext = siblingAt(child, 1);
    }
    void reportChildRemoved(H5Element* child) override {
        // The siblings come from the notes of elementNotifyMutationObserversNodeWillDetach. They
        // are used only if they were taken for this very child; otherwise the record gets null
        // siblings.
        const bool known = tDetaching == child->getObjectID();
        if (mAdded.empty() && mRemoved.empty())
            mPrevious = known ? tDetachPrevious.lock() : nullptr;
        mRemoved.emplace_back(child);
        mNext = known ? tDetachNext.lock() : nullptr;
        // The notes serve one removal; clearing them keeps them from being matched with a later
        // one.
        tDetaching = 0;
        tDetachPrevious.reset();
        tDetachNext.reset();
    }

private:
    // Searched from the end: an appended child is found at once, so that a call appending many children (innerHTML)
    // stays linear.
    ObjectPtr<H5Element> siblingAt(H5Element* child, int step) {
        for (int i = mParent->getChildrenCount() - 1; i >= 0; --i)
            if (mParent->getChild(i).get() == child)
                return mParent->getChild(i + step);
        return nullptr;
    }

    ObjectPtr<H5Element> mParent;
    std::vector<ObjectPtr<H5Element>> mAdded;
    std::vector<ObjectPtr<H5Element>> mRemoved;
    ObjectPtr<H5Element> mPrevious;
    ObjectPtr<H5Element> mNext;
};

// Whether parent is in its document, or a child-list registration reaches it (on it, or with subtree above it).
bool connectedOrObserved(H5Element* parent) {
    // A document is its own top, so no walk is needed.
    if (parent->getType() & H5Element::kTypeDocument)
        return true;
    thread_local std::vector<ObjectID> path;
    path.clear();
    path.push_back(parent->getObjectID());
    ObjectPtr<H5Element> top(parent);
    for (ObjectPtr<H5Element> a = parent->getParent(); a; a = a->getParent()) {
        path.push_back(a->getObjectID());
        // After the loop, top is the highest ancestor, or parent itself if it has none. Comparing
        // it with the document's root tells an attached tree from a detached one.
        top = a;
    }
    ObjectPtr<H5Document> doc = parent->getDocument();
    if ((doc && doc->getRoot() == top.get()) || (top->getType() & H5Element::kTypeDocument))
        return true;
    for (const auto& o : tObservers)
        for (const Registration& r : o->mRegistrations) {
            if (!(r.options & kChildList))
                continue;
            const auto at = std::find(path.begin(), path.end(), r.target);
            // The same rule as in notify: the parent itself, or an ancestor with kSubtree. The two
            // must agree, or a change that notify would deliver would get no scope here.
            if (at != path.end() && (at == path.begin() || (r.options & kSubtree)))
                return true;
        }
    return false;
}

// The engine's side of observation. It has no fields of its own; all state is in the thread_local
// variables above, so the single static instance serves every thread with that thread's own
// observers.
class PageMutationObserverMgr : public IMutationObserverMgr {
public:
    bool observing() const override { return !tObservers.empty(); }
    void recordAttributesMutation(H5Element* e, const stringT& name, const stringT& oldValue) override {
        notify(
            e, kAttributes, kAttributeOldValue,
            [&name](const Registration& r) { return r.attributeFilter.empty() || r.attributeFilter.count(name); },
            [&](bool withOld) {
                // The lambda runs inside the notify call, so capturing the arguments by reference
                // is enough; the record takes copies that last until delivery.
                Record r;
                r.type = "attributes";
                r.target = e;
                r.attributeName = name;
                r.hasAttributeName = true;
                r.oldValue = oldValue;
                // The engine passes "" for an attribute that was missing; browsers answer null for it.
                r.hasOldValue = withOld && !oldValue.empty();
                return r;
            });
    }
    void recordCharacterDataMutation(H5Element* e, const stringT& oldText) override {
        notify(
            e, kCharacterData, kCharacterDataOldValue, [](const Registration&) { return true; },
            [&](bool withOld) {
                Record r;
                r.type = "characterData";
                r.target = e;
                r.oldValue = oldText;
                r.hasOldValue = withOld;
                return r;
            });
    }
    // Gives the open scope of the parent or a new one. The caller must keep the pointer for the
    // whole change, because the record goes out when the last one is released. Null means that
    // nothing needs to be reported.
    ObjectPtr<ChildListMutationScope> getChildListMutationScope(H5Element* parent) override {
        // A parent being destroyed (its count at 0) empties itself: no one observes it any more.
        if (tObservers.empty() || !parent || !parent->getObjectID() || parent->refCount() == 0)
            return nullptr;
        auto it = tScopes.find(parent->getObjectID());
        if (it != tScopes.end())
            return ObjectPtr<ChildListMutationScope>(it->second);
        // A parent outside the document that no registration reaches (a fragment being built) takes no scope: no
        // script runs while a detached tree changes, so no observer can come before the change ends.
        if (!connectedOrObserved(parent))
            return nullptr;
        return ObjectPtr<ChildListMutationScope>(new PageChildListScope(parent));
    }
    // Must run while the child is still in its parent, as its neighbours cannot be found
    // afterwards. For B in A, B, C it notes A and C, which reportChildRemoved then puts into the
    // record.
    void elementNotifyMutationObserversNodeWillDetach(H5Element* child) override {
        if (tObservers.empty())
            return;
        ObjectPtr<H5Element> parent = child->getParent();
        if (!parent)
            return;
        tDetaching = child->getObjectID();
        // Reset before the search, so that siblings of an earlier child cannot remain under the
        // new id.
        tDetachPrevious.reset();
        tDetachNext.reset();
        const int n = parent->getChildrenCount();
        for (int i = 0; i < n; ++i)
            if (parent->getChild(i).get() == child) {
                tDetachPrevious = parent->getChild(i - 1).get();
                tDetachNext = parent->getChild(i + 1).get();
                break;
            }
    }
};

PageMutationObserverMgr sPageMgr;

// ---- the script class ----

bool optionOf(JSContext* ctx, JSValueConst options, const char* name, bool* present) {
    JSValue v = JS_GetPropertyStr(ctx, options, name);
    if (present)
        *present = !JS_IsUndefined(v);
    const bool on = JS_ToBool(ctx, v) > 0;
    JS_FreeValue(ctx, v);
    return on;
}

JSValue observeJS(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    auto* o = ScriptObject::checkThisPtr<PageMutationObserver>(ctx, self);
    if (!o)
        return JS_EXCEPTION;
    H5Element* target = argc > 0 ? ScriptObject::checkValue<H5Element>(ctx, argv[0]) : nullptr;
    // An exception left by checkValue goes to the script as it is, ahead of the general TypeError
    // below.
    if (JS_HasException(ctx))
        return JS_EXCEPTION;
    if (!target)
        return JS_ThrowTypeError(ctx, "Failed to execute 'observe' on 'MutationObserver': parameter 1 is not of "
                                      "type 'Node'.");
    JSValueConst options = argc > 1 && JS_IsObject(argv[1]) ? argv[1] : JS_UNDEFINED;
    Registration reg;
    reg.target = target->getObjectID();
    if (JS_IsObject(options)) {
        bool hasAttributes = false, hasCharacterData = false, hasFilter = false;
        // Options are read one after another without stopping at an error; the single check after
        // the filter catches whatever is pending, before anything is registered.
        reg.options |= optionOf(ctx, options, "childList", nullptr) ? kChildList : 0;
        reg.options |= optionOf(ctx, options, "attributes", &hasAttributes) ? kAttributes : 0;
        reg.options |= optionOf(ctx, options, "characterData", &hasCharacterData) ? kCharacterData : 0;
        reg.options |= optionOf(ctx, options, "subtree", nullptr) ? kSubtree : 0;
        reg.options |= optionOf(ctx, options, "attributeOldValue", nullptr) ? kAttributeOldValue : 0;
        reg.options |= optionOf(ctx, options, "characterDataOldValue", nullptr) ? kCharacterDataOldValue : 0;
        JSValue filter = JS_GetPropertyStr(ctx, options, "attributeFilter");
        if (JS_IsObject(filter)) {
            hasFilter = true;
            JSValue lengthValue = JS_GetPropertyStr(ctx, filter, "length");
            uint32_t n = 0;
            JS_ToUint32(ctx, &n, lengthValue);
            JS_FreeValue(ctx, lengthValue);
            for (uint32_t i = 0; i < n; ++i) {
                JSValue item = JS_GetPropertyUint32(ctx, filter, i);
                reg.attributeFilter.insert(tostring(ctx, item));
                JS_FreeValue(ctx, item);
            }
        }
        JS_FreeValue(ctx, filter);
        if (JS_HasException(ctx))
            return JS_EXCEPTION;
        // The old value or a filter asks for attributes, the old text for character data.
        if (!hasAttributes && ((reg.options & kAttributeOldValue) || hasFilter))
            reg.options |= kAttributes;
        if (!hasCharacterData && (reg.options & kCharacterDataOldValue))
            reg.options |= kCharacterData;
        if (((reg.options & kAttributeOldValue) || hasFilter) && !(reg.options & kAttributes))
            return JS_ThrowTypeError(ctx, "Failed to execute 'observe' on 'MutationObserver': The options object "
                                          "may only set 'attributeOldValue' or 'attributeFilter' when "
                                          "'attributes' is true or not present.");
    }
    if (!(reg.options & (kChildList | kAttributes | kCharacterData)))
        return JS_ThrowTypeError(ctx, "Failed to execute 'observe' on 'MutationObserver': The options object must "
                                      "set at least one of 'attributes', 'characterData', or 'childList' to true.");
    // Observing a target again replaces its options and filter and does not merge them: childList
    // followed by attributes on one element leaves only attributes.
    auto same = std::find_if(o->mRegistrations.begin(), o->mRegistrations.end(),
                             [&reg](const Registration& r) { return r.target == reg.target; });
    if (same != o->mRegistrations.end())
        *same = std::move(reg);
    else
        o->mRegistrations.push_back(std::move(reg));
    // Each observer is listed once however many targets it has; twice in the list would mean two
    // records for one change.
    if (std::none_of(tObservers.begin(), tObservers.end(),
                     [o](const ObjectPtr<PageMutationObserver>& p) { return p.get() == o; }))
        tObservers.emplace_back(o);
    return JS_UNDEFINED;
}

JSValue disconnectJS(JSContext* ctx, JSValueConst self, int, JSValueConst*, int) {
    ScopeContext scope(ctx);
    auto* o = ScriptObject::checkThisPtr<PageMutationObserver>(ctx, self);
    if (!o)
        return JS_EXCEPTION;
    ObjectPtr<PageMutationObserver> hold(o);
    // Records not yet delivered are dropped, so the callback is not called for them.
    o->mRecords.clear();
    forget(o);
    return JS_UNDEFINED;
}

JSValue takeRecordsJS(JSContext* ctx, JSValueConst self, int, JSValueConst*, int) {
    ScopeContext scope(ctx);
    auto* o = ScriptObject::checkThisPtr<PageMutationObserver>(ctx, self);
    if (!o)
        return JS_EXCEPTION;
    // The records taken here no longer reach the callback. The registrations stay, so observation
    // goes on.
    return takeRecordsOf(ctx, o);
}

JSValue mutationObserverCreate(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int) {
    ScopeContext scope(ctx);
    if (argc < 1 || !JS_IsFunction(ctx, argv[0]))
        return JS_ThrowTypeError(ctx, "Failed to construct 'MutationObserver': parameter 1 is not of type "
                                      "'MutationCallback'.");
    // A new observer has no registrations and is not in tObservers; it sees nothing until observe
    // is called.
    ObjectPtr<PageMutationObserver> o(new PageMutationObserver(ScriptVar(ctx, argv[0], true)));
    return ScriptObject::push(ctx, o);
}

void mutationObserverMembers(ScriptRegsitryHelper& h) {
    h.method("observe", 2, &observeJS);
    h.method("disconnect", 0, &disconnectJS);
    h.method("takeRecords", 0, &takeRecordsJS);
}

// A context that goes takes its observers with it.
bool mutationObserverUnsetup(JSContext* ctx, stringT& name) {
    name = "MutationObserver";
    // forget erases from tObservers, so the loop walks a copy, which also keeps each observer
    // alive while it is cleared.
    const std::vector<ObjectPtr<PageMutationObserver>> observers = tObservers;
    for (const auto& o : observers) {
        JSContext* own = o->mCallback.getContextPtr();
        // Observers whose callback has no context any more are dropped along with those of ctx;
        // those of other contexts on this thread stay.
        if (!own || own == ctx) {
            o->mRecords.clear();
            forget(o.get());
        }
    }
    return true;
}

} // namespace

// Hands the engine a pointer to the static manager. Changes are recorded only through that
// pointer, so observers receive nothing before this has run.
void installMutationObservers() {
    hf_setBuiltInMutationObserverMgr(&sPageMgr);
}

TW_SCRIPT_CLASS_SETUP(PageMutationObserver, PageMutationObserver, "MutationObserver", "", &mutationObserverCreate,
                      &mutationObserverMembers)
ScriptClass ScriptPageMutationObserver__("MutationObserver", &ScriptPageMutationObserver_setup,
                                         &mutationObserverUnsetup);

} // namespace script
