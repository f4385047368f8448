// Native-module values and descriptor validation: conversions between kinds, deep copies, clearing and the
// four refusals of a descriptor.
#include "LoadlibTestSupport.h"

#include "core/loadlib/TwLibLoader.h"

#include <cmath>
#include <cstring>

using namespace tovri;
using loadlibtest::scalar;

namespace {

// Checks the values exchanged with native modules, without a script context: number conversions,
// the ownership of copied lists and buffers, and finally the test a module descriptor has to pass.
// The tests fill fields by hand for borrowed data and use Set, CopyArgs or assignment for copies,
// which are ended with Clear, or with Free for a list. The descriptor tests read their outcome
// from a shared log sink, which is emptied between cases so that reports can be counted.
TEST(TwLibValue, GetConvertsBetweenKinds) {
    struct Case {
        TwLibValue value;
        double expected;
        const char* as;
    };
    const Case kCases[] = {
        {scalar<double>(kTwLibDouble, 2.9), 2, "int"},
        {scalar<double>(kTwLibDouble, -2.9), -2, "int"},
        {scalar<int32_t>(kTwLibInt, 300), 44, "uchar"},
        {scalar<int32_t>(kTwLibInt, 200), -56, "char"},
        {scalar<int32_t>(kTwLibInt, -1), 0, "bool"},
        {scalar<double>(kTwLibDouble, 0.5), 1, "bool"},
        {scalar<int16_t>(kTwLibShort, -7), -7.0, "double"},
        {scalar<int32_t>(kTwLibInt, 70000), 4464, "short"},
        {scalar<double>(kTwLibDouble, 1e300), 0, "int"},
        {scalar<double>(kTwLibDouble, NAN), 0, "bool"},
        {scalar<double>(kTwLibDouble, -1e300), double(INT64_MIN), "int64"},
        {scalar<uint8_t>(kTwLibBool, 1), 1.0f, "float"},
        {scalar<int64_t>(kTwLibInt64, int64_t(1) << 40), 1099511627776.0, "double"},
        {scalar<uint8_t>(kTwLibUChar, 255), 255, "int"},
        {scalar<int8_t>(kTwLibChar, -3), -3, "int64"},
    };
    for (const Case& c : kCases) {
        // Results are compared as double, which holds the large ones exactly: 2^40 and INT64_MIN
        // are powers of two apart from the sign.
        double got = 0;
        if (!strcmp(c.as, "int")) {
            // The start value differs from what the int cases expect, so a Get that left its
            // output untouched would fail.
            int v = 99;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "uchar")) {
            unsigned char v = 9;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "char")) {
            char v = 9;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "bool")) {
            // Starting from true matters for the cases that expect false: -1 and NaN. Any value
            // above zero counts as true, even 0.5, which truncation would have turned into 0.
            bool v = true;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "short")) {
            short v = 9;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "float")) {
            float v = 9;
            c.value.Get(v);
            got = v;
        } else if (!strcmp(c.as, "int64")) {
            long long v = 9;
            c.value.Get(v);
            got = double(v);
        } else {
            double v = 9;
            c.value.Get(v);
            got = v;
        }
        EXPECT_EQ(got, c.expected) << c.as << " of type " << c.value.type_;
        const_cast<TwLibValue&>(c.value).Clear();
    }
}

// Text is not parsed: the string 12 sets i from 5 to 0 instead of 12. An object reads as false
// even though its pointer is non-null. The output is written in both cases, not left as it was.
TEST(TwLibValue, KindsWithoutANumberReadAsZero) {
    TwLibParams list = loadlibtest::makeList(1);
    list.Set(0, "12");
    int i = 5;
    list.values_[0].Get(i);
    EXPECT_EQ(i, 0);
    TwLibValue object;
    object.type_ = kTwLibObject;
    object.data_ = &i;
    bool b = true;
    object.Get(b);
    EXPECT_FALSE(b);
    // The string keeps its bytes: a conversion never changes its source.
    EXPECT_STREQ(static_cast<const char*>(list.values_[0].data_), "12");
    list.Free();
}

// Copying a list duplicates its strings and nested storage, but an object element keeps the same
// pointer. The object here is a local int, so clearing a copy must neither free nor change it.
TEST(TwLibValue, ArraysCopyDeeplyAndObjectsByPointer) {
    int object = 7;
    TwLibParams source = loadlibtest::makeList(3);
    source.Set(0, "text");
    source.values_[1].type_ = kTwLibObject;
    source.values_[1].data_ = &object;
    source.values_[2] = scalar<int32_t>(kTwLibInt, 5);

    TwLibValue array;
    array.CopyArgs(&source);
    ASSERT_EQ(array.type_, uint32_t(kTwLibArray));
    // The value owns the list it has just copied, so source can be freed on its own at the end.
    EXPECT_EQ(array.owns_, 1);
    TwLibValue copy = array;
    auto* copied = static_cast<TwLibParams*>(copy.data_);
    ASSERT_NE(copied, static_cast<TwLibParams*>(array.data_));
    ASSERT_EQ(copied->count_, 3);
    EXPECT_NE(copied->values_[0].data_, source.values_[0].data_);
    EXPECT_EQ(copied->values_[1].data_, &object);
    // Clear resets code and pointer as well as releasing the list, so the value can be used again
    // as an empty one.
    copy.Clear();
    EXPECT_EQ(copy.type_, 0u);
    EXPECT_EQ(copy.data_, nullptr);
    // The source and the first copy are intact after the second is freed.
    auto* first = static_cast<TwLibParams*>(array.data_);
    EXPECT_STREQ(static_cast<const char*>(first->values_[0].data_), "text");
    int five = 0;
    first->values_[2].Get(five);
    EXPECT_EQ(five, 5);
    EXPECT_EQ(object, 7);
    array.Clear();
    source.Free();
    EXPECT_EQ(source.count_, 0);
    EXPECT_EQ(source.values_, nullptr);
}

// The extra zero lies behind the data and is not counted: three bytes give len_ 3 and a zero at
// position 3. The source only borrows the array, so it is not cleared here.
TEST(TwLibValue, CopiedBuffersEndInAZeroByte) {
    const unsigned char bytes[3] = {1, 2, 3};
    TwLibValue source;
    source.type_ = kTwLibBytes;
    source.data_ = const_cast<unsigned char*>(bytes);
    source.len_ = 3;
    TwLibValue copy;
    copy.Set(source);
    ASSERT_NE(copy.data_, source.data_);
    EXPECT_EQ(copy.len_, 3u);
    EXPECT_EQ(memcmp(copy.data_, bytes, 3), 0);
    EXPECT_EQ(static_cast<unsigned char*>(copy.data_)[3], 0);
    // A value set from one of its own elements survives the clearing of its old contents.
    TwLibParams list = loadlibtest::makeList(1);
    list.values_[0] = copy;
    TwLibValue outer;
    outer.CopyArgs(&list);
    // The right-hand side lives inside the list that outer is about to release, so it has to be
    // copied before that release.
    outer = static_cast<TwLibParams*>(outer.data_)->values_[0];
    EXPECT_EQ(outer.type_, uint32_t(kTwLibBytes));
    EXPECT_EQ(memcmp(outer.data_, bytes, 3), 0);
    outer.Clear();
    list.Free();
    copy.Clear();
}

// Positions run from 0 to count - 1; writes at 2 and -1 leave both elements with code 0. A null
// text still sets the string code, with no data and length 0.
TEST(TwLibParams, SetIgnoresIndicesOutsideTheList) {
    TwLibParams list = loadlibtest::makeList(2);
    list.Set(2, "x");
    list.Set(-1, "x");
    EXPECT_EQ(list.values_[0].type_, 0u);
    EXPECT_EQ(list.values_[1].type_, 0u);
    list.Set(0, nullptr);
    EXPECT_EQ(list.values_[0].type_, uint32_t(kTwLibString));
    EXPECT_EQ(list.values_[0].data_, nullptr);
    EXPECT_EQ(list.values_[0].len_, 0u);
    list.Set(1, "héllo");
    // The length counts bytes, not letters: é takes two in UTF-8, so five letters give 6, without
    // the closing zero.
    EXPECT_EQ(list.values_[1].len_, 6u);
    list.Free();
}

struct ValidationTest : loadlibtest::LogFixture {};

// The size must match exactly, so 8 bytes less or more than 136 are both refused. A missing name
// function gives the same report as a missing version function. The version text is compared in
// full, where even a trailing space counts, and a null text is reported as empty.
TEST_F(ValidationTest, RefusesBadDescriptorsWithTheirReport) {
    struct Case {
        uint32_t size;
        const char* (*version)();
        bool name;
        const char* report;
    };
    const Case kCases[] = {
        {128, &loadlibtest::hdVersion, true, "TwLibLoader::beCheckTwLinInfo size  error lib_size:128 cur_size:136"},
        {144, &loadlibtest::hdVersion, true, "TwLibLoader::beCheckTwLinInfo size  error lib_size:144 cur_size:136"},
        {136, nullptr, true, "TwLibLoader::beCheckTwLinInfo pfun_hd_version_ null"},
        {136, &loadlibtest::hdVersion, false, "TwLibLoader::beCheckTwLinInfo pfun_hd_version_ null"},
        {136, [] { return "0.1.3 "; }, true,
         "TwLibLoader::BeCheckTwLinInfor version error lib_ver:0.1.3  cur_ver:0.1.3"},
        {136, [] { return "0.1.2"; }, true, "TwLibLoader::BeCheckTwLinInfor version error lib_ver:0.1.2 cur_ver:0.1.3"},
        {136, []() -> const char* { return nullptr; }, true,
         "TwLibLoader::BeCheckTwLinInfor version error lib_ver: cur_ver:0.1.3"},
    };
    for (const Case& c : kCases) {
        sink.lines.clear();
        TwLibInfor info{};
        info.size_ = c.size;
        info.pfun_hd_version_ = c.version;
        info.pfun_name_ = c.name ? &loadlibtest::libName : nullptr;
        EXPECT_FALSE(loadlib::TwLibLoader::beCheckTwLinInfo(&info)) << c.report;
        // The trace copy of the report reaches the log too, at debug level.
        std::vector<std::string> reports;
        // Lines of another level are kept but marked, so a report logged at the wrong level fails
        // the comparison below instead of vanishing.
        for (const auto& line : sink.lines)
            if (line.level != LL_Debug)
                reports.push_back(line.text + (line.level == LL_Error ? "" : " (not an error)"));
        // Exactly one report means that the check stops at the first fault it finds.
        ASSERT_EQ(reports.size(), 1u) << c.report;
        EXPECT_EQ(reports[0], c.report);
    }
    sink.lines.clear();
    EXPECT_FALSE(loadlib::TwLibLoader::beCheckTwLinInfo(nullptr));
    size_t nullReports = 0;
    for (const auto& line : sink.lines)
        nullReports += line.level == LL_Error && line.text == "TwLibLoader::beCheckTwLinInfo  p_lib_infor null";
    EXPECT_EQ(nullReports, 1u);
    // These three fields are enough to pass: the check does not ask for members or a call
    // function.
    TwLibInfor good{};
    good.size_ = 136;
    good.pfun_hd_version_ = &loadlibtest::hdVersion;
    good.pfun_name_ = &loadlibtest::libName;
    EXPECT_TRUE(loadlib::TwLibLoader::beCheckTwLinInfo(&good));
}

TEST_F(ValidationTest, ReportsAlsoGoToTheTraceChannel) {
    // The vector is static because the lambda that fills it captures nothing.
    static std::vector<std::string> traced;
    hf_setTraceDelegate([](const char* tag, const char* text) { traced.push_back(std::string(tag) + ":" + text); });
    hf_enable_printf_tag("loadlib", true);
    TwLibInfor info{};
    info.size_ = 100;
    EXPECT_FALSE(loadlib::TwLibLoader::beCheckTwLinInfo(&info));
    // The tag and the delegate are switched off before the ASSERT below, which would leave the
    // test early and skip the reset.
    hf_enable_printf_tag("loadlib", false);
    hf_setTraceDelegate(nullptr);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_NE(traced[0].find("loadlib:TwLibLoader::beCheckTwLinInfo size  error lib_size:100 cur_size:136"),
              std::string::npos)
        << traced[0];
}

} // namespace
