#pragma once
// The element of the tag "img": loads its source through the window, sizes itself from the natural image size and
// its CSS width and height, and paints the image over its whole box. View thread only.

#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/ImageHandler.h"

namespace tovri {

class H5ElementImage : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementImage, "H5ElementImage")
public:
    const H5Style* attributeStyle() const override { return mAttributeStyle.get(); }
    static InstanceCounter sCounter;

    explicit H5ElementImage(H5Document* document);
    ~H5ElementImage() override;

    uint32_t getType() const override { return kTypeImage | kTypeBox | kTypeNode; }

    virtual void paintImage(ElementPaintArg* arg, const position& rect, const matrix& m);
    virtual void loadSrc(const stringT& url);
    virtual ObjectPtr<ImageHandler> getPaintedImage() { return mImage; }

    size onMeasure(float width, H5CssLayout::measure_mode widthMode, float height,
                   H5CssLayout::measure_mode heightMode) override;
    void doSetAttribute(const NameString& name, const stringT& value) override;
    // The box's own changes, or a GIF frame just uploaded.
    bool update(float dt) override;
    bool paint(ElementPaintArg* arg) override;
    // An image takes no children.
    int appendChild(H5Element*) override { return 0; }
    int insertChild(size_t, H5Element*) override { return 0; }
    // The picture's size at once; the "load" ("error") event held while the document holds image events.
    void onLoad() override;
    void onError() override;
    // The element's "load" (ok) or "error" event alone.
    void fireLoadEvent(bool ok);
    void parseLayoutStyles(bool force) override;
    void getContentSize(size& out) override;
    // A null text counts as empty; a text equal to the current source does nothing.
    void setSrc(const char* text) override;
    stringT getSrc() override { return mSrc; }

    // The script setter of src: reports the change to the mutation observers.
    void setSource(const char* text);
    void setWidth(const char* text);
    void setHeight(const char* text);
    // The CSS width (height) when set, a keyword or a calc expression counting as 0, else the natural width
    // (height); truncated.
    int getWidth();
    int getHeight();
    ObjectPtr<ImageHandler> getImagePtr() { return mImage; }
    const size& getNaturalSize() const { return mNaturalSize; }
    float getAspectRatioWidth() const { return mAspectWidth; }
    float getAspectRatioHeight() const { return mAspectHeight; }
    // The view size that keeps the image's proportions, from the CSS size and the natural size.
    void calcViewSize();

protected:
    // Hands the event to the document when it holds image events; false when it does not.
    bool holdEvent(bool ok);
    // The set CSS length of width (height) as a number: a keyword counts as 0. False when not set.
    bool webPage() const;
    bool cssWidth(float& out) const;
    bool cssHeight(float& out) const;
    // Whether the style's text of the property is a calc expression.
    bool isCalc(const char* name);
    // Brings the computed size up to date when the layout styles are dirty.
    void refreshLayoutStyles();

    InstanceCounter* mImageCounter;
    stringT mSrc;
    size mNaturalSize;
    ObjectPtr<ImageHandler> mImage;
    float mAspectWidth = 0.0f;
    float mAspectHeight = 0.0f;
    AttributeStyleBlock mAttributeStyle;
};

} // namespace tovri
