// The cascade on a generated page: 2,000 elements 12 levels deep under a 1,000-rule sheet of type, class,
// descendant and pseudo-class selectors. Full style (the sheet applied to the whole tree, with and without the
// computed-style passes) and one hover change over a 200-element subtree per frame. With --emit-page=FILE it writes
// the same page for Chromium instead (see run.sh), whose hover stand-in is a class toggled on the same element.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/helper/NameString.h"
#include "core/helper/ThreadData.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/style/H5MediaQuery.h"
#include "core/html/style/H5StyleSheet.h"

using namespace tovri;

namespace {

constexpr int kElements = 2000;
constexpr int kDepth = 12;
constexpr int kRules = 1000;
// The count includes the root, so elements 0 to 199 are the hover subtree and 200 to 1999 the rest
// of the page. makePage() relies on this split of the indices.
constexpr int kHoverSubtree = 200;
constexpr int kClasses = 200;

const char* const kTags[] = {"div", "span", "p", "li", "a", "section", "ul", "em"};

// One element of the page. A parent's index is always lower than its child's, so a single pass in
// order can build the tree.
struct Spec {
    int parent; // index, -1 for the body
    std::string tag;
    std::string cls;
};

struct Page {
    std::vector<Spec> elements; // element 0 is the hover subtree's root (class "hov")
    std::string css;           // the engine's sheet
    std::string chromeCss;     // the same with ".hov:hover" written ".hov.on"
};

Page makePage() {
    // The seed is fixed, so a given build makes the same page on every run. Adding, removing or
    // reordering a draw changes everything drawn after it, and timings from before and after no
    // longer describe the same page.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    Page page;
    std::vector<int> depth;
    // Appends an element with a random tag and zero to three classes, and returns its index for
    // use as a parent. depth runs parallel to page.elements; a child of the body has depth 1.
    auto add = [&](int parent) {
        Spec s;
        s.parent = parent;
        s.tag = kTags[pick(8)];
        for (int k = pick(4); k > 0; --k)
            s.cls += (s.cls.empty() ? "c" : " c") + std::to_string(pick(kClasses));
        page.elements.push_back(s);
        depth.push_back(parent < 0 ? 1 : depth[size_t(parent)] + 1);
        return int(page.elements.size()) - 1;
    };
    // The hover subtree: a root and 199 descendants at most 6 levels below it.
    add(-1);
    page.elements[0].cls += page.elements[0].cls.empty() ? "hov" : " hov";
    while ((int)page.elements.size() < kHoverSubtree) {
        int p = pick(int(page.elements.size()));
        // The root has depth 1, so a parent at depth 6 or less keeps descendants within depth 7. A
        // rejected pick is drawn again; the loop ends because the root always qualifies.
        if (depth[size_t(p)] < 7)
            add(p);
    }
    // One chain reaching the full depth, then the rest anywhere above it.
    int chain = add(-1);
    // The chain starts at depth 1 with index 200, and eleven more elements take it to depth 12 at
    // index 211.
    for (int d = 2; d <= kDepth; ++d)
        chain = add(chain);
    while ((int)page.elements.size() < kElements) {
        // The range starts one below the first index outside the hover subtree, and that extra
        // value stands for the body. With 212 elements pick(13) gives 199 to 211, and 199 becomes
        // -1. The hover subtree is never picked, so it stays at 200 elements.
        int p = kHoverSubtree + pick(int(page.elements.size()) - kHoverSubtree + 1) - 1;
        if (p < kHoverSubtree)
            p = -1;
        if (p < 0 || depth[size_t(p)] < kDepth)
            add(p);
    }
    auto cls = [&] { return "c" + std::to_string(pick(kClasses)); };
    for (int r = 0; r < kRules; ++r) {
        std::string sel, chromeSel;
        // Of every 20 rules 5 are type, 7 class, 5 descendant and 3 pseudo-class selectors, which
        // makes 250, 350, 250 and 150 of the 1,000.
        const int kind = r % 20;
        if (kind < 5) {
            sel = kTags[pick(8)];
        } else if (kind < 12) {
            sel = (pick(3) == 0 ? std::string(kTags[pick(8)]) : std::string()) + "." + cls();
        } else if (kind < 17) {
            switch (pick(3)) {
            case 0:
                sel = "." + cls() + " ." + cls();
                break;
            case 1:
                sel = std::string(kTags[pick(8)]) + " ." + cls();
                break;
            default:
                sel = "." + cls() + " " + kTags[pick(8)];
            }
        } else {
            switch (pick(4)) {
            case 0:
                sel = ".hov:hover ." + cls();
                chromeSel = ".hov.on ." + cls();
                break;
            case 1:
                sel = "li:first-child";
                break;
            case 2:
                sel = "." + cls() + ":nth-child(2n+1)";
                break;
            default:
                sel = ".hov:hover " + std::string(kTags[pick(8)]);
                // ".hov:hover" is 10 characters long, so substr(10) keeps the space and the tag
                // just drawn: ".hov:hover li" becomes ".hov.on li". A class and a pseudo-class
                // weigh the same in specificity, so the swap doesn't change which rule wins.
                chromeSel = ".hov.on" + sel.substr(10);
            }
        }
        if (chromeSel.empty())
            chromeSel = sel;
        // The longest declaration, with a width of 209px and a margin of 19px, takes 54
        // characters, well within the buffer.
        char decl[160];
        snprintf(decl, sizeof(decl), " { color: #%06x; width: %dpx; margin-left: %dpx; }\n", unsigned(rng() & 0xFFFFFF),
                 10 + pick(200), pick(20));
        page.css += sel + decl;
        page.chromeCss += chromeSel + decl;
    }
    return page;
}

// The page built as an engine document. Members are destroyed in reverse order, so the element
// references go before doc, whose raw pointer every element was given.
struct Engine {
    ObjectPtr<H5Document> doc;
    ObjectPtr<H5ElementTag> html, body;
    std::vector<ObjectPtr<H5ElementTag>> elements;

    explicit Engine(const Page& page) {
        hf_setMainThreadID();
        NameString::init();
        doc = new H5Document();
        html = new H5ElementTag(doc.get(), "html");
        doc->setRoot(html.get());
        body = new H5ElementTag(doc.get(), "body");
        html->appendChild(body.get());
        doc->setBody(body.get());
        // Spec's order guarantees that elements[parent] is already filled when a child is
        // appended.
        for (const Spec& s : page.elements) {
            ObjectPtr<H5ElementTag> e(new H5ElementTag(doc.get(), s.tag.c_str()));
            (s.parent < 0 ? body.get() : elements[size_t(s.parent)].get())->appendChild(e.get());
            if (!s.cls.empty())
                e->setAttr("class", s.cls.c_str());
            elements.push_back(e);
        }
        ObjectPtr<H5MediaQueryList> none;
        doc->getDocStyleSheet().parseStyleSheet(page.css.c_str(), "", doc.get(), none);
        // Parsing and sorting happen once here, so no benchmark loop includes them.
        doc->getDocStyleSheet().sortSelectors();
    }

    // Starts at html, so html and body are styled in addition to the 2,000 generated elements.
    void cascade() { html->applyStyleSheet(doc->getDocStyleSheet()); }

    // The style passes of every element marked dirty (combine, layout styles, render styles).
    static void update(H5Element* e) {
        // An unmarked element ends the descent, so a marked one below it is not reached; the walk
        // depends on the ancestors of a marked element being marked too.
        if (!e->hasFlag(H5Element::kFlagNeedUpdate))
            return;
        e->update(0.0f);
        for (int i = 0; i < e->getChildrenCount(); ++i)
            update(e->getChild(i).get());
    }

    // Collects e and its descendants, parents first. The pointers are not owning, so the list must
    // not outlive the Engine.
    static void subtree(H5Element* e, std::vector<H5Element*>& out) {
        out.push_back(e);
        for (int i = 0; i < e->getChildrenCount(); ++i)
            subtree(e->getChild(i).get(), out);
    }
};

const Page& page() {
    static const Page p = makePage();
    return p;
}

void BM_ApplyStyleSheet(benchmark::State& state) {
    Engine engine(page());
    // The first application is left out of the timing, so the loop measures applying the sheet
    // again to a tree that already has its styles.
    engine.cascade();
    for (auto _ : state)
        engine.cascade();
    state.counters["elements"] = double(engine.elements.size());
}
BENCHMARK(BM_ApplyStyleSheet)->Unit(benchmark::kMillisecond);

void BM_ApplyStyleSheetAndComputedStyle(benchmark::State& state) {
    Engine engine(page());
    engine.cascade();
    Engine::update(engine.html.get());
    for (auto _ : state) {
        engine.cascade();
        Engine::update(engine.html.get());
    }
}
BENCHMARK(BM_ApplyStyleSheetAndComputedStyle)->Unit(benchmark::kMillisecond);

void BM_HoverChangeFrame(benchmark::State& state) {
    Engine engine(page());
    engine.cascade();
    // Settles the whole tree first, so the first timed frame doesn't also pay for the initial
    // style passes.
    Engine::update(engine.html.get());
    H5ElementTag* hov = engine.elements[0].get();
    std::vector<H5Element*> sub;
    Engine::subtree(hov, sub);
    bool on = false;
    int refreshed = 0;
    for (auto _ : state) {
        // Frames alternate between entering and leaving, so the mean time covers both directions.
        on = !on;
        // What the pointer handlers do: the state on the element and its ancestors, then the re-test of the
        // elements the change can concern.
        for (H5Element* e = hov; e; e = e->getParent().get())
            e->setPseudoClass("hover", on);
        // This runs only after the whole chain has its new state, because a rule such as
        // ".hov:hover li" tests an ancestor of the element being matched.
        for (H5Element* e : sub)
            refreshed += e->findStylesChanges();
        Engine::update(engine.html.get());
    }
    state.counters["subtree"] = double(sub.size());
    state.counters["refreshed/frame"] = double(refreshed) / double(state.iterations());
}
BENCHMARK(BM_HoverChangeFrame)->Unit(benchmark::kMicrosecond);

// Quotes s as a JavaScript string. A raw line break may not stand inside one, so it becomes \n;
// quotes and backslashes get a backslash, and all else passes unchanged, which is enough for the
// generated sheet.
std::string jsString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The same page for Chromium: the tree built by script, then timed recalculations with performance.now().
void emitPage(const char* path) {
    // Each element becomes a row such as [-1,"div","hov"]. Tags and classes hold only letters,
    // digits and spaces, so they need no escaping.
    const Page& p = page();
    std::string html = "<!DOCTYPE html><html><head><script>\nconst E=[";
    for (const Spec& s : p.elements)
        html += "[" + std::to_string(s.parent) + ",\"" + s.tag + "\",\"" + s.cls + "\"],";
    html += "];\nconst CSS=" + jsString(p.chromeCss) + ";\n";
    // Style is recalculated lazily, so force() reads computed colours to make it happen inside the
    // timed span. Each full round first settles the page with the sheet disabled, then times the
    // recalculation after enabling it. Each hover round toggles "on" on els[0], the root of the
    // hover subtree. Both report the median.
    html += R"JS(
window.onload = () => {
  const els = [];
  for (const [parent, tag, cls] of E) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    (parent < 0 ? document.body : els[parent]).appendChild(e);
    els.push(e);
  }
  const last = els[els.length - 1];
  const st = document.createElement('style');
  st.textContent = CSS;
  document.head.appendChild(st);
  const force = () => getComputedStyle(last).color + getComputedStyle(els[0]).color;
  force();
  const full = [], hover = [];
  for (let r = 0; r < 30; ++r) {
    st.disabled = true; force();
    st.disabled = false;
    const t0 = performance.now(); force(); full.push(performance.now() - t0);
  }
  for (let r = 0; r < 200; ++r) {
    els[0].classList.toggle('on');
    const t0 = performance.now(); force(); hover.push(performance.now() - t0);
  }
  const med = a => { a.sort((x, y) => x - y); return a[a.length >> 1]; };
  const pre = document.createElement('pre'); pre.id = 'o';
  pre.textContent = 'chromium_full_recalc_ms ' + med(full).toFixed(3) + '\nchromium_hover_recalc_us ' + (med(hover) * 1000).toFixed(1);
  document.body.appendChild(pre);
};
</script></head><body></body></html>
)JS";
    std::ofstream(path) << html;
}

} // namespace

int main(int argc, char** argv) {
    // The option is looked for before the benchmark library sees the arguments, and it ends the
    // program without running a benchmark. "--emit-page=" has 12 characters, so argv[i] + 12 is
    // the file path.
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--emit-page=", 12) == 0) {
            emitPage(argv[i] + 12);
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
