// Random trees against layouts recorded from the reference flexbox kit, and incremental against fresh layout.
#include "RandomTree.h"
#include "YogaTestUtil.h"

#include <cstdlib>

using namespace ygtest;

namespace {

#include "OracleLayouts.inc"
#include "OracleWrapLayouts.inc"

// Reads numbers separated by white space until strtof can take no more, so "0 0 100 50" gives four
// floats. strtof also accepts "nan", which keeps undefined values in a recording. Text that is not
// a number ends the list early, and sameLayout then fails on the size.
std::vector<float> parseLayout(const char* text) {
    std::vector<float> out;
    const char* p = text;
    char* end = nullptr;
    for (;;) {
        float v = std::strtof(p, &end);
        // strtof leaves end at the start of its input when it reads no number. This is the loop's
        // only exit, for the end of the string as well as for bad text.
        if (end == p)
            break;
        out.push_back(v);
        p = end;
    }
    return out;
}

// Flattens the tree to four floats per node in the order of the vector, so index 6 is the width of
// the second node. A recording must list its nodes in that same order to compare.
std::vector<float> layoutOf(const std::vector<YGNodeRef>& nodes) {
    std::vector<float> out;
    for (YGNodeRef n : nodes) {
        Rect r = rectOf(n);
        out.insert(out.end(), {r.left, r.top, r.width, r.height});
    }
    return out;
}

bool sameLayout(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // A comparison with NaN is false, so the tolerance test below would let NaN match any
        // number. Here NaN equals only NaN.
        if (std::isnan(a[i]) || std::isnan(b[i])) {
            if (std::isnan(a[i]) != std::isnan(b[i]))
                return false;
        } else if (std::fabs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(YogaOracle, RandomSingleLineTreesAgreeWithTheReferenceKit) {
    YGConfigRef config = YGConfigNew();
    int agree = 0, total = 0;
    std::string firstMismatches;
    for (size_t i = 0; i < sizeof(kOracleLayouts) / sizeof(kOracleLayouts[0]); ++i) {
        // Entry i of the table belongs to seed i + 1, so inserting or reordering entries would
        // compare trees with the wrong recordings.
        uint32_t seed = (uint32_t)i + 1;
        TreeSpec spec = randomTree(seed, false);
        auto nodes = buildTree(spec, config);
        YGNodeCalculateLayout(nodes[0], spec.availableWidth, spec.availableHeight, YGDirectionLTR);
        ++total;
        if (sameLayout(layoutOf(nodes), parseLayout(kOracleLayouts[i]), 0.01f))
            ++agree;
        else if (firstMismatches.size() < 200)
            firstMismatches += std::to_string(seed) + " ";
        YGNodeFreeRecursive(nodes[0]);
    }
    YGConfigFree(config);
    std::printf("random trees agreeing with the reference kit: %d of %d\n", agree, total);
    // The rest differ in corner cases of the reference kit (see the kit's README); this guards regressions.
    EXPECT_GE(agree, 892) << "first mismatching seeds: " << firstMismatches;
}

TEST(YogaOracle, RandomWrappingTreesMostlyAgreeWithTheReferenceKit) {
    YGConfigRef config = YGConfigNew();
    int agree = 0, total = 0;
    for (size_t i = 0; i < sizeof(kOracleWrapLayouts) / sizeof(kOracleWrapLayouts[0]); ++i) {
        // The second argument is left at its default here, where the single-line test passes
        // false. Each table fits only the trees generated with its own setting.
        TreeSpec spec = randomTree((uint32_t)i + 1);
        auto nodes = buildTree(spec, config);
        YGNodeCalculateLayout(nodes[0], spec.availableWidth, spec.availableHeight, YGDirectionLTR);
        ++total;
        if (sameLayout(layoutOf(nodes), parseLayout(kOracleWrapLayouts[i]), 0.01f))
            ++agree;
        YGNodeFreeRecursive(nodes[0]);
    }
    YGConfigFree(config);
    std::printf("random wrapping trees agreeing with the reference kit: %d of %d\n", agree, total);
    // Wrapped lines are where the reference kit departs most from plain flexbox (see the kit's README).
    EXPECT_GE(agree, 426);
}

TEST(YogaOracle, IncrementalLayoutEqualsFreshLayout) {
    YGConfigRef config = YGConfigNew();
    // The second half lays the same trees out from unsized roots, offered no size.
    const uint32_t seeds = 4000;
    // Each seed is used twice: run 0 and run 4000 both give seed 1, the second time without sizes.
    for (uint32_t run = 0; run < 2 * seeds; ++run) {
        uint32_t seed = run % seeds + 1;
        TreeSpec spec = randomTree(seed);
        if (run >= seeds) {
            // Done before buildTree and before the copy into changed, so the incremental and the
            // fresh tree start from the same root.
            spec.nodes[0].width = spec.nodes[0].height = Len{3, 0};
            spec.availableWidth = spec.availableHeight = NAN;
        }
        auto nodes = buildTree(spec, config);
        YGNodeCalculateLayout(nodes[0], spec.availableWidth, spec.availableHeight, YGDirectionLTR);

        // Change one node's width or grow factor, then lay out the same tree again.
        Rng r(seed * 7 + 3);
        // k may be 0, in which case the root itself is changed.
        size_t k = (size_t)r.below((int)spec.nodes.size());
        // Every edit goes both to this copy and to the live node. If the two differed, the final
        // comparison would be between different trees.
        TreeSpec changed = spec;
        if (r.chance(50)) {
            changed.nodes[k].width = Len{1, (float)(5 + r.below(100))};
            YGNodeStyleSetWidth(nodes[k], changed.nodes[k].width.value);
        } else {
            changed.nodes[k].grow = (float)r.below(3);
            YGNodeStyleSetFlexGrow(nodes[k], changed.nodes[k].grow);
        }
        // The nodes still hold the results of the first layout, so this pass shows whether the
        // style change invalidates everything that depends on it.
        YGNodeCalculateLayout(nodes[0], spec.availableWidth, spec.availableHeight, YGDirectionLTR);

        auto fresh = buildTree(changed, config);
        YGNodeCalculateLayout(fresh[0], spec.availableWidth, spec.availableHeight, YGDirectionLTR);
        // Tolerance 0 asks for equal floats, since both results come from the same code and no
        // recorded text is involved.
        EXPECT_TRUE(sameLayout(layoutOf(nodes), layoutOf(fresh), 0.0f))
            << "seed " << seed << (run >= seeds ? " unsized" : "") << " node " << k;
        YGNodeFreeRecursive(nodes[0]);
        YGNodeFreeRecursive(fresh[0]);
    }
    YGConfigFree(config);
}
