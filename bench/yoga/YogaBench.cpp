// Layout cost per node for wide and deep trees; the same shapes are easy to rebuild in any other kit.
#include "yoga/Yoga.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Builds node trees of a requested size and times their layout at width 1024 with the height left
// undefined. makeTree joins leaves and containers into a wide or a deep Tree, and the benchmarks
// then mark everything dirty before each layout, change one leaf, or change nothing. Whether
// containers wrap comes from the shared gWrapContainers, which is read only while nodes are made,
// so it must be set before building. This measure function answers 40 by 12 whatever it is
// offered, which keeps its own cost small beside the layout's.
YGSize leafMeasure(YGNodeRef, float, YGMeasureMode, float, YGMeasureMode) {
    return YGSize{40, 12};
}

// Leaf i: every other one sizes itself through a measure function, the rest have fixed sizes and some grow;
// plain leaves all have fixed sizes.
YGNodeRef makeLeaf(int i, bool plain = false) {
    YGNodeRef n = YGNodeNew();
    if (i % 2 == 0 && !plain) {
        YGNodeSetMeasureFunc(n, leafMeasure);
    } else {
        // For example leaf 9 is 12 wide and 12 high and grows, while leaf 11 is 14 by 9 and does
        // not.
        YGNodeStyleSetWidth(n, 10 + (float)(i % 7));
        YGNodeStyleSetHeight(n, 8 + (float)(i % 5));
        if (i % 3 == 0)
            YGNodeStyleSetFlexGrow(n, 1);
    }
    YGNodeStyleSetMargin(n, YGEdgeAll, 1);
    return n;
}

bool gWrapContainers = true;

YGNodeRef makeContainer(int depth) {
    YGNodeRef n = YGNodeNew();
    // Odd depths are rows and even ones columns; depths 1, 4, 7 and so on can wrap.
    YGNodeStyleSetFlexDirection(n, depth % 2 ? YGFlexDirectionRow : YGFlexDirectionColumn);
    YGNodeStyleSetPadding(n, YGEdgeAll, 2);
    if (gWrapContainers && depth % 3 == 1)
        YGNodeStyleSetFlexWrap(n, YGWrapWrap);
    return n;
}

// The root owns the nodes and frees them recursively; leaves only borrows pointers into the tree.
// count includes the root.
struct Tree {
    YGNodeRef root = nullptr;
    std::vector<YGNodeRef> leaves;
    int count = 0;
};

// Wide: every container has ten children, down to the node budget.
void buildWide(Tree& t, YGNodeRef parent, int depth, int& budget) {
    for (int i = 0; i < 10 && budget > 0; ++i) {
        // A container is made only while the budget covers it and ten children, 11 nodes. Children
        // 3 and 7 are leaves at each depth, and from depth 5 on all are.
        bool leaf = budget < 11 || depth >= 5 || (i % 4 == 3);
        YGNodeRef n = leaf ? makeLeaf(t.count) : makeContainer(depth);
        --budget;
        ++t.count;
        YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
        if (leaf)
            t.leaves.push_back(n);
    }
    // Descends only after this parent has its new children. The budget is shared by reference, so
    // early branches can use it up before later ones are reached.
    for (size_t i = 0; i < YGNodeGetChildCount(parent) && budget > 0; ++i) {
        YGNodeRef c = YGNodeGetChild(parent, i);
        // Containers are told from leaves by having neither a measure function nor a set width.
        // Giving makeContainer a width would stop the descent.
        if (!YGNodeHasMeasureFunc(c) && YGNodeStyleGetWidth(c).unit == YGUnitAuto)
            buildWide(t, c, depth + 1, budget);
    }
}

Tree makeTree(int nodes, bool deep) {
    Tree t;
    t.root = makeContainer(0);
    YGNodeStyleSetWidth(t.root, 1024);
    t.count = 1;
    int budget = nodes - 1;
    if (!deep) {
        // One call can spend at most 10 + 80 + 640 + 5,120 + 40,960 = 46,810 nodes. For 100,000
        // the loop calls again, adding children to the root and to containers that already have
        // some.
        while (budget > 0) {
            int before = budget;
            buildWide(t, t.root, 1, budget);
            if (budget == before)
                break;
        }
        return t;
    }
    // Deep: a chain of containers, each with a few leaves beside the next link.
    int depth = nodes / 10 < 400 ? nodes / 10 : 400;
    // One node per level is the link. 10,000 nodes give 400 levels of 9,999 / 400 - 1 = 23 leaves,
    // 9,601 nodes in all with the root; the counters therefore report t.count, not the argument.
    // Needs at least 10 nodes, or depth is 0.
    int perLevel = budget / depth - 1;
    YGNodeRef parent = t.root;
    for (int d = 0; d < depth && budget > 0; ++d) {
        YGNodeRef link = makeContainer(d + 1);
        // The link goes in front and the leaves are appended behind it.
        YGNodeInsertChild(parent, link, 0);
        --budget;
        ++t.count;
        for (int i = 0; i < perLevel && budget > 0; ++i) {
            YGNodeRef leaf = makeLeaf(t.count);
            YGNodeInsertChild(parent, leaf, YGNodeGetChildCount(parent));
            t.leaves.push_back(leaf);
            --budget;
            ++t.count;
        }
        parent = link;
    }
    return t;
}

void fullLayout(benchmark::State& state, bool deep) {
    Tree t = makeTree((int)state.range(0), deep);
    for (auto _ : state) {
        // Without this, later iterations would reuse cached results, the case BM_RelayoutUnchanged
        // times.
        YGNodeMarkSubtreeDirty(t.root);
        YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    }
    state.counters["nodes"] = t.count;
    // The inverted rate is seconds per node: 1,000 nodes laid out 2,000 times in one second give
    // 500n.
    state.counters["ns_per_node"] = benchmark::Counter((double)t.count, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
    YGNodeFreeRecursive(t.root);
}

// Flat: one row holding every node as a leaf. Arguments: nodes, plain leaves.
void BM_FullLayoutFlatRow(benchmark::State& state) {
    Tree t;
    t.root = YGNodeNew();
    YGNodeStyleSetFlexDirection(t.root, YGFlexDirectionRow);
    YGNodeStyleSetWidth(t.root, 1024);
    t.count = 1;
    // i starts at 1 because the root is already counted, so the total equals the argument.
    for (int i = 1; i < (int)state.range(0); ++i, ++t.count)
        YGNodeInsertChild(t.root, makeLeaf(i, state.range(1) != 0), (size_t)i - 1);
    for (auto _ : state) {
        YGNodeMarkSubtreeDirty(t.root);
        YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    }
    state.counters["nodes"] = t.count;
    state.counters["ns_per_node"] = benchmark::Counter((double)t.count, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
    YGNodeFreeRecursive(t.root);
}

void BM_FullLayoutWide(benchmark::State& state) {
    fullLayout(state, false);
}
void BM_FullLayoutDeep(benchmark::State& state) {
    fullLayout(state, true);
}

// The same chain without wrapping containers: a wrapping box offered at most some width fills it, so each
// different offer re-lays out the whole chain below it.
void BM_FullLayoutDeepNoWrap(benchmark::State& state) {
    gWrapContainers = false;
    fullLayout(state, true);
    // Put back for the benchmarks that run later in this process.
    gWrapContainers = true;
}

void BM_RelayoutOneLeaf(benchmark::State& state) {
    gWrapContainers = state.range(2) != 0;
    Tree t = makeTree((int)state.range(0), state.range(1) != 0);
    gWrapContainers = true;
    // Laid out once untimed, so the loop measures only what one changed leaf costs.
    YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    YGNodeRef leaf = t.leaves[t.leaves.size() / 2];
    // In the deep 10,000-node tree, entry 4,600 of 9,200 was made with count 4802, even and so
    // measured; the next one has a fixed width.
    if (YGNodeHasMeasureFunc(leaf))
        leaf = t.leaves[t.leaves.size() / 2 + 1];
    int flip = 0;
    for (auto _ : state) {
        // Fixed widths lie between 10 and 16, so starting with 22 makes even the first pass a real
        // change; setting an equal width would not dirty the node.
        YGNodeStyleSetWidth(leaf, (flip++ & 1) ? 14.0f : 22.0f);
        YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    }
    YGNodeFreeRecursive(t.root);
}

void BM_RelayoutUnchanged(benchmark::State& state) {
    Tree t = makeTree((int)state.range(0), false);
    // Fills the caches, so each timed call meets a clean tree and the same constraints.
    YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    for (auto _ : state)
        YGNodeCalculateLayout(t.root, 1024, NAN, YGDirectionLTR);
    YGNodeFreeRecursive(t.root);
}

} // namespace

// The second argument, when not 0, makes all leaves plain.
BENCHMARK(BM_FullLayoutFlatRow)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayoutWide)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayoutDeep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullLayoutDeepNoWrap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// Arguments: nodes, deep shape, wrapping containers.
BENCHMARK(BM_RelayoutOneLeaf)
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Args({10000, 1, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutUnchanged)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
