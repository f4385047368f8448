/*
 * Takes a script element from its attributes to a single run. Its code comes as inline text, as
 * compiled bytes given to setData(), or from a load that ends in onData(); each way sets the name
 * and mReady. init() either runs the script at once or queues it with the document, depending on
 * whether the document has its load time. The ways meet in executeScript(), which refuses a script
 * that is not ready, is of another type or is marked as already started, and which uses mExecuted
 * to run the code only once.
 */
#include "core/html/elements/H5ElementScript.h"

#include "core/helper/Log.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/IMutationObserverMgr.h"
#include "core/html/elements/ElementResourceLoad.h"
#include "core/html/parse/Html5Parser.h"
#include "core/html/window/H5Window.h"
#include "core/script/page/ModuleSpecifier.h"
#include "core/script/page/ScriptState.h"

namespace tovri {

H5ElementScript::H5ElementScript(H5Document* document) : H5ElementTag(document, false, true) {
    setTagName("script");
    setDisplay(1);
}

H5ElementScript::~H5ElementScript() {
    // The document may itself be going: only a live one is touched.
    H5Document* doc = static_cast<H5Document*>(ThreadSafeObjectLifeSet::get(mDocument));
    if (doc && doc->refCount() > 0)
        doc->removeQueuedScript(this);
}

void H5ElementScript::parseAttributes() {
    if (getInitStage() > 0)
        return;
    H5Element::parseAttributes();
    mSrc = getAttr("src", "");
    mAsync = getAttr("async", nullptr) != nullptr;
    load();
}

bool H5ElementScript::runs() const {
    const char* type = getAttr("type", nullptr);
    const char* language = getAttr("language", nullptr);
    // Presence is passed apart from the text, so that a missing attribute and an empty one stay
    // distinct.
    const html_parse::ScriptType kind =
        html_parse::scriptTypeOf(type != nullptr, type ? type : "", language != nullptr, language ? language : "");
    return kind == html_parse::ScriptType::Classic || kind == html_parse::ScriptType::Module;
}

bool H5ElementScript::defers() const {
    const char* type = getAttr("type", nullptr);
    const char* language = getAttr("language", nullptr);
    const html_parse::ScriptType kind =
        html_parse::scriptTypeOf(type != nullptr, type ? type : "", language != nullptr, language ? language : "");
    // async is tested first and so wins over both other cases. A module then defers with or
    // without a src, while a classic script needs both defer and src: an inline classic script
    // with defer gives false.
    if (getAttr("async", nullptr))
        return false;
    if (kind == html_parse::ScriptType::Module)
        return true;
    return kind == html_parse::ScriptType::Classic && getAttr("defer", nullptr) && getAttr("src", nullptr);
}

void H5ElementScript::load() {
    if (!runs() || mAlreadyStarted)
        return;
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    if (!window || !window->scriptState()) {
        TW_LOGE("script element without a script state: %s", getDebugPath(nullptr).c_str());
        return;
    }
    // Inline text comes first: with text present, neither src nor the compiled bytes are looked
    // at.
    if (!getText().empty()) {
        mName = getDebugPath(nullptr);
        mReady = true;
        return;
    }
    if (mSrc.empty())
        return;
    // The page's compiled code of the file runs as it is; the file is not loaded again.
    if (mCompiled) {
        mName = mSrc;
        // A module file runs under its address: the page's other imports of it find the same module.
        const char* type = getAttr("type", nullptr);
        if (type && html_parse::scriptTypeOf(true, type, false, "") == html_parse::ScriptType::Module)
            mName = modspec::resolve(doc->getURL().c_str(), mSrc.c_str()).c_str();
        mReady = true;
        return;
    }
    mReady = false;
    mFailed = false;
    // The load may end after the element is gone. A strong reference in the callback would keep
    // the element alive until then.
    WeakPtr<H5Element> weak(this);
    elementload::load(window, mSrc, false, this, [weak](const ObjectPtr<DataStream>& stream, const Uri& uri) {
        if (ObjectPtr<H5Element> e = weak.lock())
            static_cast<H5ElementScript*>(e.get())->onData(stream, uri.getFullText());
    });
}

void H5ElementScript::onData(const ObjectPtr<DataStream>& stream, const stringT& resolved) {
    // Error handlers and the script itself run below and may drop the last other reference to the
    // element.
    ObjectPtr<H5Element> self(this);
    // A load started before the compiled code arrived never replaces it.
    if (mCompiled)
        return;
    if (!stream) {
        TW_LOGE("Can't load script file %s.", mSrc.c_str());
        mFailed = true;
        onError();
        return;
    }
    mName = resolved;
    mBytes = stream;
    mReady = true;
    ObjectPtr<H5Element> parent = getParent();
    if (!parent)
        return;
    if (mAsync) {
        executeScript();
        return;
    }
    // Added after the document's load, the script was never queued: it runs on arrival.
    ObjectPtr<H5Document> doc = getDocument();
    // Before the load time is set, init() will queue the script or has done so, and running it
    // here would break the queue's order.
    if (!mQueued && getInitStage() >= 4 && doc && doc->getLoadTime() > 0.0f)
        executeScript();
}

void H5ElementScript::setSrc(const char* src) {
    const char* current = getAttr("src", nullptr);
    // Copied before the attribute map and the load are touched, because the mutation record at the
    // end needs the old text.
    const stringT old(current ? current : "");
    if (!current)
        mAttributes["src"] = stringT();
    mSrc = src ? src : "";
    mAsync = true;
    // Must be cleared before load(): otherwise load() would take the compiled branch and onData()
    // would drop what arrives.
    mCompiled = false;
    mBytes = nullptr;
    load();
    hf_getMutationObserverMgr()->recordAttributesMutation(this, stringT("src"), old);
}

void H5ElementScript::setData(const unsigned char* bytes, unsigned long length) {
    ObjectPtr<DataStream> stream(new DataStream());
    stream->setData(bytes, static_cast<unsigned>(length), false);
    mBytes = stream;
    mReady = true;
    mFailed = false;
    // From now on load() only names the script, and onData() ignores a load that is still under
    // way.
    mCompiled = true;
    mName = mSrc.empty() ? getDebugPath(nullptr) : mSrc;
}

int H5ElementScript::appendChild(H5Element* child) {
    if (!child || !(child->getType() & kTypeText))
        return 0;
    H5Element::setText(child->getText());
    mReady = true;
    mName = getDebugPath(nullptr);
    return 1;
}

void H5ElementScript::init() {
    H5Element::init();
    ObjectPtr<H5Document> doc = getDocument();
    if (!doc || mAlreadyStarted)
        return;
    if (doc->getLoadTime() > 0.0f) {
        // If the data has not arrived yet this does nothing, and onData() runs the script later
        // because mQueued is still false.
        executeScript();
        return;
    }
    mQueued = true;
    doc->queueScript(this);
}

bool H5ElementScript::executeScript() {
    if (!mReady || !runs() || mAlreadyStarted)
        return false;
    // A script that has run answers true again, so a repeated call reads as done without a second
    // run or a second event.
    if (mExecuted)
        return true;
    // Set before the code runs, so that a call made from within the script returns above.
    mExecuted = true;
    ObjectPtr<H5ElementScript> self(this);
    ObjectPtr<H5Document> doc = getDocument();
    H5Window* window = doc ? doc->getWindow() : nullptr;
    script::ScriptState* state = window ? window->scriptState() : nullptr;
    if (!state) {
        TW_LOGE("script element without a script state: %s", mName.c_str());
    } else if (!getText().empty()) {
        state->doBuffer(getText().c_str(), getText().size(), mName.c_str());
    } else if (mBytes) {
        // The local reference keeps the bytes alive during the run, while the member is already
        // released.
        ObjectPtr<DataStream> bytes = mBytes;
        mBytes = nullptr;
        if (bytes->size())
            state->doBuffer(bytes->getData(), bytes->size(), mName.c_str());
    }
    mBytes = nullptr;
    ObjectPtr<ElementEvent> event(new ElementEvent(this, "load"));
    invokeEvent(stringT("onload"), event);
    return true;
}

} // namespace tovri
