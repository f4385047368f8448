#pragma once
// The live list of an element's class names behind classList. Holds the element by weak id: once the element is
// gone the list reads as empty and changes nothing. View thread only.

#include <functional>
#include <vector>

#include "common/private/stringT.h"
#include "core/helper/ReferrenceObject.h"
#include "core/script/runtime/CallStack.h"
#include "core/script/runtime/ScriptBinding.h"

namespace tovri {

class H5ClassList;
class H5Element;

class H5TokenList : public script::ScriptBinding {
    TW_SCRIPT_CLASS(H5TokenList, "H5TokenList")
public:
    typedef std::function<void(const char*)> ChangeCallback;

    // onChange gets the joined names after a change. Without one the list writes the element's class attribute
    // itself, appending to the text in place where it can.
    H5TokenList(H5Element* element, ChangeCallback onChange);
    ~H5TokenList() override;

    int getLength() const;
    stringT getValue() const;
    // The empty string out of range.
    stringT getItem(int index) const;
    bool contains(const stringT& name) const;
    // The first name equal to oldName ignoring ASCII case becomes newName.
    bool replace(const stringT& oldName, const stringT& newName);

    // Appends each name not yet present (a name added earlier in the call counts); one change report at most.
    void add(const std::vector<stringT>& names);
    // Removes the first equal name for each; one change report at most.
    void remove(const std::vector<stringT>& names);
    // Without force: removes a present name (false) or appends an absent one (true).
    bool toggle(const stringT& name);
    // With force: true keeps or appends the name (true), false removes it (false).
    bool toggle(const stringT& name, bool force);

    // Script forms: string arguments only; toggle takes (name) or (name, bool) and answers a bool, anything
    // else answers false and changes nothing.
    int toggle(script::CallStack& stack);
    int add(script::CallStack& stack);
    int remove(script::CallStack& stack);
    // Arrays made in the list's bound context (undefined while unbound): [[index, name], ...], the indices and
    // the names.
    JSValue getEntries() const;
    JSValue getKeys() const;
    JSValue getValues() const;

    // Hands the joined names to the callback.
    void onValueChange();

private:
    H5ClassList* names() const;
    // Appends names not present yet, with one change report.
    void append(H5Element* e, const std::vector<stringT>& fresh);

    WeakPtr<H5Element> mElement;
    ChangeCallback mOnChange;
};

} // namespace tovri
