#pragma once
// The script element: runs a script given as inline text, as compiled bytes, or as bytes loaded from "src". The
// document queues scripts in the order they are initialised and runs each once its code is there; an async
// script runs as soon as its data arrives. Neither laid out nor painted. View thread only.

#include "core/helper/DataStream.h"
#include "core/html/dom/H5ElementTag.h"

namespace tovri {

class H5ElementScript : public H5ElementTag {
    TW_SCRIPT_CLASS(H5ElementScript, "H5ElementScript")
public:
    explicit H5ElementScript(H5Document* document);
    ~H5ElementScript() override;

    uint32_t getType() const override { return kTypeScript | kTypeBox | kTypeNode; }
    void layout(float) override {}
    bool paint(ElementPaintArg*) override { return false; }
    void parseLayoutStyles(bool) override {}
    // While the script is new: reads "src" and "async" (present, whatever its value) and starts the load.
    void parseAttributes() override;
    // Inline text makes the script ready; else a "src" is loaded; else nothing changes.
    void load();
    // Sets src, makes the script async and loads it. The "src" attribute is not changed.
    void setSrc(const char* src) override;
    stringT getSrc() override { return mSrc; }
    using H5Element::setData;
    // Compiled bytes to run (copied); the script becomes ready, and its "src" is no longer loaded.
    virtual void setData(const unsigned char* bytes, unsigned long length);
    bool isAsync() const { return mAsync; }
    void setAsync(bool async) { mAsync = async; }
    // A text child's text becomes the script's text (1); the child itself is never attached. Anything else: 0.
    int appendChild(H5Element* child) override;
    // After the document's load the script runs now (or when its data arrives); before it, it is queued.
    void init() override;
    // Runs the script once and then fires "load" at it. False while it is not ready.
    bool executeScript();
    // Whether the type makes it a script (classic or module); any other type is a data block: its text is kept
    // and never run.
    bool runs() const;
    // Whether it waits for the page's other scripts, as a module (not async) or a classic file with defer does.
    bool defers() const;

    // A script that markup parsed for innerHTML, outerHTML, insertAdjacentHTML or a DOMParser made: it is never
    // loaded, queued or run, wherever it is inserted later.
    void markAlreadyStarted() override { mAlreadyStarted = true; }
    bool isAlreadyStarted() const { return mAlreadyStarted; }
    bool isReady() const { return mReady; }
    bool isExecuted() const { return mExecuted; }
    // True when its load failed or timed out: the document's queue passes it by.
    bool hasFailed() const { return mFailed; }
    // The name under which the script runtime reports the script.
    const stringT& getName() const { return mName; }
    const ObjectPtr<DataStream>& getBytes() const { return mBytes; }

private:
    void onData(const ObjectPtr<DataStream>& stream, const stringT& resolved);

    stringT mSrc;
    stringT mName;
    bool mExecuted = false;
    bool mAsync = false;
    bool mReady = false;
    ObjectPtr<DataStream> mBytes;
    bool mFailed = false;
    bool mQueued = false;
    bool mAlreadyStarted = false;
    // The bytes came compiled with the page (setData): a "src" is not loaded over them.
    bool mCompiled = false;
};

} // namespace tovri
