/*
 * Decodes the input into an operation byte, a text and an argument, then runs one group of string
 * calls chosen by that byte. No result is compared with an expected value, so a run fails only
 * through a crash, a hang or a checker built into the program. Nothing is kept between calls, so
 * the same bytes repeat the same work.
 */
#pragma once
// One fuzz input through the engine string's methods, the style-value tokenizer and the list and splitting
// helpers. The first byte picks the operation and its parameters; the rest is split at the first 0x01 byte
// into a text and an argument. Used by the libFuzzer program and by the seed replay test.

#include "common/private/BxUtil.h"
#include "common/private/TextHelper.h"
#include "common/private/stringT.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tovri::fuzz {

inline void textFuzzOne(const uint8_t* data, size_t size) {
    // Without this, the read of data[0] would be out of bounds and size - 1 would wrap around.
    if (size == 0)
        return;
    const uint8_t op = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    size_t restSize = size - 1;
    const void* split = memchr(rest, 0x01, restSize);
    size_t textSize = split ? static_cast<size_t>(static_cast<const char*>(split) - rest) : restSize;
    stringT text(rest, static_cast<unsigned>(textSize));
    stringT arg = split ? stringT(rest + textSize + 1, static_cast<unsigned>(restSize - textSize - 1)) : stringT(",");
    // A separator byte at the very end leaves an empty argument, so every operation below gets at
    // least one character.
    if (arg.empty())
        arg = stringT(",");

    // The flag bits belong to the same byte as the remainder: 24 selects case 0 with bit 16 set, 0
    // the same case with it clear.
    switch (op % 12) {
    case 0: {
        std::vector<stringT> out;
        text.split(arg, out, (op & 16) != 0);
        (void)stringT::join(out, arg);
        break;
    }
    // The replacement is a view into the searched text itself.
    case 1:
        (void)text.replaceAll(arg, stringview(text.c_str(), text.size() / 2));
        (void)text.replace(arg, "x");
        break;
    case 2: {
        stringT t(text);
        t.trimSelf();
        (void)t.isInteger();
        // The start runs from -2 to 13 and the second argument from -2 up, so negative and
        // past-the-end values both occur.
        t.erase(static_cast<int>(op >> 4) - 2, static_cast<int>(arg.size()) - 3);
        // The size is read again after the first erase, keeping the start pointer within the text
        // or at its end.
        t.erase(t.c_str() + (t.size() ? op % (t.size() + 1) : 0), (op & 32) ? nullptr : t.c_str() + t.size());
        break;
    }
    case 3:
        (void)text.toUpperCase().toLowerCase().convertToLowcaseWithSep();
        break;
    case 4: {
        stringT p(text);
        p.pathConcat(arg);
        (void)(p / stringview(arg.c_str(), stringT::kViewToZero));
        break;
    }
    case 5: {
        std::vector<stringT> out;
        const char* groups = (op & 16) ? "([{'\"" : "(";
        tovri::splitString(text, out, arg, (op & 32) ? stringT(",") : stringT(), stringT(groups));
        break;
    }
    case 6: {
        std::vector<stringview> out;
        bxutil::splitString(stringview(text), out, stringview(arg));
        (void)bxutil::replaceAll(text, arg, "y");
        break;
    }
    case 7:
        (void)tovri::valueIndex(text, arg, -1, static_cast<char>(op >> 4));
        (void)tovri::valueInList(arg, text, ';');
        break;
    case 8:
        (void)tovri::findCloseBracket(text, static_cast<int>(op >> 4), '(', ')');
        (void)tovri::hf_strtof(text.c_str(), nullptr);
        break;
    case 9:
        (void)stringT::format("%s|%s|%d", text.c_str(), arg.c_str(), static_cast<int>(text.size()));
        break;
    case 10:
        (void)bxutil::getFileExt(text);
        (void)bxutil::normalizeFilePath(text.c_str(), static_cast<int>(text.size()));
        break;
    default: {
        stringT grown;
        for (uint32_t i = 0; i < text.size(); ++i)
            grown.append(text.c_str() + i, 1);
        // The source is the string's own buffer, which growing may move.
        grown.append(grown.c_str(), grown.size());
        (void)(stringview(grown) + stringview(arg));
        break;
    }
    }
}

} // namespace tovri::fuzz
