/*
 * Turns the content property of a generated box into child nodes. addStyle takes in a rule, clears
 * the old children and hands the value to buildContent, which scans it once and sends quoted
 * strings to addText and name(argument) parts to addFunction. attr() reads the parent's
 * attributes, so the box must already have its parent when the style is added.
 */
#include "core/html/elements/H5ElementBeforeAfter.h"

#include <cctype>

#include "common/private/TextHelper.h"
#include "core/helper/RegExp.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementText.h"
#include "core/html/media/H5ElementImage.h"

namespace tovri {

namespace {

stringT lowered(stringT text) {
    // The cast matters for bytes from 0x80 up: passed as a negative char they would be undefined
    // behaviour in tolower.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    return text;
}

stringT bytes(const stringT& text, size_t from, size_t to) {
    return to > from ? stringT(text.c_str() + from, unsigned(to - from)) : stringT();
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

} // namespace

H5ElementBeforeAfterBase::H5ElementBeforeAfterBase(H5Document* document, bool before)
    : H5ElementTag(document, before ? "::before" : "::after") {}

void H5ElementBeforeAfterBase::addStyle(ObjectPtr<H5Style> style) {
    H5ElementTag::addStyle(style);
    setDirty(element_dirty_layout_styles | element_dirty_render_styles);
    const stringT id(getStyleProperty("id", false, ""));
    if (!id.empty())
        setAttr("id", id.c_str());
    const stringT content(getStyleProperty("content", false, ""));
    if (content.empty())
        return;
    // These children come from an earlier content value, and without the clearing a second rule
    // would append to them. The break ends the loop when a child cannot be removed.
    while (getChildrenCount() > 0) {
        ObjectPtr<H5Element> first = getChild(0);
        if (!first || !removeChild(first.get()))
            break;
    }
    // These keywords leave the box empty: the old children are gone and no new ones are made.
    if (valueIndex(content, stringT("none;normal;open-quote;close-quote;no-open-quote;no-close-quote"), -1, ';') >= 0)
        return;
    buildContent(content);
}

// For "No. " attr(data-n) the quote at 0 closes at 5 and gives the text "No. "; the scan goes on
// at 6, collects " attr" in pending, and the bracket at 11 trims that to the name attr with the
// argument data-n. An unclosed quote or bracket takes the rest of the value.
void H5ElementBeforeAfterBase::buildContent(const stringT& content) {
    stringT pending;
    const size_t n = content.size();
    size_t i = 0;
    while (i < n) {
        const char c = content[i];
        if (c == '"') {
            pending.clear();
            const size_t j = content.find('"', i + 1);
            if (j == stringT::npos) {
                addText(bytes(content, i + 1, n));
                return;
            }
            addText(bytes(content, i + 1, j));
            i = j + 1;
        } else if (c == '(') {
            pending.trimSelf();
            const stringT name = lowered(pending);
            const size_t j = content.find(')', i + 1);
            if (j == stringT::npos) {
                addFunction(name, bytes(content, i + 1, n));
                return;
            }
            addFunction(name, bytes(content, i + 1, j));
            pending.clear();
            i = j + 1;
        } else {
            pending.append(&content[i], 1);
            ++i;
        }
    }
}

void H5ElementBeforeAfterBase::addText(const stringT& text) {
    const stringT decoded = stringEscapeUncode(text);
    ObjectPtr<H5Element> node(new H5ElementText(decoded.c_str(), getDocument().get()));
    appendChild(node.get());
}

void H5ElementBeforeAfterBase::addFunction(const stringT& name, const stringT& argument) {
    switch (valueIndex(name, stringT("attr;counter;url"), -1, ';')) {
    case 0: {
        stringT key(argument);
        key.trimSelf();
        ObjectPtr<H5Element> owner = getParent();
        if (!owner)
            return;
        // A missing attribute adds no node, while an empty one adds an empty text.
        if (const char* value = owner->getAttr(lowered(key).c_str(), nullptr))
            addText(stringT(value));
        return;
    }
    case 2: {
        stringT u(argument);
        u.trimSelf();
        if (u.empty())
            return;
        // Each quote is stripped on its own, so 'a.png' becomes a.png. The empty checks come first
        // because a lone quote leaves nothing, and size() - 1 would then wrap around.
        if (isQuote(u[0])) {
            u = bytes(u, 1, u.size());
            if (u.empty())
                return;
        }
        if (isQuote(u[u.size() - 1])) {
            u = bytes(u, 0, u.size() - 1);
            if (u.empty())
                return;
        }
        ObjectPtr<H5ElementImage> image(new H5ElementImage(getDocument().get()));
        image->setAttr("src", u.c_str());
        image->setAttr("style", "display:inline-block");
        image->setTagName("img");
        appendChild(image.get());
        // Comes last, when src and style are stored and the image has its parent.
        image->parseAttributes();
        return;
    }
    default:
        return; // counters are not supported
    }
}

} // namespace tovri
