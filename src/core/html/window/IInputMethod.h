#pragma once
// The text-input side of an editable element (input, textarea), through which the window hands it the host's
// input-method text. The window never owns or deletes one: the element does.

#include "IHostWindow.h"
#include "common/private/stringT.h"

namespace tovri {

class IInputMethod {
public:
    // Text typed through the host's input method: the whole new value with replaceAll, else inserted at the caret.
    virtual void onTextInsert(const stringT& text, bool replaceAll) = 0;
    // The host's final text for the element: it becomes the whole value.
    virtual void onTextCommitted(const stringT& text) = 0;
    virtual EKeyboardType getKeyboardType() = 0;
    // The current value, handed to the host when the input method opens.
    virtual const stringT& getTextInput() = 0;
    // The hint the host may show in an empty field.
    virtual stringT getHinttext() = 0;

protected:
    ~IInputMethod() = default;
};

} // namespace tovri
