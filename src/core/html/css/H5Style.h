#pragma once
// Declaration blocks: interned property names to declared texts with their important flags. Shorthands are
// expanded into longhands when added; values stay text until a reader parses them.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/private/stringT.h"
#include "core/helper/NameString.h"
#include "core/helper/ReferrenceObject.h"
#include "tinystl/unordered_map.h"

namespace tovri {

// One declared value.
class H5PropertyValue {
public:
    // Values alive and values ever constructed, over all windows.
    struct Counter {
        std::atomic<int32_t> alive{0};
        std::atomic<int32_t> constructed{0};
    };
    static Counter sCounter;

    stringT text;
    bool important = false;
    // The rebuild of its block that stored it last (see H5Style::beginRebuild).
    uint32_t stamp = 0;

    H5PropertyValue(const char* value = nullptr, bool isImportant = false);
    H5PropertyValue(const stringT& value, bool isImportant);
    H5PropertyValue(const H5PropertyValue& other);
    H5PropertyValue(H5PropertyValue&& other) noexcept;
    H5PropertyValue& operator=(const H5PropertyValue& other) = default;
    H5PropertyValue& operator=(H5PropertyValue&& other) noexcept = default;
    ~H5PropertyValue();
};

class H5Style : public ReferrenceObject {
public:
    typedef tinystl::unordered_map<NameString, H5PropertyValue> PropertyMap;

    // Marks of the flags byte.
    static constexpr uint8_t kFlagBorder = 0x02;
    static constexpr uint8_t kFlagOutline = 0x20;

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

private:
    // Every entry outside a rebuild carries it.
    uint32_t mStamp = 0;

    void addPropertyView(const NameString& name, std::string_view value, const char* baseUrl, bool important);
    void storeView(const NameString& name, std::string_view value, bool important);
    void parseDeclaration(std::string_view declaration, const char* baseUrl);

    void parseShortBackground(const stringT& value, const char* baseUrl, bool important);
    void parseShortBorder(const stringT& name, const stringT& value, bool important);
    void parseShortFont(const stringT& value, bool important);

    void parseShortBackgroundView(std::string_view value, const char* baseUrl, bool important);
    void parseShortBorderView(const NameString& side, std::string_view value, bool important);
    void parseShortFontView(std::string_view value, bool important);
    void parseFourSides(const NameString& top, const NameString& right, const NameString& bottom,
                        const NameString& left, std::string_view value, bool important);
    void parseShortBorderImage(std::string_view value, bool important);
    void parseShortAnimation(std::string_view value, bool important);
    void parseShortTransition(std::string_view value, bool important);
    void parseShortDisplayTransition(std::string_view value, bool important);
};

} // namespace tovri
