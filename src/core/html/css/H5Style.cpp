#include "core/html/css/H5Style.h"

#include <cstdlib>
#include <cstring>

#include "common/private/CalcFormula.h"
#include "common/private/TextHelper.h"

#include "core/helper/Log.h"
#include "core/html/css/H5CssMath.h"
#include "core/html/css/H5CssReadable.h"
#include "core/html/css/H5CssString.h"
#include "core/html/css/H5CssText.h"
#include "core/html/css/H5NameConstants.h"

namespace tovri {

using csstext::View;

H5PropertyValue::Counter H5PropertyValue::sCounter;

H5PropertyValue::H5PropertyValue(const char* value, bool isImportant) : text(value), important(isImportant) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
    textChanged();
}

H5PropertyValue::H5PropertyValue(const stringT& value, bool isImportant) : text(value), important(isImportant) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
    textChanged();
}

H5PropertyValue::H5PropertyValue(const H5PropertyValue& other)
    : text(other.text), stamp(other.stamp), important(other.important), mInherit(other.mInherit),
      mInitial(other.mInitial), mUnset(other.mUnset), mVar(other.mVar), mKind(other.mKind),
      mLengthType(other.mLengthType), mParsed(other.mParsed) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

H5PropertyValue::H5PropertyValue(H5PropertyValue&& other) noexcept
    : text(static_cast<stringT&&>(other.text)), stamp(other.stamp), important(other.important),
      mInherit(other.mInherit), mInitial(other.mInitial), mUnset(other.mUnset), mVar(other.mVar), mKind(other.mKind),
      mLengthType(other.mLengthType), mParsed(other.mParsed) {
    sCounter.alive.fetch_add(1, std::memory_order_relaxed);
    sCounter.constructed.fetch_add(1, std::memory_order_relaxed);
}

H5PropertyValue::~H5PropertyValue() {
    sCounter.alive.fetch_sub(1, std::memory_order_relaxed);
}

static_assert(sizeof(H5PropertyValue) <= sizeof(stringT) + 8, "a value is its text, its marks and four bytes");

void H5PropertyValue::textChanged() {
    mKind = kNone;
    const View t(text.c_str());
    mInherit = csstext::equalsNoCase(t, "inherit");
    mInitial = csstext::equalsNoCase(t, "initial");
    mUnset = csstext::equalsNoCase(t, "unset") || csstext::equalsNoCase(t, "revert");
    mVar = cssCallsVar(t);
}

void H5PropertyValue::keep(Kind kind) const {
    mKind = kind;
    sCounter.parsed.fetch_add(1, std::memory_order_relaxed);
}

H5CssLength H5PropertyValue::length(const stringT& keywords) const {
    if (!keywords.empty()) {
        H5CssLength parsed;
        cssLengthFromView(parsed, View(text.c_str()), toView(keywords), 0);
        return parsed;
    }
    // A kept formula of a generation before the current one is made again (see calcformula::turn).
    if (!parsedAs(kLength) ||
        ((mLengthType & H5CssLength::kUnitMask) == H5CssLength::kUnitCalc && !calcformula::isCurrent(mParsed.number))) {
        H5CssLength parsed;
        cssLengthFromView(parsed, View(text.c_str()), View(), 0);
        // Without keywords the keyword-index byte is 0: the type fits its low byte.
        mParsed.number = parsed.mValue;
        mLengthType = uint8_t(parsed.mType);
        keep(kLength);
    }
    return H5CssLength(mParsed.number, mLengthType);
}

WebColor H5PropertyValue::color() const {
    if (!parsedAs(kColor)) {
        mParsed.argb = webColorFromString(text.c_str()).toARGB();
        keep(kColor);
    }
    return WebColor(mParsed.argb);
}

int H5PropertyValue::keywordIndex(const char* keywords) const {
    return keywords ? csstext::valueIndex(View(text.c_str()), View(keywords), -1, ';') : -1;
}

float H5PropertyValue::number() const {
    if (!parsedAs(kNumber)) {
        mParsed.number = hf_strtof(text.c_str());
        keep(kNumber);
    }
    return mParsed.number;
}

float H5PropertyValue::leadingNumber() const {
    if (!parsedAs(kLeadingNumber)) {
        mParsed.number = float(csstext::leadingDouble(View(text.c_str())));
        keep(kLeadingNumber);
    }
    return mParsed.number;
}

int H5PropertyValue::integer() const {
    if (!parsedAs(kInteger)) {
        mParsed.integer = std::atoi(text.c_str());
        keep(kInteger);
    }
    return mParsed.integer;
}

H5Style::H5Style() : properties(8) {}

H5Style::H5Style(const H5Style& other)
    : ReferrenceObject(other), properties(8), flags(other.flags), mStamp(other.mStamp) {
    for (const auto& entry : other.properties)
        properties.insert(entry);
}

H5Style& H5Style::operator=(const H5Style& other) {
    if (this != &other) {
        properties = other.properties;
        flags = other.flags;
        mStamp = other.mStamp;
    }
    return *this;
}

H5Style::~H5Style() {}

namespace {

// Declarations end at ";" outside quotes and parentheses, so "url(data:image/png;base64,...)" stays whole. A stray
// quote ("Tom's Font") protects nothing and a quote left open at a line break ends there, so neither swallows the
// declarations after it.
template <class Emit> void splitDeclarations(View text, Emit&& emit) {
    size_t start = 0;
    csstext::forEachTopLevel(text, [&](size_t i) {
        if (text[i] == ';') {
            emit(text.substr(start, i - start));
            start = i + 1;
        }
        return true;
    });
    if (start < text.size())
        emit(text.substr(start));
}

} // namespace

void H5Style::parse(const char* text, const char* baseUrl) {
    parse(text ? View(text) : View(), baseUrl);
}

void H5Style::parse(std::string_view all, const char* baseUrl) {
    if (all.find("/*") != View::npos) {
        stringT clean;
        csstext::withoutComments(all, [&](View piece) { clean.append(piece.data(), (unsigned)piece.size()); });
        View cleanView(clean.c_str(), clean.size());
        splitDeclarations(cleanView, [&](View piece) { parseDeclaration(piece, baseUrl); });
        return;
    }
    splitDeclarations(all, [&](View piece) { parseDeclaration(piece, baseUrl); });
}

void H5Style::parseProperty(const stringview& declaration, const char* baseUrl) {
    stringview r = declaration.resolved();
    parseDeclaration(View(r.data ? r.data : "", r.size), baseUrl);
}

void H5Style::parseDeclaration(View declaration, const char* baseUrl) {
    size_t colon = declaration.find(':');
    if (colon == View::npos)
        return;
    View rawName = csstext::trim(declaration.substr(0, colon));
    View value = csstext::trim(declaration.substr(colon + 1));
    if (rawName.empty() || value.empty())
        return;

    // The value splits at each "!" outside quotes and parentheses ("url(a!b.png)" stays whole); empty pieces drop.
    View pieces[2];
    size_t count = 0, start = 0;
    auto piece = [&](size_t end) {
        if (end > start && count < 2)
            pieces[count++] = value.substr(start, end - start);
    };
    csstext::forEachTopLevel(value, [&](size_t i) {
        if (value[i] == '!') {
            piece(i);
            start = i + 1;
        }
        return true;
    });
    piece(value.size());
    if (count == 0)
        return;
    bool important = false;
    if (count == 2) {
        // The whole flag word counts ("!importantly" is not important); only blanks after it are dropped, so
        // "! important" is not important either.
        View flag = pieces[1];
        while (!flag.empty() && csstext::isBlank(flag.back()))
            flag.remove_suffix(1);
        important = csstext::equalsNoCase(flag, "important");
        value = csstext::trim(pieces[0]);
    }

    // Custom property names are the page's and keep their case.
    stringT name = rawName.size() >= 2 && rawName[0] == '-' && rawName[1] == '-' ? fromView(rawName) : lowered(rawName);
    const View nameView(name.c_str(), name.size());
    // calc(), min(), max() and clamp() of terms in one unit become their result; the others stay, and are dropped
    // below. With var() they are worked out once the element's values are known.
    stringT worked, environment;
    const bool custom = name.size() >= 2 && name[0] == '-' && name[1] == '-';
    // env() gives its variable's value or its fallback; one without either makes the declaration invalid where it is
    // used, as if unset.
    if (!custom && cssCallsEnv(value)) {
        if (!cssResolveEnv(value, environment))
            environment = "unset";
        value = View(environment.c_str(), environment.size());
    }
    if (!custom && !cssCallsVar(value) && cssCallsMath(value) && cssResolveMath(value, worked))
        value = View(worked.c_str(), worked.size());
    stringT folded;
    if (cssFoldCase(nameView, value, folded))
        value = View(folded.c_str(), folded.size());
    // A value no reader takes is dropped, so that an earlier declaration of the property stands.
    if (!cssValueReadable(nameView, value))
        return;
    // Every name the engine reads was interned at start-up; a new name when the table is full is one nothing
    // reads, and is dropped (the table logs that it is full once).
    NameString id(name);
    if (id.empty())
        return;
    addPropertyView(id, value, baseUrl, important);
}

bool H5Style::readsProperty(View name) {
    const NameString id = NameString::find(fromView(name));
    if (id.empty())
        return false;
    for (const NameString* n : gNameConstants)
        if (*n == id)
            return true;
    for (const NameString* n = readNamesBegin(); n != readNamesEnd(); ++n)
        if (*n == id)
            return true;
    return false;
}

void H5Style::addProperty(const NameString& name, const char* value, const char* baseUrl, bool important) {
    if (!value)
        return;
    // Elements store their other attributes here too (a title, a placeholder): only the values of properties read as
    // keywords are folded.
    stringT folded;
    if (!name.empty() && cssTakesKeywords(View(name.c_str())) && cssFoldCase(View(name.c_str()), View(value), folded)) {
        addPropertyView(name, View(folded.c_str(), folded.size()), baseUrl, important);
        return;
    }
    addPropertyView(name, View(value), baseUrl, important);
}

namespace {

// Stores value in text, reusing its buffer: a rebuilt block mostly stores the texts it held. False when the text
// was already the same.
bool setText(stringT& text, View value) {
    const size_t n = value.size();
    if (text.size() == n && (n == 0 || std::memcmp(text.c_str(), value.data(), n) == 0))
        return false;
    const char* own = text.c_str();
    if (value.data() >= own && value.data() <= own + text.size()) {
        text.assign(value.data(), n);
        return true;
    }
    text.resize(n);
    if (n)
        std::memcpy(text.data(), value.data(), n);
    return true;
}

} // namespace

void H5Style::storeView(const NameString& name, View value, bool important) {
    // No property has the empty name (an attribute or key that is no interned name).
    if (name.empty())
        return;
    auto it = properties.find(name);
    if (it == properties.end()) {
        H5PropertyValue entry(stringT(value.data(), (unsigned)value.size()), important);
        entry.stamp = mStamp;
        if (entry.hasVar())
            flags |= kFlagVar;
        properties.insert(tinystl::pair<NameString, H5PropertyValue>(name, std::move(entry)));
        return;
    }
    H5PropertyValue& entry = it->second;
    // An entry left from before a rebuild is not there any more.
    if (entry.stamp != mStamp || !entry.important || important) {
        if (setText(entry.text, value))
            entry.textChanged();
        if (entry.hasVar())
            flags |= kFlagVar;
        entry.important = important;
        entry.stamp = mStamp;
    }
}

void H5Style::addParsedProperty(const NameString& name, const stringT& value, bool important) {
    storeView(name, View(value.c_str(), value.size()), important);
}

void H5Style::combine(const H5Style& other) {
    for (const auto& entry : other.properties)
        storeView(entry.first, View(entry.second.text.c_str(), entry.second.text.size()), entry.second.important);
    flags |= other.flags;
}

void H5Style::clear() {
    properties = PropertyMap(8);
}

void H5Style::endRebuild() {
    for (auto it = properties.begin(); it != properties.end();) {
        if (it->second.stamp != mStamp)
            it = properties.erase(it);
        else
            ++it;
    }
}

bool H5Style::sameDeclarations(const H5Style& other) const {
    if (flags != other.flags || properties.size() != other.properties.size())
        return false;
    for (const auto& entry : properties) {
        const H5PropertyValue* v = other.find(entry.first);
        if (!v || v->important != entry.second.important || v->text.size() != entry.second.text.size() ||
            std::memcmp(v->text.c_str(), entry.second.text.c_str(), v->text.size()) != 0)
            return false;
    }
    return true;
}

size_t H5Style::declarationsHash() const {
    // A sum of the entries' hashes: the order of the entries does not count.
    size_t h = size_t(flags) * 0x9E3779B97F4A7C15ull + properties.size();
    for (const auto& entry : properties) {
        size_t e = hash(entry.first) * 0x100000001B3ull ^
                   tinystl::hash_string(entry.second.text.c_str(), entry.second.text.size());
        e = (e ^ (e >> 29)) * 0xBF58476D1CE4E5B9ull;
        h += (e ^ (e >> 32)) + (entry.second.important ? 1 : 0);
    }
    return h;
}

namespace {

// The blocks this thread's elements share: sets of kWays slots picked by the hash. A new block takes a free slot of
// its set, else one that only the table holds, else the set's next slot in turn.
struct SharedBlocks {
    static constexpr size_t kWays = 4;
    static constexpr size_t kSets = 64;
    ObjectPtr<H5Style> empty;
    ObjectPtr<H5Style> slots[kSets * kWays];
    uint8_t next[kSets] = {};
};

SharedBlocks& sharedBlocks() {
    thread_local SharedBlocks blocks;
    return blocks;
}

} // namespace

const ObjectPtr<H5Style>& H5Style::sharedEmpty() {
    SharedBlocks& blocks = sharedBlocks();
    if (!blocks.empty)
        blocks.empty = new H5Style();
    return blocks.empty;
}

ObjectPtr<H5Style> H5Style::share(const ObjectPtr<H5Style>& block) {
    if (!block)
        return block;
    SharedBlocks& blocks = sharedBlocks();
    const size_t h = block->declarationsHash();
    const size_t set = (h ^ (h >> 17) ^ (h >> 37)) & (SharedBlocks::kSets - 1);
    ObjectPtr<H5Style>* ways = &blocks.slots[set * SharedBlocks::kWays];
    ObjectPtr<H5Style>* free = nullptr;
    for (size_t i = 0; i < SharedBlocks::kWays; ++i) {
        ObjectPtr<H5Style>& slot = ways[i];
        if (slot.get() == block.get())
            return block;
        if (slot && slot->mSharedHash == h && slot->sameDeclarations(*block))
            return slot;
        if (!free && (!slot || slot->refCount() == 1))
            free = &slot;
    }
    if (!free) {
        free = &ways[blocks.next[set]];
        blocks.next[set] = uint8_t((blocks.next[set] + 1) % SharedBlocks::kWays);
    }
    block->mSharedHash = h;
    *free = block;
    return block;
}

const H5PropertyValue* H5Style::find(const NameString& name) const {
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
}

const char* H5Style::getValue(const NameString& name) const {
    const H5PropertyValue* v = find(name);
    return v ? v->text.c_str() : nullptr;
}

} // namespace tovri
