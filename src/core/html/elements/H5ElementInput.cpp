// The input element's text model, editing, keys, clipboard, pointer, focus, caret blink and events.

#include "core/html/elements/H5ElementInput.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/private/BxUtil.h"
#include "core/html/dom/H5Document.h"
#include "core/html/window/H5Window.h"

namespace tovri {

namespace {

const stringT kKeyStateChange("onstatechange");

// These are the DOM key codes that onKey() compares with KeyboardEvent::getKey(). A letter has the
// code of its capital whether or not Shift is held, so one constant per letter is enough.
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr int kKeyDelete = 46;
constexpr int kKeyA = 65;
constexpr int kKeyC = 67;
constexpr int kKeyV = 86;
constexpr int kKeyX = 88;

constexpr double kDoublePressSeconds = 0.3;

// A float truncated toward zero into the int range (NaN gives 0).
int32_t truncInt(float v) {
    if (!(v == v))
        return 0;
    // As a float, 2147483647 rounds up to 2147483648, which is already outside the int range. The
    // largest float below it is 2147483520, so whatever passes both range checks can be cast
    // without overflow.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

} // namespace

H5ElementInput::H5ElementInput(H5Document* document)
    : H5ElementTag(document, true, true), mFilterText("All files (*.*)") {
    setFlexDirection(flex_direction_row);
    needMeasure();
}

H5ElementInput::~H5ElementInput() {
    // mInputWindow is set only after a window accepted this element in activateInput(), so an
    // element that never took input has nothing to withdraw here.
    if (H5Window* w = mInputWindow.get())
        w->forgetInputMethod(this);
}

void H5ElementInput::init() {
    H5ElementTag::init();
}

// ---- helpers ----

H5Window* H5ElementInput::window() const {
    ObjectPtr<H5Document> doc = getDocument();
    return doc ? doc->getWindow() : nullptr;
}

IHostWindow* H5ElementInput::hostWindow() const {
    H5Window* w = window();
    return w ? w->getHostWindow() : nullptr;
}

bool H5ElementInput::isFocused() const {
    ObjectPtr<H5Document> doc = getDocument();
    return doc && doc->getFocusedElement().get() == this;
}

// Replaces the whole value but keeps the advances that still hold. From "abcd" to "abXd" the head
// is 2 and the tail 1: the advance of "c" is swapped for one NaN, "d" is marked too because its
// left neighbour changed, and positions are summed again from index 2.
void H5ElementInput::assignValue(stringT text) {
    bxutil::Utf8ToUtf32 cps(text.c_str());
    const bxutil::UString& next = cps.str();
    const size_t n = charCount(), m = next.length();
    // The erase and insert below index mAdvances by character, so a table of another length is
    // first rebuilt with one unmeasured entry per old character.
    if (mAdvances.size() != n) {
        mAdvances.assign(n, std::nanf(""));
        mPositionsFrom = 0;
    }
    // Only the characters between the common head and tail are measured again: a host that commits the whole
    // value at each keystroke measures what it typed.
    size_t head = 0;
    while (head < n && head < m && mChars[head] == next[head])
        ++head;
    size_t tail = 0;
    // The tail is bounded by what the head left over, so no character counts twice. From "aa" to
    // "aaa" the head takes 2, the tail stays 0, and one new entry goes in at index 2.
    while (tail < n - head && tail < m - head && mChars[n - 1 - tail] == next[m - 1 - tail])
        ++tail;
    mAdvances.erase(mAdvances.begin() + std::ptrdiff_t(head), mAdvances.begin() + std::ptrdiff_t(n - tail));
    mAdvances.insert(mAdvances.begin() + std::ptrdiff_t(head), m - tail - head, std::nanf(""));
    if (m - tail < m)
        mAdvances[m - tail] = std::nanf(""); // kerned against a new neighbour
    mPositionsFrom = std::min(mPositionsFrom, head);
    const bool wasEmpty = mValue.empty();
    mValue = static_cast<stringT&&>(text);
    mChars = next;
    // The form states read the value only as empty or not, so they are worked out again only when
    // that flips, not at each keystroke.
    if (wasEmpty != mValue.empty())
        updateFormStates();
}

void H5ElementInput::replaceRange(uint32_t from, uint32_t to, const stringT& text) {
    const size_t n = charCount();
    // Out-of-range and reversed ranges are tolerated. With 5 characters, [7, 9) becomes [5, 5), a
    // plain append, and an end before the start becomes an insertion at the start.
    const size_t lo = std::min<size_t>(from, n), hi = std::max(lo, std::min<size_t>(to, n));
    if (mAdvances.size() != n) {
        mAdvances.assign(n, std::nanf(""));
        mPositionsFrom = 0;
    }
    bxutil::Utf8ToUtf32 cps(text.c_str());
    const size_t k = cps.length();
    // Typing at the end is the common case and appends to the UTF-8 directly, without encoding the
    // whole value again.
    if (lo == n) {
        mValue.append(text);
    } else {
        // slice() reads mChars, so the new UTF-8 must be put together before mChars is edited
        // below. In the other order both slices would be cut from text that has already changed.
        stringT value = slice(0, lo);
        value.append(text);
        value.append(slice(hi, n));
        mValue = static_cast<stringT&&>(value);
    }
    auto& raw = mChars.raw();
    raw.erase(raw.begin() + std::ptrdiff_t(lo), raw.begin() + std::ptrdiff_t(hi));
    raw.insert(raw.begin() + std::ptrdiff_t(lo), cps.str().begin(), cps.str().end());
    mAdvances.erase(mAdvances.begin() + std::ptrdiff_t(lo), mAdvances.begin() + std::ptrdiff_t(hi));
    mAdvances.insert(mAdvances.begin() + std::ptrdiff_t(lo), k, std::nanf(""));
    if (lo + k < mAdvances.size())
        mAdvances[lo + k] = std::nanf("");
    mPositionsFrom = std::min(mPositionsFrom, lo);
}

stringT H5ElementInput::oneLine(const stringT& text) {
    // CR and LF are single bytes that never occur inside a multi-byte UTF-8 sequence, so dropping
    // them byte by byte keeps the text well-formed. The characters close up with no space between
    // them: "a\r\nb" becomes "ab".
    stringT out = bxutil::validUtf8(text);
    size_t w = 0;
    char* d = out.data();
    for (size_t r = 0; r < out.size(); ++r)
        if (d[r] != '\r' && d[r] != '\n')
            d[w++] = d[r];
    out.resize(w);
    return out;
}

float H5ElementInput::singleWidth(unsigned codePoint) {
    return mSingleWidths.get(codePoint, [this](unsigned cp) {
        stringT one;
        bxutil::appendUtf8(one, cp);
        return measure(one.c_str());
    });
}

float H5ElementInput::measureAdvance(size_t i) {
    if (i == 0)
        return singleWidth(mChars[0]);
    stringT pair;
    bxutil::appendUtf8(pair, mChars[i - 1]);
    bxutil::appendUtf8(pair, mChars[i]);
    // The width of the pair less that of its first character leaves what the second one adds,
    // kerning included. If "AV" measures 18 and "A" 10, the advance of "V" is 8, even if "V" alone
    // is 9 wide.
    return measure(pair.c_str()) - singleWidth(mChars[i - 1]);
}

// In a password each character is as wide as one star, so with stars of 7 pixels character 2
// starts at 14. Otherwise a character starts where the one before it ends, and an index beyond the
// measured edges gives 0.
float H5ElementInput::charLeft(size_t i) const {
    if (mPassword)
        return float(i) * mStarWidth;
    return i == 0 || i > mRightEdges.size() ? 0.0f : mRightEdges[i - 1];
}

float H5ElementInput::charRight(size_t i) const {
    if (mPassword)
        return float(i + 1) * mStarWidth;
    // A character that has no measured edge yet gets its left edge back, so it has no width
    // instead of reading past the table.
    return i < mRightEdges.size() ? mRightEdges[i] : charLeft(i);
}

uint32_t H5ElementInput::caretIndex() const {
    const size_t n = charCount();
    return mCaret >= n ? uint32_t(n) : mCaret;
}

// kNoAnchor is larger than any length, so without a selection this returns the end of the text.
// Check hasSelection() before reading the result as a selection end.
uint32_t H5ElementInput::anchorIndex() const {
    const size_t n = charCount();
    return mAnchor >= n ? uint32_t(n) : mAnchor;
}

stringT H5ElementInput::slice(size_t from, size_t to) const {
    const size_t n = charCount();
    from = std::min(from, n);
    to = std::min(to, n);
    if (to <= from)
        return stringT();
    return bxutil::Utf32ToUtf8(mChars.substr(from, to - from));
}

float H5ElementInput::measure(const char* text) const {
    H5Window* w = window();
    const FontItem* font = getFont();
    // Without a window or a font nothing can be measured and each width is 0, so positions worked
    // out in that state all coincide.
    if (!w || !font)
        return 0.0f;
    return w->textWidth(text, font->font);
}

uint32_t H5ElementInput::indexAt(float x) const {
    // The right half of a character puts the caret after it.
    const float d = x - mRenderOffset;
    // After an edit mCharPositions can be shorter or longer than the text until the next rebuild,
    // so only indices that both have are tried.
    const size_t n = std::min(charCount(), mCharPositions.size());
    // The scan runs from the last character back and stops at the first one whose middle lies left
    // of the point. With characters 10 wide and an offset of 4, x = 20 gives d = 16, past the
    // middle of the second character (15), so the result is 2; x = 18 gives 14 and the result 1.
    for (size_t k = n; k >= 1; --k)
        if (d > (charLeft(k - 1) + charRight(k - 1)) * 0.5f)
            return uint32_t(k);
    return 0;
}

int H5ElementInput::statePosition(uint32_t count) const {
    const size_t n = charCount();
    // kEndMarker is at least any length, so it measures the whole value without being resolved
    // first. A width of 23.7 with an offset of 4 is reported as 27.
    const float width = count >= n ? measure(mValue.c_str()) : measure(slice(0, count).c_str());
    return truncInt(width + mRenderOffset);
}

// ---- events ----

bool H5ElementInput::fireonstatechange(const ObjectPtr<InputStateEvent>& event) {
    return invokeEvent(kKeyStateChange, event);
}

// "change" and "input" bubble.
bool H5ElementInput::fireonchange(const ObjectPtr<InputEvent>& event) {
    return event && dispatchPath(event.get());
}

bool H5ElementInput::fireoninput(const ObjectPtr<InputEvent>& event) {
    return event && dispatchPath(event.get());
}

void H5ElementInput::fireState(const char* state, int start, int end) {
    ObjectPtr<InputStateEvent> event(new InputStateEvent(this, state, start, end, "onstatechange"));
    fireonstatechange(event);
}

void H5ElementInput::fireInput() {
    ObjectPtr<InputEvent> event(new InputEvent(this, mValue.c_str(), "input"));
    fireoninput(event);
}

void H5ElementInput::fireClickEvent() {
    if (mValue.empty())
        return;
    const int at = statePosition(mCaret);
    fireState("clicked", at, at);
}

void H5ElementInput::fireSelectedEvent() {
    if (mValue.empty())
        return;
    // The start is the caret and the end the anchor, in that order and not sorted. After Ctrl+A
    // the caret is at the end and the anchor at 0, so the start is the larger number.
    fireState("selected", statePosition(mCaret), statePosition(mAnchor));
}

void H5ElementInput::onChange() {
    // A value edited back to what it was at focus is no change.
    const bool changed = mTriggerChange && mValue != mFocusValue;
    // Cleared before the event goes out, so a listener that leads back here does not fire a second
    // "change" for the same edit.
    mTriggerChange = false;
    if (!changed)
        return;
    ObjectPtr<InputEvent> event(new InputEvent(this, mValue.c_str(), "change"));
    fireonchange(event);
}

// ---- checkbox ----

bool H5ElementInput::isChecked() const {
    return mCheckedDirty ? mChecked : getAttr("checked", nullptr) != nullptr;
}

void H5ElementInput::setChecked(bool on) {
    // The mark is drawn again.
    if (on != isChecked())
        mTextDirty = true;
    // Even a write that changes nothing sets mCheckedDirty, and from then on isChecked() no longer
    // looks at the "checked" attribute.
    mChecked = on;
    mCheckedDirty = true;
    updateFormStates();
}

void H5ElementInput::setCheckedByScript(bool on) {
    // The others are turned off through setChecked(), not through this method, so the group is
    // walked once and there is no recursion.
    if (on && isRadio())
        for (const ObjectPtr<H5ElementInput>& other : radioGroup())
            if (other->isChecked())
                other->setChecked(false);
    setChecked(on);
}

void H5ElementInput::updateFormStates() {
    const stringT type = getInputType();
    const bool checkable = type == "checkbox" || type == "radio";
    const bool disabled = getAttr("disabled", nullptr) != nullptr;
    const bool required = getAttr("required", nullptr) != nullptr;
    const char* placeholder = getAttr("placeholder", nullptr);
    // For a checkbox or radio, "empty" means not checked, whatever its value is: a required
    // checkbox without its mark is invalid, even with a "value" attribute.
    const bool empty = checkable ? !isChecked() : mValue.empty();
    // A disabled control is neither valid nor invalid.
    const bool invalid = required && !disabled && empty;
    const bool valid = !disabled && !invalid;
    const struct {
        const char* name;
        bool on;
    } kStates[] = {
        {"checked", checkable && isChecked()},
        {"disabled", disabled},
        {"enabled", !disabled},
        {"required", required},
        {"optional", !required},
        {"placeholder-shown", !checkable && placeholder && *placeholder && mValue.empty()},
        {"invalid", invalid},
        {"valid", valid},
    };
    // States that are off are written too, so one that no longer holds is taken away and pairs
    // such as "enabled" and "disabled" never hold together.
    for (const auto& state : kStates)
        changePseudoClass(state.name, state.on);
}

stringT H5ElementInput::getInputType() const {
    static const char* const kTypes[] = {"button", "checkbox", "color", "date",   "datetime-local", "email",
                                         "file",   "hidden",   "image", "month",  "number",         "password",
                                         "radio",  "range",    "reset", "search", "submit",         "tel",
                                         "text",   "time",     "url",   "week"};
    const char* type = getAttr("type", nullptr);
    if (!type)
        return stringT("text");
    std::string lower(type);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : kTypes)
        if (lower == known)
            return stringT(known);
    return stringT("text");
}

bool H5ElementInput::isCheckbox() const {
    const char* type = getAttr("type", nullptr);
    return type && strcasecmp(type, "checkbox") == 0;
}

bool H5ElementInput::isRadio() const {
    const char* type = getAttr("type", nullptr);
    return type && strcasecmp(type, "radio") == 0;
}

// The other radios of this one's group: the same non-empty name in the same tree (the document, or the detached
// tree this radio is in).
std::vector<ObjectPtr<H5ElementInput>> H5ElementInput::radioGroup() {
    std::vector<ObjectPtr<H5ElementInput>> out;
    const char* name = getAttr("name", nullptr);
    // A radio without a name belongs to no group, so turning it on leaves all others as they are.
    if (!name || !*name)
        return out;
    ObjectPtr<H5Element> top(this);
    while (ObjectPtr<H5Element> p = top->getParent())
        top = p;
    std::vector<ObjectPtr<H5Element>> open{top};
    while (!open.empty()) {
        ObjectPtr<H5Element> e = open.back();
        open.pop_back();
        // The type bit is tested before the cast, since the walk meets elements of every kind.
        // Names are then compared with case, while isRadio() ignores the case of the type.
        if (e.get() != this && (e->getType() & kTypeInput)) {
            auto* other = static_cast<H5ElementInput*>(e.get());
            const char* n = other->getAttr("name", nullptr);
            if (other->isRadio() && n && strcmp(n, name) == 0)
                out.emplace_back(other);
        }
        // Children are pushed last to first, so the stack gives them back first to last and the
        // result is in document order.
        for (int i = e->getChildrenCount(); i-- > 0;)
            if (ObjectPtr<H5Element> c = e->getChild(i))
                open.push_back(c);
    }
    return out;
}

// First step of a click, run before its listeners. It changes the state at once and records in
// mActivated what it did; afterwards either legacyCanceledActivation() undoes that or
// activationBehavior() reports it, and both set the record back to 0.
void H5ElementInput::legacyPreActivation() {
    mActivated = 0;
    if (isCheckbox()) {
        setChecked(!isChecked());
        mActivated = 1;
        return;
    }
    if (!isRadio())
        return;
    mActivated = 2;
    // Must be read before setChecked(true) below. It decides whether the finished click fires
    // events and what a cancelled one goes back to.
    mRadioWasChecked = isChecked();
    mRadioPrevious = nullptr;
    for (const ObjectPtr<H5ElementInput>& other : radioGroup())
        if (other->isChecked()) {
            other->setChecked(false);
            mRadioPrevious = WeakPtr<H5Element>(other.get());
        }
    setChecked(true);
}

void H5ElementInput::legacyCanceledActivation() {
    ObjectPtr<H5ElementInput> hold(this);
    const uint8_t done = mActivated;
    mActivated = 0;
    if (done == 1) {
        setChecked(!isChecked());
    } else if (done == 2) {
        // This radio gets its old state first, then the one it displaced is turned on again. The
        // link is weak, so a radio that a listener destroyed is skipped.
        setChecked(mRadioWasChecked);
        if (ObjectPtr<H5Element> previous = mRadioPrevious.lock())
            static_cast<H5ElementInput*>(previous.get())->setChecked(true);
    }
    mRadioPrevious = nullptr;
}

void H5ElementInput::activationBehavior() {
    // Listeners run below and may drop the last outside reference to this element. The local
    // pointer keeps it alive until the method returns; the other handlers that hold themselves do
    // so for the same reason.
    ObjectPtr<H5ElementInput> hold(this);
    const uint8_t done = mActivated;
    mActivated = 0;
    mRadioPrevious = nullptr;
    // A radio that was on already changes nothing; a control outside the document fires nothing.
    if (done == 0 || (done == 2 && mRadioWasChecked))
        return;
    ObjectPtr<H5Document> doc = getDocument();
    ObjectPtr<H5Element> top(this);
    while (ObjectPtr<H5Element> p = top->getParent())
        top = p;
    // Connected means that the topmost ancestor is the document's root. In a detached tree the
    // climb ends elsewhere, and the new state stays without any event.
    if (!doc || doc->getRoot() != top.get())
        return;
    fireInput();
    ObjectPtr<InputEvent> event(new InputEvent(this, mValue.c_str(), "change"));
    fireonchange(event);
}

// ---- value ----

void H5ElementInput::setValue(const stringT& text) {
    // With kNoAnchor no "selected" event fires, and "input" is not fired either: a value set this
    // way stays silent and puts the caret at the end.
    updateTextStatus(text, kEndMarker, kNoAnchor);
}

void H5ElementInput::setPlaceholder(const stringT& text) {
    setAttr("placeholder", text.c_str());
}

void H5ElementInput::updateTextStatus(const stringT& text, uint32_t caret, uint32_t anchor) {
    // From here on the value no longer follows the "value" attribute.
    mValueDirty = true;
    mTextDirty = true;
    assignValue(bxutil::validUtf8(text));
    // Stored as given, so the end marker or an index past the text is allowed; caretIndex() clamps
    // it when it is read.
    mCaret = caret;
    mAnchor = anchor;
    // Comes last because the event's positions are measured from the value, caret and anchor just
    // set.
    if (anchor != kNoAnchor)
        fireSelectedEvent();
}

stringT H5ElementInput::getSelection() const {
    if (!hasSelection())
        return stringT();
    const uint32_t c = caretIndex(), a = anchorIndex();
    return slice(std::min(c, a), std::max(c, a));
}

void H5ElementInput::deleteSelection() {
    // Without a selection both ends are the caret, so the range is empty and no text goes. With
    // the caret at 5 and the anchor at 2, characters 2 to 4 are removed and the caret ends at 2.
    const uint32_t c = caretIndex(), a = hasSelection() ? anchorIndex() : c;
    const uint32_t lo = std::min(c, a), hi = std::max(c, a);
    replaceRange(lo, hi, stringT());
    mTextDirty = true;
    mCaret = lo;
    mAnchor = kNoAnchor;
    rebuildTextStatus();
}

// ---- input method ----

void H5ElementInput::onTextInsert(const stringT& text, bool replaceAll) {
    ObjectPtr<H5ElementInput> hold(this);
    if (replaceAll) {
        updateTextStatus(oneLine(text), kEndMarker, kNoAnchor);
    } else {
        const stringT typed = oneLine(text);
        if (hasSelection())
            deleteSelection();
        // Counted after the selection is gone. If the selection reached the end of the text, the
        // caret now equals the new length and the typed text is simply appended.
        const size_t n = charCount();
        if (mCaret == kEndMarker || mCaret == n) {
            replaceRange(uint32_t(n), uint32_t(n), typed);
            mTextDirty = true;
            mCaret = kEndMarker;
            mAnchor = kNoAnchor;
            rebuildTextStatus();
        } else {
            const uint32_t caret = caretIndex();
            replaceRange(caret, caret, typed);
            mTextDirty = true;
            // mCaret counts characters, so it moves by code points, not bytes: a letter of two
            // bytes typed at caret 2 leaves it at 3.
            mCaret = caret + uint32_t(bxutil::utf8Length(typed.c_str(), typed.size()));
            mAnchor = kNoAnchor;
        }
        fireState("hidden", 0, 0);
    }
    fireInput();
    mTriggerChange = true;
}

void H5ElementInput::onTextCommitted(const stringT& text) {
    const stringT committed = oneLine(text);
    // Compared before updateTextStatus() overwrites the value. An identical commit does not arm
    // "change", though "input" fires either way.
    if (committed != mValue)
        mTriggerChange = true;
    updateTextStatus(committed, kEndMarker, kNoAnchor);
    fireInput();
}

// ---- clipboard ----

// A password never reaches the clipboard.
void H5ElementInput::copy() {
    IHostWindow* host = hostWindow();
    if (host && hasSelection() && !mPassword)
        host->setClipboardText(getSelection().c_str());
}

void H5ElementInput::cut() {
    IHostWindow* host = hostWindow();
    if (!host || !hasSelection() || mPassword)
        return;
    // The text must reach the clipboard before deleteSelection() removes it.
    host->setClipboardText(getSelection().c_str());
    deleteSelection();
}

void H5ElementInput::paste() {
    IHostWindow* host = hostWindow();
    if (!host)
        return;
    const char* text = host->getClipboardText();
    // Pasted text takes the path of typed text: it loses its line breaks, replaces a selection and
    // fires "input". A null from the host counts as empty text.
    onTextInsert(stringT(text ? text : ""), false);
}

// ---- keys ----

bool H5ElementInput::onKey(KeyboardEvent& event) {
    if (event.getType() != "keydown")
        return false;
    ObjectPtr<H5ElementInput> hold(this);
    const int key = event.getKey();
    const bool ctrl = event.ctrlKey();
    const size_t n = charCount();
    // The order of the branches matters: Ctrl shortcuts come first, then Shift with a caret key,
    // and an arrow that collapses a selection is tested before the plain arrows, which would
    // otherwise move the caret by one.
    if (ctrl && key == kKeyC) {
        copy();
    } else if (ctrl && key == kKeyX) {
        cut();
    } else if (ctrl && key == kKeyV) {
        paste();
    } else if (ctrl && key == kKeyA) {
        mCaret = uint32_t(n);
        mAnchor = 0;
        mTextDirty = true;
        fireSelectedEvent();
    } else if ((event.getModifiers() & ElementEvent::kShiftBits) &&
               (key == kKeyLeft || key == kKeyRight || key == kKeyHome || key == kKeyEnd)) {
        // Shift moves the caret and keeps the other end: the selection grows or shrinks.
        const uint32_t caret = caretIndex();
        if (!hasSelection())
            mAnchor = caret;
        if (key == kKeyLeft)
            mCaret = caret > 0 ? caret - 1 : 0;
        else if (key == kKeyRight)
            mCaret = std::min(caret + 1, uint32_t(n));
        else
            mCaret = key == kKeyHome ? 0 : uint32_t(n);
        // When both ends meet the selection is over. From caret 1, Shift+Right gives anchor 1 and
        // caret 2; Shift+Left then brings the caret back to 1 and the anchor is dropped.
        if (mCaret == anchorIndex())
            mAnchor = kNoAnchor;
        mTextDirty = true;
        fireSelectedEvent();
    } else if (key == kKeyBackspace) {
        const uint32_t caret = caretIndex();
        if (hasSelection()) {
            deleteSelection();
            fireInput();
            mTriggerChange = true;
        } else if (caret > 0) {
            // Removes one code point, so a letter followed by a separate combining mark takes two
            // presses.
            replaceRange(caret - 1, caret, stringT());
            mTextDirty = true;
            mCaret = caret - 1;
            mAnchor = kNoAnchor;
            fireInput();
            mTriggerChange = true;
        }
    } else if (key == kKeyEnter) {
        // Enter inserts nothing. It asks the document to end the focus, and onBlur() is where a
        // pending "change" is fired.
        if (ObjectPtr<H5Document> doc = getDocument())
            doc->lostFocus(WeakPtr<H5Element>(this));
    } else if (key == kKeyEnd) {
        mCaret = kEndMarker;
        mAnchor = kNoAnchor;
        mTextDirty = true;
    } else if (key == kKeyHome) {
        mCaret = 0;
        mAnchor = kNoAnchor;
        mTextDirty = true;
    } else if (hasSelection() && (key == kKeyLeft || key == kKeyRight)) {
        // A selection collapses to its start or its end.
        const uint32_t c = caretIndex(), a = anchorIndex();
        mCaret = key == kKeyLeft ? std::min(c, a) : std::max(c, a);
        mAnchor = kNoAnchor;
        mTextDirty = true;
    } else if (key == kKeyLeft) {
        const uint32_t caret = caretIndex();
        if (caret > 0) {
            mCaret = caret - 1;
            mAnchor = kNoAnchor;
            mTextDirty = true;
        }
    } else if (key == kKeyUp || key == kKeyDown) {
        // A single line has nowhere to go up or down, so these keys only drop the selection and
        // leave the caret in place.
        mAnchor = kNoAnchor;
        mTextDirty = true;
    } else if (key == kKeyRight) {
        // caretIndex() turns kEndMarker into the real length first; adding 1 to the raw marker
        // would wrap round to 0 and send the caret to the start.
        mCaret = std::min(caretIndex() + 1, uint32_t(n));
        mAnchor = kNoAnchor;
        mTextDirty = true;
    } else if (key == kKeyDelete) {
        const uint32_t caret = caretIndex();
        if (hasSelection()) {
            deleteSelection();
            fireInput();
            mTriggerChange = true;
        } else if (caret < n) {
            replaceRange(caret, caret + 1, stringT());
            mTextDirty = true;
            mCaret = caret;
            mAnchor = kNoAnchor;
            fireInput();
            mTriggerChange = true;
        }
    }
    // Reached on each keydown, even for a key that no branch handles, and the key is then reported
    // as handled.
    fireState("hidden", 0, 0);
    return true;
}

// ---- pointer ----

bool H5ElementInput::onLbuttonDown() {
    ObjectPtr<H5ElementInput> hold(this);
    H5ElementTag::onLbuttonDown();
    const uint32_t k = indexAt(getLastHitPoint().x);
    const double now = bxutil::getTimeInSecond();
    // A second press within the time limit selects everything. Setting the time back to 0 makes
    // the next press a first one again: of presses at 10.0, 10.2 and 10.3 seconds, the second
    // selects all and the third places the caret.
    if (now - mLastDownTime < kDoublePressSeconds) {
        mAnchor = 0;
        mCaret = uint32_t(charCount());
        mTextDirty = true;
        mLastDownTime = 0.0;
        fireSelectedEvent();
    } else {
        mCaret = k;
        mAnchor = kNoAnchor;
        mTextDirty = true;
        mLastDownTime = now;
        // An element that already has the focus gets no new onFocus(), so the press itself asks
        // the window for the input method again.
        if (isFocused())
            if (H5Window* w = window())
                if (w->activateInput(this))
                    mInputWindow = w;
    }
    mBlinkTime = 0.0f;
    return true;
}

bool H5ElementInput::onDragStart(int x, int y, WeakPtr<H5Element>) {
    mDragging = true;
    mDragStart = point{float(x), float(y)};
    return true;
}

bool H5ElementInput::onDrag(int x, int y, bool, WeakPtr<H5Element>) {
    ObjectPtr<H5ElementInput> hold(this);
    if (isFocused()) {
        // A drag moves the anchor while the caret stays where the press put it; Shift with the
        // arrow keys does the opposite.
        mAnchor = indexAt(getLastHitPoint().x);
        mTextDirty = true;
        fireSelectedEvent();
    }
    mDragPos = point{float(x), float(y)};
    mTextDirty = true;
    return true;
}

bool H5ElementInput::onDragEnd(int, int, WeakPtr<H5Element>) {
    mDragging = false;
    mDragStart = point{};
    mDragPos = point{};
    return true;
}

bool H5ElementInput::onClick(WeakPtr<H5Element> target, int x, int y) {
    ObjectPtr<H5ElementInput> hold(this);
    // A script's click() names no target and leaves the caret alone.
    if (mFileType == 0 && target.isValid()) {
        mDragging = false;
        if (!hasSelection())
            fireClickEvent();
    }
    return true;
}

void H5ElementInput::updateCursorPosition(float x) {
    mCaret = indexAt(x);
    // Counts as a press for the timing in onLbuttonDown(), so a real press soon after this call
    // selects everything.
    mLastDownTime = bxutil::getTimeInSecond();
    mTextDirty = true;
    fireClickEvent();
}

void H5ElementInput::updateSelectionHead(float x) {
    if (!hasSelection())
        return;
    // The head is the caret and the tail the anchor, matching the start and end that
    // fireSelectedEvent() reports.
    mCaret = indexAt(x);
    mTextDirty = true;
    fireSelectedEvent();
}

void H5ElementInput::updateSelectionTail(float x) {
    if (!hasSelection())
        return;
    mAnchor = indexAt(x);
    mTextDirty = true;
    fireSelectedEvent();
}

// ---- focus and blink ----

void H5ElementInput::onFocus() {
    mFocusValue = mValue;
    // Drops a mark left from before, so only edits made during this focus can lead to "change" at
    // blur.
    mTriggerChange = false;
    if (H5Window* w = window())
        if (w->activateInput(this))
            mInputWindow = w;
    mBlinkTime = 0.0f;
    H5Element::onFocus();
}

void H5ElementInput::onBlur() {
    ObjectPtr<H5ElementInput> hold(this);
    mBlurScrollPending = true;
    mTextDirty = true;
    // The link is cleared only when the window confirms the release; otherwise it stays, and the
    // destructor still tells that window.
    if (H5Window* w = window())
        if (w->deactivateInput(this))
            mInputWindow = nullptr;
    onChange();
    H5Element::onBlur();
}

bool H5ElementInput::update(float dt) {
    bool result = H5ElementTag::update(dt);
    mBlinkTime += dt;
    needUpdate(true);
    // The caret shows in the first half of each second of focus: at 2.3 seconds it is visible, at
    // 2.7 hidden. A redraw is asked for only when this flips, and a press or a new focus starts
    // the count at 0, so the caret shows at once.
    const bool visible = isFocused() && std::fmod(mBlinkTime, 1.0f) < 0.5f;
    if (visible != mCaretVisible) {
        mCaretVisible = visible;
        result = true;
    }
    // Text changed since the last layout is redrawn by this frame's layout; text an edit rebuilt at once is
    // drawn by this frame's paint.
    const bool rebuilt = mRebuiltSinceLayout;
    mRebuiltSinceLayout = false;
    return result || mTextDirty || rebuilt;
}

} // namespace tovri
