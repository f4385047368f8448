#pragma once
// The mutation-observer manager that elements report their changes to. The built-in one (set by the script layer)
// records for the MutationObserver objects of pages; an extension may register its own in its place.

#include <map>
#include <set>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"

namespace tovri {

class H5Element;
class H5Window;
// The observer objects of the manager that an extension supplies; the engine only passes them on.
class MutationObserver;
class IMutationObserverRegistration;
// Observers with their option bits.
typedef std::map<MutationObserver*, unsigned char> MutationObserverOptionsMap;

// Collects the child-list changes of one tree change; held by the box for the duration of the change.
class ChildListMutationScope : public ReferrenceObject {
public:
    virtual void reportChildAdded(H5Element* child) = 0;
    virtual void reportChildRemoved(H5Element* child) = 0;
};

class IMutationObserverMgr {
public:
    virtual ~IMutationObserverMgr() = default;
    // Whether any observer may take a record now (the callers copy old values only then).
    virtual bool observing() const { return false; }
    virtual void recordAttributesMutation(H5Element*, const stringT& /*name*/, const stringT& /*oldValue*/) {}
    virtual void recordCharacterDataMutation(H5Element*, const stringT& /*oldText*/) {}
    // A child-list scope held for one tree change, or null.
    virtual ObjectPtr<ChildListMutationScope> getChildListMutationScope(H5Element*) { return nullptr; }
    virtual void prepareDestroy(H5Window*) {}
    // The observers of element for the mutation type, with their options (the built-in one leaves out empty).
    virtual void elementGetRegisteredMutationObserversOfType(H5Element*, MutationObserverOptionsMap&, unsigned char) {}
    virtual void elementRegisterMutationObserver(H5Element*, MutationObserver&, unsigned char /*options*/,
                                                 const std::set<stringT>& /*attributeNames*/) {}
    virtual void elementUnregisterMutationObserver(H5Element*, IMutationObserverRegistration*) {}
    virtual void elementRegisterTransientMutationObserver(H5Element*, IMutationObserverRegistration*) {}
    virtual void elementUnregisterTransientMutationObserver(H5Element*, IMutationObserverRegistration*) {}
    // The element is about to leave its parent.
    virtual void elementNotifyMutationObserversNodeWillDetach(H5Element*) {}
};

// The registered manager, or the built-in one. Never null.
IMutationObserverMgr* hf_getMutationObserverMgr();
// Whether a manager other than the built-in one is registered.
bool hf_hasMutationObserverMgr();
// Registers a manager (null: back to the built-in one). The caller keeps it alive while registered.
void hf_setMutationObserverMgr(IMutationObserverMgr* mgr);
// Sets the built-in manager (null: one that records nothing). The caller keeps it alive for the process.
void hf_setBuiltInMutationObserverMgr(IMutationObserverMgr* mgr);

} // namespace tovri
