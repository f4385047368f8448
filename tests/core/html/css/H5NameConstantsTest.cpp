/*
 * Checks that the predefined names have fixed ids. NameString::init() comes first; ids then count
 * up from 1 in the order of gNameConstants, and a text that occurs twice counts once. Names made
 * at run time share the table and get ids above kNameConstantDistinct.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/html/css/H5NameConstants.h"

using namespace tovri;

namespace {

// A global of another file, constructed during static initialisation before or after the constants depending on
// link order: the constants' ids must not move either way.
const NameString gGlobalOfThisFile("a-global-of-the-test-file");

// The literal ids pin the order of the list: a constant inserted before outline-width moves its
// 178 and fails here.
TEST(H5NameConstants, FixedIdsInOrderOfDefinition) {
    NameString::init();
    std::set<std::string> seen;
    int next = 1;
    for (const NameString* n : gNameConstants) {
        std::string text = n->getString().c_str();
        // A repeated text has the id of its first appearance, so it neither uses up a number nor
        // is checked here.
        if (seen.insert(text).second) {
            EXPECT_EQ(n->getId(), next) << text;
            ++next;
        }
    }
    // next is one past the last id given out.
    EXPECT_EQ(next - 1, kNameConstantDistinct);
    EXPECT_EQ(NSClick.getId(), 1);
    EXPECT_EQ(NSKeyDown.getId(), 2);
    EXPECT_EQ(NSOutlineWidth.getId(), 178);
    EXPECT_STREQ(NSTovriBorderSpacingX.getString().c_str(), "-tovri-border-spacing-x");
    EXPECT_STREQ(NSCssText.getString().c_str(), "cssText");
    EXPECT_STREQ(NSZIndex.getString().c_str(), "z-index");
    EXPECT_STREQ(NSMaxLength.getString().c_str(), "maxLength");
    EXPECT_STREQ(NSZero.getString().c_str(), "0");
    EXPECT_STREQ(NSOne.getString().c_str(), "1");
    EXPECT_STREQ(NSOver_size.getString().c_str(), "over_size");
    EXPECT_GT(gGlobalOfThisFile.getId(), kNameConstantDistinct);
    EXPECT_STREQ(gGlobalOfThisFile.getString().c_str(), "a-global-of-the-test-file");
}

TEST(H5NameConstants, TwinsAreEqualAndRuntimeNamesMatch) {
    NameString::init();
    EXPECT_EQ(NSNoClip, NSNoclip);
    EXPECT_EQ(NSBackgroundImageBaseURL, NSBackgroundImageBaseurl);
    EXPECT_EQ(NSNoClip.getId(), 9);
    EXPECT_EQ(NSBackgroundImageBaseURL.getId(), 18);
    EXPECT_EQ(NameString("border-top-width"), NSBorderTopWidth);
    EXPECT_EQ(NameString(stringT("outline-color")), NSOutlineColor);
    // A new text gets the next free id. The name must not be used elsewhere in this program, or it
    // would already have one.
    uint32_t before = NameString::count();
    NameString fresh("a-name-no-constant-has-4f1c");
    EXPECT_EQ(fresh.getId(), before + 1);
    EXPECT_GT(fresh.getId(), kNameConstantDistinct);
}

} // namespace
