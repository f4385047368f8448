#pragma once
// The inline frame element ("iframe"): a replaced box of 300 × 150 pixels with a 2-pixel inset border unless the
// page sizes it (its "width" and "height" attributes, or a sheet). Its document and window are the markup script's
// (documents of document.implementation). A same-origin frame's document is shown in the content box: styled with
// its own sheets, laid out at the content box's size, painted clipped to it and hit-tested there; its changes
// update the iframe. View thread only.

#include <memory>

#include "core/html/dom/H5ElementTag.h"

namespace tovri {

struct H5FrameScope;

class H5ElementIFrame : public H5ElementTag {
public:
    explicit H5ElementIFrame(H5Document* document);
    ~H5ElementIFrame() override;
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    // "width" and "height" size the box (a number is pixels, as in browsers); other names go to the box.
    void doSetAttribute(const NameString& name, const stringT& value) override;

    void showFrame(H5Element* doc, const stringT& css) override;
    bool update(float dt) override;
    bool animate(double now) override;
    void layout(float dt) override;
    bool paint(ElementPaintArg* arg) override;
    H5Element* getChildByPoint(int x, int y, int mode) override;

private:
    // The html element of the shown document, or null.
    ObjectPtr<H5Element> frameRoot() const;
    // Puts the document node at the content box's place in the view; the content box's size.
    position placeFrame();
    // Lays the frame's tree out at the content box's size when it changed or the tree asks.
    void layoutFrame(float dt);
    // Answers the frame's media lists at its size; true when one changed.
    bool answerMedia(int width, int height);

    AttributeStyleBlock mAttributeStyle;
    WeakPtr<H5Element> mFrameDoc;
    std::shared_ptr<H5FrameScope> mScope;
    bool mFrameLayoutDue = false;
    float mFrameWidth = -1.0f, mFrameHeight = -1.0f;
};

} // namespace tovri
