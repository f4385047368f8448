#pragma once
// The element of the tags "lottie" and "tovri-lottie": plays a Lottie animation on its own clock, renders the
// current frame into a buffer of its laid-out size and paints it as an image. View thread only.

#include <memory>

#include "core/html/events/ElementEvent.h"
#include "core/html/media/H5ElementImage.h"
#include "core/script/runtime/CallStack.h"

namespace tovri {

class H5ElementLottie : public H5ElementImage {
    TW_SCRIPT_CLASS(H5ElementLottie, "H5ElementLottie")
public:
    explicit H5ElementLottie(H5Document* document);
    ~H5ElementLottie() override;

    uint32_t getType() const override { return kTypeLottie | kTypeImage | kTypeBox | kTypeNode; }
    void layout(float dt) override;
    bool update(float dt) override;
    void onLoad() override;
    void parseAttributes() override;
    void paintImage(ElementPaintArg* arg, const position& rect, const matrix& m) override;
    // The frame image.
    ObjectPtr<ImageHandler> getPaintedImage() override { return mFrameImage; }

    void play();
    void stop();
    void pause();
    bool getAutoPlay() const { return mPlaying; }
    void setAutoPlay(bool on) { mPlaying = on; }
    bool getLoop() const { return mLoop; }
    void setLoop(bool on) { mLoop = on; }
    void setDirection(int direction) { mForward = direction > 0; }
    bool isForward() const { return mForward; }
    void setSpeed(float speed) { mSpeed = speed; }
    float getSpeed() const { return mSpeed; }
    // Frames (inFrames) or seconds; 0 without an animation.
    float getDuration(bool inFrames);
    // Seeks to a frame index (isFrame) or to milliseconds; a frame index lands on that frame's time whatever the
    // speed (backward, the frame shown counts from the end).
    void gotoAndPlay(int value, bool isFrame);
    void gotoAndStop(int value, bool isFrame);
    void enableSimd(bool on) { mSimd = on; }
    // setProperty(keyword, keypath, value) of scripts; always 0 results.
    int setProperty(script::CallStack& args);
    // The same with the texts already read (numbers as text); false when nothing was set: an unknown keyword, an
    // empty key path, a colour that does not parse, a pair that is not two numbers, a number that is not finite.
    bool setProperty(const stringT& keyword, const stringT& keypath, const stringT& value);

    float getTime() const { return mTime; }
    int getCurrentFrame() const { return mCurrentFrame; }
    int getFrameWidth() const { return mFrameWidth; }
    int getFrameHeight() const { return mFrameHeight; }
    const uint32_t* getFrameBuffer() const { return mFrameBuffer.get(); }
    bool isFrameChanged() const { return mFrameChanged; }

    bool fireonenterframe(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("onenterframe", e, climb); }
    bool fireoncomplete(const ObjectPtr<ElementEvent>& e, bool climb) { return fireon("oncomplete", e, climb); }

protected:
    rlottie::Animation* animation() const;
    // The frame at the current time; fires "enterframe" and, at the end of a run, "complete".
    int nextFrame();
    void goTo(int value, bool isFrame);
    // A new frame buffer of that size with frame rendered into it, and a new frame image; a size whose buffer
    // would pass the pixel cap fires "error" and leaves no buffer.
    void newFrame(int width, int height, int frame);
    void decodeFrame(int frame);
    void uploadFrame();
    // The value is text for colours and pairs, number for the numeric keywords.
    bool applyProperty(const stringT& keyword, const stringT& keypath, const stringT& text, float number);

    bool mLoop = false;
    bool mPlaying = false;
    bool mForward = true;
    float mTime = 0.0f;
    float mSpeed = 1.0f;
    int32_t mFrameWidth = 0;
    int32_t mFrameHeight = 0;
    std::unique_ptr<uint32_t[]> mFrameBuffer;
    int32_t mCurrentFrame = 0;
    bool mFrameChanged = false;
    bool mSimd = true;
    ObjectPtr<ImageHandler> mFrameImage;
    // The last size refused by the cap, so that layout does not ask for it again each frame.
    int32_t mRefusedWidth = 0;
    int32_t mRefusedHeight = 0;
};

} // namespace tovri
