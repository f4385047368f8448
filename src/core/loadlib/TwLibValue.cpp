// Native-module values: deep copies, clearing and the numeric conversions between value kinds.
#include "TwLibInfor.h"

#include "common/private/Memory.h"

#include <cmath>
#include <cstring>

namespace tovri {

namespace {

// Byte size of a scalar code's data; 0 for the others.
size_t scalarSize(uint32_t type) {
    switch (type) {
    case kTwLibBool:
    case kTwLibUChar:
    case kTwLibChar:
        return 1;
    case kTwLibShort:
        return 2;
    case kTwLibInt:
    case kTwLibFloat:
        return 4;
    case kTwLibInt64:
    case kTwLibDouble:
        return 8;
    default:
        return 0;
    }
}

// A copy of n bytes with one zero byte after them (code 10 buffers are exactly n bytes).
void* copyBytes(const void* bytes, size_t n, bool terminate) {
    // The extra byte lies outside n, so callers keep storing n as len_. For "abc" that is four
    // bytes allocated and a length of 3.
    void* p = memory::Malloc(n + (terminate ? 1 : 0));
    if (!p)
        return nullptr;
    memcpy(p, bytes, n);
    if (terminate)
        static_cast<char*>(p)[n] = 0;
    return p;
}

// Reads the first sizeof(T) bytes of the data, giving zero when there is no data or it is too
// short. memcpy keeps the read valid whatever the alignment of the buffer.
template <class T> T readScalar(const TwLibValue& v) {
    T out{};
    if (v.data_ && v.len_ >= sizeof(T))
        memcpy(&out, v.data_, sizeof(T));
    return out;
}

// Truncation toward zero, then the low 32 bits (the modular conversion of script numbers); NaN and infinities
// give 0.
int32_t truncToInt32(double c) {
    if (!std::isfinite(c))
        return 0;
    double t = std::trunc(c);
    // fmod keeps the sign of t, so a negative remainder is moved up by 2^32 before the unsigned
    // cast. For -1.5: t is -1, m becomes 4294967295, and the result is -1. For 3000000000 the
    // result is -1294967296.
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return int32_t(uint32_t(m));
}

// Truncation toward zero held to the 64-bit range; NaN gives 0.
int64_t truncToInt64(double c) {
    if (std::isnan(c))
        return 0;
    // As a double this limit rounds up to 2^63, which int64_t cannot hold, so the test must be >=
    // for the final cast to stay in range.
    if (c >= 9223372036854775807.0)
        return INT64_MAX;
    if (c <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(c);
}

// Values beyond the largest finite float become infinities before the cast, which is only defined
// for values float can represent.
float toFloat(double c) {
    if (std::isnan(c))
        return NAN;
    if (c > double(3.4028234663852886e38))
        return INFINITY;
    if (c < -double(3.4028234663852886e38))
        return -INFINITY;
    return float(c);
}

double asDouble(const TwLibValue& v) {
    switch (v.type_) {
    case kTwLibBool:
        return readScalar<uint8_t>(v) ? 1.0 : 0.0;
    case kTwLibUChar:
        return readScalar<uint8_t>(v);
    case kTwLibChar:
        return readScalar<int8_t>(v);
    case kTwLibShort:
        return readScalar<int16_t>(v);
    case kTwLibInt:
        return readScalar<int32_t>(v);
    case kTwLibFloat:
        return readScalar<float>(v);
    case kTwLibInt64:
        return double(readScalar<int64_t>(v));
    case kTwLibDouble:
        return readScalar<double>(v);
    default:
        // Strings, buffers, arrays and objects count as 0; text is not parsed as a number.
        return 0.0;
    }
}

// Shared body of the Get overloads. A matching code is read directly, so a 64-bit integer keeps
// all its bits; any other goes through TryToValue and therefore through a double.
template <class T> void readAs(const TwLibValue& self, uint32_t code, T& out) {
    if (self.type_ == code) {
        out = readScalar<T>(self);
        return;
    }
    TwLibValue tmp;
    // TryToValue takes its target kind from the destination, so the code must be set before the
    // call.
    tmp.type_ = code;
    TwLibValue::TryToValue(tmp, const_cast<TwLibValue&>(self));
    out = readScalar<T>(tmp);
    tmp.Clear();
}

} // namespace

TwLibValue::TwLibValue(const TwLibValue& other) {
    Set(other);
}

TwLibValue& TwLibValue::operator=(const TwLibValue& other) {
    Set(other);
    return *this;
}

void TwLibValue::Set(const TwLibValue& other) {
    if (this == &other)
        return;
    // Built apart first: other may live inside what this value owns.
    TwLibValue copy;
    copy.type_ = other.type_;
    if (other.type_ == kTwLibObject) {
        copy.data_ = other.data_;
    } else if (other.type_ == kTwLibArray) {
        // CopyArgs copies each element by assignment, which comes back to Set, so nested arrays
        // are copied at every level.
        copy.CopyArgs(static_cast<const TwLibParams*>(other.data_));
        // CopyArgs leaves the type alone when the list is null or allocation fails; the copy is
        // still an array then, with no data.
        copy.type_ = kTwLibArray;
    } else if (other.data_ && other.len_ != 0) {
        copy.data_ = copyBytes(other.data_, size_t(other.len_), true);
        copy.len_ = copy.data_ ? other.len_ : 0;
    }
    // The old content is released only now that the copy is complete; then this value takes over
    // the copy's buffers and ownership flag.
    Clear();
    type_ = copy.type_;
    data_ = copy.data_;
    len_ = copy.len_;
    owns_ = copy.owns_;
}

// Overwrites the fields without releasing what they held, so call it on an empty value. A null
// params or a failed allocation leaves the value unchanged.
void TwLibValue::CopyArgs(const TwLibParams* params) {
    if (!params)
        return;
    auto* list = static_cast<TwLibParams*>(memory::Malloc(sizeof(TwLibParams)));
    if (!list)
        return;
    list->count_ = 0;
    list->values_ = nullptr;
    const int32_t count = params->count_ > 0 && params->values_ ? params->count_ : 0;
    if (count > 0) {
        list->values_ = static_cast<TwLibValue*>(memory::Malloc(sizeof(TwLibValue) * size_t(count)));
        if (!list->values_) {
            memory::Free(list);
            return;
        }
        // The memory is raw, and assignment clears its destination first, so every element must be
        // constructed before any is assigned.
        for (int32_t i = 0; i < count; ++i)
            new (&list->values_[i]) TwLibValue();
        list->count_ = count;
        for (int32_t i = 0; i < count; ++i)
            list->values_[i] = params->values_[i];
    }
    type_ = kTwLibArray;
    data_ = list;
    len_ = 0;
    owns_ = 1;
}

// An array list is freed only when owns_ is 1, and an object pointer is just dropped. Other kinds
// free their buffer when len_ is not 0.
void TwLibValue::Clear() {
    if (type_ == kTwLibArray) {
        if (owns_ == 1 && data_) {
            auto* list = static_cast<TwLibParams*>(data_);
            list->Free();
            memory::Free(list);
        }
    } else if (type_ != kTwLibObject && data_ && len_ != 0) {
        memory::Free(data_);
    }
    type_ = 0;
    data_ = nullptr;
    len_ = 0;
    owns_ = 0;
}

void TwLibValue::Get(bool& out) const {
    uint8_t b = 0;
    readAs(*this, kTwLibBool, b);
    out = b != 0;
}

void TwLibValue::Get(unsigned char& out) const {
    readAs(*this, kTwLibUChar, out);
}

void TwLibValue::Get(char& out) const {
    readAs(*this, kTwLibChar, out);
}

void TwLibValue::Get(short& out) const {
    readAs(*this, kTwLibShort, out);
}

void TwLibValue::Get(int& out) const {
    readAs(*this, kTwLibInt, out);
}

void TwLibValue::Get(float& out) const {
    readAs(*this, kTwLibFloat, out);
}

void TwLibValue::Get(long long& out) const {
    readAs(*this, kTwLibInt64, out);
}

void TwLibValue::Get(double& out) const {
    readAs(*this, kTwLibDouble, out);
}

void TwLibValue::TryToValue(TwLibValue& dst, TwLibValue& src) {
    if (dst.type_ == src.type_) {
        dst = src;
        return;
    }
    // A non-scalar target of a different kind has size 0 and leaves dst untouched.
    const size_t size = scalarSize(dst.type_);
    if (size == 0)
        return;
    const double c = asDouble(src);
    unsigned char bytes[8] = {};
    switch (dst.type_) {
    case kTwLibBool:
        bytes[0] = c > 0 ? 1 : 0;
        break;
    case kTwLibUChar:
    case kTwLibChar:
        // Only the low byte is kept: 300 is stored as 44, and -1 as 255, which reads back as -1
        // for the signed kind.
        bytes[0] = uint8_t(uint32_t(truncToInt32(c)) & 0xFF);
        break;
    case kTwLibShort: {
        const int16_t v = int16_t(uint16_t(uint32_t(truncToInt32(c)) & 0xFFFF));
        memcpy(bytes, &v, 2);
        break;
    }
    case kTwLibInt: {
        const int32_t v = truncToInt32(c);
        memcpy(bytes, &v, 4);
        break;
    }
    case kTwLibFloat: {
        const float v = toFloat(c);
        memcpy(bytes, &v, 4);
        break;
    }
    case kTwLibInt64: {
        const int64_t v = truncToInt64(c);
        memcpy(bytes, &v, 8);
        break;
    }
    case kTwLibDouble:
        memcpy(bytes, &c, 8);
        break;
    }
    // Clear resets the type to 0, so it is saved and put back around the release of the old
    // buffer.
    const uint32_t type = dst.type_;
    dst.Clear();
    dst.type_ = type;
    dst.data_ = copyBytes(bytes, size, true);
    dst.len_ = dst.data_ ? size : 0;
}

const char* TwLibValue::GetEmpty() {
    return "";
}

// An index out of range is ignored. The old value is released before text is read, so text must
// not point into it. Null or empty text leaves a string value with no data and length 0.
void TwLibParams::Set(int index, const char* text) {
    if (index < 0 || index >= count_ || !values_)
        return;
    TwLibValue& v = values_[index];
    v.Clear();
    v.type_ = kTwLibString;
    const size_t n = text ? strlen(text) : 0;
    if (n > 0) {
        v.data_ = copyBytes(text, n, true);
        v.len_ = v.data_ ? n : 0;
    }
}

// Releases the elements and their array but not the TwLibParams itself, which TwLibValue::Clear
// frees separately. The reset fields make a second call do nothing.
void TwLibParams::Free() {
    if (values_) {
        for (int32_t i = count_ - 1; i >= 0; --i)
            values_[i].Clear();
        memory::Free(values_);
    }
    count_ = 0;
    values_ = nullptr;
}

} // namespace tovri
