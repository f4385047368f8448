// Elements a page drops are collected, counted by the engine's live node count: those held as weak-map and weak-set
// keys (with the subtrees they sit in), and those whose dataset a script read. The wrappers of a kept detached
// tree's nodes stay (their properties, identity and listeners) as long as the page reaches one node of the tree.
#include <gtest/gtest.h>

#include "BuiltinsView.h"
#include "core/html/dom/H5Element.h"

#include <quickjs.h>

#include <string>

namespace {

using builtins::View;
using tovri::H5Element;

int liveNodes() {
    return H5Element::sCounter.live.load();
}

void collect(View& view) {
    JSRuntime* rt = JS_GetRuntime(view.window()->scriptState()->getContext());
    // Twice: what the first collection frees, the second one's weak references look at.
    JS_RunGC(rt);
    JS_RunGC(rt);
}

const char* const kPage = "<!DOCTYPE html><html><body><div id='kept'></div><script>\n"
                          "var wm = new WeakMap(), ws = new WeakSet(), kept = document.getElementById('kept');\n"
                          "wm.set(kept, 'kept'); kept.dataset.name = 'k';\n"
                          "var ready = true;\n"
                          "</script></body></html>";

TEST(CollectedNodes, DroppedSubtreesWhoseNodesAreWeakKeysGo) {
    View view;
    ASSERT_TRUE(view.load(kPage, "ready"));
    collect(view);
    const int before = liveNodes();
    // Subtrees out of the document, their inner nodes reached by walks: the keys' wrappers go when their subtree's
    // root goes, freed by the root's nodes, not by the script.
    EXPECT_EQ(view.run("(function () {\n"
                       "  for (var i = 0; i < 200; i++) {\n"
                       "    var p = document.createElement('div');\n"
                       "    p.innerHTML = '<p><b><i>x</i></b><u>y</u></p><p>z</p>';\n"
                       "    for (var n = p.firstChild; n; n = n.nextSibling)\n"
                       "      for (var c = n.firstChild; c; c = c.nextSibling) { wm.set(c, { i: i }); ws.add(c); }\n"
                       "    kept.appendChild(p);\n"
                       "    p.remove();\n"
                       "  }\n"
                       "  return kept.childNodes.length;\n"
                       "})()"),
              "0");
    collect(view);
    EXPECT_EQ(liveNodes(), before);
    // A third collection walks what the second left.
    collect(view);
    EXPECT_EQ(view.run("[wm.get(kept), ws.has(kept), kept.dataset.name].join()"), "kept,false,k");
}

TEST(CollectedNodes, ElementsWhoseDatasetWasReadGo) {
    View view;
    ASSERT_TRUE(view.load(kPage, "ready"));
    collect(view);
    const int before = liveNodes();
    EXPECT_EQ(view.run("(function () {\n"
                       "  var same = 0;\n"
                       "  for (var i = 0; i < 300; i++) {\n"
                       "    var e = document.createElement('span');\n"
                       "    e.dataset.fooBar = String(i);\n"
                       "    if (e.dataset === e.dataset && e.getAttribute('data-foo-bar') === String(i)) same++;\n"
                       "  }\n"
                       "  return same;\n"
                       "})()"),
              "300");
    EXPECT_GE(liveNodes(), before + 1);
    collect(view);
    EXPECT_EQ(liveNodes(), before);
    // The kept element's map is the same object, and it answers as before.
    EXPECT_EQ(view.run("var d = kept.dataset; d.other = 'o'; [d === kept.dataset, d.name, kept.getAttribute('data-other'),"
                       " Object.keys(d).join('+'), String(d)].join()"),
              "true,k,o,name+other,[object DOMStringMap]");
}

TEST(CollectedNodes, AKeptDetachedTreeKeepsItsNodesWrappers) {
    View view;
    ASSERT_TRUE(view.load(kPage, "ready"));
    collect(view);
    const int before = liveNodes();
    // Each case keeps one node of a detached tree (by `keep`), marks every node, drops the rest, and reads the marks
    // back through tree walks from the kept node after collections.
    struct Case {
        const char* name;
        const char* keep; // an expression of the tree's root r
    };
    const Case cases[] = {
        {"root", "r"},
        {"deep child", "r.firstChild.firstChild"},
        {"last leaf", "r.lastChild"},
        {"text", "r.firstChild.firstChild.firstChild"},
        {"fragment", "(function () { var f = document.createDocumentFragment(); f.appendChild(r); return f; })()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(view.run(std::string("var kept2 = []; (function () {\n"
                                       "  for (var i = 0; i < 20; i++) {\n"
                                       "    var r = document.createElement('div');\n"
                                       "    r.innerHTML = '<p><b>t</b><i></i></p><u></u><s></s>';\n"
                                       "    var all = [r, r.firstChild, r.firstChild.firstChild, r.firstChild.firstChild.firstChild,\n"
                                       "               r.firstChild.lastChild, r.lastChild];\n"
                                       "    all.forEach(function (n, k) { n.mark = i * 10 + k; });\n"
                                       "    r.lastChild.addEventListener('x', function () { this.heard = (this.heard || 0) + 1; });\n"
                                       "    kept2.push({ node: ") +
                               c.keep +
                               ", first: r.firstChild.firstChild });\n"
                               "  }\n"
                               "  return kept2.length;\n"
                               "})()"),
                  "20");
        // Garbage enough for the collector to run by itself too.
        view.run("(function () { var g = []; for (var i = 0; i < 20000; i++) g.push({ i: i }); return g.length; })()");
        collect(view);
        collect(view);
        EXPECT_EQ(view.run("(function () {\n"
                           "  var good = 0;\n"
                           "  kept2.forEach(function (k, i) {\n"
                           "    var n = k.node; while (n.parentNode) n = n.parentNode;\n"
                           "    var r = n.nodeType === 11 ? n.firstChild : n;\n"
                           "    var all = [r, r.firstChild, r.firstChild.firstChild, r.firstChild.firstChild.firstChild,\n"
                           "               r.firstChild.lastChild, r.lastChild];\n"
                           "    r.lastChild.dispatchEvent(new Event('x'));\n"
                           "    if (all.every(function (m, j) { return m.mark === i * 10 + j; }) &&\n"
                           "        k.first === r.firstChild.firstChild && r.lastChild.heard === 1) good++;\n"
                           "  });\n"
                           "  return good;\n"
                           "})()"),
                  "20");
        view.run("kept2 = null; 0");
        collect(view);
        collect(view);
        EXPECT_EQ(liveNodes(), before);
    }
}

} // namespace
