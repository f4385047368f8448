#pragma once
// Small pieces around the page window: objects ticked every frame, the script object "screen", the record of a
// host slot, the window's own event classes, the border paint record and the editing interface of text inputs.

#include "IHostWindow.h"
#include "TwDrawTypes.h"
#include "TwInputTypes.h"
#include "common/private/stringT.h"
#include "core/helper/Handler.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/WebColor.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/runtime/ScriptBinding.h"

#include <vector>

namespace tovri {

class CssBorderImage;
class H5CssBorders;
class H5Window;
class ImageHandler;

// An object ticked by its window every frame. Made and destroyed on the window's thread.
class IWindowTickable {
public:
    // Registers with the window of that id (-1: the first window); none registers nothing.
    explicit IWindowTickable(int windowId);
    virtual ~IWindowTickable();
    virtual void tick(float dt) = 0;
    // Names the object's profiler scope.
    virtual const char* name() = 0;
    virtual void onWindowGone() {}
    int getWindowId() const { return mWindowId; }

protected:
    int32_t mWindowId;
};

// The script object "screen": the screen size the host last reported.
class H5Screen : public script::ScriptBinding {
    TW_SCRIPT_CLASS(H5Screen, "H5Screen")
public:
    explicit H5Screen(H5Window* window) : mWindow(window) {}
    void detachWindow() { mWindow = nullptr; }
    uint32_t getWidth() const;
    uint32_t getHeight() const;

private:
    H5Window* mWindow;
};

// The window's record of a host slot (an embedded native view); its destruction deletes the host slot.
class SlotAttachment : public Handler {
public:
    SlotAttachment(const stringT& src, H5Window* window, unsigned int* handle);
    ~SlotAttachment() override;
    const stringT& getSrc() const { return src; }
    unsigned int* getHandle() const { return static_cast<unsigned int*>(getPtrValue()); }

    stringT src;
    WeakPtr<H5Window> mWindow;
};

// One side of a border.
struct BorderSide {
    int16_t width = 0;
    BorderStyle style = BorderStyle(0);
    WebColor color = WebColor::kBlack;
};

// The borders of a box as the window draws them: left, right, top, bottom; built on the stack for each draw.
struct Borders {
    BorderSide left;
    BorderSide right;
    BorderSide top;
    BorderSide bottom;
    BorderRadiuses radius;
    // The border image: the image, its nine-slice cut in image pixels, its natural size, the part of the image
    // used and the tint it is drawn with.
    ObjectPtr<ImageHandler> image;
    ImageSlice slice;
    size imageSize;
    position sourceRect;
    WebColor imageColor = WebColor::kWhite;

    Borders() = default;
    // Widths truncated toward zero (a keyword width counts 0), styles and colours copied, radii 0, the border
    // image taken with setImage.
    explicit Borders(const H5CssBorders& block);
    // Shares the image; reads its natural size when it is valid; resolves the slices (percentages of the natural
    // size); copies repeat, model and tint. The source rectangle stays.
    Borders& setImage(const CssBorderImage& source);
};

} // namespace tovri
