// GCC 12 reports a false "may be used uninitialized" inside std::regex's automaton (libstdc++ code, inlined here).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "bx/allocator.h"
#include "common/private/BxUtil.h"
#include "common/private/Constants.h"
#include "common/private/TextHelper.h"

#include <gtest/gtest.h>

#include <limits>

#include <climits>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Copies by explicit size, so a piece need not end in a null character. A null data pointer is
// replaced by "", which relies on the size being 0 in that case.
template <typename V> Pieces toStd(const V& v) {
    Pieces out;
    for (const auto& s : v)
        out.emplace_back(s.data ? s.data : "", s.size);
    return out;
}

Pieces toStdStrings(const std::vector<stringT>& v) {
    Pieces out;
    for (const stringT& s : v)
        out.emplace_back(s.c_str(), s.size());
    return out;
}

// The 60 second ceiling assumes the first reading comes within a minute of the clock's start.
TEST(BxUtilTime, TimeFromStartStartsNearZeroAndGrows) {
    float first = bxutil::getTimeFromStart();
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 60.0f);
    // The pause is far longer than the rounding step of a float at this magnitude, so the second
    // reading can be strictly greater.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    float second = bxutil::getTimeFromStart();
    EXPECT_GT(second, first);
    // One clock in three units: each reading lies between the readings taken before and after it (give or take
    // a microsecond of rounding).
    double before = bxutil::getTimeInSecond();
    const double ms = bxutil::getTimeInMiniSecond();
    double after = bxutil::getTimeInSecond();
    EXPECT_GE(ms / 1000.0, before - 1e-6);
    EXPECT_LE(ms / 1000.0, after + 1e-6);
    // The last reading becomes the lower bound for the next bracket, this time around getTime().
    before = after;
    const double plain = bxutil::getTime();
    after = bxutil::getTimeInSecond();
    EXPECT_GE(plain, before - 1e-6);
    EXPECT_LE(plain, after + 1e-6);
}

// A test clock drives every seconds reading a page sees (engine time base, transitions, double presses), while
// the milliseconds that bound a tick's work keep running on the counter.
TEST(BxUtilTime, TestClockDrivesTheSecondsButNotTheWorkBudget) {
    // 12.5 and 13.0 have exact binary forms, so the float survives widening to double and the
    // exact comparisons hold.
    bxutil::testhook::setTimeFromStart(12.5f);
    EXPECT_EQ(bxutil::getTimeFromStart(), 12.5f);
    EXPECT_EQ(bxutil::getTime(), 12.5);
    EXPECT_EQ(bxutil::getTimeInSecond(), 12.5);
    const double ms = bxutil::getTimeInMiniSecond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(bxutil::getTimeInMiniSecond(), ms);
    bxutil::testhook::setTimeFromStart(13.0f);
    EXPECT_EQ(bxutil::getTime() - 12.5, 0.5);
    // The override is process-wide state: left set, it would freeze the seconds for tests that run
    // later. Once it is cleared, getTime() must again fall between two readings of the millisecond
    // counter.
    bxutil::testhook::clearTimeFromStart();
    const double before = bxutil::getTimeInMiniSecond() / 1000.0;
    const double now = bxutil::getTime();
    EXPECT_GE(now, before - 1e-6);
    EXPECT_LE(now, bxutil::getTimeInMiniSecond() / 1000.0 + 1e-6);
}

TEST(BxUtilTime, TimeStringHasMilliseconds) {
    stringT s = bxutil::getTimeString(0);
    // regex_match has to match the whole string, so extra text before or after the timestamp fails
    // too.
    EXPECT_TRUE(std::regex_match(s.c_str(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})"))) << s.c_str();
}

TEST(BxUtilPath, FileExtFromTheFirstDot) {
    struct Case {
        const char* path;
        const char* ext;
    };
    // A name without a dot has an empty extension, while a leading dot makes the whole name the
    // extension.
    const Case kCases[] = {{"archive.tar.gz", ".tar.gz"}, {"README", ""}, {"a.b", ".b"}, {".hidden", ".hidden"}};
    for (const Case& c : kCases)
        EXPECT_STREQ(bxutil::getFileExt(c.path).c_str(), c.ext) << c.path;
}

TEST(BxUtilPath, WorkPathAndNormalize) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(bxutil::getWorkPath().c_str(), cwd);
    // The doubled slash and "." vanish and ".." removes the "c" before it, leaving a/b/d.
    EXPECT_STREQ(bxutil::normalizeFilePath("a//b/./c/../d").c_str(), "a/b/d");
    // The second argument limits how much of the input is read: the first 3 characters of "a/bcd"
    // are "a/b".
    EXPECT_STREQ(bxutil::normalizeFilePath("a/bcd", 3).c_str(), "a/b");
    EXPECT_TRUE(bxutil::getMainModulePath().empty());
    EXPECT_TRUE(bxutil::getCurrentModulePath().empty());
}

TEST(BxUtilPath, EnumFilesMatchesSuffixesOfRegularFiles) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dirTemplate[] = "/tmp/twenumXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    // "d.TTF" is there to show that suffixes are compared with case: it must be missing from the
    // filtered result below.
    for (const char* name : {"a.ttf", "b.otf", "c.txt", "d.TTF"}) {
        FILE* f = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    // A directory whose name ends in a wanted suffix must still be skipped.
    mkdir((dir + "/sub.ttf").c_str(), 0755);
    // The existing entry proves that results are appended and the vector is not cleared first.
    std::vector<stringT> out{stringT("kept")};
    bxutil::enumFilesFromPath(".ttf;.ttc;.otf", dir.c_str(), out);
    Pieces got = toStdStrings(out);
    // Directory order is unspecified, so the found names are sorted before comparing. Sorting
    // starts at the second element to keep "kept" in front.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (Pieces{"kept", dir + "/a.ttf", dir + "/b.otf"}));
    std::vector<stringT> all;
    // An empty filter accepts every regular file: the four created above count, the subdirectory
    // does not.
    bxutil::enumFilesFromPath("", dir.c_str(), all);
    EXPECT_EQ(all.size(), 4u);
    std::vector<stringT> none;
    bxutil::enumFilesFromPath(".ttf", (dir + "/missing").c_str(), none);
    EXPECT_TRUE(none.empty());
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(BxUtilSplit, PiecesBetweenSeparatorsNoTrailingEmpty) {
    struct Case {
        const char* text;
        const char* separator;
        Pieces expected;
    };
    // Only an empty piece at the very end is dropped: "a,b," gives two pieces, while ",a" and
    // "a,,b" keep their empty ones. Empty text gives no pieces at all, and a longer separator such
    // as "::" is matched as a whole.
    const Case kCases[] = {
        {"a,b,", ",", {"a", "b"}},     {",a", ",", {"", "a"}},     {"", ",", {}},
        {"a,,b", ",", {"a", "", "b"}}, {"a::b", "::", {"a", "b"}}, {"abc", ",", {"abc"}},
    };
    for (const Case& c : kCases) {
        std::vector<stringview> out;
        bxutil::splitString(stringview(c.text), out, stringview(c.separator));
        EXPECT_EQ(toStd(out), c.expected) << c.text;
        EXPECT_EQ(toStd(bxutil::splitString(stringview(c.text), stringview(c.separator))), c.expected);
    }
}

TEST(BxUtilSplit, JoinAndReplaceAll) {
    std::vector<stringT> items{"x", "y", "z"};
    EXPECT_STREQ(bxutil::join(items, stringview("/")).c_str(), "x/y/z");
    EXPECT_STREQ(bxutil::replaceAll(stringT("a-b-c"), "-", "+").c_str(), "a+b+c");
}

TEST(TextHelper, EnvironmentValues) {
    setenv("TW_TEST_ENV_YES", "yes", 1);
    setenv("TW_TEST_ENV_TRUE", "true", 1);
    setenv("TW_TEST_ENV_UPPER", "TRUE", 1);
    setenv("TW_TEST_ENV_EMPTY", "", 1);
    unsetenv("TW_TEST_ENV_UNSET");
    struct Case {
        const char* name;
        bool fallback;
        bool expected;
    };
    // Only lowercase "true" reads as true. Another non-empty value such as "yes" or "TRUE" is
    // false even when the fallback is true, and the fallback applies only to an unset or empty
    // variable.
    const Case kCases[] = {
        {"TW_TEST_ENV_YES", true, false},    {"TW_TEST_ENV_YES", false, false}, {"TW_TEST_ENV_TRUE", false, true},
        {"TW_TEST_ENV_UPPER", true, false},  {"TW_TEST_ENV_EMPTY", true, true}, {"TW_TEST_ENV_UNSET", true, true},
        {"TW_TEST_ENV_UNSET", false, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(tovri::hf_getEnvBool(c.name, c.fallback), c.expected) << c.name << " " << c.fallback;
    EXPECT_STREQ(tovri::hf_getEnv("TW_TEST_ENV_YES").c_str(), "yes");
    EXPECT_TRUE(tovri::hf_getEnv("TW_TEST_ENV_UNSET").empty());
    // A value this long comes back as empty, not cut short, so a caller cannot tell it from an
    // unset variable.
    std::string huge(5000, 'v');
    setenv("TW_TEST_ENV_HUGE", huge.c_str(), 1);
    EXPECT_TRUE(tovri::hf_getEnv("TW_TEST_ENV_HUGE").empty());
}

TEST(TextHelper, StrtofReadsPercentagesAsWholeHundredths) {
    struct Case {
        const char* text;
        float expected;
    };
    // With a percent sign the fraction is dropped before dividing: "12.5%" becomes 12, then 0.12.
    // Without the sign the decimals stay, so "12.5" is 12.5.
    const Case kCases[] = {{"50%", 0.5f}, {"12.5%", 0.12f}, {"12.5", 12.5f}, {"50.5%", 0.5f}, {"-3", -3.0f}};
    for (const Case& c : kCases)
        EXPECT_FLOAT_EQ(tovri::hf_strtof(c.text, nullptr), c.expected) << c.text;
}

TEST(TextHelper, ValueIndexInSeparatedList) {
    struct Case {
        const char* value;
        const char* list;
        char separator;
        int expected;
    };
    // The fallback -7 can't be mistaken for an index. Entries are compared whole and with case, so
    // "ab" skips "a" and "A" skips "a". An empty value is not found, and a trailing separator does
    // not disturb the indexes before it.
    const Case kCases[] = {
        {"b", "a|b|c", '|', 1}, {"d", "a|b|c", '|', -7}, {"", "a|b|c", '|', -7}, {"a", "", '|', -7},
        {"a", "a|b", 0, -7},    {"c", "a|b|c|", '|', 2}, {"ab", "a|ab", '|', 1}, {"A", "a|A", '|', 1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(tovri::valueIndex(c.value, c.list, -7, c.separator), c.expected) << c.value << " in " << c.list;
        // Membership must agree with the index lookup: a value is in the list exactly when the
        // fallback was not returned.
        EXPECT_EQ(tovri::valueInList(c.value, c.list, c.separator), c.expected != -7);
    }
}

TEST(TextHelper, FindCloseBracketBalancesNesting) {
    struct Case {
        const char* text;
        int start;
        int expected;
    };
    // The start is the index of the opening bracket itself. From 1 in "f(a(b)c)" the depth rises
    // to 2 at index 3, falls to 1 at 5 and reaches 0 at 7, the result. An unclosed bracket or a
    // start past the end gives -1.
    const Case kCases[] = {{"f(a(b)c)", 1, 7}, {"f(a(b)c)", 3, 5}, {"f(a(b", 1, -1}, {"()", 5, -1}, {"(x)", 0, 2}};
    for (const Case& c : kCases)
        EXPECT_EQ(tovri::findCloseBracket(c.text, c.start, '(', ')'), c.expected) << c.text;
}

TEST(TextHelper, TokenizerRespectsGroupsAndKeptSeparators) {
    struct Case {
        const char* text;
        const char* separators;
        const char* kept;
        const char* groups;
        Pieces expected;
    };
    // Separators inside a group do not split, nested groups included, and an unclosed group runs
    // to the end of the text. Kept separators come out as pieces of their own. Unlike
    // bxutil::splitString, runs of separators leave no empty pieces, and with neither kind of
    // separator given the result is empty.
    const Case kCases[] = {
        {"rgb(1, 2, 3) 10px", " ", "", "(", {"rgb(1, 2, 3)", "10px"}},
        {"a,b", " ", ",", "(", {"a", ",", "b"}},
        {"translate(10px, 20px)  scale(2)", " ,", "", "(", {"translate(10px, 20px)", "scale(2)"}},
        {"a  b", " ", "", "", {"a", "b"}},
        {"f(g(x y) z) w", " ", "", "(", {"f(g(x y) z)", "w"}},
        {"'a b' c", " ", "", "'", {"'a b'", "c"}},
        {"open(a b", " ", "", "(", {"open(a b"}},
        {"", " ", "", "", {}},
        {"a b", "", "", "(", {}},
        {"a,,b", "", ",", "", {"a", ",", ",", "b"}},
        {"[a b] {c d}", " ", "", "[{", {"[a b]", "{c d}"}},
    };
    for (const Case& c : kCases) {
        std::vector<stringT> out;
        tovri::splitString(stringT(c.text), out, c.separators, c.kept, c.groups);
        EXPECT_EQ(toStdStrings(out), c.expected) << c.text;
    }
}

TEST(TextHelper, RoundHalfUpTruncatingNegatives) {
    struct Case {
        double x;
        int expected;
    };
    // The expected values equal adding 0.5 and then truncating toward zero: -1.7 becomes -1.2 and
    // then -1, not the nearest integer -2. 2.5 becomes 3.
    const Case kCases[] = {{0.5, 1}, {1.49, 1}, {2.5, 3}, {-0.5, 0}, {-1.7, -1}, {-2.5, -2}, {0.0, 0}};
    for (const Case& c : kCases) {
        EXPECT_EQ(tovri::roundF(static_cast<float>(c.x)), c.expected) << c.x;
        EXPECT_EQ(tovri::roundD(c.x), c.expected) << c.x;
    }
}

// NaN, infinities and values outside the int range clamp instead of converting (undefined behaviour).
TEST(TextHelper, RoundClampsValuesOutsideTheIntRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        int expected;
    };
    // The limits apply around the rounding step: 2147483646.5 plus 0.5 is exactly INT_MAX, while
    // 2147483646.4 stays one below. NaN has no nearest bound and maps to 0.
    const Case kDouble[] = {
        {nan, 0},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {1e12, INT_MAX},
        {-1e12, INT_MIN},
        {2147483647.0, INT_MAX},
        {2147483647.6, INT_MAX},
        {2147483646.5, INT_MAX},
        {2147483646.4, 2147483646},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {-2147483647.9, -2147483647},
    };
    for (const Case& c : kDouble)
        EXPECT_EQ(tovri::roundD(c.x), c.expected) << c.x;
    const float finf = std::numeric_limits<float>::infinity();
    struct FCase {
        float x;
        int expected;
    };
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest one that fits an int and
    // must pass through unclamped. The literal 16777216.5f is already stored as 16777216, because
    // floats are 2 apart from there upward.
    const FCase kFloat[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {finf, INT_MAX},
        {-finf, INT_MIN},
        {1e12f, INT_MAX},
        {-1e12f, INT_MIN},
        {2147483648.0f, INT_MAX},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, INT_MIN},
        {-2147483520.0f, -2147483520},
        {16777216.5f, 16777216},
    };
    for (const FCase& c : kFloat)
        EXPECT_EQ(tovri::roundF(c.x), c.expected) << c.x;
}

TEST(TextHelper, SharedConstants) {
    EXPECT_TRUE(kStrEmpty.empty());
    EXPECT_STREQ(tovri::kZipBundleLoadingTag.c_str(), "currentloadingtag");
    EXPECT_STREQ(tovri::kNameOfOnMessage.c_str(), "onmessage");
}

TEST(BxUtilAllocator, ReallocResizesAndFrees) {
    bx::AllocatorI* a = bxutil::getDefaultAllocator();
    // Repeated calls must return the same instance, so memory obtained through one call can be
    // resized or freed through another.
    ASSERT_EQ(a, bxutil::getDefaultAllocator());
    // One function covers the whole life of a block: a null pointer with a size allocates, a live
    // pointer with a size resizes, and size 0 frees and returns null.
    char* p = static_cast<char*>(a->realloc(nullptr, 16, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    strcpy(p, "hello");
    // The block may move, so p has to be replaced by the result. The text written earlier must
    // survive the growth and the change of alignment argument from 0 to 64.
    p = static_cast<char*>(a->realloc(p, 4096, 64, __FILE__, __LINE__));
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(a->realloc(p, 0, 0, __FILE__, __LINE__), nullptr);
}

} // namespace
