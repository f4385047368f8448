/*
 * Stores a run of text in trimmed form and answers style questions from the parent box, since the
 * node has no styles of its own. Both the constructor and setText pass their input through
 * trimText, and a text change marks the layout node so that the old measurement is not reused.
 */
#include "core/html/H5ElementText.h"

#include "core/html/IMutationObserverMgr.h"

namespace tovri {

InstanceCounter H5ElementText::sCounter;

namespace {

bool isTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

H5ElementText::H5ElementText(const char* text, H5Document* document)
    : H5Element(document, true), mTextCounter(&sCounter) {
    mTextCounter->live.fetch_add(1, std::memory_order_relaxed);
    mTextCounter->created.fetch_add(1, std::memory_order_relaxed);
    if (text)
        trimText(stringT(text));
    setTagName("text");
    needMeasure();
}

H5ElementText::~H5ElementText() {
    mTextCounter->live.fetch_sub(1, std::memory_order_relaxed);
}

void H5ElementText::trimText(const stringT& text) {
    mText = stringT();
    const char* s = text.c_str();
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimSpace(s[begin]))
        ++begin;
    while (end > begin && isTrimSpace(s[end - 1]))
        --end;
    // Only runs of plain spaces collapse; tabs and line breaks inside the text stay and also
    // separate spaces. Two spaces between "a" and "b" become one, but space, line break, space is
    // kept whole.
    stringT out;
    char last = 0;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] == ' ' && last == ' ')
            continue;
        out.append(&s[i], 1);
        last = s[i];
    }
    mText = out;
}

void H5ElementText::setText(const stringT& text) {
    // Must come before trimText, which overwrites the old text being recorded.
    hf_getMutationObserverMgr()->recordCharacterDataMutation(this, mText);
    trimText(text);
    mMeasureDirty = true;
    if (mLayout)
        mLayout->markDirty();
    needUpdate(true);
}

visibility H5ElementText::getVisibility(bool own) const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getVisibility(own) : visibility_visible;
}

white_space H5ElementText::getWhiteSpace() const {
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getWhiteSpace() : white_space_normal;
}

const char* H5ElementText::getStyleProperty(const char* name, bool inherit, const char* defaultValue) {
    // Without inheritance there is nothing to look up here, so the caller gets its default.
    if (!inherit)
        return defaultValue;
    ObjectPtr<H5Element> parent = getParent();
    return parent ? parent->getStyleProperty(name, true, defaultValue) : defaultValue;
}

} // namespace tovri
