// Elements a page drops are collected, counted by the engine's live node count: those held as weak-map and weak-set
// keys (with the subtrees they sit in), and those whose dataset a script read.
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

} // namespace
