// Trees where the kit departs from the reference kit and gives the CSS result (recorded from a browser), and
// regression trees where it follows the reference kit.
#include "TreeText.h"
#include "YogaTestUtil.h"

#include <cstdlib>

using namespace ygtest;

namespace {

// One tree with its expected layout, both as text. The layout holds four numbers for each line of
// the tree, in the same order. An available size of NAN means that axis is offered without a
// limit.
struct CssCase {
    const char* name;
    float availableWidth, availableHeight;
    const char* tree;
    const char* layout;
};

#include "CssLayouts.inc"

// Layouts of the reference flexbox kit (left top width height per node).
const CssCase kKitCases[] = {
    {"no room: a placeholder measurement is not reused for an exact width", 100, NAN,
     "0 width 0\n1 flexDirection row\n2\n3 height 20",
     "0 0 0 20 0 0 0 20 0 0 0 20 0 0 0 20"},
    {"no room: a measured leaf keeps its height", 100, NAN,
     "0 width 0\n1 flexDirection row\n2\n3 m 40 20",
     "0 0 0 20 0 0 0 20 0 0 0 20 0 0 0 20"},
    {"no room: a box asked for no height keeps its content width", NAN, NAN,
     "0 height 0\n1 flexDirection row\n2 m 35 24",
     "0 0 35 0 0 0 35 0 0 0 35 0"},
    {"no room: the other axis takes the room offered", NAN, NAN,
     "0 width 0 height 100 alignItems flex-start\n1 flexDirection row\n2 m 35 24",
     "0 0 0 100 0 0 35 100 0 0 35 100"},
    {"a row-wrap leaf under a box of no height keeps its size", NAN, NAN,
     "0 height 0\n1 flexDirection row flexWrap wrap\n2 m 35 24",
     "0 0 35 0 0 0 35 0 0 0 35 24"},
    {"a cross size in percent of a limited box is not stretched", 100, 100,
     "0 maxWidth 0\n1 width 0%\n2",
     "0 0 0 100 0 0 0 0 0 0 0 0"},
    {"an unresolvable cross percentage is stretched", NAN, 100,
     "0\n1 width 50%\n2 m 30 10\n1 width 80 height 5",
     "0 0 80 100 0 0 80 10 0 0 80 10 0 10 80 5"},
    {"a wrapping box offered at most some width shrinks its line in it", 100, NAN,
     "0 alignItems center\n1 flexDirection row flexWrap wrap\n2 flexShrink 1 width 150 height 10",
     "0 0 100 10 0 0 100 10 0 0 100 10"},
    {"a wrapping box offered at most some width justifies its lines in it", 100, NAN,
     "0 alignItems center\n1 flexDirection row flexWrap wrap justifyContent center\n2 flexShrink 1 width 150 height 10\n2 width 30 height 10",
     "0 0 100 20 0 0 100 20 0 0 100 10 35 10 30 10"},
    {"a wrapping box offered at most some width grows its lines in it", 100, NAN,
     "0 alignItems center\n1 flexDirection row flexWrap wrap\n2 flexGrow 1 width 60 height 10\n2 width 60 height 10",
     "0 0 100 20 0 0 100 20 0 0 100 10 0 10 60 10"},
    {"a wrapping box whose items fit keeps its content width", 100, NAN,
     "0 alignItems center\n1 flexDirection row flexWrap wrap justifyContent center\n2 width 30 height 10\n2 width 30 height 10",
     "0 0 100 10 20 0 60 10 0 0 30 10 30 0 30 10"},
    {"an absolute box fits the width less its margins", NAN, NAN,
     "0 width 50\n1 position absolute marginRight 10 t 74 49",
     "0 0 50 0 0 0 40 49"},
    {"an absolute box fits the padding box less its margins", NAN, NAN,
     "0 width 50 padding 5 border 2\n1 position absolute marginRight 10 marginLeft 3 t 74 49",
     "0 0 50 14 10 7 33 49"},
    {"min over max: a growing item takes its min", NAN, NAN,
     "0\n1 flexGrow 2 minHeight 73 maxHeight 0",
     "0 0 0 73 0 0 0 73"},
    {"min over max: a content-sized box takes its min", 100, 200,
     "0\n1 minWidth 73 maxWidth 10 alignSelf flex-start\n2 width 30 height 5",
     "0 0 100 200 0 0 73 5 0 0 30 5"},
    {"align-content center places lines in the box's own width", 200, NAN,
     "0 alignItems flex-start\n1 flexWrap wrap alignContent center height 50\n2 width 30 height 30\n2 width 40 height 30",
     "0 0 200 50 0 0 70 50 0 0 30 30 30 0 40 30"},
    {"a text to be stretched across a wrapping box's line is measured unlimited", NAN, NAN,
     "0 flexWrap wrap width 100 height 50\n1 t 150 10\n1 width 30 height 45",
     "0 0 100 50 0 0 150 10 150 0 30 45"},
    {"a flex-start text in a wrapping box is measured within the box", NAN, NAN,
     "0 flexWrap wrap width 100 height 50 alignItems flex-start\n1 t 150 10\n1 width 30 height 45",
     "0 0 100 50 0 0 100 10 100 0 30 45"},
};

// Reads the numbers of an expected layout, separated by white space, until strtof can convert
// nothing more.
std::vector<float> numbers(const char* text) {
    std::vector<float> out;
    char* end = nullptr;
    for (const char* p = text;; p = end) {
        float v = std::strtof(p, &end);
        // strtof leaves end at p when it finds no number, which happens at the end of the text.
        // Without this test the loop would stay at the same place for ever.
        if (end == p)
            break;
        out.push_back(v);
    }
    return out;
}

// Lays out each case from scratch and compares it number by number. A wrong number is recorded and
// the comparison goes on, so one run shows the whole difference.
void expectLayouts(const CssCase* cases, size_t count, float tolerance) {
    for (size_t i = 0; i < count; ++i) {
        const CssCase& c = cases[i];
        TextTree tree(c.tree);
        YGNodeCalculateLayout(tree.root(), c.availableWidth, c.availableHeight, YGDirectionLTR);
        std::vector<float> got = tree.layout(), want = numbers(c.layout);
        // Guards the indexing of want below. On a mismatch it returns from this function, so the
        // cases after this one are not run.
        ASSERT_EQ(got.size(), want.size()) << c.name;
        // The message turns k into a node and a field: k = 6 is node 1 and "w", the width of the
        // second line of the tree.
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], want[k], tolerance)
                << c.name << ": node " << k / 4 << " " << "ltwh"[k % 4];
    }
}

} // namespace

TEST(YogaCss, DeparturesFromTheReferenceKitGiveTheBrowserLayout) {
    expectLayouts(kCssCases, sizeof kCssCases / sizeof kCssCases[0], 0.01f);
}

// Two of the cases traced: in the wrapping box that justifies, the item of 150 shrinks to the 100
// offered and the item of 30 is centred on the next line at (100 - 30) / 2 = 35. In the absolute
// box with padding and border, the width is 50 less borders of 4 and margins of 13, which is 33,
// and the left is 2 + 5 + 3 = 10.
TEST(YogaCss, FollowsTheReferenceKitElsewhere) {
    expectLayouts(kKitCases, sizeof kKitCases / sizeof kKitCases[0], 0.01f);
}

// A long chain under a box of no width: every box keeps the height of the leaf at its end.
TEST(YogaCss, NoRoomDoesNotCollapseADeepChain) {
    // The root's own width of 0 holds against the 100 offered below, so the whole chain is laid
    // out with no room across.
    std::string text = "0 width 0";
    const int depth = 900;
    // Odd depths are rows and even ones columns, so the main axis turns at each level and the
    // missing width is in turn the main and the cross size. With the root and the leaf, the chain
    // has 901 nodes.
    for (int d = 1; d < depth; ++d)
        text += "\n" + std::to_string(d) + (d % 2 ? " flexDirection row" : "");
    text += "\n" + std::to_string(depth) + " height 20";
    TextTree tree(text);
    YGNodeCalculateLayout(tree.root(), 100, NAN, YGDirectionLTR);
    std::vector<float> got = tree.layout();
    // Steps from node to node and reads the fourth value, the height. The assertion stops at the
    // first wrong box, which is the shallowest, instead of reporting hundreds that follow from it.
    for (size_t k = 0; k < got.size(); k += 4)
        ASSERT_EQ(got[k + 3], 20.0f) << "depth " << k / 4;
}

namespace {

// A tree laid out, one node changed, laid out again: the layout equals a fresh layout of the changed tree.
struct RelayoutCase {
    const char* name;
    float availableWidth, availableHeight;
    const char* tree;
    // Index of the node to change, counted over the lines of the tree from 0. In the second case
    // below, 5 is the last line, the absolute box.
    size_t node;
    const char* key; // "width" or "flexGrow"
    float value;
};

// No expected layouts are listed, since a fresh layout of the changed tree supplies them. The
// trees are small ones in which the answer depends on which measurement a box's sizes are taken
// from, so a cached result used in the wrong place shows up as a difference.
const RelayoutCase kRelayoutCases[] = {
    {"an item's percent padding reads the width its container is offered", NAN, NAN,
     "0 alignItems center\n1\n2 paddingTop 50%", 0, "width", 85},
    {"a box measured with its cross size given is not answered by its laid-out size", NAN, NAN,
     "0\n1\n2 flexDirection row alignItems flex-start minWidth 2\n3 flexGrow 1\n4 height 121 maxHeight 43\n"
     "3 position absolute",
     5, "width", 32},
    {"a baseline is read from laid-out sizes, not from a later measurement", NAN, NAN,
     "0 flexDirection row alignItems baseline\n1 aspectRatio 0.5\n2 flexShrink 1 height 108 marginBottom 50%", 0,
     "width", 38},
    // Items' bases come from the first call of a box in its owner's layout, or from the latest call there without a
    // main size, however much of that layout the cache answers.
    {"a box measured without a height keeps its items' content bases", NAN, NAN, "0\n1\n1\n2 flexBasis 39", 1, "width",
     47},
    {"a row measured without a width keeps its items' content bases", NAN, NAN,
     "0\n1 flexDirection row\n2 flexDirection row\n3 flexBasis 64", 1, "width", 58},
    {"a basis floored by percent padding keeps the padding of the first call", NAN, NAN,
     "0\n1 flexDirection row-reverse width 107\n2 height 45\n3 flexBasis 25 paddingTop 25%", 1, "width", 16},
    {"a basis in percent keeps the width of the first call", 333, NAN,
     "0 flexDirection row maxWidth 40%\n1 flexShrink 1\n2 flexDirection row\n3 flexBasis 60%\n1 width 80", 1, "width",
     58},
    {"an absolute row keeps the bases of its first call", NAN, NAN,
     "0\n1 flexDirection row position absolute maxWidth 30\n2 flexBasis 80%\n2 m 74 11", 0, "width", 59},
};

// Applies the case's change. A key other than "width" sets flexGrow. The test calls it on both
// trees, so they end up with the same styles.
void change(YGNodeRef n, const RelayoutCase& c) {
    if (std::string(c.key) == "width")
        YGNodeStyleSetWidth(n, c.value);
    else
        YGNodeStyleSetFlexGrow(n, c.value);
}

} // namespace

TEST(YogaCss, RelayoutAfterOneChangeEqualsAFreshLayout) {
    for (const RelayoutCase& c : kRelayoutCases) {
        // Two separate trees from the same text: relaid keeps whatever its first layout cached,
        // while fresh is changed before it is ever laid out and so has nothing to reuse.
        TextTree relaid(c.tree), fresh(c.tree);
        YGNodeCalculateLayout(relaid.root(), c.availableWidth, c.availableHeight, YGDirectionLTR);
        // The change must come after a complete layout, and the second layout must be offered the
        // same sizes, or the two trees would differ in more than their history.
        change(relaid.node(c.node), c);
        YGNodeCalculateLayout(relaid.root(), c.availableWidth, c.availableHeight, YGDirectionLTR);
        change(fresh.node(c.node), c);
        YGNodeCalculateLayout(fresh.root(), c.availableWidth, c.availableHeight, YGDirectionLTR);
        std::vector<float> got = relaid.layout(), want = fresh.layout();
        ASSERT_EQ(got.size(), want.size()) << c.name;
        // Compared exactly, without the tolerance of the recorded layouts: both sides come from
        // the same arithmetic, so even a small difference means that the history leaked into the
        // result.
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k], want[k]) << c.name << ": node " << k / 4 << " " << "ltwh"[k % 4];
    }
}
