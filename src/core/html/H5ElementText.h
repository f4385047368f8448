#pragma once
// The text node: a trimmed run of text that takes its styles from its parent box. View thread only.

#include "core/html/H5Element.h"

namespace tovri {

class H5ElementText : public H5Element {
    TW_SCRIPT_CLASS(H5ElementText, "H5ElementText")
public:
    static InstanceCounter sCounter;

    H5ElementText(const char* text, H5Document* document);
    ~H5ElementText() override;

    uint32_t getType() const override { return kTypeText | kTypeNode; }
    int getNodeType() const override { return 3; }
    display getDisplay() const override { return display_flex; }
    visibility getVisibility(bool own) const override;
    white_space getWhiteSpace() const override;
    const char* getStyleProperty(const char* name, bool inherit, const char* defaultValue) override;
    void setText(const stringT& text) override;
    // Stored text is trimmed, so whitespace-only text is empty.
    bool isWhiteSpace() override { return mText.empty(); }
    void getContentSize(size& out) override { out = mContentSize; }

    // Replaces the text by its trimmed form: no white space at either end, runs of spaces collapsed to one.
    void trimText(const stringT& text);

private:
    InstanceCounter* mTextCounter;
    size mContentSize;
    bool mMeasureDirty = true;
};

} // namespace tovri
