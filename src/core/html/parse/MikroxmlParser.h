#pragma once
// Streaming tokenizer of the HTML that scripts assign as inner HTML and that pages are written in, and the
// pointer-and-length span it reports through. It takes HTML's lexical forms: attributes without a value or with an
// unquoted one, HTML's named character references (with and without ';' for the legacy names), '&' and '<' that
// start nothing as text, comments, and a doctype (dropped). Errors stop the tokenizer and leave a message with a
// line number.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace utki {

// A borrowed run of elements; the pointer is null when the size is 0.
template <typename T> class span {
public:
    span() = default;
    span(T* data, size_t size) : mData(size ? data : nullptr), mSize(data ? size : 0) {}

    T* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T* begin() const { return mData; }
    T* end() const { return mData + mSize; }
    T& operator[](size_t i) const { return mData[i]; }

private:
    T* mData = nullptr;
    size_t mSize = 0;
};

} // namespace utki

namespace mikroxml {

class parser {
public:
    enum class state {
        idle,
        tag_open,
        end_tag_open,
        tag,
        tag_seek_gt,
        tag_empty,
        attributes,
        attribute_name,
        attribute_seek_to_equals,
        attribute_seek_to_quote,
        attribute_value,
        attribute_value_unquoted,
        content,
        ref_char,
        markup_declaration,
        comment,
        bogus_comment,
        stopped,
    };

    explicit parser(unsigned line = 1);
    virtual ~parser() = default;

    virtual void on_element_start(utki::span<char const> name) = 0;
    // An empty name ends an element written with a slash before its closing bracket.
    virtual void on_element_end(utki::span<char const> name) = 0;
    virtual void on_attributes_end(bool isEmptyElement) = 0;
    virtual void on_attribute_parsed(utki::span<char const> name, utki::span<char const> value) = 0;
    virtual void on_content_parsed(utki::span<char const> text) = 0;
    // The text of a comment ("<!--text-->", or "<!text>" and "<?text>" kept as HTML keeps them).
    virtual void on_comment_parsed(utki::span<char const>) {}

    // Consumes the bytes; the state carries over to the next call. Does nothing once stopped.
    void feed(utki::span<char const> data);
    // After the last feed: a character reference, text or comment still being read is reported. A tag still being
    // read is left as it is (the state tells).
    void end();
    // Keeps the first error: message + " line: " + line, then stops.
    void setError(unsigned line, const char* message);

    state getState() const { return mState; }
    unsigned getLine() const { return mLine; }
    const std::string& getError() const { return mError; }
    bool isStopped() const { return mState == state::stopped; }

protected:
    std::vector<char> mBuf;
    std::vector<char> mName;
    // Line of the "<" of the tag being read.
    unsigned mTagLine = 0;
    // Line of the first byte of the attribute name being read.
    unsigned mNameLine = 0;
    // Newlines inside "<!" constructs do not count unless this is set (the page compiler sets it).
    bool mCountAnnotationLines = false;

private:
    // Each answers how many bytes it consumed, the trigger included.
    size_t parseIdle(const char* p, size_t n);
    size_t parseTag(const char* p, size_t n);
    size_t parseTagSeekGt(const char* p, size_t n);
    size_t parseAttributes(const char* p, size_t n);
    size_t parseAttributeName(const char* p, size_t n);
    size_t parseAttributeSeekToEquals(const char* p, size_t n);
    size_t parseAttributeValue(const char* p, size_t n);
    size_t parseAttributeValueUnquoted(const char* p, size_t n);
    size_t parseContent(const char* p, size_t n);
    size_t parseRefChar(const char* p, size_t n);
    size_t parseMarkupDeclaration(const char* p, size_t n);
    size_t parseComment(const char* p, size_t n);
    size_t parseBogusComment(const char* p, size_t n);

    void processParsedTagName();
    // Decodes the reference read so far into the text buffer, or puts it back as text; answers whether the
    // terminating byte (';') belongs to it.
    bool processParsedRefChar(char terminator);
    void attributeParsed(utki::span<char const> value);
    void attributesEnd();
    // Ends the text run before a tag or comment.
    void flushContent();

    state mState = state::idle;
    std::vector<char> mRefBuf;
    char mQuote = 0;
    state mStateAfterRefChar = state::idle;
    unsigned mLine;
    std::string mError;
};

} // namespace mikroxml
