/*
 * Gives scripts a live view of an element's class names, held in the element itself and not copied
 * here. Readers go through names() and give an empty or zero result once the element is gone;
 * editors then do nothing. Edits change the element's list in place, then onValueChange drops
 * repeats and hands the joined text to the callback, or to the element when there is none.
 * Appending without a callback is the exception: the element does that itself. The script forms at
 * the end unpack call arguments and forward to the same editors.
 */
#include "core/html/dom/H5TokenList.h"

#include <algorithm>

#include "core/html/dom/H5Element.h"

namespace tovri {

namespace {

// Folds only A to Z, so "Ab" equals "aB", while bytes from 0x80 up must be identical. The bytes
// are read as unsigned so that those stay above the letter range.
bool equalsIgnoreAsciiCase(const stringT& a, const stringT& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a.c_str()[i]), y = static_cast<unsigned char>(b.c_str()[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Borrows the text's buffer: the view must not outlive the text or a change to it.
std::string_view view(const stringT& text) {
    return std::string_view(text.c_str(), text.size());
}

} // namespace

H5TokenList::H5TokenList(H5Element* element, ChangeCallback onChange)
    : mElement(element), mOnChange(std::move(onChange)) {}

H5TokenList::~H5TokenList() = default;

H5ClassList* H5TokenList::names() const {
    H5Element* e = mElement.get();
    return e ? &e->getClassNames() : nullptr;
}

int H5TokenList::getLength() const {
    auto* n = names();
    return n ? static_cast<int>(n->size()) : 0;
}

stringT H5TokenList::getValue() const {
    auto* n = names();
    return n ? n->joined() : stringT();
}

stringT H5TokenList::getItem(int index) const {
    auto* n = names();
    if (!n || index < 0 || static_cast<size_t>(index) >= n->size())
        return stringT();
    return (*n)[index];
}

bool H5TokenList::contains(const stringT& name) const {
    H5Element* e = mElement.get();
    return e && e->hasClassName(name);
}

// Only the first match is replaced, in its own position. If the new name is already in the list,
// onValueChange keeps the earlier of the two: "a b c" with "a" replaced by "c" becomes "c b c",
// then "c b".
bool H5TokenList::replace(const stringT& oldName, const stringT& newName) {
    auto* n = names();
    if (!n)
        return false;
    for (uint32_t i = 0; i < n->size(); ++i) {
        if (equalsIgnoreAsciiCase((*n)[i], oldName)) {
            n->replace(i, view(newName));
            onValueChange();
            return true;
        }
    }
    return false;
}

void H5TokenList::add(const std::vector<stringT>& added) {
    H5Element* e = mElement.get();
    if (!e)
        return;
    // Filters against the element and against the batch itself: with "a" present, adding "b", "a",
    // "b" leaves just "b".
    std::vector<stringT> fresh;
    for (const auto& name : added)
        if (!e->hasClassName(name) && std::find(fresh.begin(), fresh.end(), name) == fresh.end())
            fresh.push_back(name);
    append(e, fresh);
}

void H5TokenList::append(H5Element* e, const std::vector<stringT>& fresh) {
    // With nothing new, neither the element nor the callback is told of a change.
    if (fresh.empty())
        return;
    if (!mOnChange) {
        e->appendClassNames(fresh);
        return;
    }
    for (const stringT& name : fresh)
        e->getClassNames().push_back(view(name));
    onValueChange();
}

void H5TokenList::remove(const std::vector<stringT>& removed) {
    auto* n = names();
    if (!n)
        return;
    // One notification covers all the removed names, and none is sent when no name was present.
    bool changed = false;
    // Every occurrence goes: `class="a a"` less "a" is "".
    for (const auto& name : removed)
        for (int at = n->indexOf(view(name)); at >= 0; at = n->indexOf(view(name))) {
            n->erase(size_t(at));
            changed = true;
        }
    if (changed)
        onValueChange();
}

bool H5TokenList::toggle(const stringT& name) {
    H5Element* e = mElement.get();
    if (!e)
        return false;
    if (e->hasClassName(name)) {
        remove({name});
        return false;
    }
    append(e, {name});
    return true;
}

// The result is force whatever the list held, as long as the element lives; the list is touched
// only when its state differs from force.
bool H5TokenList::toggle(const stringT& name, bool force) {
    H5Element* e = mElement.get();
    if (!e)
        return false;
    if (e->hasClassName(name)) {
        if (!force)
            remove({name});
        return force;
    }
    if (force)
        append(e, {name});
    return force;
}

void H5TokenList::onValueChange() {
    H5Element* e = mElement.get();
    if (!e)
        return;
    // Walks from the back so that an erase does not shift the entries still to be checked. Index 0
    // cannot be a repeat, so the loop stops before it, and an empty list skips the loop. For "a b
    // a", index 2 finds "a" at 0 and goes; "b" at 1 stays.
    auto* n = names();
    // A change writes the names back as a set: repeats after the first go.
    for (size_t i = n->size(); i-- > 1;)
        if (n->indexOf(view((*n)[i])) < int(i))
            n->erase(i);
    e->classNamesChanged();
    // The callback re-splits the class attribute, which replaces the names vector: hand it a copy.
    const stringT text = n->joined();
    if (mOnChange)
        mOnChange(text.c_str());
    else
        e->setClassName(text.c_str());
}

// ---- script forms ----

namespace {

// The string arguments of a call, in order; other arguments are skipped.
std::vector<stringT> stringArgs(script::CallStack& stack) {
    std::vector<stringT> out;
    for (int i = 0; i < stack.argc; ++i)
        if (JS_IsString(stack.argv[i]))
            out.push_back(script::tostring(stack.ctx, stack.argv[i]));
    return out;
}

} // namespace

int H5TokenList::toggle(script::CallStack& stack) {
    bool result = false;
    if (stack.argc == 2 && JS_IsString(stack.argv[0]) && JS_IsBool(stack.argv[1]))
        result = toggle(script::tostring(stack.ctx, stack.argv[0]), JS_ToBool(stack.ctx, stack.argv[1]) != 0);
    else if (stack.argc == 1 && JS_IsString(stack.argv[0]))
        result = toggle(script::tostring(stack.ctx, stack.argv[0]));
    return stack.returnValue(result);
}

int H5TokenList::add(script::CallStack& stack) {
    add(stringArgs(stack));
    return 0;
}

int H5TokenList::remove(script::CallStack& stack) {
    remove(stringArgs(stack));
    return 0;
}

namespace {

// An array of n entries, entry(i) making each.
template <class Entry> JSValue arrayOf(JSContext* ctx, int n, Entry entry) {
    JSValue array = script::newArray(ctx);
    for (int i = 0; i < n; ++i)
        script::setProperty(ctx, array, i, entry(i));
    return array;
}

JSValue stringValue(JSContext* ctx, const stringT& text) {
    return script::newStringLen(ctx, text.c_str(), text.size());
}

} // namespace

// For the class names "x y" this gives [[0, "x"], [1, "y"]]. A missing element gives an empty
// array, a missing script context undefined.
JSValue H5TokenList::getEntries() const {
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return JS_UNDEFINED;
    return arrayOf(ctx, getLength(), [&](int i) {
        JSValue pair = script::newArray(ctx);
        script::setProperty(ctx, pair, 0, script::newInt32(ctx, i));
        script::setProperty(ctx, pair, 1, stringValue(ctx, getItem(i)));
        return pair;
    });
}

JSValue H5TokenList::getKeys() const {
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return JS_UNDEFINED;
    return arrayOf(ctx, getLength(), [&](int i) { return script::newInt32(ctx, i); });
}

JSValue H5TokenList::getValues() const {
    JSContext* ctx = getScriptContext();
    if (!ctx)
        return JS_UNDEFINED;
    return arrayOf(ctx, getLength(), [&](int i) { return stringValue(ctx, getItem(i)); });
}

} // namespace tovri
