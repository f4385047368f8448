// Per-operation costs of the element base: attribute writes and reads, hit testing in a 10,000-element tree, and
// event dispatch through listeners up a bubbling chain (libbenchmark-dev).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/EngineBenchSetUp.h"
#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5Element.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/events/ElementEvent.h"
#include "core/script/page/ScriptState.h"
#include "core/script/runtime/ScriptVar.h"

using namespace tovri;

namespace {

// A visible box with children: what hit testing walks.
class BenchBox : public H5Element {
public:
    explicit BenchBox(H5Document* doc) : H5Element(doc, true) {}
    uint32_t getType() const override { return kTypeBox | kTypeNode; }
    display getDisplay() const override { return display_flex; }
    visibility getVisibility(bool) const override { return visibility_visible; }
    int getChildrenCount() const override { return int(children.size()); }
    ObjectPtr<H5Element> getChild(int i) const override { return children[size_t(i)]; }
    // The vector holds a counted reference, so a child lives on after the caller's own pointer is
    // gone.
    int appendChild(H5Element* child) override {
        children.push_back(child);
        child->setParent(this);
        return 1;
    }
    // With down set, the call is passed on through the whole subtree; without it, only the base
    // class's handling of this node runs.
    void matrixDirty(bool down) override {
        H5Element::matrixDirty(down);
        if (down)
            for (auto& c : children)
                c->matrixDirty(true);
    }
    // The topmost child under the point, depth first; the node itself when no child is hit.
    H5Element* hit(int x, int y) {
        // Later children lie on top, so the search runs from the last to the first. The index is
        // tested before it is decremented, which keeps the unsigned counter from wrapping and lets
        // an empty list fall through to the node itself.
        for (size_t i = children.size(); i-- > 0;) {
            // The cast relies on every child being a BenchBox, as makeGrid ensures; another
            // element type in this tree would break it.
            BenchBox* c = static_cast<BenchBox*>(children[i].get());
            if (c->isPointInside(x, y))
                return c->hit(x, y);
        }
        return this;
    }
    std::vector<ObjectPtr<H5Element>> children;
};

void BM_SetAttribute(benchmark::State& state) {
    setUpEngineBench();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5Element> e(new BenchBox(doc));
    char value[16];
    int i = 0;
    for (auto _ : state) {
        // The mask keeps the number within 0 to 1023, so it fits the buffer easily, and each write
        // stores a value different from the one before.
        snprintf(value, sizeof value, "%d", i++ & 1023);
        e->setAttribute("Data-Value", value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetAttribute);

void BM_GetAttribute(benchmark::State& state) {
    setUpEngineBench();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5Element> e(new BenchBox(doc));
    // The count must stay a power of two that matches the mask 7 below: i = 9 gives index 1,
    // "alt".
    const char* names[8] = {"title", "alt", "src", "href", "data-a", "data-b", "role", "name"};
    for (const char* n : names)
        e->setAttribute(n, "value");
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(e->getAttribute(names[i++ & 7]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAttribute);

// 100 rows of 100 cells, each cell 10 x 10 at its place in a 1000 x 1000 root.
ObjectPtr<BenchBox> makeGrid(H5Document* doc) {
    ObjectPtr<BenchBox> root(new BenchBox(doc));
    root->setLayoutRectangle(position{0, 0, 1000, 1000});
    for (int r = 0; r < 100; ++r) {
        ObjectPtr<BenchBox> row(new BenchBox(doc));
        row->setLayoutRectangle(position{0, float(r * 10), 1000, 10});
        root->appendChild(row);
        for (int c = 0; c < 100; ++c) {
            ObjectPtr<BenchBox> cell(new BenchBox(doc));
            // Positions are relative to the parent, so the cell has y = 0 and takes its height on
            // the page from its row. Row 37, column 52 covers x from 520 to 530 and y from 370 to
            // 380.
            cell->setLayoutRectangle(position{float(c * 10), 0, 10, 10});
            row->appendChild(cell);
        }
    }
    return root;
}

// Matrices already valid: the steady state of pointer moves over a still page.
void BM_HitTest10k(benchmark::State& state) {
    setUpEngineBench();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<BenchBox> root = makeGrid(doc);
    unsigned seed = 1;
    for (auto _ : state) {
        // A fixed pseudo-random sequence, the same in every run; unsigned overflow simply wraps.
        // The first seed is 1103527590, giving x = 590 and y = 663. The search then tries rows 99
        // down to 66 and cells 99 down to 59, 75 tests in all.
        seed = seed * 1103515245u + 12345u;
        const int x = int(seed % 1000), y = int((seed >> 10) % 1000);
        benchmark::DoNotOptimize(root->hit(x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTest10k);

// The root moved before every test: the hit path revalidates its matrices.
void BM_HitTest10kAfterMove(benchmark::State& state) {
    setUpEngineBench();
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<BenchBox> root = makeGrid(doc);
    unsigned seed = 1;
    float dx = 0;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        // Switches between 1 and 0, so each iteration really changes the root's position.
        dx = dx == 0 ? 1 : 0;
        root->setLayoutRectangle(position{dx, 0, 1000, 1000});
        // This walks all 10,101 nodes inside the timed loop, so the figure includes marking the
        // tree as well as the hit test.
        root->matrixDirty(true);
        // x runs from 1 to 999, which lies inside the root whether its left edge is at 0 or at 1.
        const int x = int(seed % 999) + 1, y = int((seed >> 10) % 1000);
        benchmark::DoNotOptimize(root->hit(x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTest10kAfterMove);

// A chain of 20 elements, 10 listeners each; one "click" fired at the deepest climbs to the top. The listeners
// are native functions, so the figure is the engine's dispatch, not script execution.
class ChainNode : public H5Element {
public:
    ChainNode() : H5Element(nullptr, false) {}
    bool fireClick(const ObjectPtr<ElementEvent>& e) { return fireon("onclick", e, true); }
};

long gCalls = 0;
JSValue countCall(JSContext*, JSValueConst, int, JSValueConst*) {
    ++gCalls;
    return JS_UNDEFINED;
}

void BM_Dispatch10x20(benchmark::State& state) {
    setUpEngineBench();
    // The library may call this function several times with growing iteration counts, so the total
    // must restart to match this call's iterations.
    gCalls = 0;
    script::ScriptState* ss = new script::ScriptState();
    ss->init();
    JSContext* ctx = ss->getContext();
    std::vector<ObjectPtr<ChainNode>> chain;
    for (int i = 0; i < 20; ++i) {
        chain.push_back(new ChainNode());
        // chain[0] is the top and each later node hangs below the one before it, so chain.back()
        // is the deepest.
        if (i)
            chain[i]->setParent(chain[i - 1]);
        for (int l = 0; l < 10; ++l)
            chain[i]->addEventListener(stringT("click"),
                                       script::ScriptVar(ctx, JS_NewCFunction(ctx, &countCall, "l", 1), false));
    }
    for (auto _ : state) {
        // Each dispatch gets a new event, whose creation is part of the measured time.
        ObjectPtr<ElementEvent> e(new ElementEvent(chain.back(), "click"));
        chain.back()->fireClick(e);
    }
    state.SetItemsProcessed(state.iterations());
    // A full climb through 20 nodes with 10 listeners each gives 200; a lower figure means that
    // some listeners were not reached.
    state.counters["listener_calls_per_dispatch"] = double(gCalls) / double(state.iterations());
    // The listeners hold script values of this context, so the nodes must let go of them before
    // the script state is deleted.
    chain.clear();
    delete ss;
}
BENCHMARK(BM_Dispatch10x20);

// ---- box elements: markup, layout, hit testing ----

class BenchBody : public H5ElementTag {
public:
    using H5ElementTag::H5ElementTag;
    uint32_t getType() const override { return kTypeBody | kTypeBox | kTypeNode; }
};

// Rows of boxes with attributes, inline styles, text and entities: about `bytes` of markup.
std::string markup(size_t bytes) {
    std::string out;
    int i = 0;
    // Whole rows are added until the size is reached, so the result can run over by part of a row
    // but never ends inside a tag.
    while (out.size() < bytes) {
        out += "<div class=\"row r" + std::to_string(i % 7) + "\" id=\"row" + std::to_string(i) +
               "\" style=\"flex-direction:row;height:20px\"><span title=\"cell &amp; more\">item " +
               std::to_string(i) + " &lt;b&gt;</span><p style=\"width:40px\">x</p></div>\n";
        ++i;
    }
    return out;
}

// A body holding `count` boxes in rows of 10, laid out in 800 x 600.
struct BoxPage {
    explicit BoxPage(int count) {
        doc = new H5Document();
        body = new BenchBody(doc.get(), "body");
        doc->setRoot(body.get());
        doc->setBody(body.get());
        doc->setSize(800, 600);
        body->setAttr("style", "width:800px;height:600px;flex-direction:column");
        std::string html;
        // Each row is itself a box and holds 9 more, which makes 10. A count of 10,000 gives 1,000
        // rows with 9,000 cells; a remainder is dropped, so 25 would give 20 boxes.
        for (int r = 0; r < count / 10; ++r) {
            html += "<div style=\"flex-direction:row;height:10px\">";
            for (int c = 0; c < 9; ++c)
                html += "<div style=\"width:80px;height:10px\"></div>";
            html += "</div>";
        }
        body->setInnerHtml(html.c_str());
        // Runs after the markup is in place, so that a finished page has its layout ready for hit
        // testing.
        doc->updateBody(0.0f);
    }
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> body;
};

void BM_SetInnerHtml1MB(benchmark::State& state) {
    setUpEngineBench();
    const std::string html = markup(1 << 20);
    ObjectPtr<H5Document> doc(new H5Document());
    ObjectPtr<H5ElementTag> body(new BenchBody(doc.get(), "body"));
    doc->setRoot(body.get());
    for (auto _ : state) {
        body->setInnerHtml(html.c_str());
        benchmark::DoNotOptimize(body->getChildrenCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
    state.counters["elements"] = double(body->getChildrenCount());
}
BENCHMARK(BM_SetInnerHtml1MB)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayout10k(benchmark::State& state) {
    setUpEngineBench();
    for (auto _ : state) {
        // The page is created and destroyed within the iteration, so the time covers parsing,
        // layout and teardown.
        BoxPage page(10000);
        benchmark::DoNotOptimize(page.body->getChildrenCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BuildAndLayout10k)->Unit(benchmark::kMillisecond);

void BM_BoxHitTest10k(benchmark::State& state) {
    setUpEngineBench();
    BoxPage page(10000);
    int i = 0;
    H5Element* last = nullptr;
    for (auto _ : state) {
        // x stays below 720, the width of 9 cells of 80 px, and y below the body's height of 600.
        // The steps 37 and 13 share no factor with those limits, so the points spread over the
        // page and repeat only after 3,600 tests; i = 20 gives x = 20, y = 260.
        const int x = (i * 37) % 720, y = (i * 13) % 600;
        ++i;
        last = page.body->getChildByPoint(x, y, 0);
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxHitTest10k);

} // namespace


BENCHMARK_MAIN();
