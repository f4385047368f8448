// The 65 script classes of a page, registered in a fixed order at static initialisation; every new
// context defines them from the registry.

#include "core/html/dom/CSSStyleDeclaration.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementComment.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/dom/H5TokenList.h"
#include "core/html/elements/H5ElementDiv.h"
#include "core/html/elements/H5ElementInput.h"
#include "core/html/elements/H5ElementLink.h"
#include "core/html/elements/H5ElementScript.h"
#include "core/html/elements/H5ElementSlot.h"
#include "core/html/elements/H5ElementTextArea.h"
#include "core/html/elements/H5ElementTextField.h"
#include "core/html/media/H5ElementAudio.h"
#include "core/html/media/H5ElementCanvas.h"
#include "core/html/media/H5ElementLottie.h"
#include "core/html/media/H5ElementVideo.h"
#include "core/loadlib/TwLibCustomValue.h"
#include "core/script/classes/EventScriptClasses.h"
#include "core/script/classes/H5DebugConsole.h"
#include "core/script/classes/ScriptCanvasClasses.h"
#include "core/script/classes/ScriptElementBinding.h"
#include "core/script/classes/ScriptImageClasses.h"
#include "core/script/classes/ScriptMediaClasses.h"
#include "core/script/classes/ScriptNetClasses.h"
#include "core/script/classes/ScriptTextAreaClass.h"
#include "core/script/classes/ScriptWindowClasses.h"
#include "core/script/runtime/ScriptClassSetup.h"

namespace script {

namespace {

// A native module's opaque value: whether its pointer is null and which module made it.
void twLibCustomValueMembers(ScriptRegsitryHelper& h) {
    // Both entries are methods and not accessors, so a page has to write v.isNull(); v.isNull
    // without the call is the function itself and therefore counts as true in a condition. The
    // setup below takes this table by function pointer, passes no constructor and names
    // EventTarget as the script parent.
    h.method("isNull", 0, &TW_SCRIPT_THUNK(&TwLibCustomValue::isNull)::ScriptCFunction);
    // These two queries are all that the table gives to scripts: the wrapped pointer has no entry
    // of its own. A further member needs just one more line here, since the setup refers to the
    // whole function.
    h.method("libName", 0, &TW_SCRIPT_THUNK(&TwLibCustomValue::libName)::ScriptCFunction);
}

} // namespace

// The setups: name, native type, script name, script parent, constructor, members.

TW_SCRIPT_CLASS_SETUP(SlotAttachmentScriptBinding, tovri::SlotAttachmentScriptBinding, "SlotAttachmentScriptBinding",
                      "", nullptr, &slotAttachmentMembers)
TW_SCRIPT_CLASS_SETUP(DomRect, tovri::DomRect, "DomRect", "", &domRectCreate, &domRectMembers)
TW_SCRIPT_CLASS_SETUP(H5Element, tovri::H5Element, "H5Element", "EventTarget", nullptr, &h5ElementMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementText, tovri::H5ElementText, "H5ElementText", "H5Element", nullptr, &h5ElementTextMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementAudio, tovri::H5ElementAudio, "H5ElementAudio", "H5ElementTag", nullptr,
                      &h5ElementAudioMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementVideo, tovri::H5ElementVideo, "H5ElementVideo", "H5ElementTag", nullptr,
                      &h5ElementVideoMembers)
TW_SCRIPT_CLASS_SETUP(TwLibCustomValue, TwLibCustomValue, "TwLibCustomValue", "EventTarget", nullptr,
                      &twLibCustomValueMembers)
TW_SCRIPT_CLASS_SETUP(RenderingContext, tovri::RenderingContext, "RenderingContext", "EventTarget", nullptr,
                      &renderingContextMembers)
TW_SCRIPT_CLASS_SETUP(TexMetr, tovri::TexMetr, "TexMetr", "EventTarget", nullptr, &texMetrMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementCanvas, tovri::H5ElementCanvas, "H5ElementCanvas", "H5ElementTag", nullptr,
                      &h5ElementCanvasMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementTag, tovri::H5ElementTag, "H5ElementTag", "H5Element", nullptr, &h5ElementTagMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementDiv, tovri::H5ElementDiv, "H5ElementDiv", "H5ElementTag", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(H5ElementScript, tovri::H5ElementScript, "H5ElementScript", "H5ElementTag", nullptr,
                      &h5ElementScriptMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementComment, tovri::H5ElementComment, "H5ElementComment", "H5Element", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(H5ElementImage, tovri::H5ElementImage, "H5ElementImage", "H5ElementTag", nullptr,
                      &h5ElementImageMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementLottie, tovri::H5ElementLottie, "H5ElementLottie", "H5ElementImage", nullptr,
                      &h5ElementLottieMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementInput, tovri::H5ElementInput, "H5ElementInput", "H5ElementTag", nullptr,
                      &h5ElementInputMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementTextArea, tovri::H5ElementTextArea, "H5ElementTextArea", "H5ElementTag", nullptr,
                      &h5ElementTextAreaMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementLink, tovri::H5ElementLink, "H5ElementLink", "H5ElementTag", nullptr, nullptr)
TW_SCRIPT_CLASS_SETUP(H5ElementSlot, tovri::H5ElementSlot, "H5ElementSlot", "H5ElementTag", nullptr,
                      &h5ElementSlotMembers)
TW_SCRIPT_CLASS_SETUP(H5ElementTextField, tovri::H5ElementTextField, "H5ElementTextField", "H5ElementDiv", nullptr,
                      &h5ElementTextFieldMembers)
TW_SCRIPT_CLASS_SETUP(H5Document, tovri::H5Document, "H5Document", "H5Element", nullptr, &h5DocumentMembers)
TW_SCRIPT_CLASS_SETUP(H5TokenList, tovri::H5TokenList, "H5TokenList", "", nullptr, &h5TokenListMembers)
TW_SCRIPT_CLASS_SETUP(CSSStyleDeclaration, cssstyledeclaration::CSSStyleDeclaration, "CSSStyleDeclaration",
                      "EventTarget", &cssStyleDeclarationCreate, &cssStyleDeclarationMembers)
TW_SCRIPT_CLASS_SETUP(H5DebugConsole, tovri::H5DebugConsole, "console", "", nullptr, &tovri::H5DebugConsole::members)

// The registrations, in list order.
#define TW_LIST_REG(NAME) ScriptClass Script##NAME##__(#NAME, &Script##NAME##_setup, nullptr);

TW_LIST_REG(EventTarget)
TW_LIST_REG(ElementEvent)
TW_LIST_REG(PlainEvent)
TW_LIST_REG(CustomEvent)
TW_LIST_REG(AnimationEvent)
TW_LIST_REG(TransitionEvent)
TW_LIST_REG(KeyboardEvent)
TW_LIST_REG(MouseMoveEvent)
TW_LIST_REG(MouseUpEvent)
TW_LIST_REG(MouseDownEvent)
TW_LIST_REG(MouseClickEvent)
TW_LIST_REG(MouseDragEvent)
TW_LIST_REG(TextAreaStateEvent)
TW_LIST_REG(InputStateEvent)
TW_LIST_REG(DataEvent)
TW_LIST_REG(ScrollEvent)
TW_LIST_REG(TemplateLoadEvent)
TW_LIST_REG(WindowMessageEvent)
TW_LIST_REG(UIEvent)
TW_LIST_REG(MessageEvent)
TW_LIST_REG(ErrorEvent)
TW_LIST_REG(InputEvent)
TW_LIST_REG(Touch)
TW_LIST_REG(TouchEvent)
TW_LIST_REG(LottieEvent)
TW_LIST_REG(SlotAttachmentScriptBinding)
TW_LIST_REG(WebsocketCloseEvent)
TW_LIST_REG(WebsocketMsgEvent)
TW_LIST_REG(WebSocket)
TW_LIST_REG(XMLHttpRequest)
TW_LIST_REG(xmlhttprequest_progress_event)
TW_LIST_REG(XMLHttpRequestUpload)
TW_LIST_REG(xmlhttprequest_event)
TW_LIST_REG(xmlhttprequest_error_event)
TW_LIST_REG(DomRect)
TW_LIST_REG(H5Element)
TW_LIST_REG(H5ElementText)
TW_LIST_REG(H5ElementAudio)
TW_LIST_REG(H5ElementVideo)
TW_LIST_REG(TwLibCustomValue)
TW_LIST_REG(RenderingContext)
TW_LIST_REG(TexMetr)
TW_LIST_REG(H5ElementCanvas)
TW_LIST_REG(H5ElementTag)
TW_LIST_REG(H5ElementDiv)
TW_LIST_REG(H5ElementScript)
TW_LIST_REG(H5ElementComment)
TW_LIST_REG(H5ElementImage)
TW_LIST_REG(H5ElementLottie)
TW_LIST_REG(H5ElementInput)
TW_LIST_REG(H5ElementTextArea)
TW_LIST_REG(H5ElementLink)
TW_LIST_REG(H5ElementSlot)
TW_LIST_REG(H5ElementTextField)
TW_LIST_REG(H5Document)
TW_LIST_REG(H5TokenList)
TW_LIST_REG(CSSStyleDeclaration)
TW_LIST_REG(H5BrowserLocation)
TW_LIST_REG(H5DebugConsole)
TW_LIST_REG(H5Screen)
TW_LIST_REG(H5Window)
TW_LIST_REG(H5Storage)
TW_LIST_REG(H5CSSStyleRule)
TW_LIST_REG(H5CSSStyleSheet)
TW_LIST_REG(H5WindowProxy)
TW_LIST_REG(InputFileEvent)

#undef TW_LIST_REG

void registerScriptClassList() {
    // The classes are not registered by this call: the static ScriptClass objects above do that
    // when they are constructed, in the order in which they are written. That order is not parent
    // first, as H5ElementAudio stands before its script parent H5ElementTag, so code that walks
    // the list cannot assume that a parent has already been seen. A class takes both a setup and a
    // list line, and the list line uses the setup's first name: the console is listed as
    // H5DebugConsole although its script name is "console". What is left for the call itself is
    // the mutation observer setup.
    installMutationObservers();
}

} // namespace script
