/*
 * Exercises text clean-up (comment removal and escape decoding), the RegExp wrapper with its
 * match, search and replace helpers, and two letter classifiers. A RegExp keeps a last index from
 * one call to the next and a MatchResult gathers groups across calls, so the order of calls within
 * a test matters. removeComment edits its argument in place, while the decoder and regexReplace
 * hand back the new text.
 */
#include "core/helper/RegExp.h"
#include "core/helper/UnicodeLetters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using bxutil::MatchResult;
using bxutil::RegExp;

TEST(RegExp, RemoveCommentSpansLines) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Removal joins the neighbours without adding a space, and an opener that is never closed
    // stays as ordinary text.
    const Case kCases[] = {
        {"a/* x\ny */b/**/c", "abc"},
        {"p{}/* a */ q{} /* b */", "p{} q{} "},
        {"no comment", "no comment"},
        {"a/* unterminated", "a/* unterminated"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        stringT text(c.in);
        tovri::removeComment(text);
        EXPECT_STREQ(c.out, text.c_str()) << c.in;
    }
}

TEST(RegExp, RemoveCommentAgreesWithTheCommentPattern) {
    // The flags are global, then dot-all. Without the first, only one of several comments would
    // go; without the second, the dot could not cross a newline inside a comment.
    const RegExp comment("/\\*(.*?)\\*/", true, true);
    // One star cannot both open and close, so the first entry stays whole. Text is not scanned
    // again after a removal: the entry with two leading slashes leaves slash, star, slash.
    // Comments do not nest, so the last entry ends its comment at the first closing mark and
    // yields "ab", star, slash, "c".
    const char* const kCases[] = {
        "/*/",        "/**/",    "/*/*/",         "/* a */ /* b", "x/*a*/y/*b*/z", "*/ a /* b */ c */",
        "/*\n*/\n/*", "//**/*/", "a/*x/*y*/b*/c",
    };
    for (const char* in : kCases) {
        stringT text(in);
        tovri::removeComment(text);
        EXPECT_STREQ(bxutil::regexReplace(in, comment, "").c_str(), text.c_str()) << in;
    }
}

TEST(RegExp, RemoveCommentIsLinearOnUnclosedComments) {
    // Every "/*" stays open: a backtracking search would rescan the rest of the text from each one.
    std::string hostile;
    for (int i = 0; i < 100000; ++i) {
        hostile += "/*x";
    }
    stringT text(hostile.c_str(), (unsigned)hostile.size());
    tovri::removeComment(text);
    EXPECT_EQ(hostile.size(), text.size());
    // A single closing mark now pairs with the very first opener, so the comment covers all 300002
    // characters before "tail".
    hostile += "*/tail";
    text = stringT(hostile.c_str(), (unsigned)hostile.size());
    tovri::removeComment(text);
    EXPECT_STREQ("tail", text.c_str());
}

TEST(RegExp, StringEscapeUncode) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Code points come out as UTF-8, so E9 becomes the two bytes C3 A9. The expected text for
    // 10FFFF0 is split into two literals because a C++ hex escape takes every hex digit after it
    // and would absorb the 0.
    const Case kCases[] = {
        {"\\e9 x", "\xC3\xA9x"},         // the space belongs to the escape
        {"\\E9  x", "\xC3\xA9 x"},       // only one space
        {"a\\0 b", "ab"},                // the value 0 disappears
        {"\\D800z", "z"},                // surrogates disappear
        {"\\1F600", "\xF0\x9F\x98\x80"}, // six digits at most
        {"\\1234567", "7"},              // six digits taken; above 0x10FFFF: nothing
        {"\\10FFFF0", "\xF4\x8F\xBF\xBF"
                      "0"},
        {"\\q\\", "\\q\\"}, // not an escape: copied
        {"plain", "plain"},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(c.out, tovri::stringEscapeUncode(stringT(c.in)).c_str()) << c.in;
    }
}

TEST(RegExp, ExecFillsPrefixGroupsNamesAndLastIndex) {
    RegExp re("(?<key>[a-z]+)=(\\d*)");
    ASSERT_TRUE(re.isValid());
    MatchResult r;
    const char* text = "  x=; name=42 tail";
    ASSERT_TRUE(bxutil::regexMatch(stringT(text), r, re));
    EXPECT_STREQ("  ", r.prefix.c_str());
    // The whole match sits at index 0, followed by the two captures.
    ASSERT_EQ(3u, r.groups.size());
    EXPECT_STREQ("x=", r.groups[0].c_str());
    EXPECT_STREQ("x", r.groups[1].c_str());
    EXPECT_STREQ("", r.groups[2].c_str()); // took part, matched nothing
    // The match covers offsets 2 and 3, so the index is the offset just past it, counted from the
    // start of the text.
    EXPECT_EQ(4, re.getLastIndex());
    ASSERT_EQ(1u, r.names.count(stringT("key")));
    EXPECT_EQ(1, r.names[stringT("key")]);

    // A reused result gets the new groups appended; names keep their first index.
    const char* rest = text + re.getLastIndex();
    // The stored index 4 is not applied to this non-global search: counted from rest, it would
    // start inside "name" and give "me=42".
    ASSERT_TRUE(bxutil::regexSearch(rest, text + strlen(text), r, re));
    ASSERT_EQ(6u, r.groups.size());
    EXPECT_STREQ("name=42", r.groups[3].c_str());
    EXPECT_STREQ("42", r.groups[5].c_str());
    EXPECT_STREQ("; ", r.prefix.c_str());
    EXPECT_EQ(1, r.names[stringT("key")]);
}

TEST(RegExp, GroupThatDidNotTakePartIsEmpty) {
    RegExp re("a(b)?c");
    MatchResult r;
    ASSERT_TRUE(bxutil::regexMatch(stringT("xac"), r, re));
    // A skipped optional group still takes its slot, so the numbers of later groups would not
    // shift.
    ASSERT_EQ(2u, r.groups.size());
    EXPECT_TRUE(r.groups[1].empty());
}

TEST(RegExp, NoMatchResetsLastIndexOnlyWhenGlobal) {
    RegExp global("z", true);
    RegExp plain("z");
    MatchResult r;
    global.setLastIndex(5);
    plain.setLastIndex(5);
    EXPECT_FALSE(bxutil::regexMatch(stringT("abc"), r, global));
    EXPECT_FALSE(bxutil::regexMatch(stringT("abc"), r, plain));
    EXPECT_EQ(0, global.getLastIndex());
    EXPECT_EQ(5, plain.getLastIndex());
    const char* t = "abc";
    // A reversed range fails and clears the index even on a non-global pattern, unlike the
    // ordinary failed match above.
    EXPECT_FALSE(plain.exec(t + 2, t, r)); // end before begin
    EXPECT_EQ(0, plain.getLastIndex());
}

TEST(RegExp, DotAllFlag) {
    RegExp dotAll("a.b", false, true);
    RegExp plain("a.b");
    MatchResult r;
    EXPECT_TRUE(bxutil::regexMatch(stringT("a\nb"), r, dotAll));
    EXPECT_FALSE(bxutil::regexMatch(stringT("a\nb"), r, plain));
}

TEST(RegExp, ReplaceIsLiteralAndSurvivesEmptyMatches) {
    // The replacement is not expanded: "bb" and the last "b" each become the two characters $1. A
    // null replacement acts as an empty one.
    RegExp re("b+", true);
    EXPECT_STREQ("a$1c$1", bxutil::regexReplace("abbcb", re, "$1").c_str());
    EXPECT_STREQ("ac", bxutil::regexReplace("abbcb", re, nullptr).c_str());
    // The pattern matches the empty string before a, before b and at the end, hence three dashes.
    // The loop must step on one character after an empty match or it would never finish.
    RegExp empty("x*", true);
    EXPECT_STREQ("-a-b-", bxutil::regexReplace("ab", empty, "-").c_str()); // no hang
}

TEST(RegExp, BadPatternOrHugeNestingDoesNotCrash) {
    RegExp bad("(unclosed");
    EXPECT_FALSE(bad.isValid());
    MatchResult r;
    EXPECT_FALSE(bxutil::regexMatch(stringT("unclosed"), r, bad));
    // With an invalid pattern, replace returns the input unchanged.
    EXPECT_STREQ("abc", bxutil::regexReplace("abc", bad, "x").c_str());

    // The parentheses balance, so depth alone makes this pattern fail.
    std::string deep(20000, '(');
    deep += "a";
    deep += std::string(20000, ')');
    RegExp nested(deep.c_str());
    EXPECT_FALSE(nested.isValid()); // refused by the stack check, not a crash
    RegExp nullPattern(nullptr);
    EXPECT_FALSE(nullPattern.isValid());
}

TEST(RegExp, RunsOnThreadsWithoutScriptContext) {
    std::string results[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop changes it; each thread writes just its
        // own slot, so no lock is needed.
        threads[i] = std::thread([&results, i] {
            for (int k = 0; k < 200; ++k) {
                stringT text("x/* c */y");
                tovri::removeComment(text);
                results[i] = text.c_str();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (auto& r : results) {
        EXPECT_EQ("xy", r);
    }
}

TEST(UnicodeLetters, ArabicAndCased) {
    EXPECT_TRUE(bxutil::isArabicLetter(0x0627));
    EXPECT_FALSE(bxutil::isArabicLetter(0x0041));
    EXPECT_TRUE(bxutil::isArabicLetter(0x0600));
    EXPECT_TRUE(bxutil::isArabicLetter(0x06FF));
    EXPECT_FALSE(bxutil::isArabicLetter(0x0700)); // Syriac, right after the main Arabic block
    // This value lies inside the 0600 to 06FF block, so a plain range check would wrongly accept
    // it.
    EXPECT_FALSE(bxutil::isArabicLetter(0x060C)); // comma: script Common, Arabic only by extension
    EXPECT_TRUE(bxutil::isArabicLetter(0xFEFC));
    EXPECT_FALSE(bxutil::isArabicLetter(0xFEFD));

    EXPECT_TRUE(bxutil::isLatinNationalLetter('A'));
    EXPECT_TRUE(bxutil::isLatinNationalLetter(0xE9));
    // Having case decides here, not belonging to the Latin script.
    EXPECT_TRUE(bxutil::isLatinNationalLetter(0x0416)); // Cyrillic capital
    EXPECT_FALSE(bxutil::isLatinNationalLetter('1'));
    EXPECT_FALSE(bxutil::isLatinNationalLetter(0x0627)); // Arabic letters have no case
}
