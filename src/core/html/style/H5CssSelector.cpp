/*
 * Turns selector text into a chain of compounds linked from right to left and counts its
 * specificity. H5CssSelector::parse reads the escapes, hands the rightmost compound to
 * CssElementSelector::parse and parses the remaining text as the left link. Escaped delimiters
 * travel as private bytes, so the scans for "." or "[" pass over them, and become characters again
 * when names and values are stored. calcSpecificity belongs after a successful parse, and
 * operator< reads its result. Arguments such as that of ":not()" stay text and are parsed again
 * for their counts, under a per-thread depth counter.
 */
#include "core/html/style/H5CssSelector.h"
#include <string>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/helper/Log.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5Style.h"
#include "core/html/style/H5MediaQuery.h"

namespace tovri {

using csstext::View;

namespace {

bool isStart(char c) {
    return c == '#' || c == '.' || c == ':' || c == '[';
}

// Finds where the next simple selector begins, or npos when the compound ends first. It knows
// nothing of brackets or quotes, so callers must pass a position that is already behind them.
size_t nextStart(View text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (isStart(text[i]))
            return i;
    return View::npos;
}

bool isBlankToken(View t) {
    return t == " " || t == "\t";
}

// A blank counts as a combinator here because it stands for the descendant relation; parse lets a
// real combinator next to it take precedence.
bool isCombinatorToken(View t) {
    return t == " " || t == "\t" || t == ">" || t == "+" || t == "~";
}

// The characters an escape may stand for that would otherwise end a name or start another part; each is held as
// the private byte kPrivate[i] until the part's name or value is kept.
constexpr View kEscapable = " .#:[]()>+~,=\"'*^$|!/\\%@&\t";
// The bytes 0x09 to 0x0d are left out because tab and the line breaks have a meaning of their own
// in selector text. No byte here is one that cssSelectorUnescaped reacts to, so text that already
// holds them keeps them when it goes through that function again.
constexpr char kPrivate[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                            "\x1a\x1b\x1c\x1d\x1e\x1f";
static_assert(sizeof(kPrivate) - 1 == kEscapable.size(), "a private byte for each escapable character");
// Written before an escaped digit or "-": such a name may start with it ("#\31 23"), a bare one may not ("#1a").
constexpr char kEscapeMark = '\x7f';

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a code point up to 0x10FFFF that is no surrogate; the hex branch of cssSelectorUnescaped
// replaces others beforehand. U+FFFD takes the three-byte branch and gives EF BF BD.
void appendUtf8(stringT& out, uint32_t cp) {
    char b[4];
    unsigned n = 0;
    if (cp < 0x80) {
        b[n++] = char(cp);
    } else if (cp < 0x800) {
        b[n++] = char(0xC0 | (cp >> 6));
        b[n++] = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b[n++] = char(0xE0 | (cp >> 12));
        b[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = char(0x80 | (cp & 0x3F));
    } else {
        b[n++] = char(0xF0 | (cp >> 18));
        b[n++] = char(0x80 | ((cp >> 12) & 0x3F));
        b[n++] = char(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = char(0x80 | (cp & 0x3F));
    }
    out.append(b, n);
}

// Appends one escaped character so that later scans see a part of a name and not syntax. A digit
// or "-" gets the mark and then its own byte, as neither is in kEscapable.
void appendEscaped(stringT& out, uint32_t cp) {
    if ((cp >= '0' && cp <= '9') || cp == '-')
        out.append(&kEscapeMark, 1);
    // The range test has to come before the cast: U+013A cut down to one byte would be 0x3A and
    // pass for ":".
    const size_t at = cp < 0x80 ? kEscapable.find(char(cp)) : View::npos;
    if (at != View::npos) {
        out.append(&kPrivate[at], 1);
        return;
    }
    appendUtf8(out, cp);
}

// The text with the private bytes given back as the characters they hold.
stringT restored(View text) {
    stringT out;
    out.reserve(unsigned(text.size()));
    for (char c : text) {
        if (c == kEscapeMark)
            continue;
        // The length 26 keeps the terminating NUL of kPrivate out of the search, so a NUL is not
        // mistaken for a held character. A raw tab is below 0x20 too, but is not found and stays
        // as it is.
        const char* at = (unsigned char)c < 0x20 ? static_cast<const char*>(std::memchr(kPrivate, c, 26)) : nullptr;
        const char r = at ? kEscapable[size_t(at - kPrivate)] : c;
        out.append(&r, 1);
    }
    return out;
}

// Lowers after restoring, so a letter written as an escape ends up in the same case as a plain
// one. Non-ASCII bytes are left to lowerAscii like the others.
stringT loweredRestored(View text) {
    stringT out = restored(text);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = csstext::lowerAscii(out[i]);
    return out;
}

// A name byte: letters, digits, "-", "_", any non-ASCII byte, NUL (which CSS reads as U+FFFD) and the private bytes
// of escapes.
bool isNameChar(char c) {
    const unsigned char u = (unsigned char)c;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           u >= 0x80 || u == 0 || c == kEscapeMark || (u < 0x20 && std::memchr(kPrivate, c, 26));
}

// Whether a name may stand as an identifier: not a digit first, nor "-" and a digit, nor "-" alone.
bool startsIdentifier(View t) {
    // The escape mark passes this test, and that is what admits escaped digits: "\31 23" is held
    // as the mark followed by "123", so t[0] is the mark, while the bare "1a" fails on its digit.
    // This is why the check must run on text that has not been restored yet.
    auto start = [](char c) { return isNameChar(c) && !(c >= '0' && c <= '9') && c != '-'; };
    if (t.empty())
        return false;
    if (t[0] != '-')
        return start(t[0]);
    return t.size() > 1 && (t[1] == '-' || start(t[1]));
}

// An empty name fails, which is how a lone "." or the first dot of "..a" makes the compound
// invalid.
bool isName(View t) {
    if (t.empty())
        return false;
    for (char c : t)
        if (!isNameChar(c))
            return false;
    return true;
}

bool inList(View name, std::initializer_list<const char*> list) {
    for (const char* n : list)
        if (name == n)
            return true;
    return false;
}

// Pseudo-classes a rule may name: those the engine matches, and the standard ones it does not (they never match
// but do not drop the rule).
bool knownPseudoClass(View name) {
    // The comparison is exact, so the name has to be lower-cased and without its argument. Any
    // name with the vendor prefix passes; one that is neither prefixed nor listed makes the whole
    // selector fail to parse.
    if (name.substr(0, 8) == "-webkit-")
        return true;
    // "before", "after", "first-line" and "first-letter" are listed although they are
    // pseudo-elements, because CSS also allows them with one colon. CssElementSelector::parse
    // gives them kPseudoElement afterwards.
    return inList(name, {"hover",
                         "active",
                         "focus",
                         "link",
                         "visited",
                         "first-child",
                         "last-child",
                         "only-child",
                         "first-of-type",
                         "last-of-type",
                         "only-of-type",
                         "nth-child",
                         "nth-last-child",
                         "nth-of-type",
                         "nth-last-of-type",
                         "not",
                         "lang",
                         "is",
                         "where",
                         "matches",
                         "any",
                         "has",
                         "checked",
                         "disabled",
                         "enabled",
                         "empty",
                         "root",
                         "target",
                         "focus-within",
                         "focus-visible",
                         "any-link",
                         "placeholder-shown",
                         "required",
                         "optional",
                         "valid",
                         "invalid",
                         "read-only",
                         "read-write",
                         "default",
                         "indeterminate",
                         "in-range",
                         "out-of-range",
                         "scope",
                         "defined",
                         "autofill",
                         "fullscreen",
                         "modal",
                         "dir",
                         "first",
                         "left",
                         "right",
                         "before",
                         "after",
                         "first-line",
                         "first-letter"});
}

bool knownPseudoElement(View name) {
    if (name.substr(0, 8) == "-webkit-")
        return true;
    return inList(name, {"before", "after", "first-line", "first-letter", "placeholder", "selection", "marker",
                         "backdrop", "file-selector-button", "cue", "slotted", "part"});
}

// The name of a pseudo-class value ("nth-child(2n)": "nth-child") and its argument (inside the parentheses).
View pseudoName(View value, View* argument) {
    // For "nth-child(2n)" open is 9 and close is 12, so the argument is the 2 characters from
    // position 10. Without a parenthesis open is npos, substr returns the whole value as the name
    // and the argument stays empty.
    const size_t open = value.find('(');
    if (argument) {
        *argument = View();
        if (open != View::npos) {
            const size_t close = csstext::matchingClose(value, open, '(', ')');
            *argument = value.substr(open + 1, close == View::npos ? View::npos : close - open - 1);
        }
    }
    return csstext::trim(value.substr(0, open));
}

// The flag after an attribute value: none, "i" or "s" in either case.
bool readFlag(View flags, CssAttributeSelector& sel) {
    if (flags.empty())
        return true;
    if (flags.size() != 1)
        return false;
    const char f = csstext::lowerAscii(flags[0]);
    // Both members are set from the same character, so at most one is true; any other letter
    // leaves both false and the selector is refused.
    sel.noCase = f == 'i';
    sel.keepCase = f == 's';
    return sel.noCase || sel.keepCase;
}

// ":not()" and ":is()" arguments are parsed again for their counts: nested deeper than this they count nothing.
constexpr int kMaxNesting = 16;
// Raised around the parsing of an argument list in addSpecificity and lowered right after it. The
// inner calcSpecificity comes back into addSpecificity, so the value is the current depth of
// nested arguments on this thread.
thread_local int tNesting = 0;

} // namespace

stringT cssSelectorUnescaped(const stringT& textIn) {
    View text(textIn.c_str(), textIn.size());
    // The length 5 is needed because the last character searched for is a NUL, at which a view
    // made from the bare literal would end. Text without any of the five is returned unchanged.
    if (text.find_first_of(View("\\\r\n\f\0", 5)) == View::npos)
        return textIn;
    auto isNewline = [](char c) { return c == '\n' || c == '\r' || c == '\f'; };
    stringT out;
    out.reserve(unsigned(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') {
            appendUtf8(out, 0xFFFD);
            continue;
        }
        // Line breaks are blanks between compounds.
        if (isNewline(c)) {
            // "\r\n" gives two blanks, which does no harm since parse folds a run of blanks into
            // one descendant combinator.
            out.append(" ", 1);
            continue;
        }
        if (c != '\\') {
            out.append(&c, 1);
            continue;
        }
        if (i + 1 >= text.size()) {
            appendEscaped(out, 0xFFFD); // a "\\" at the end stands for U+FFFD
            break;
        }
        if (isHex(text[i + 1])) {
            uint32_t cp = 0;
            size_t j = i + 1;
            // Reads at most six digits, so cp stays within 24 bits and cannot overflow. For "\3a "
            // the value is 3 * 16 + 10 = 58, which is ":"; OR-ing 0x20 brings "A" to "F" to lower
            // case first.
            for (; j < text.size() && j < i + 7 && isHex(text[j]); ++j)
                cp = cp * 16 + uint32_t(text[j] <= '9' ? text[j] - '0' : (text[j] | 0x20) - 'a' + 10);
            // One blank after the digits belongs to the escape ("\r\n" is one).
            if (j + 1 < text.size() && text[j] == '\r' && text[j + 1] == '\n')
                j += 2;
            else if (j < text.size() && (text[j] == ' ' || text[j] == '\t' || isNewline(text[j])))
                ++j;
            // Zero, values past the last code point and surrogates have no valid UTF-8 form, so
            // CSS replaces them with U+FFFD.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            appendEscaped(out, cp);
            // The loop adds one itself, so this continues at j, behind the digits and the blank
            // that was swallowed.
            i = j - 1;
            continue;
        }
        if (isNewline(text[i + 1])) {
            // No escape: the backslash stands alone, which no selector holds.
            out.append(&c, 1);
            // The line break is not skipped here; the next turn of the loop makes a blank of it.
            continue;
        }
        // Any other character stands for itself: a UTF-8 sequence is copied whole, a NUL is U+FFFD.
        if ((unsigned char)text[i + 1] >= 0x80)
            out.append(&text[i + 1], 1);
        else
            appendEscaped(out, text[i + 1] ? (unsigned char)text[i + 1] : 0xFFFD);
        // Skips the character after the backslash. For a UTF-8 sequence that is its first byte,
        // and the remaining bytes are copied as ordinary characters by the next turns.
        ++i;
    }
    return out;
}

// Expects one trimmed compound whose escapes are already held as private bytes. Parts are appended
// to attributes without clearing it, so call this on a fresh object, and drop the object on false
// because it may be half filled.
bool CssElementSelector::parse(const stringT& textIn) {
    View text(textIn.c_str(), textIn.size());
    size_t pos = nextStart(text, 0);
    const View tagText = text.substr(0, pos == View::npos ? text.size() : pos);
    // An empty tag is fine, as in ".a", where the first part starts at position 0. Stray
    // characters such as ">" or "=" in front of the first part fail isName and refuse the
    // compound.
    if (!tagText.empty() && tagText != "*" && !(isName(tagText) && startsIdentifier(tagText)))
        return false;
    tag = loweredRestored(tagText);
    // Each turn reads the part that starts at pos and leaves in end the start of the next one.
    // ".a.b" takes two turns, at positions 0 and 2, and yields two entries.
    while (pos != View::npos && pos < text.size()) {
        CssAttributeSelector sel;
        size_t end = View::npos; // where the next search starts; npos ends the compound
        char c = text[pos];
        if (c == '#' || c == '.') {
            size_t stop = nextStart(text, pos + 1);
            View value = text.substr(pos + 1, stop == View::npos ? View::npos : stop - pos - 1);
            // Checked before restoring: the value of ".a\.b" has a private byte in the middle,
            // which is a name character, whereas the restored "a.b" would fail. Case is kept,
            // unlike for tags and pseudo names.
            if (!isName(value) || !startsIdentifier(value))
                return false;
            sel.name = c == '#' ? "id" : "class";
            sel.value = restored(value);
            sel.op = CssAttributeSelector::kEqual;
            sel.shorthand = true;
            if (c == '.')
                sel.values.push_back(sel.value);
            end = stop;
        } else if (c == ':' && pos + 1 < text.size() && text[pos + 1] == ':') {
            // The search starts behind both colons; from pos + 1 it would stop at the second one
            // and find an empty name.
            size_t stop = nextStart(text, pos + 2);
            sel.name = "pseudo-el";
            sel.value = loweredRestored(text.substr(pos + 2, stop == View::npos ? View::npos : stop - pos - 2));
            sel.op = CssAttributeSelector::kPseudoElement;
            if (!knownPseudoElement(View(sel.value.c_str(), sel.value.size())))
                return false;
            end = stop;
        } else if (c == ':') {
            size_t stop = View::npos;
            for (size_t i = pos + 1; i < text.size(); ++i)
                if (isStart(text[i]) || text[i] == '(') {
                    stop = i;
                    break;
                }
            size_t valueEnd = stop;
            if (stop != View::npos && text[stop] == '(') {
                // The argument is jumped over as a whole so that the "." in it starts no part of
                // this compound. In ":not(.a).b" the parenthesis opens at 4 and closes at 7,
                // valueEnd is 8, the value is "not(.a)" and the next part begins at 8.
                size_t close = csstext::matchingClose(text, stop, '(', ')');
                if (close == View::npos)
                    return false;
                valueEnd = close + 1;
            }
            sel.name = "pseudo";
            // The name in lower case; an argument (":not(.Foo)") as written, its escapes still held.
            const View whole = text.substr(pos + 1, valueEnd == View::npos ? View::npos : valueEnd - pos - 1);
            const size_t open = whole.find('(');
            sel.value = loweredRestored(whole.substr(0, open));
            if (!knownPseudoClass(csstext::trim(View(sel.value.c_str(), sel.value.size()))))
                return false;
            if (open != View::npos) {
                // Selector arguments keep their case (class names in ":not(.Foo)"), the others are keywords.
                const View n = csstext::trim(View(sel.value.c_str(), sel.value.size()));
                const bool selectors = n == "not" || n == "is" || n == "where" || n == "matches" || n == "any" ||
                                       n == "has" || n == "-webkit-any";
                const View argument = whole.substr(open);
                // ":not()" and ":has()" need a selector in each place of the list, the nth ones an argument;
                // ":is()" and ":where()" forgive empty places.
                const View inside = argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : View();
                if (n == "not" || n == "has") {
                    // wanted means that the current place of the list has no selector yet, and
                    // empty that a comma came while one was wanted. ":not(,a)" sets empty at the
                    // comma, while ":not(a,)" ends with wanted still true.
                    bool empty = false, wanted = true;
                    csstext::tokenize(inside, {}, ",", "\"([", [&](View piece) {
                        if (piece == ",") {
                            empty = empty || wanted;
                            wanted = true;
                        } else if (!csstext::trim(piece).empty()) {
                            wanted = false;
                        }
                    });
                    if (empty || wanted)
                        return false;
                }
                // Each place of ":has()" is a relative selector: a combinator first or none, a selector after it,
                // and no ":has()" inside.
                if (n == "has") {
                    bool bad = false;
                    csstext::tokenize(inside, ",", {}, "\"([", [&](View piece) {
                        View t = csstext::trim(piece);
                        if (!t.empty() && (t[0] == '>' || t[0] == '+' || t[0] == '~'))
                            t = csstext::trim(t.substr(1));
                        // The lower-cased copy serves just the search for a nested ":has("; the
                        // piece itself is parsed in its own case, since class names depend on it.
                        std::string low(t);
                        for (char& c : low)
                            c = csstext::lowerAscii(c);
                        // Testing bad first makes the failure stick: the assignment after the
                        // inner parse would otherwise let a valid later piece clear it. The inner
                        // selector serves as a test and is not kept.
                        if (bad || t.empty() || low.find(":has(") != std::string::npos) {
                            bad = true;
                            return;
                        }
                        ObjectPtr<H5CssSelector> inner(new H5CssSelector());
                        bad = !inner->parse(stringT(t.data(), unsigned(t.size())));
                    });
                    if (bad)
                        return false;
                }
                if (n.substr(0, 4) == "nth-" && csstext::trim(inside).empty())
                    return false;
                // Selector arguments are stored with their private bytes because addSpecificity
                // parses them again. Restored now, the class in ":not(.a\.b)" would be read there
                // as two classes.
                if (selectors)
                    sel.value.append(argument.data(), unsigned(argument.size()));
                else
                    sel.value.append(loweredRestored(argument));
            }
            // With one colon these four become pseudo-elements as well, so addSpecificity counts
            // ":before" like "::before". The entry is still named "pseudo", not "pseudo-el", so op
            // is what tells the kinds apart.
            sel.op = (sel.value == "after" || sel.value == "before" || sel.value == "first-line" ||
                      sel.value == "first-letter")
                         ? CssAttributeSelector::kPseudoElement
                         : CssAttributeSelector::kPseudoClass;
            end = valueEnd == View::npos ? View::npos : nextStart(text, valueEnd);
        } else { // '['
            // This may be a "]" inside a quoted value; the quoted branch therefore looks for its
            // own closing bracket, and close is used as the end for unquoted values.
            const size_t close = text.find(']', pos + 1);
            if (close == View::npos)
                return false;
            // The set includes "]" and one was just found, so opAt is a valid position no further
            // than close, and text[opAt] can be read without a check. In "[type=a]" it is 5 and
            // the name is the 4 characters from position 1.
            size_t opAt = text.find_first_of("$*=]^|~", pos + 1);
            sel.name = loweredRestored(csstext::trim(text.substr(pos + 1, opAt - pos - 1)));
            // The raw form is needed for startsIdentifier, because restoring removes the mark that
            // lets an escaped digit come first.
            const View rawName = csstext::trim(text.substr(pos + 1, opAt - pos - 1));
            if (!isName(View(sel.name.c_str(), sel.name.size())) || !startsIdentifier(rawName))
                return false;
            size_t valueStart = opAt + 1;
            if (text[opAt] == '=') {
                sel.op = CssAttributeSelector::kEqual;
            } else if (text[opAt] == ']') {
                sel.op = CssAttributeSelector::kPresent;
            } else {
                View two = text.substr(opAt, 2);
                sel.op = two == "*="   ? CssAttributeSelector::kContains
                         : two == "^=" ? CssAttributeSelector::kBeginsWith
                         : two == "$=" ? CssAttributeSelector::kEndsWith
                         : two == "~=" ? CssAttributeSelector::kWord
                         : two == "|=" ? CssAttributeSelector::kDashMatch
                                       : CssAttributeSelector::kPresent;
                // kPresent serves as "no operator matched" in this branch, since plain presence
                // was handled above. "[a*b]" ends here, its two characters being "*b".
                if (sel.op == CssAttributeSelector::kPresent)
                    return false;
                valueStart = std::min(opAt + 2, text.size());
            }
            if (text[opAt] == ']') {
                end = nextStart(text, opAt + 1);
            } else {
                size_t i = valueStart;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                size_t flagsAt = View::npos;
                if (i < text.size() && text[i] == ']') {
                    end = nextStart(text, i + 1);
                } else if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                    // The next quote of the same kind ends the value. An escaped quote is held as
                    // a private byte and does not stop the search.
                    size_t q = text.find(text[i], i + 1);
                    if (q == View::npos)
                        return false;
                    sel.value = restored(text.substr(i + 1, q - i - 1));
                    // Searched from behind the quote because the value may contain a bracket: in
                    // [a="x]y"] close is 5, but the selector ends at 8. What lies between the
                    // quote and this bracket must be empty or a single flag.
                    const size_t shut = text.find(']', q + 1);
                    if (shut == View::npos)
                        return false;
                    flagsAt = q + 1;
                    end = nextStart(text, shut + 1);
                    View flags = csstext::trim(text.substr(flagsAt, shut - flagsAt));
                    if (!readFlag(flags, sel))
                        return false;
                } else {
                    View raw = csstext::trim(text.substr(i, close - i));
                    // An unquoted value may carry a flag after a blank: "[type=a i]".
                    const size_t blank = raw.find_first_of(" \t");
                    // For "[type=a i]" raw is "a i" and blank is 1, which leaves the flag "i" and
                    // the value "a". More than one character after the blank is refused by
                    // readFlag.
                    if (blank != View::npos) {
                        View flags = csstext::trim(raw.substr(blank));
                        if (flags.empty() || !readFlag(flags, sel))
                            return false;
                        raw = raw.substr(0, blank);
                    }
                    // An unquoted value is an identifier ("[a=1]" is no selector).
                    if (!isName(raw) || !startsIdentifier(raw))
                        return false;
                    sel.value = restored(raw);
                    end = nextStart(text, close + 1);
                }
            }
        }
        attributes.push_back(sel);
        pos = end;
    }
    return true;
}

// Adds to the caller's counters and leaves specificity[0] alone. For "a#x.b:hover" the id gives 1
// in [1], the class and the pseudo-class give 2 in [2] and the tag gives 1 in [3].
void CssElementSelector::addSpecificity(int32_t specificity[4]) const {
    for (const CssAttributeSelector& a : attributes) {
        if (a.op == CssAttributeSelector::kPseudoElement) {
            ++specificity[3];
            continue;
        }
        if (a.shorthand) {
            if (a.name == "id")
                ++specificity[1];
            else
                specificity[2] += (int32_t)a.values.size();
            continue;
        }
        if (a.op != CssAttributeSelector::kPseudoClass) {
            ++specificity[2];
            continue;
        }
        View argument;
        const View name = pseudoName(View(a.value.c_str(), a.value.size()), &argument);
        if (name == "where")
            continue;
        if (!(name == "not" || name == "is" || name == "matches" || name == "any" || name == "has")) {
            ++specificity[2];
            continue;
        }
        // The most specific selector of the argument list.
        int32_t best[4] = {0, 0, 0, 0};
        // At the depth limit best stays all zero, so the pseudo-class adds nothing and the
        // recursion ends.
        if (tNesting < kMaxNesting) {
            ++tNesting;
            csstext::tokenize(argument, ",", {}, "\"([", [&](View piece) {
                View t = csstext::trim(piece);
                // A relative argument of ":has()" (">" or "+" first) counts its compounds.
                while (!t.empty() && (t[0] == '>' || t[0] == '+' || t[0] == '~'))
                    t = csstext::trim(t.substr(1));
                ObjectPtr<H5CssSelector> inner(new H5CssSelector());
                // A piece that does not parse is passed over and the others still count, which
                // suits the forgiving lists of ":is()". The return leaves just the callback, so
                // tNesting is still lowered afterwards.
                if (t.empty() || !inner->parse(stringT(t.data(), unsigned(t.size()))))
                    return;
                inner->calcSpecificity();
                // The first column that differs decides. In ":is(#a, .b.c)" the first piece sets
                // best to 0,1,0,0; the second has 0,0,2,0, is smaller in column 1 and changes
                // nothing despite its two classes.
                for (int i = 1; i < 4; ++i)
                    if (inner->specificity[i] != best[i]) {
                        if (inner->specificity[i] > best[i])
                            std::copy(inner->specificity, inner->specificity + 4, best);
                        break;
                    }
            });
            --tNesting;
        }
        for (int i = 1; i < 4; ++i)
            specificity[i] += best[i];
    }
    // "*" and a missing tag count nothing.
    if (!tag.empty() && !(tag == "*"))
        ++specificity[3];
}

H5CssSelector::H5CssSelector() {}

H5CssSelector::~H5CssSelector() {}

bool H5CssSelector::parse(const stringT& textIn) {
    // The views in tokens and compound point into this string, so it has to live until the
    // function ends.
    const stringT unescaped = cssSelectorUnescaped(textIn);
    View text(unescaped.c_str(), unescaped.size());
    if (text.empty())
        return false;
    std::vector<View> tokens;
    csstext::tokenize(text, {}, " \t>+~", "([", [&](View t) { tokens.push_back(t); });
    if (tokens.empty())
        return false;
    int compounds = 0;
    for (View t : tokens)
        compounds += !isCombinatorToken(t) && !csstext::trim(t).empty();
    // 64 compounds pass and 65 do not. The check runs before any left link is created, and each
    // left part has fewer compounds than the text it came from, so the outermost call bounds the
    // recursion.
    if (compounds > kMaxLinks) {
        TW_LOGW("H5CssSelector: more than %d compound selectors, selector dropped", kMaxLinks);
        return false;
    }
    View compound = tokens.back();
    tokens.pop_back();
    // Walks the combinator tokens leftwards from the last compound. For "div > p.a" it meets a
    // blank, then ">", then a blank, and ends with ">", because a blank is replaced by a real
    // combinator but does not replace one.
    char combinator = 0;
    while (!tokens.empty() && isCombinatorToken(tokens.back())) {
        const char c = tokens.back()[0];
        // Two combinators in a row ("a > > b") make no selector.
        if (c != ' ' && c != '\t' && combinator != 0 && combinator != ' ' && combinator != '\t')
            return false;
        if (combinator == 0 || combinator == ' ' || combinator == '\t')
            combinator = c;
        tokens.pop_back();
    }
    stringT leftText;
    for (View t : tokens)
        leftText.append(t.data(), (unsigned)t.size());
    leftText.trimSelf();
    View trimmedCompound = csstext::trim(compound);
    // A text that ends in a blank has a blank as its last token and is refused here, so callers
    // have to trim first, as the calls on left parts and arguments in this code do.
    if (trimmedCompound.empty() || isBlankToken(compound))
        return false;
    if (!element.parse(fromView(trimmedCompound)))
        return false;
    // The relation belongs to the right-hand link and says how its element stands to the one
    // matched by left. A selector of one compound gets kDescendant, which means nothing without a
    // left link.
    relation = combinator == '~'   ? kGeneralSibling
               : combinator == '>' ? kChild
               : combinator == '+' ? kAdjacentSibling
                                   : kDescendant;
    // A combinator needs a compound on its left.
    if (leftText.empty() && combinator != 0 && combinator != ' ' && combinator != '\t')
        return false;
    if (!leftText.empty()) {
        // When the left part fails, this link keeps a partly filled chain, so the caller has to
        // discard the whole selector on false.
        left = new H5CssSelector();
        if (!left->parse(leftText))
            return false;
    }
    return true;
}

// Adds to the counters without resetting them, so a second call on the same chain would inflate
// them; call it once. For "ul li.a" the right link has 0,0,1,1 and the left 0,0,0,1, which gives
// 0,0,1,2. Each left link ends up holding the total of its own part of the chain.
void H5CssSelector::calcSpecificity() {
    element.addSpecificity(specificity);
    if (left) {
        left->calcSpecificity();
        for (int i = 0; i < 4; ++i)
            specificity[i] += left->specificity[i];
    }
}

// Both pointers are dereferenced unchecked and must not be null. Columns are compared from the
// left without carrying over, so one id (0,1,0,0) ranks above twelve classes (0,0,12,0). The
// result is meaningful once calcSpecificity has run and index is set on both.
bool operator<(const ObjectPtr<H5CssSelector>& a, const ObjectPtr<H5CssSelector>& b) {
    for (int i = 0; i < 4; ++i)
        if (a->specificity[i] != b->specificity[i])
            return a->specificity[i] < b->specificity[i];
    return a->index < b->index;
}

} // namespace tovri
