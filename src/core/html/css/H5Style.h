#pragma once
// Declaration blocks: interned property names to declared texts with their important flags. Shorthands are
// expanded into longhands when added; each value keeps the parsed form its readers asked for beside its text.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "core/html/css/H5CssLength.h"
#include "core/html/css/WebColor.h"
#include "tinystl/unordered_map.h"

namespace tovri {

// One declared value: its text as written, and the parsed form the typed readers ask for, made by the first
// such read after the text changed and kept until the text changes again. As small as a text and its marks.
class H5PropertyValue {
public:
    // Values alive and values ever constructed, over all windows.
    struct Counter {
        std::atomic<int32_t> alive{0};
        std::atomic<int32_t> constructed{0};
        // Parsed forms made (a test counter: reads of an unchanged text make none).
        std::atomic<int32_t> parsed{0};
    };
    static Counter sCounter;

    // Whoever writes text directly calls textChanged() after.
    stringT text;
    // The rebuild of its block that stored it last (see H5Style::beginRebuild). Outside a rebuild every entry
    // carries its block's number, so the number may wrap.
    uint16_t stamp = 0;
    bool important : 1 = false;

    H5PropertyValue(const char* value = nullptr, bool isImportant = false);
    H5PropertyValue(const stringT& value, bool isImportant);
    H5PropertyValue(const H5PropertyValue& other);
    H5PropertyValue(H5PropertyValue&& other) noexcept;
    H5PropertyValue& operator=(const H5PropertyValue& other) = default;
    H5PropertyValue& operator=(H5PropertyValue&& other) noexcept = default;
    ~H5PropertyValue();

    // Drops the parsed form and notes whether the text is "inherit".
    void textChanged();
    // The text is "inherit" (any case).
    bool isInherit() const { return mInherit; }
    // The text is "initial": the property's initial value, not inherited.
    bool isInitial() const { return mInitial; }
    // The text is "unset" or "revert": inherited for an inherited property, else the initial value.
    bool isUnset() const { return mUnset; }
    // The text calls var(): what it gives is known only for an element (see H5ElementTag::substituteVariables).
    bool hasVar() const { return mVar; }

    // Typed reads of the text up to its first NUL. Reads without keywords keep their parsed form; keyword reads
    // match views of the text (no copy).
    // A length, or the index of a keyword of the list (a text that is neither: keyword 0).
    H5CssLength length(const stringT& keywords) const;
    WebColor color() const;
    // The index of the text in a ";"-separated list of keywords (exact bytes), or -1.
    int keywordIndex(const char* keywords) const;
    // The number as the engine's float reader takes it ("50%": 0.5).
    float number() const;
    // The leading number of the text as the CSS number values read it ("50%": 50).
    float leadingNumber() const;
    // The leading integer as atoi reads it.
    int integer() const;

private:
    enum Kind : uint8_t { kNone, kLength, kColor, kNumber, kLeadingNumber, kInteger };
    bool parsedAs(Kind kind) const { return mKind == kind; }
    void keep(Kind kind) const;

    bool mInherit : 1 = false;
    bool mInitial : 1 = false;
    bool mUnset : 1 = false;
    bool mVar : 1 = false;
    mutable uint8_t mKind : 3 = kNone;
    // The unit and keyword byte of a parsed length (a length read without keywords has no keyword index).
    mutable uint8_t mLengthType = 0;
    mutable union {
        float number;
        uint32_t argb;
        int32_t integer;
    } mParsed{};
};

class H5Style : public ReferrenceObject {
public:
    typedef tinystl::unordered_map<NameString, H5PropertyValue> PropertyMap;

    // Marks of the flags byte.
    static constexpr uint8_t kFlagBorder = 0x02;
    static constexpr uint8_t kFlagOutline = 0x20;
    // An entry calls var() (set when one is stored; it stays until the block is cleared).
    static constexpr uint8_t kFlagVar = 0x80;

    PropertyMap properties;
    uint8_t flags = 0;

    H5Style();
    H5Style(const H5Style& other);
    // Replaces every entry and the marks with the other block's; the weak id stays.
    H5Style& operator=(const H5Style& other);
    ~H5Style() override;

    // Adds every declaration of "name: value; ..." text. baseUrl resolves relative image URLs later (null for
    // an inline style attribute).
    void parse(const char* text, const char* baseUrl);
    // The same over a view, which may hold NUL bytes.
    void parse(std::string_view text, const char* baseUrl);
    // Adds one "name: value" declaration.
    void parseProperty(const stringview& declaration, const char* baseUrl);
    // Adds one property, expanding shorthands. A null value adds nothing.
    void addProperty(const NameString& name, const char* value, const char* baseUrl, bool important);
    // Stores one longhand as it is: an important value is replaced only by another important one.
    void addParsedProperty(const NameString& name, const stringT& value, bool important);
    // A name that addProperty expands into others.
    static bool isShorthand(const NameString& name);
    // A property name (lower case) that the engine itself reads.
    static bool readsProperty(std::string_view name);
    // Merges another block in: its entries under the important rule, its marks ORed in.
    void combine(const H5Style& other);
    // Removes every entry; the marks stay.
    void clear();
    // A clear() and refill that keeps the storage: between the two calls, an entry not stored again counts as
    // absent, and endRebuild() removes it. Values stored again reuse their entry and text buffer.
    void beginRebuild() { ++mStamp; }
    void endRebuild();

    // Reader helpers over the map.
    const H5PropertyValue* find(const NameString& name) const;
    // The declared text of a property, or null when the block has none.
    const char* getValue(const NameString& name) const;
    size_t size() const { return properties.size(); }
    bool hasBorder() const { return (flags & kFlagBorder) != 0; }
    bool hasOutline() const { return (flags & kFlagOutline) != 0; }
    bool hasVar() const { return (flags & kFlagVar) != 0; }

    // The same declarations (names, texts, important flags) and marks, in any order.
    bool sameDeclarations(const H5Style& other) const;
    // A hash of what sameDeclarations compares.
    size_t declarationsHash() const;
    // A block with the same declarations as block from this thread's table of shared blocks, or block itself, which
    // the table then holds. A block of the table is shared: its holders copy it before they change it (see
    // H5Element::ownRuleStyle). Null gives null.
    static ObjectPtr<H5Style> share(const ObjectPtr<H5Style>& block);
    // This thread's shared empty block.
    static const ObjectPtr<H5Style>& sharedEmpty();

private:
    // Every entry outside a rebuild carries it.
    uint16_t mStamp = 0;
    // declarationsHash() when the block went into the shared table.
    size_t mSharedHash = 0;

    void addPropertyView(const NameString& name, std::string_view value, const char* baseUrl, bool important);
    void storeView(const NameString& name, std::string_view value, bool important);
    void parseDeclaration(std::string_view declaration, const char* baseUrl);

    void parseShortBackground(const stringT& value, const char* baseUrl, bool important);
    void parseShortBorder(const stringT& name, const stringT& value, bool important);
    void parseShortFont(const stringT& value, bool important);

    void parseShortBackgroundView(std::string_view value, const char* baseUrl, bool important);
    void parseLayeredBackground(std::string_view value, const char* baseUrl, bool important);
    void parseShortBorderView(const NameString& side, std::string_view value, bool important);
    void parseShortFontView(std::string_view value, bool important);
    void parseFourSides(const NameString& top, const NameString& right, const NameString& bottom,
                        const NameString& left, std::string_view value, bool important);
    void parseShortBorderImage(std::string_view value, bool important);
    void parseShortAnimation(std::string_view value, bool important);
    void parseShortTransition(std::string_view value, bool important);
    void parseShortDisplayTransition(std::string_view value, bool important);
};

// A declaration block made on first use: what an image, media, canvas, input or anchor element derives from its own
// attributes (see H5Element::attributeStyle).
class AttributeStyleBlock {
public:
    H5Style& make() {
        if (!mBlock)
            mBlock = new H5Style();
        return *mBlock;
    }
    const H5Style* get() const { return mBlock.get(); }

private:
    ObjectPtr<H5Style> mBlock;
};

} // namespace tovri
