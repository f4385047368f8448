/*
 * Checks how keyframe rules are read and queried: the time of a frame, the frames with their
 * declaration blocks, and the merged block for a range of times. Rule text goes to the rule's
 * create() through ruleOf(), or into a whole style sheet, and the resulting blocks are compared as
 * sets of name=value texts made by namesOf(). The last tests cover the colour function table, the
 * assignment of H5Style and the default visibility.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/html/css/H5CssAnamationClipSelector.h"
#include "core/html/css/H5CssValues.h"
#include "core/html/css/WebColor.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;

namespace {

// A set makes the comparison independent of the order in which the block stores its entries. The
// important flag is not part of the text.
std::set<std::string> namesOf(const H5Style& style) {
    std::set<std::string> out;
    for (const auto& e : style.properties)
        out.insert(std::string(e.first.getString().c_str()) + "=" + e.second.text.c_str());
    return out;
}

// The text is what follows the at-keyword: the name, then the frames in braces.
H5CssAnamationClipSelector ruleOf(const char* text) {
    H5CssAnamationClipSelector rule;
    H5CssAnamationClipSelector::create(rule, stringT(text), nullptr);
    return rule;
}

} // namespace

// A percentage becomes a fraction and is not clamped: "150%" gives 1.5 and "-10%" gives -0.1. from
// and to match in any case but without a leading blank. Text that is neither gives 0, the same as
// "from".
TEST(H5CssKeyFrameTime, ParsesPercentagesAndKeywords) {
    struct Case {
        const char* text;
        float time;
    } kCases[] = {
        {"0%", 0.0f},   {"100%", 1.0f}, {"12.5%", 0.125f}, {"150%", 1.5f}, {"-10%", -0.1f},
        {"from", 0.0f}, {"FROM", 0.0f}, {"To", 1.0f},      {" to", 0.0f},  {"50", 0.0f},
        {"abc%", 0.0f}, {"ab%", 0.0f},  {"%", 0.0f},
    };
    for (const auto& c : kCases) {
        // Starts at 7 so that text that does not read must still write its 0.
        H5CssKeyFrameTime t(7.0f);
        H5CssKeyFrameTime::create(t, stringT(c.text));
        EXPECT_FLOAT_EQ((float)t, c.time) << c.text;
    }
    // resolve() writes the percentage form of a keyword and answers whether it knew the text. When
    // it did not, the output keeps what it held, so the "100%" of the first call is still there
    // after "middle".
    stringT canonical("x");
    EXPECT_TRUE(H5CssKeyFrameTime::resolve(canonical, stringT("TO")));
    EXPECT_STREQ(canonical.c_str(), "100%");
    EXPECT_FALSE(H5CssKeyFrameTime::resolve(canonical, stringT("middle")));
    EXPECT_STREQ(canonical.c_str(), "100%");
}

// Frames stay as written, here to, from, 50%, and are not sorted by time. Code that needs them in
// time order cannot rely on their positions.
TEST(H5CssAnamationClipSelector, KeyFramesInSourceOrder) {
    H5CssAnamationClipSelector rule =
        ruleOf(" spin {\n to { opacity: 1; width: 2px }\n from { opacity: 0; width: 1px }\n 50% { opacity: .5 } }");
    EXPECT_STREQ(rule.getName().c_str(), "spin");
    ASSERT_EQ(rule.keyframes().size(), 3u);
    EXPECT_FLOAT_EQ(rule.keyframes()[0].getProgress(), 1.0f);
    EXPECT_FLOAT_EQ(rule.keyframes()[1].getProgress(), 0.0f);
    EXPECT_FLOAT_EQ(rule.keyframes()[2].getProgress(), 0.5f);
    EXPECT_EQ(namesOf(rule.keyframes()[0].getStyle()), (std::set<std::string>{"opacity=1", "width=2px"}));
    EXPECT_FALSE(rule.isValid()); // the third frame declares one property less

    // getStyle(from, to) merges the frames whose time lies in the range, both ends included, so
    // equal ends pick the frames at one time. Over the whole run opacity goes 1, 0, .5 and ends at
    // .5, while width ends at 1px because the 50% frame has none.
    EXPECT_EQ(namesOf(rule.getStyle(0, 0)), (std::set<std::string>{"opacity=0", "width=1px"}));
    EXPECT_EQ(namesOf(rule.getStyle(1, 1)), (std::set<std::string>{"opacity=1", "width=2px"}));
    // All frames merged in source order: the last one declaring a property wins.
    EXPECT_EQ(namesOf(rule.getStyle(0, 1)), (std::set<std::string>{"opacity=.5", "width=1px"}));

    // Assignment brings over the name as well as the frames.
    H5CssAnamationClipSelector copy;
    copy = rule;
    EXPECT_STREQ(copy.getName().c_str(), "spin");
    EXPECT_EQ(copy.keyframes().size(), 3u);
}

TEST(H5CssAnamationClipSelector, EmptyAndMalformedRules) {
    // Without a brace not even the name is kept. With empty braces it is. A rule without frames is
    // valid, as there are no frames whose properties could differ.
    H5CssAnamationClipSelector noBrace = ruleOf("spin");
    EXPECT_TRUE(noBrace.getName().empty());
    EXPECT_TRUE(noBrace.keyframes().empty());
    EXPECT_TRUE(noBrace.isValid());

    H5CssAnamationClipSelector empty = ruleOf("fade {}");
    EXPECT_STREQ(empty.getName().c_str(), "fade");
    EXPECT_TRUE(empty.keyframes().empty());

    // A frame outside [0, 1] stays out of the whole-run merge; equal frames declare the same set.
    H5CssAnamationClipSelector wide = ruleOf("w { 0% { left: 1px } 150% { left: 9px } }");
    ASSERT_EQ(wide.keyframes().size(), 2u);
    EXPECT_TRUE(wide.isValid());
    EXPECT_EQ(namesOf(wide.getStyle(0, 1)), (std::set<std::string>{"left=1px"}));
}

// Clips are stored by name, and both at-keywords fill the same table. The later rule replaces the
// earlier one whole: two frames remain, not three.
TEST(H5CssAnamationClipSelector, SheetStoresTheLaterRuleWithItsFrames) {
    H5StyleSheet sheet;
    ObjectPtr<H5MediaQueryList> none;
    sheet.parseStyleSheet("@keyframes spin { from { opacity: 0 } }\n"
                          "@animationclip spin { 0% { opacity: 0 } 100% { opacity: 1 } }",
                          nullptr, nullptr, none);
    // This must stop the test on failure, since the next line reads the first entry of the table.
    ASSERT_EQ(sheet.animationClips.size(), 1u);
    const H5CssAnamationClipSelector& rule = sheet.animationClips.begin()->second;
    EXPECT_STREQ(rule.getName().c_str(), "spin");
    EXPECT_EQ(rule.keyframes().size(), 2u);
}

// Both at-keywords give the same record; frame 2 declaring one property more than frame 1 is not valid.
TEST(H5CssAnamationClipSelector, BothAtKeywordsGiveEqualRecords) {
    // The frames declare one, two and one properties, which makes the rule invalid. It is still
    // stored and can still be queried.
    const char* kBody = " grow {\n 0% { width: 1px }\n 50% { width: 2px; height: 3px }\n to { width: 4px } }";
    H5StyleSheet a, b;
    ObjectPtr<H5MediaQueryList> none;
    a.parseStyleSheet((std::string("@keyframes") + kBody).c_str(), nullptr, nullptr, none);
    b.parseStyleSheet((std::string("@animationclip") + kBody).c_str(), nullptr, nullptr, none);
    ASSERT_EQ(a.animationClips.size(), 1u);
    ASSERT_EQ(b.animationClips.size(), 1u);
    const H5CssAnamationClipSelector& ra = a.animationClips.begin()->second;
    const H5CssAnamationClipSelector& rb = b.animationClips.begin()->second;
    EXPECT_STREQ(ra.getName().c_str(), "grow");
    EXPECT_STREQ(rb.getName().c_str(), "grow");
    ASSERT_EQ(ra.keyframes().size(), 3u);
    ASSERT_EQ(rb.keyframes().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(ra.keyframes()[i].getProgress(), rb.keyframes()[i].getProgress());
        EXPECT_EQ(namesOf(ra.keyframes()[i].getStyle()), namesOf(rb.keyframes()[i].getStyle()));
    }
    EXPECT_FALSE(ra.isValid());
    EXPECT_FALSE(rb.isValid());
    EXPECT_EQ(namesOf(ra.getStyle(0, 0)), (std::set<std::string>{"width=1px"}));

    // Two frames at one time are both kept and merge in source order; frames declaring nothing are valid.
    H5CssAnamationClipSelector same = ruleOf("s { 0% { left: 1px } from { left: 2px } 100% { left: 3px } }");
    ASSERT_EQ(same.keyframes().size(), 3u);
    EXPECT_TRUE(same.isValid());
    EXPECT_EQ(namesOf(same.getStyle(0, 0)), (std::set<std::string>{"left=2px"}));
    H5CssAnamationClipSelector bare = ruleOf("b { from {} to {} }");
    EXPECT_EQ(bare.keyframes().size(), 2u);
    EXPECT_TRUE(bare.isValid());
    // An empty value counts as not declaring the property.
    EXPECT_FALSE(ruleOf("e { from { left: 1px } to { left: } }").isValid());
    // A selector list is one key time (its text is not a percentage or keyword).
    H5CssAnamationClipSelector list = ruleOf("l { 0%, 100% { left: 1px } }");
    ASSERT_EQ(list.keyframes().size(), 1u);
    EXPECT_FLOAT_EQ(list.keyframes()[0].getProgress(), 0.0f);
}

// The lookup is case sensitive and gives null for a name it lacks. This agrees with "RGB(1, 2, 3)"
// reading as transparent in webColorFromString.
TEST(WebColor, FunctionTableHoldsTheConverters) {
    const auto& table = defWebColors();
    EXPECT_EQ(table.size(), 4);
    EXPECT_EQ(table.find("rgb"), &webColorFromRgb);
    EXPECT_EQ(table.find("rgba"), &webColorFromRgba);
    EXPECT_EQ(table.find("hsl"), &webColorFromHsl);
    EXPECT_EQ(table.find("hsla"), &webColorFromHsla);
    EXPECT_EQ(table.find("RGB"), nullptr);
}

// Assignment drops what the target held, so width disappears, and takes over the marks that the
// border shorthand set. The blocks stay separate: the later green in the target leaves the source
// blue.
TEST(H5Style, AssignmentReplacesEntriesAndMarks) {
    H5Style source;
    source.parse("border: 1px solid red; color: blue", nullptr);
    H5Style target;
    target.parse("width: 3px", nullptr);
    target = source;
    EXPECT_EQ(namesOf(target), namesOf(source));
    EXPECT_EQ(target.flags, source.flags);
    target.parse("color: green", nullptr);
    EXPECT_STREQ(source.getValue(NameString("color")), "blue");
}

// 1 is also what an unknown word reads as, so a visibility never read and one read from bad text
// agree.
TEST(H5CssVisibility, DefaultIsVisible) {
    H5CssVisibility v;
    EXPECT_EQ((int)v, 1);
}
