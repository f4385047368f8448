/*
 * Checks a class token list against the element it edits. Each test builds a fixture whose list
 * sends its changed text to a callback, which records the text and writes it to the element's
 * class attribute. Reads come from that same element, so one edit can be checked through the
 * list's value, the element's class names and the recorded calls. The number of recorded calls
 * shows whether an operation changed anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5TokenList.h"

using namespace tovri;

namespace {

std::vector<stringT> S(std::initializer_list<const char*> l) {
    std::vector<stringT> v;
    for (const char* s : l)
        v.push_back(stringT(s));
    return v;
}

// An element with a token list that writes back into its class attribute, as the box element installs it.
struct Fixture {
    ObjectPtr<H5Element> element{new H5Element(nullptr, false)};
    std::vector<std::string> calls;
    ObjectPtr<H5TokenList> list;
    explicit Fixture(const char* classes = "") {
        // Set directly on the element before the list exists, so the starting classes never count
        // as a recorded call.
        element->setClassName(classes);
        // The callback holds the element weakly; a strong pointer here could keep the element
        // alive after a test drops it. It also captures this fixture's address, so a fixture must
        // stay where it was built.
        WeakPtr<H5Element> weak(element);
        list = new H5TokenList(element, [this, weak](const char* text) {
            calls.push_back(text);
            if (H5Element* e = weak.get())
                e->setClassName(text);
        });
    }
    std::string value() const { return list->getValue().c_str(); }
};

class H5TokenListTest : public ::testing::Test {
protected:
    void SetUp() override {
        hf_setMainThreadID();
        NameString::init();
    }
};

TEST_F(H5TokenListTest, AddKeepsNamesUniqueAndReportsOnce) {
    Fixture f;
    f.list->add(S({"a", "a"}));
    EXPECT_EQ(f.value(), "a");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"a"}));
    // Adding nothing and removing an absent name change nothing, so the count stays at the one
    // call from above.
    f.list->add({});
    f.list->remove(S({"x"}));
    EXPECT_EQ(f.calls.size(), 1u);
    // Names with spaces split once written back.
    f.list->add(S({"b c"}));
    // The text "a b c" is split again by the element, giving a, b and c.
    ASSERT_EQ(f.element->getClassNames().size(), 3u);
    EXPECT_STREQ(f.element->getClassNames()[2].c_str(), "c");
}

TEST_F(H5TokenListTest, ToggleCases) {
    struct Case {
        const char* start;
        const char* name;
        int force; // -1 none
        bool result;
        const char* after;
        // Zero when the forced state already holds, as in {"a", "a", 1}: the name is there and is
        // asked to stay.
        size_t calls;
    };
    const Case kCases[] = {
        {"a", "a", 1, true, "a", 0}, {"a", "a", 0, false, "", 1},  {"", "a", 1, true, "a", 1},
        {"", "a", 0, false, "", 0},  {"a", "a", -1, false, "", 1}, {"b", "a", -1, true, "b a", 1},
        // Repeated names: every occurrence goes, and a change writes the rest back without repeats.
        {"a a", "a", -1, false, "", 1}, {"a b a", "a", 0, false, "b", 1}, {"b b", "a", -1, true, "b a", 1},
    };
    for (const auto& c : kCases) {
        Fixture f(c.start);
        // Without a force the one-argument overload must be used, since passing false would mean
        // "only remove".
        const bool r = c.force < 0 ? f.list->toggle(stringT(c.name)) : f.list->toggle(stringT(c.name), c.force == 1);
        EXPECT_EQ(r, c.result) << c.start << " " << c.name << " " << c.force;
        EXPECT_EQ(f.value(), c.after) << c.start << " " << c.name << " " << c.force;
        EXPECT_EQ(f.calls.size(), c.calls) << c.start << " " << c.name << " " << c.force;
    }
}

TEST_F(H5TokenListTest, ContainsIsCaseSensitiveReplaceIsNot) {
    Fixture f("a x");
    EXPECT_FALSE(f.list->contains(stringT("A")));
    EXPECT_TRUE(f.list->contains(stringT("a")));
    EXPECT_TRUE(f.list->replace(stringT("A"), stringT("b")));
    EXPECT_EQ(f.value(), "b x");
    EXPECT_FALSE(f.list->replace(stringT("q"), stringT("r")));
    // The failed replace left the attribute as the first one wrote it.
    EXPECT_STREQ(f.element->getAttribute("class"), "b x");
}

TEST_F(H5TokenListTest, ItemsAndLength) {
    Fixture f("x y");
    EXPECT_EQ(f.list->getLength(), 2);
    EXPECT_STREQ(f.list->getItem(1).c_str(), "y");
    // An index below zero or equal to the length answers an empty string.
    EXPECT_STREQ(f.list->getItem(-1).c_str(), "");
    EXPECT_STREQ(f.list->getItem(2).c_str(), "");
    // Edits through the attribute show at once.
    f.element->setAttribute("class", "p");
    EXPECT_EQ(f.list->getLength(), 1);
}

TEST_F(H5TokenListTest, OutlivedElementReadsEmpty) {
    Fixture f("a b");
    // Drops the fixture's strong pointer; the list must not keep the element alive itself.
    f.element = nullptr;
    EXPECT_EQ(f.list->getLength(), 0);
    EXPECT_STREQ(f.list->getValue().c_str(), "");
    EXPECT_FALSE(f.list->contains(stringT("a")));
    // With a live element lacking the name this would add it and answer true.
    EXPECT_FALSE(f.list->toggle(stringT("a")));
    f.list->add(S({"c"}));
    EXPECT_FALSE(f.list->replace(stringT("a"), stringT("b")));
    EXPECT_TRUE(f.calls.empty());
}

} // namespace
