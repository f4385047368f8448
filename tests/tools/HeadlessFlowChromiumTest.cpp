// Pages in standards mode (opened with <!DOCTYPE html>), written as authors write them, compiled by tfbs and laid
// out by the headless host beside headless Chromium: every element's bounding rectangle and the line rectangles of
// the marked inline elements (getClientRects) agree within a pixel, and the pictures (with the text transparent)
// within the gallery's tolerance. The text is Liberation Mono at sizes where its advance is a whole number of pixels to within
// a few thousandths (the built-in renderer rounds every glyph advance to a whole pixel; Chromium does not). Skipped
// when no Chromium is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "../support/Chromium.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const char kFontFile[] = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
const char kBoldFile[] = "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf";
const char kCjkFile[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const int kWidth = 600, kHeight = 400;

struct FlowPage {
    const char* name;
    const char* style;
    const char* body;
    // The picture is compared too.
    bool picture = true;
};

// The probe: each element of the body (scripts and line breaks aside) in document order as "b i x y w h", and each line
// fragment of its client rectangles as "r i x y w h"; in the title for Chromium's dump, in the log for the engine.
const char kProbe[] =
    "<script>window.addEventListener('load',()=>{const out=[];const f=v=>Math.round(v*100)/100;"
    "let i=-1;document.querySelectorAll('body *').forEach(e=>{if(/^(script|br)$/i.test(e.tagName))return;++i;"
    "const b=e.getBoundingClientRect();out.push(['b',i,f(b.x),f(b.y),f(b.width),f(b.height)].join(' '));"
    "if(e.dataset.lines!==undefined)for(const r of e.getClientRects())"
    "out.push(['r',i,f(r.x),f(r.y),f(r.width),f(r.height)].join(' '));});"
    "const s=out.join(';');console.log('FLOW '+s);document.title=s;});</script>";

// A red 80 x 60 picture.
#define TW_RED_PNG "data:image/png;base64," \
    "iVBORw0KGgoAAAANSUhEUgAAAFAAAAA8CAIAAAB+RarbAAAAYklEQVR4nO3PMRHAQBDEsONPOsHw1RbWjAFY992l2h8AAwMDAwMD" \
    "Z9ofAAMDAwMDA2faHwADAwMDAwNn2h8AAwMDAwMDZ9ofAAMDAwMDA2faHwADAwMDAwNn2h8AAwMDP/QDxjKuT98AffUAAAAASUVO" \
    "RK5CYII="

const FlowPage kPages[] = {
    {"article", "",
     "<h1>A title</h1><p>Count <b data-lines>3</b> items and a long sentence that should wrap at the width of the "
     "view, with <a href=\"#x\" data-lines>a link that runs over the end of the line</a> and more words.</p>"
     "<h2>Second part</h2><p>Another paragraph.</p>"},
    {"adjacent_text", "",
     "<p id=p></p><p id=q>Before <span data-lines>inside a span</span> after.</p>"
     "<script>const p=document.getElementById('p');p.append('Count ');p.append(String(3));"
     "p.append(' items in the list, and the text nodes share their lines as one run of words that wraps.');"
     "</script>"},
    {"lists", "", "<ul><li>one</li><li>two<ul><li>two a</li><li>two b</li></ul></li></ul><ol><li>first</li>"
                  "<li>second</li></ol>"},
    {"collapsing_margins", "div{margin:20px 0}.pad{padding-top:1px}.bfc{overflow:hidden}",
     "<div><div><p>nested margins collapse</p></div></div><div class=pad><p>padding holds it</p></div>"
     "<div class=bfc><p>a new context holds it</p></div><div></div><p>after an empty block</p>"},
    {"inline_blocks", ".ib{display:inline-block;width:60px;height:40px;background:#8ad}.t{vertical-align:top}"
                      ".m{vertical-align:middle}.bo{vertical-align:bottom}",
     "<p>text <span class=ib></span> on the baseline <span class=ib style=\"height:20px\"></span> end</p>"
     "<p>top <span class=\"ib t\"></span> bottom <span class=\"ib bo\"></span> done</p>"},
    {"white_space", "div{width:200px;margin-bottom:10px;background:#eee}",
     "<div>normal   collapses   runs of   spaces and wraps lines</div>"
     "<div style=\"white-space:nowrap\">nowrap keeps   all the words on a single line</div>"
     "<div style=\"white-space:pre\">pre keeps   spaces\nand line feeds</div>"
     "<div style=\"white-space:pre-wrap\">pre-wrap keeps   spaces and wraps the lines</div>"
     "<div style=\"white-space:pre-line\">pre-line   drops spaces\nkeeps feeds</div>"},
    {"pre", "pre{font-family:'Liberation Mono'}", "<p>Code:</p><pre>int main() {\n    return 0;\n}</pre><p>done</p>"},
    {"flex_in_block", ".row{display:flex}.row div{background:#fca;margin:4px}",
     "<p>before</p><div class=row><div>one</div><div>two words</div><div>three</div></div><p>after</p>"},
    {"block_in_flex", ".row{display:flex}.col{width:200px;background:#cef}",
     "<div class=row><div class=col><p>a paragraph in a flex item that wraps its lines</p><p>second</p></div>"
     "<div class=col><h3>heading</h3></div></div>"},
    {"text_align", "p{width:300px;background:#eee}",
     "<p style=\"text-align:center\">centred text on a line</p><p style=\"text-align:right\">right</p>"
     "<p style=\"text-indent:30px\">indented first line of a paragraph that runs on to a second line</p>"},
    {"line_height", "", "<p style=\"line-height:2\">double <b data-lines>line</b> height on each line of the "
                        "paragraph that wraps to more lines</p><p style=\"line-height:30px\">thirty pixels</p>"},
    {"breaks", "", "<p>one<br>two<br><br>four</p>"},
    {"inline_box_edges", ".e{padding:0 6px;border:2px solid #c33;background:#fee}",
     "<p>a <span class=e data-lines>box with padding and a border that breaks across the end of this line</span>"
     " and then goes on.</p>"},
    {"inline_box_one_line", ".e{padding:0 6px;border:2px solid #c33;background:#fee}",
     "<p>a <span class=e data-lines>short box</span> and <b class=e data-lines>another</b> on one line.</p>"},
    {"flex_column_items", ".chat{display:flex;flex-direction:column;width:300px;background:#f4f4f4}"
                          ".m{background:#dfe;margin:4px;padding:4px}",
     "<div class=chat><div class=m>a message that is long enough to wrap onto a second line</div>"
     "<div class=m>short</div><div class=m>third message</div></div>"},
    {"narrow_column", ".col{width:150px;background:#ffe}", "<div class=col><p>A narrow column of text makes many "
                                                           "short lines out of one paragraph.</p><p>Two.</p></div>"},
    {"sub_sup", "", "<p>H<sub data-lines>2</sub>O and x<sup data-lines>2</sup> in a line</p>"},
    {"pre_wrap_long", "div{width:180px;white-space:pre-wrap;background:#eee}",
     "<div>a  long   line with   kept spaces that wraps\nand a second line</div>"},
    {"marked_output", "code{font-family:'Liberation Mono'}",
     "<h2>Install</h2><p>Run <code data-lines>npm install</code> and then <strong data-lines>restart</strong>.</p>"
     "<ul><li>first <em>point</em></li><li>second point</li></ul><blockquote><p>a quote</p></blockquote>"},
    {"preact_output", ".app{display:flex;flex-direction:column}.row{display:flex;gap:0}",
     "<div class=app id=app></div><script>const a=document.getElementById('app');const h=document.createElement('h3');"
     "h.textContent='Counter';a.appendChild(h);const p=document.createElement('p');p.append('Count ');"
     "p.append(String(7));p.append(' items');a.appendChild(p);</script>"},
    {"cjk", ".j{font-family:'WenQuanYi Micro Hei';font-size:16px;width:200px}",
     "<p class=j>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81"
     "\xAF\xE5\x8D\x98\xE8\xAA\x9E\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xAB\xE7\xA9\xBA\xE7\x99\xBD"
     "\xE3\x81\x8C\xE3\x81\xAA\xE3\x81\x8F\xE3\x81\xA6\xE3\x82\x82\xE8\xA1\x8C\xE3\x82\x92\xE6"
     "\x8A\x98\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x99\xE3\x80\x82</p>"},
    // Japanese in a family that has no Japanese: the glyphs come from the font fontconfig finds for them (at a set
    // line height; fallback_line_heights has such lines at `normal`).
    {"cjk_fallback", ".w{width:260px;line-height:20px;background:#eef}",
     "<p class=w>Text \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81"
     "\xAF\xE5\x8D\x98\xE8\xAA\x9E\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xAB\xE7\xA9\xBA\xE7\x99\xBD"
     "\xE3\x81\x8C\xE3\x81\xAA\xE3\x81\x8F <b data-lines>\xE5\xA4\xAA\xE5\xAD\x97</b> and "
     "<span data-lines>\xE3\x81\x82 mixed \xE3\x81\x84</span> end</p>"},
    // The generic families as Chromium resolves them on Linux, and the smaller size of `monospace` alone when the
    // size comes from a keyword.
    {"generic_families", ".k{font-size:medium}",
     "<div><span style=\"font-family:sans-serif\">S</span></div><div><span style=\"font-family:serif\">S</span>"
     "</div><div><code>mo</code></div><div style=\"font-family:monospace,monospace\">mm</div><div class=k><code>co"
     "</code></div><div class=k><span style=\"font-family:monospace,monospace\">mm</span></div><div class=k><kbd>"
     "<span style=\"font-family:sans-serif\">in</span></kbd></div><div class=k style=\"font-family:'Liberation "
     "Mono',monospace\">lm</div><pre class=k>pre</pre>"},
    // Shaped text and right-to-left runs: Arabic joins (its letters from the fallback font), Hebrew with Latin
    // words and numbers in visual order, lines that start on the right, combining marks on their letters.
    // (At a set line height; fallback_line_heights has such lines at `normal`.)
    {"arabic", ".a{width:300px;line-height:20px;background:#eef}",
     "<p class=a dir=rtl>مرحبا بالعالم، هذه فقرة عربية قصيرة <b data-lines>تلتف</b> على عدة أسطر في العرض.</p>"},
    {"hebrew_latin", ".h{width:320px;background:#efe}",
     "<p class=h dir=rtl>שלום <span data-lines>Hello world</span> עולם 2024 ו-<b data-lines>365 ימים</b> בשנה "
     "ועוד מילים שממלאות את השורה.</p><p>Latin first, then <span data-lines>עברית כאן</span> and back.</p>"},
    {"rtl_list", "", "<ul dir=rtl><li>ראשון</li><li>שני <b data-lines>two</b></li></ul>"
                     "<ol dir=rtl><li>אחת</li><li>שתיים</li></ol>"},
    {"combining_marks", ".c{width:200px}",
     "<p class=c>Cafe\u0301 <span data-lines>nai\u0308ve re\u0301sume\u0301</span> a\u0301e\u0301i\u0301o\u0301"
     " x\u0323\u0302y</p>"},
    {"direction_align", "div{width:300px;margin-bottom:4px;background:#eee}",
     "<div dir=rtl>start in <span data-lines>rtl</span></div><div style=\"direction:rtl;text-align:end\">end in "
     "<span data-lines>rtl</span></div><div dir=auto><span data-lines>עברית</span> first</div><div "
     "style=\"text-align:end\"><span data-lines>end</span></div>"},
    {"bidi_inline", "p{width:420px}",
     "<p>Hebrew <bdi data-lines>שלום 123</bdi> and <span dir=rtl data-lines>עולם abc</span>, <bdo dir=rtl "
     "data-lines>abc</bdo> and <span style=\"unicode-bidi:bidi-override;direction:rtl\" data-lines>xyz</span> "
     "end</p><p style=\"unicode-bidi:plaintext\"><span data-lines>שלום</span> world</p>"},
    {"percent_and_limits", ".o{width:400px;background:#eee}.i{width:75%;min-width:350px;background:#cde}"
                           ".j{width:90%;max-width:100px;background:#dce}",
     "<div class=o><div class=i>min wins</div><div class=j>max wins</div></div>"},
    {"hidden", "", "<div hidden>not shown</div><p>shown</p><div style=\"display:none\">none</div><p>also</p>"},
    {"blockquote", "", "<p>quote:</p><blockquote><p>quoted words</p></blockquote><figure>figure</figure>"},
    {"widths", ".a{width:50%;background:#dfd}.b{max-width:200px;background:#ddf}.c{margin:0 40px;"
               "padding:10px;border:3px solid #999}",
     "<div class=a>half</div><div class=b>at most two hundred pixels wide in all</div><div class=c>edges</div>"},
    // Inline content beside blocks: anonymous blocks, which no margin collapses through.
    {"anonymous_blocks", ".m{margin:12px}",
     "<div>Text beside <i data-lines>a</i> block<p>para</p>tail <b>x</b> y</div>"
     "<div>pre <div class=m>margin</div> post</div><ul><li>two <b>bold</b> text<ul><li>inner</li></ul></li></ul>"},
    {"loose_body_text", ".ib{display:inline-block;width:50px;height:20px;background:#abc}",
     "\nLoose text in the body <span class=ib></span> here\n<h3>Head</h3>\n<div id=d>start</div>\n"
     "<section><span>label</span><div>block</div><a href=\"#\">link</a> words <em>em</em></section>"
     "<script>const d=document.getElementById('d');const p=document.createElement('p');p.textContent='added';"
     "d.appendChild(p);d.append(' tail words');document.querySelector('section span').textContent="
     "'a much longer label that wraps once it passes the width of the view, as this one does';</script>"},
    {"positioning", ".r{position:relative;top:5px;left:10px;background:#fdd}.c{position:relative;width:300px;"
                    "height:100px;background:#eee}.a{position:absolute;right:10px;top:10px;width:50px;height:30px;"
                    "background:#f88}.f{position:fixed;left:0;top:300px;width:100px;height:20px;background:#8f8}",
     "<p>Some <span class=r data-lines>shifted</span> text and a <span class=c style=\"display:inline-block;"
     "height:20px;width:40px\"><b class=a style=\"width:10px;height:5px\"></b></span> box</p>"
     "<div class=r>relative block</div><div class=c>container text<div class=a>abs</div> more text</div>"
     "<div class=f>fixed</div>"},
    // Markers inside the items open their first lines (outside ones take no room).
    {"list_markers", ".in{list-style-position:inside}.n{list-style:none;padding:0}",
     "<ul class=in><li><span>disc</span> item</li><li style=\"list-style-type:square;font-size:20px\"><span>"
     "square</span></li></ul><ol class=in start=9><li><span>nine</span></li><li><span>ten</span></li></ol>"
     "<ol class=in style=\"list-style-type:upper-roman\"><li><span>one</span></li><li value=4><span>four</span>"
     "</li></ol><ul class=n><li><span>no marker</span></li></ul><ul style=\"list-style:inside circle\"><li>"
     "<span>circle</span></li></ul><ol><li><p>a paragraph in an item</p></li></ol>"},
    {"nav_links", "nav a{margin-right:10px}header{border-bottom:1px solid #ccc;padding:4px}",
     "<header>\n  <nav><a href=\"#\">Home</a> <a href=\"#\">About</a> <a href=\"#\">Blog</a></nav>\n</header>\n"
     "<main>\n  <article>\n    <h1>Post title</h1>\n    <p>Posted by <a href=\"#\" data-lines>me</a></p>\n"
     "    <p>First paragraph with <em>emphasis</em> and <strong>strong words</strong> that wrap over the line's "
     "end.</p>\n  </article>\n</main>\n<footer><p><span>a</span> <span>b</span></p></footer>"},
    {"shrink_to_fit", ".card{border:1px solid #ddd;padding:10px;margin:10px 0}.card h3{margin:0 0 10px}"
                      ".pic{display:inline-block;width:40px;height:40px;background:#ccc}"
                      ".btn{display:inline-block;padding:4px 8px;border:1px solid #333}",
     "<div class=card><h3>Card title</h3><p>Card body text.</p><a class=btn href=\"#\">Action</a> "
     "<a class=btn href=\"#\">Other</a></div><div class=card><span class=pic></span>"
     " <span>Name</span></div><p>Long <span class=btn>inline block with enough words in it to fill more than the "
     "whole width of the line it is on</span> end</p>"},
    {"definition_list", "dt{font-weight:bold}",
     "<dl><dt>Term</dt><dd>Definition of the term that is long enough to wrap onto a second line in the view.</dd>"
     "<dt>Other</dt><dd>Short</dd></dl><hr><p>After rule</p><address>Written by me<br>Somewhere</address>"},
    // Sizes of the content box (box-sizing: content-box unless set), auto side margins.
    {"box_sizing", ".a{width:200px;padding:10px;border:2px solid #333}.b{width:200px;padding:10px;"
                   "box-sizing:border-box;background:#dde}.c{height:30px;min-height:40px;padding:5px;background:#ede}",
     "<div class=a>content box</div><div class=b>border box</div><div class=c>min height</div>"
     "<div style=\"width:10em;padding:1em;border:1px solid #999\">em</div>"},
    {"centred_column", ".wrap{max-width:400px;margin:0 auto;padding:0 16px;background:#f4f4f4}"
                       ".r{width:100px;margin-left:auto;background:#fdc}",
     "<div class=wrap><h1>Centred</h1><p>Text in a centred column of at most four hundred pixels, which "
     "wraps.</p><div class=r>right</div></div>"},
    {"flex_shorthand", ".flex{display:flex}.flex>div{background:#eee;padding:4px}.g{flex:1}",
     "<div class=flex><div>fixed</div><div class=g>grows to fill the rest of the row</div></div>"
     "<div class=flex style=\"justify-content:space-between\"><span>left</span><span>right</span></div>"
     "<div class=flex style=\"align-items:center;height:60px\"><div>mid</div><div style=\"height:40px\">tall</div>"
     "</div><div class=flex><div style=\"flex:1 1 100px\">a</div><div style=\"flex:2\">b</div>"
     "<div style=\"flex:none;width:50px\">c</div><div style=\"flex:1;flex-grow:3\">d</div></div>"},
    {"sidebar_layout", ".row{display:flex}.side{width:150px;background:#eef}.main{flex:1;padding:0 10px}",
     "<div class=row><aside class=side><ul><li>Link one</li><li>Link two</li></ul></aside><main class=main>"
     "<h2>Main</h2><p>Main text that is long enough to wrap inside the main column beside the side bar.</p>"
     "</main></div>"},
    {"headings", "h1,h2,h3,h4,h5,h6{margin:10px 0}",
     "<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6>"},
    // A table with a sticky header in an overflow: auto box, scrolled by the page; sections whose sticky headings
    // stay at the top of their box until their section's end pushes them up.
    {"sticky_table",
     "#s{width:300px;height:150px;overflow:auto;scrollbar-width:none;background:#fafafa}"
     "table{width:100%;border-collapse:collapse}th{position:sticky;top:0;background:#8ad;padding:4px;"
     "text-align:left;font-weight:normal}td{padding:4px;background:#eee}tr.b td{background:#dfd}"
     "#t{width:250px;height:120px;overflow:auto;scrollbar-width:none;margin-top:10px;background:#f4f4f4}"
     "#t h3{position:sticky;top:0;margin:0;background:#fca;font-size:15px;font-weight:normal}#t p{margin:0 0 8px}",
     "<div id=s><table><thead><tr><th>Name</th></tr></thead><tbody><tr><td>one</td></tr><tr class=b><td>two</td>"
     "</tr><tr><td>three</td></tr><tr class=b><td>four</td></tr><tr><td>five</td></tr><tr class=b><td>six</td></tr>"
     "<tr><td>seven</td></tr><tr class=b><td>eight</td></tr><tr><td>nine</td></tr><tr class=b><td>ten</td></tr>"
     "</tbody></table></div><div id=t><section><h3>First</h3><p>a</p><p>b</p><p>c</p></section><section>"
     "<h3>Second</h3><p>d</p><p>e</p><p>f</p><p>g</p></section></div>"
     "<script>document.getElementById('s').scrollTop=70;document.getElementById('t').scrollTop=75;</script>"},
    // A sticky footer held to the bottom of its scroll box, a sticky item of a flex row held 10 px from the left of
    // its box scrolled sideways.
    {"sticky_edges",
     "#b{width:200px;height:80px;overflow:auto;scrollbar-width:none;background:#f4f4f4}#b p{margin:0;height:30px;"
     "background:#ddf}#b .f{position:sticky;bottom:0;background:#fca}#w{display:flex;width:200px;height:40px;"
     "overflow:auto;scrollbar-width:none;margin-top:6px;background:#eee}#w div{flex:none;width:90px;height:20px;"
     "background:#dfd}#w .l{position:sticky;left:10px;background:#8ad}",
     "<div id=b><p>1</p><p>2</p><p>3</p><p class=f>foot</p><p>4</p></div><div id=w><div>a</div><div class=l>L</div>"
     "<div>b</div><div>c</div><div>d</div></div><script>document.getElementById('w').scrollLeft=150;</script>"},
    // Lengths in several units (calc(), min(), max(), clamp()) in widths, margins, paddings of a content box, a
    // flex row's gap and bases, and an absolute box's insets and height.
    {"mixed_units",
     ".w{width:500px;background:#eee;padding:5px 0}.w div{display:block}"
     ".a{width:calc(100% - 40px);height:12px;margin-left:calc(2% + 10px);background:#c66}"
     ".b{width:min(100%, 240px);height:12px;padding-left:calc(5% - 5px);background:#6c6}"
     ".c{width:clamp(100px, 30%, 400px);height:12px;margin:4px auto;background:#66c}"
     ".d{width:max(50%, 10em);height:12px;font-size:10px;background:#cc6}"
     ".g{width:calc(50% + 20px);padding:0 10%;height:10px;background:#999;border-left:6px solid #333}"
     ".f{display:flex;gap:calc(2% + 4px);width:500px;margin-top:4px}"
     ".f div{flex:0 0 calc(20% - 8px);height:14px;background:#6cc}"
     ".p{position:relative;height:40px;background:#ddd;margin-top:4px}.p div{position:absolute;"
     "left:calc(50% - 30px);top:calc(25% + 2px);width:60px;height:calc(50% - 4px);background:#c6c}",
     "<div class=w><div class=a></div><div class=b></div><div class=c></div><div class=d></div><div class=g></div>"
     "</div><div class=f><div></div><div></div><div></div><div></div></div><div class=p><div></div></div>"},
    // Background layers in the box their clip names, placed in the box their origin names (a fixed one in the view),
    // lists of layers, formulas in positions, sizes, radii and a translation.
    // Positions from the edges their keywords name (three and four words), and a local background that moves with
    // the content of its scroll box where a scrolling one stays.
    {"background_edges",
     ".e{width:160px;height:60px;margin:6px;background-color:#fc8;background-image:linear-gradient(#36c,#36c);"
     "background-size:30px 20px;background-repeat:no-repeat}#a{background-position:right 10px bottom 20%}"
     "#b{background-position:center bottom 5px}#c{background-position:bottom 4px right 30%}"
     "#d{background-position:left 1em top 2px;font-size:10px}"
     ".s{overflow:auto;scrollbar-width:none;background-position:20px 70px}#l{background-attachment:local}"
     ".s div{height:200px}",
     "<div class=e id=a></div><div class=e id=b></div><div class=e id=c></div><div class=e id=d></div>"
     "<div class='e s' id=l><div></div></div><div class='e s' id=m><div></div></div>"
     "<script>document.getElementById('l').scrollTop=40;document.getElementById('m').scrollTop=40;</script>"},
    {"background_boxes",
     ".x{width:160px;height:40px;padding:10px;border:6px solid rgba(0,0,0,.3);margin:6px;background-color:#fc8;"
     "background-repeat:no-repeat}#a{background-image:linear-gradient(#36c,#36c);background-size:40px 20px;"
     "background-origin:content-box;background-clip:padding-box}#b{background-image:linear-gradient(#3c6,#3c6),"
     "linear-gradient(#c36,#c36);background-size:30px 30px,100% 100%;background-position:calc(100% - 5px) "
     "calc(50% + 3px),0 0;background-origin:border-box,content-box;background-clip:border-box,content-box}"
     "#c{border-radius:calc(10% + 4px);background-clip:content-box}#d{transform:translate(calc(50% - 60px),"
     "calc(10px - 10%));background-image:linear-gradient(to right,#c00,#00c);background-size:calc(50% + 10px) 50%}"
     "#e{background-image:linear-gradient(#999,#999);background-attachment:fixed;background-size:100px 100px;"
     "background-position:30px 20px}",
     "<div class=x id=e></div><div class=x id=a></div><div class=x id=b></div><div class=x id=c></div>"
     "<div class=x id=d></div>"},
    // Absolute boxes against the padding box of the nearest positioned ancestor (else the view), sized by it.
    {"absolute_containing_block",
     ".card{position:relative;width:300px;padding:10px;border:4px solid #999;margin:10px 20px;background:#eee}"
     ".badge{position:absolute;top:-6px;right:-6px;width:16px;height:16px;background:#c33}"
     ".cover{position:absolute;left:0;right:0;bottom:0;height:20%;background:#8ac}"
     ".half{position:absolute;left:10%;top:50%;width:50%;height:10px;background:#fa8}"
     ".corner{position:absolute;right:20px;top:30px;width:50px;height:30px;background:#8f8}",
     "<div class=card><div><p>nested <b>words</b></p><span class=badge></span><div><div class=half></div></div>"
     "</div><div class=cover></div><p>second paragraph that wraps inside the card's width</p></div><section>"
     "<div class=corner></div><p>no positioned ancestor</p></section><div class=card style=\"height:40px\"><div "
     "style=\"position:absolute;left:5px;top:5px;right:5px\">stretched between insets</div></div>"},
    // An axis whose offsets are auto: where the box would stand in flow (after a block and its margin, in a line).
    {"absolute_static", ".box{margin:10px;padding:6px;border:2px solid #888;width:400px}"
                        ".a{position:absolute;background:#f9c}.s{width:30px;height:12px;background:#9cf;"
                        "position:absolute}",
     "<div class=box><div class=s></div><p>first paragraph</p><div class=\"s\" style=\"margin:5px\"></div>"
     "<p style=\"margin-top:30px\">after an absolute box</p><p>text <span class=a>abs</span> after and <b>bold</b>"
     "<span class=a style=\"top:0\">top only</span> end</p><div class=a style=\"left:3px\">left only, static top"
     "</div><p>last</p></div>"},
    // Floats among blocks: at the content edges, side by side while they fit, else below; clear; a box that
    // starts a formatting context holds its floats.
    {"floats_blocks", ".l{float:left;width:100px;height:30px;background:#fc8;margin:5px}.r{float:right;width:120px;"
                      "height:50px;background:#8cf}.row{overflow:hidden;background:#eee;padding:4px}.w{width:300px}",
     "<div class=row><div class=l></div><div class=l></div><div class=r></div></div><p>para</p><div class=l></div>"
     "<div style=\"clear:both\">cleared</div><div class=row><p style=\"margin:0\">in row</p><div class=r "
     "style=\"height:20px\"></div></div><div class=w><div class=l style=\"width:200px\"></div><div class=l "
     "style=\"width:200px\"></div><div class=r style=\"width:auto;height:auto\">auto width float</div></div>"},
    {"float_columns", ".wrap{overflow:hidden;background:#f4f4f4}.side{float:left;width:30%;background:#dde}"
                      ".main{float:right;width:70%;background:#ede}.foot{clear:both;background:#ccc}"
                      "h2{font-size:20px;margin:10px 0}"
                      ".fr{display:flow-root;border:1px solid #999}",
     "<div class=wrap><aside class=side><ul><li>one</li><li>two</li></ul></aside><main class=main><h2>Title</h2>"
     "<p>Main column text that wraps inside seventy percent of the width of the page.</p></main></div>"
     "<div class=fr><div style=\"float:left;width:80px;height:40px;background:#9c9\"></div></div>"
     "<div><div class=side style=\"height:20px\"></div><div class=main style=\"height:30px\"></div></div>"
     "<div class=foot>footer</div>"},
    // Lines beside floats start and end at the floats' edges; the lines below them take the whole width again.
    {"float_beside_text", ".pic{float:left;width:120px;height:60px;margin:0 10px 5px 0;background:#8ad}",
     "<div class=pic></div><p>A paragraph beside a floated picture: its <b data-lines>first lines start at the "
     "picture's right edge and the lines below it</b> take the whole width of the column again, as in a page.</p>"
     "<p>Second paragraph, below the picture.</p>"},
    {"float_both_sides",
     ".l{float:left;width:100px;height:50px;background:#fc8}.r{float:right;width:80px;"
     "height:90px;background:#8cf}p{margin:0}",
     "<p><span class=l></span><span class=r></span>Text between a float on the left and one on the right, wrapping "
     "in the room they leave, then <i data-lines>wider below the left one and wider again below the right one, "
     "running</i> on to the edges.</p>"},
    {"float_tall", ".side{float:right;width:160px;height:150px;background:#dde;margin-left:8px}h2{margin:0}",
     "<div class=side></div><h2>Heading</h2><p>First paragraph beside a float taller than several lines of text, "
     "which wraps at its left edge.</p><p style=\"text-align:right\">Right aligned text ends at the float.</p>"
     "<p>A <span data-lines>third paragraph that runs below the end of the float and continues under it at the "
     "whole width</span> of the view.</p>"},
    {"float_in_line",
     ".f{float:left;width:60px;height:40px;background:#fc8}.g{float:right;width:300px;"
     "height:20px;background:#8cf}",
     "<p>Some words <span class=f></span>then the rest of a paragraph that wraps beside the float placed where the "
     "line is and below it.</p><p>A long first line of words that fills the line to its end <span class=g></span>"
     "and a float too wide for what is left of it.</p>"},
    {"float_other_parents",
     ".l{float:left;width:90px;height:30px;background:#fc8}.r{float:right;width:50px;"
     "height:70px;background:#8cf}",
     "<div><div class=l></div></div><div><div class=l></div><div class=r></div></div><p>Words beside floats of "
     "the blocks before this paragraph, which wrap in the room they leave and then run to the edges.</p>"},
    // Blocks without content keep their set sizes, minimum heights, padding and borders; a list item with no line
    // inside is as tall as its marker's line.
    {"empty_blocks", ".s{background:#8ad;margin:4px 0}",
     "<div class=s style=\"height:5px\"></div><div class=s style=\"min-height:12px\"></div><div class=s "
     "style=\"padding:6px\"></div><div class=s style=\"border-top:3px solid #333\"></div><div class=s "
     "style=\"height:10px;width:50%\"></div><p>text</p><div class=s style=\"height:2em\"></div><section><div "
     "class=s style=\"height:8px\"></div></section><ul><li></li><li><div></div></li><li><div class=s style=\""
     "height:7px\"></div></li><li style=\"list-style:none\"><div class=s style=\"height:3px\"></div></li><li><div "
     "class=s style=\"height:30px\"></div></li></ul><div class=s style=\"height:0;padding-bottom:10%\"></div>"},
    // A box that starts a formatting context stands beside the floats it meets (its margin box grown to them), and
    // one of a set width that does not fit there goes below them.
    {"beside_floats_contexts",
     ".pic{float:left;width:64px;height:64px;background:#8ad;margin-right:10px}.b{overflow:hidden;background:#eee}",
     "<div class=pic></div><div class=b style=\"margin-left:5px\">a</div><div class=b style=\"margin-left:100px\">b"
     "</div><div class=b style=\"margin-right:30px\">c</div><div class=pic style=\"float:right\"></div><div class=b>"
     "d</div><div class=b style=\"width:300px\">e</div><div class=b style=\"width:560px\">f</div><div style=\""
     "display:flow-root;background:#ddd\">g</div><p style=\"overflow:hidden;margin:0\">h</p>"},
    // Pages as authors write them: a comment beside its picture, a post with a floated figure, a bar of floated
    // links.
    {"media_object",
     ".media{margin:10px 0;background:#eee}.media .pic{float:left;width:64px;height:64px;background:#8ad;"
     "margin-right:10px}.media .body{overflow:hidden}",
     "<div class=media><div class=pic></div><div class=body><h4 style=\"margin:0\">Name</h4><p style=\"margin:0\">A "
     "comment beside the picture that is long enough to wrap onto a second line beside it and more.</p></div></div>"
     "<div class=media style=\"overflow:hidden\"><div class=pic></div><p>text beside</p></div>"},
    {"blog_figure",
     "article{max-width:560px}figure{float:right;width:200px;margin:0 0 10px 10px}figure div{height:120px;"
     "background:#8ad}figcaption{font-size:13px}",
     "<article><h1>Post title</h1><figure><div></div><figcaption>A caption under the picture</figcaption></figure>"
     "<p>The first paragraph of the post runs beside the figure on the right and <a href=\"#\" data-lines>wraps at "
     "its left margin edge</a> until the figure ends.</p><p>A second paragraph, still beside the figure for a few "
     "lines, then it runs under it at the full width of the article column.</p><p>Third.</p></article>"},
    {"nav_floats",
     "nav ul{list-style:none;margin:0;padding:0;overflow:hidden;background:#333}nav li{float:left}nav a{display:"
     "block;padding:8px 12px;color:#fff}.inl li{display:inline-block;margin-right:6px}",
     "<nav><ul><li><a href=\"#\">Home</a></li><li><a href=\"#\">Articles</a></li><li><a href=\"#\">About us</a>"
     "</li><li style=\"float:right\"><a href=\"#\">Log in</a></li></ul></nav><ul class=inl><li>one</li><li>two"
     "</li><li>three</li></ul><p>content</p>"},
    // The body's background fills the whole view (the root has none); the root's fills it and the body paints its
    // own box.
    {"canvas_from_body", "body{background:#dde8f0;margin:20px}div{background:#fc8;height:30px}",
     "<div></div><p>a short page on a coloured background</p>"},
    {"canvas_from_root", "html{background:#f0e8dd}body{background:#dde8f0;margin:20px;height:100px}",
     "<p>the root colours the view, the body its own box</p>"},
    {"nowrap_span", "",
     "<p>a<span style=\"white-space:nowrap\" data-lines>no wrap inside this span across the end of the line here "
     "and more</span>b</p><p style=\"white-space:break-spaces;width:150px\">break  spaces   here and there</p>"},
    // An empty block's own margins collapse through it, also last in a parent that keeps its bottom margin.
    {"empty_blocks_in_padded_parents", "body{margin:0}div{background:rgba(0,0,200,.3)}",
     "<div style=\"padding:2px\"><div style=\"margin:6px\"></div></div>"
     "<div style=\"padding:2px\"><p style=\"margin:16px 0;height:4px\"></p><div style=\"margin:6px 0 20px\"></div></div>"
     "<div style=\"padding:2px\"><div style=\"margin:6px 0 10px\"></div></div>"
     "<div style=\"padding:2px\"><div style=\"margin:10px 0 -4px\"></div></div>"
     "<div style=\"border-top:1px solid\"><div style=\"margin:6px 0 8px\"></div></div><p>after</p>"},
    // Floats and absolute boxes inside inline boxes: the inline box stays in its line, the float stands against
    // the paragraph's content box and the lines beside it are shortened.
    {"float_in_span", ".f{float:right;width:100px;height:40px;background:#8ad}.g{float:left;width:50px;height:20px;"
                      "background:#fc8}",
     "<p>Some words <span data-lines>inside a span <i class=f></i>with a float</span> and more words after it that "
     "wrap on to the next line of the paragraph.</p><p><a href=\"#\">link <b class=g></b>text</a> tail</p>"
     "<p>A <span>one<span style=\"position:absolute;width:8px;height:8px;background:#c33\"></span> two</span></p>"},
    // The client rectangles of an inline box that draws nothing of its own are those of what it holds, line by
    // line; one with padding, a background, an outline or a position has its own.
    {"inline_rects", ".w{width:200px}",
     "<p>Some <span data-lines>one <i>two</i> three</span> x</p><p>A <a href=\"#\" data-lines>one <i>two</i> "
     "three</a></p><p>A <span data-lines style=\"font-size:20px\">one <i>two</i> three</span></p><p>A <span "
     "data-lines style=\"vertical-align:3px\">one <i>two</i> three</span></p><p>A <span data-lines style=\""
     "position:relative\">one <i>two</i> three</span></p><p>A <span data-lines>one <b style=\"padding:0 3px\">two"
     "</b> three</span></p><p class=w>A <span data-lines>one two three four <i>five six seven eight nine</i> ten "
     "eleven</span></p><p>A <span data-lines>x<span style=\"display:inline-block;width:20px;height:5px;margin:2px\">"
     "</span> tail</span></p>"},
    // Clear sees the floats of the whole formatting context, placed before the cleared block's parent too; a
    // cleared first child keeps its margin inside its parents; a float that clears goes below the earlier ones.
    {"clear_context", ".l{float:left;width:100px;height:40px;background:#fc8}.r{float:right;width:80px;height:60px;"
                      "background:#8cf}",
     "<div class=l></div><section><p style=\"clear:left;margin:0\">cleared inside a section below the float before "
     "its parent</p></section><div><div class=r></div></div><div><div><h4 style=\"clear:right;margin:5px 0\">"
     "cleared two levels down</h4></div></div><div class=l style=\"height:20px\"></div><div class=l style=\""
     "clear:left;width:50px;height:10px\"></div><p>beside</p>"},
    // Text in a flex box: each run of it is an anonymous item (its white space at the ends dropped), as tall as
    // its lines; an inline flex box stands on its first item's baseline.
    {"flex_text", ".x{display:flex;background:#ddd;margin-bottom:4px}.b{display:inline-flex;align-items:center;"
                  "padding:4px 8px;background:#8ad;gap:4px}",
     "<div class=x>flex text</div><div class=x>one <b>two</b> three</div><div class=x><span>a</span> b <span>c"
     "</span></div><p>before <span class=b>Button</span> after <span class=b><i>x</i>Label</span></p><div class=x "
     "style=\"flex-direction:column\">col text<div>block</div></div>"},
    // Beside floats: a box of a minimum width that does not fit goes below them, a fit-content one whose widest
    // word does not fit too (one whose text only wraps stays, narrowed), a flex box stands beside them.
    {"beside_floats_sizes", ".f{float:left;width:300px;height:40px;background:#8ad}.b{overflow:hidden;"
                            "background:#eee}",
     "<div class=f></div><div class=b style=\"min-width:350px\">a</div><div class=f style=\"clear:left\"></div>"
     "<div class=b style=\"width:fit-content\">aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</div><div class=f style=\""
     "clear:left\"></div><div style=\"display:flex;background:#ddd\">flex</div><div class=f style=\"clear:left\">"
     "</div><div class=b style=\"width:fit-content\">short</div><div class=b>a long run of words that wraps "
     "beside the float in the room it leaves</div>"},
    // A fit-content width: as wide as the content, at most the room; auto margins centre it.
    {"fit_content", ".b{background:#eee;width:fit-content;padding:4px}",
     "<div class=b>short</div><div class=b style=\"margin:0 auto\">centred</div><div class=b>a longer text that "
     "runs past the width of the view and wraps, so the box is as wide as the room</div><div class=b><div "
     "style=\"width:120px;height:10px;background:#8ad\"></div></div>"},
    // Columns of floats held by a clearfix (an ::after that clears both), the footer below them.
    {"clearfix",
     ".cf::after{content:\"\";display:table;clear:both}.col{float:left;width:33%;background:#eef;height:40px}"
     ".col2{float:left;width:50%}.foot{background:#ccc}",
     "<div class=cf><div class=col>one</div><div class=col style=\"height:60px\">two</div><div class=col>"
     "three</div></div><div class=foot>footer below the columns</div><div class=cf style=\"background:#ffe\">"
     "<div class=col2><p>left column text</p></div><div class=col2><p>right column text that wraps over two "
     "lines in its half</p></div></div><p>after</p>"},
    // A breadcrumb of inline items with separators from ::before (their spaces kept), a list of tags as
    // inline-blocks that wraps.
    {"breadcrumb_tags",
     ".bc{list-style:none;padding:0;margin:0 0 10px}.bc li{display:inline}.bc li+li::before{content:\" / \";"
     "color:#999}.tags span{display:inline-block;padding:2px 6px;margin:0 4px 4px 0;background:#dde;"
     "border-radius:3px}",
     "<ul class=bc><li><a href=\"#\">Home</a></li><li><a href=\"#\">Library</a></li><li>Data</li></ul><div "
     "class=tags><span>css</span><span>layout</span><span>inline-block</span><span>floats</span><span>"
     "margins</span><span>line boxes</span><span>white space</span><span>fonts</span><span>wrapping "
     "tags</span><span>more</span><span>and more</span></div>"},
    // A pull quote floated right with a border and a larger font, the paragraphs' lines beside and below it.
    {"pull_quote",
     ".pq{float:right;width:180px;margin:0 0 10px 15px;padding-left:10px;border-left:4px solid #8ad;"
     "font-size:20px;line-height:1.4}p{line-height:1.5}",
     "<p>The first paragraph of an article with a pull quote floated to its right. It runs for a few lines "
     "beside it.</p><aside class=pq>A quote pulled from the text</aside><p>The second paragraph starts beside "
     "the quote and continues <em data-lines>below it once the quote has ended, using the whole width of the "
     "column</em> again for the rest.</p>"},
    // Chat bubbles in a flex column: at most 70% wide (of the content box, with their padding), mine at the end; a
    // bubble whose text wraps is as wide as it may be.
    {"chat_bubbles",
     ".chat{display:flex;flex-direction:column;width:360px;padding:8px;background:#f4f4f4}.m{max-width:70%;"
     "padding:6px 10px;margin:4px 0;background:#fff;border-radius:10px}.me{align-self:flex-end;"
     "background:#cfe}",
     "<div class=chat><div class=m>Hello there, how are you today?</div><div class=\"m me\">Fine, thanks. And "
     "you?</div><div class=m>ok</div><div class=\"m me\">A longer message that wraps on to a second line in "
     "its bubble.</div></div>"},
    // A table of contents: nested ordered lists with their own marker type, links without underlines.
    {"table_of_contents",
     "ol{padding-left:20px}ol ol{list-style-type:lower-alpha}a{text-decoration:none}",
     "<nav><h4>Contents</h4><ol><li><a href=\"#a\">Introduction</a></li><li><a href=\"#b\">Layout</a><ol><li>"
     "<a href=\"#c\">Blocks</a></li><li><a href=\"#d\">Inlines</a></li></ol></li><li><a href=\"#e\">"
     "Summary</a></li></ol></nav>"},
    // Spaces at the edges of inline elements stay between the words.
    {"edge_spaces",
     "",
     "<p>a<span data-lines> b</span>c</p><p>Hello<b> world </b>again</p><p><i>x </i>y</p>"},
    // Inline-blocks at the text's top and bottom, a larger word in a line and in a paragraph that wraps, a
    // percentage width of the content box with its padding and border outside it, percentage floats with padding.
    {"valign_edges",
     ".i{display:inline-block;width:30px;background:#8ad}.big{font-size:20px}.pct{width:50%;padding:10px;"
     "border:2px solid #999;background:#eef}.half{float:left;width:25%;padding:0 10px;background:#fde;"
     "height:20px}",
     "<p>base <span class=i style=\"height:30px\"></span> <span class=i style=\"height:10px;"
     "vertical-align:text-top\"></span> <span class=i style=\"height:10px;vertical-align:text-bottom\"></span>"
     " <span class=big data-lines>Big</span> end</p><p>A <span class=big>large</span> word in a paragraph "
     "that wraps on to a second line here, with more words.</p>"
     "<div class=pct>half the width with padding and a border outside it</div><div class=half></div><div "
     "class=half></div><p style=\"clear:both\">after</p>"},
    // An article with inline code on a background, a preformatted block that scrolls, a quote with a border.
    {"article_code",
     "code{background:#eee;padding:0 3px;font-family:\"Liberation Mono\"}pre{background:#f6f6f6;padding:8px;"
     "overflow:auto;font-family:\"Liberation Mono\"}blockquote{border-left:4px solid #ccc;margin-left:0;"
     "padding-left:12px;color:#555}",
     "<h1>Using the API</h1><p>Call <code data-lines>init()</code> once, then <code>run(options)</code> for "
     "each job; the <a href=\"#\">reference</a> lists every option.</p><pre>const job = "
     "run({\n  retries: 3,\n});</pre><blockquote><p>Keep the options small.</p></blockquote><p>That is all.</p>"},
    // A centred hero with buttons as inline-blocks, a centred footer of links.
    {"hero_footer",
     "footer{text-align:center;padding:10px;background:#333;color:#eee}footer a{color:#fff}"
     ".hero{text-align:center;padding:20px;background:#eef}.btn{display:inline-block;padding:6px 12px;"
     "background:#36c;color:#fff;border-radius:4px}.hero h1{margin:0 0 10px}",
     "<section class=hero><h1>Welcome</h1><p>A short line under the title.</p><a class=btn href=\"#\">Get "
     "started</a> <a class=btn href=\"#\">Learn more</a></section><p>Body text between the hero and the "
     "footer.</p><footer><a href=\"#\">About</a> | <a href=\"#\">Contact</a> | <a href=\"#\">Privacy</a><p>"
     "Copyright line</p></footer>"},
    // A definition list whose terms float beside their definitions, each term clearing the one before.
    {"dl_floats",
     "dt{float:left;clear:left;width:100px;font-weight:bold}dd{margin-left:110px;margin-bottom:6px}",
     "<dl><dt>Name</dt><dd>A value beside its term, long enough to wrap onto a second line beside the "
     "terms.</dd><dt>Size</dt><dd>Small</dd><dt>A long term name</dt><dd>Short</dd><dt>Last</dt><dd>Value</dd>"
     "</dl>"},
    // Text transforms of headings and paragraphs, nested inline styles.
    {"text_transform",
     "h4{text-transform:uppercase;margin:6px 0}.cap{text-transform:capitalize}.low{text-transform:lowercase}",
     "<h4>section heading</h4><p class=cap>each word starts with a capital here</p><p class=low>ALL IN LOWER "
     "CASE</p><p>Normal <b>bold <i>bold italic</i></b> <u>under</u> <s>struck</s> <mark>marked</mark> "
     "text.</p>"},
    // Inline-blocks of a set size centred in their lines, top-aligned, wrapping to a second line.
    {"centred_inline_blocks",
     ".g{text-align:center}.g span{display:inline-block;width:150px;height:60px;margin:5px;background:#cde;"
     "vertical-align:top}.g span:nth-child(2){height:80px}",
     "<div class=g><span>one</span><span>two</span><span>three</span><span>four</span><span>five</span></div>"
     "<p class=g>centred text under the boxes</p>"},
    // A float holding a float, painted above the blocks beside it; negative margins collapsing with positive ones.
    {"negative_margins",
     ".a{float:left;width:200px;background:#eef;padding:5px}.a .b{float:right;width:60px;height:30px;"
     "background:#fc8}.c{margin:10px 0 -5px;background:#dfd}.d{margin-top:-10px;background:#fdd}"
     ".e{margin:20px 0}.e p{margin:-5px 0 30px}",
     "<div class=a><div class=b></div>text in a float with a float inside that wraps around it</div><div "
     "class=c>negative bottom margin</div><div class=d>negative top margin</div><div class=e><p>a negative "
     "first margin collapses with a positive one</p></div><p>end</p>"},
    // An inline-block of two lines on the baseline of its last, a tall line height on an inline box, an empty
    // inline box with padding, pre inside a line.
    {"inline_block_text",
     ".ib{display:inline-block;padding:10px;border:1px solid #888;background:#f4f4f4}.lh{line-height:40px;"
     "background:#ffe}.pad{padding:4px;background:#cfc}",
     "<p>before <span class=ib>in a box<br>two lines</span> after</p><p>a <span class=lh data-lines>tall "
     "line</span> b</p><p>x<span class=pad></span>y <span class=pad>one<br>two</span> z</p><p>pre <span "
     "style=\"white-space:pre\">a   b</span> post</p>"},
    // Cards that hold their floated pictures (overflow hidden), text beside and below the picture.
    {"overflow_cards",
     ".card{width:260px;border:1px solid #ccc;overflow:hidden;margin-bottom:8px}.card .img{float:left;"
     "width:80px;height:80px;background:#8ad;margin-right:8px}.card h4{margin:4px 0}.card p{margin:0;"
     "font-size:10px}",
     "<div class=card><div class=img></div><h4>Card one</h4><p>Some description text that wraps beside the "
     "image on the left of the card.</p></div><div class=card><div class=img style=\"height:30px\"></div><h4>"
     "Card two</h4><p>A longer description of the second card that runs below its shorter image and on to the "
     "end.</p></div>"},
    // Percentages of margins and paddings are of the containing block's width (collapsing, beside a float, in a
    // flex item, on an inline box); a content-box size takes a percentage padding.
    {"percent_edges",
     ".o{width:500px;padding:0 40px;background:#eee}.f{float:left;width:20%;padding:2%;margin:1%;background:#fc8}"
     ".s{padding:0 4%;margin-left:2%;background:#cde}.i{margin:4%;padding:2%;background:#dfd}",
     "<div class=o><p style=\"margin:5% 0;background:#ddd\">one</p><p style=\"margin:10% 0 2%\">two</p><div>"
     "<div style=\"margin-top:8%;background:#ccf\">inner</div></div><div class=f>float</div><div style=\"display:"
     "flex\"><div class=i>item</div></div><div style=\"height:10px;padding-top:5%;background:#8ad\"></div>"
     "<div style=\"width:50%;padding:5%;box-sizing:border-box;background:#fdc\">border box</div><span class=s "
     "data-lines>inline</span> after</div>"},
    // Percentages of heights and their limits size the content box, of a definite height; of an auto height they
    // are auto.
    {"percent_heights",
     ".d{height:200px;width:400px;background:#eee}.d div{padding:10px;background:#8ad;margin-bottom:4px}",
     "<div class=d><div style=\"height:30%\"></div><div style=\"height:25%;box-sizing:border-box\"></div>"
     "<div style=\"min-height:10%;padding:5px\"></div><div style=\"max-height:5%;height:100px\"></div></div>"
     "<div style=\"width:400px\"><div style=\"height:50%;padding:6px;background:#fc8\">auto parent</div></div>"
     "<div style=\"height:10%;padding:3px;background:#dfd\">the body's height is auto</div>"},
    // Widths of min-content and max-content, and limits of them: of lines, of blocks, of an inline-block, in a flex
    // row, with padding and a border.
    {"intrinsic_widths", ".w{background:#eee;margin-bottom:2px}",
     "<div class=w style=\"width:min-content\">two words</div><div class=w style=\"width:max-content\">two words "
     "and more</div><div class=w style=\"width:max-content;padding:5px;border:2px solid #c33\">padded words</div>"
     "<div class=w style=\"width:100px;min-width:max-content\">a long line of words</div><div class=w style=\""
     "max-width:min-content\">short words wrap</div><div class=w style=\"width:min-content;box-sizing:border-box;"
     "padding:10px\">bb words</div><div class=w style=\"width:max-content\"><div style=\"width:50px;background:"
     "#8ad\">x</div><p>para text</p></div><div style=\"display:flex\"><div class=w style=\"width:min-content\">"
     "flex item words</div></div><div class=w style=\"width:min-content\"><span style=\"display:inline-block;"
     "width:80px;height:5px;background:#fc8\"></span> ab</div>"},
    // Empty blocks last in padded parents after text, a paragraph or a block with margins.
    {"trailing_empty_blocks", ".pad{padding:10px;background:#eee;margin-bottom:4px}.e{background:#c33}",
     "<div class=pad>some text in the parent<div class=e></div></div><div class=pad><p>para</p><div class=e "
     "style=\"margin:3px 0\"></div></div><div class=pad>text<div class=e style=\"margin:6px 0\"></div></div>"
     "<div class=pad><p style=\"margin-bottom:3px\">q</p><div class=e style=\"margin:6px 0\"></div></div>"
     "<div style=\"padding-top:5px\">text<div class=e style=\"margin:3px 0;height:0\"></div></div>"},
    // Lines of text that get a block beside them after a layout read (the box stops measuring lines and takes
    // block children), a block that loses its last block child, a canvas alone in a box made a block (as chart
    // libraries make theirs).
    {"inline_root_gets_blocks", ".b{background:#fc8;margin:2px 0}",
     "<div id=x>text <b>bold</b> <canvas width=20 height=10></canvas></div><div id=y>more <div class=b id=z>"
     "block</div></div><div id=w><canvas id=c width=30 height=10></canvas></div><script>const x=document."
     "getElementById('x');x.offsetWidth;const d=document.createElement('div');d.className='b';d.textContent="
     "'new block';x.appendChild(d);x.offsetWidth;document.getElementById('z').remove();"
     "document.getElementById('c').style.display='block';</script>"},
    // Canvases without a size, with one attribute, with a styled side; made by script after a layout read and put
    // into a line of text, before another one, and moved into a block.
    {"canvas_sizes", "canvas{background:#8ad;margin:1px}",
     "<canvas></canvas><canvas width=40></canvas><canvas height=30></canvas><canvas style=\"width:60px\"></canvas>"
     "<canvas style=\"height:20px;width:30px\" width=20 height=10></canvas><p id=p>text </p><div id=d>block</div>"
     "<script>document.body.offsetWidth;const p=document.getElementById('p');const a=document.createElement("
     "'canvas');a.width=30;a.height=12;p.appendChild(a);p.offsetWidth;const b=document.createElement('canvas');"
     "b.height=8;b.width=16;p.insertBefore(b,a);const c=document.createElement('canvas');c.width=10;c.height=10;"
     "p.append(c,' after');p.offsetWidth;document.getElementById('d').appendChild(c);</script>"},
    // Form controls without a size: text fields by `size`, marks, buttons by their labels, text areas by rows and
    // columns, bars, an svg and a canvas whose attributes give only the proportions a styled side keeps, a field set's
    // border and padding; each in a line of text, whose baseline they share.
    {"form_controls", "",
     "<div>a <input> b <input size=5> c <button>OK</button></div><div>d <input type=checkbox> <input type=radio "
     "checked> e <input type=submit></div><div><input type=button value=Go> i</div><div><textarea></textarea> "
     "<textarea rows=4 cols=10></textarea> f</div><div>g <progress></progress> <meter></meter></div>"
     "<div><svg></svg><svg width=50 height=20></svg></div><div><canvas width=200 height=40 style=\"width:50px\">"
     "</canvas> h</div><fieldset>j <input size=3></fieldset><script>document.querySelector('[size]')"
     ".setAttribute('size','8');</script>",
     false},
    // Sizes from attributes rank below the page's rules: a picture sized by a class keeps its proportions, classes
    // size an svg and a frame, with no rule the attributes hold; a picture narrowed by max-width keeps its shape, in
    // a line, as a block and as a flex item, with or without size attributes.
    {"attribute_sizes", "img{max-width:100%;height:auto}.w{width:200px}.s{width:24px;height:24px}",
     "<div style=\"width:40px\"><img src=\"" TW_RED_PNG "\"></div><p style=\"width:50px\"><img src=\"" TW_RED_PNG
     "\" width=80 height=60></p><div style=\"width:40px\"><img style=\"display:block\" src=\"" TW_RED_PNG "\" "
     "width=80 height=60></div><div style=\"display:flex;width:30px\"><img src=\"" TW_RED_PNG "\" width=80 "
     "height=60></div><img class=w src=\""
     TW_RED_PNG "\" width=80 height=60><svg class=s width=100 height=100></svg><svg width=30 height=20></svg>"
     "<iframe class=w width=400></iframe><iframe width=120 height=40></iframe>",
     false},
    // Spacing in lines: letter-spacing after every code point, word-spacing on every space, in widths and breaks.
    {"letter_word_spacing", ".w{width:200px;background:#eee;margin-bottom:2px}.ib{display:inline-block;"
                            "background:#cde}",
     "<div class=w style=\"letter-spacing:2px\"><span data-lines>abc def</span> ghijk lmnop qrstu</div>"
     "<div class=w style=\"word-spacing:10px\"><span data-lines>abc def ghi jkl</span> mno pqr</div>"
     "<div class=ib style=\"letter-spacing:3px\">abc</div> <div class=ib style=\"word-spacing:5px;letter-spacing:1px\">"
     "a b</div><p style=\"letter-spacing:.5em\"><b data-lines>xy</b> z</p><div style=\"font-size:10px;"
     "letter-spacing:1em\"><span style=\"font-size:20px\" data-lines>ab</span> inherited as 10px</div>"},
    // Words wider than their lines, and the min-content widths of the same words.
    {"word_breaks", ".w{width:60px;background:#eee;margin-bottom:2px}.m{width:min-content;background:#dde;"
                    "margin-bottom:2px}",
     "<div class=w style=\"word-break:break-all\"><span data-lines>abcdefghijklmnop</span> qr</div>"
     "<div class=w style=\"overflow-wrap:break-word\"><span data-lines>abcdefghijklmnop</span> qr st</div>"
     "<div class=w style=\"overflow-wrap:anywhere\">ab <span data-lines>cdefghijkl</span></div>"
     "<div class=w style=\"word-break:break-word\"><span data-lines>abcdefghijklmnop</span> qr</div>"
     "<div style=\"width:100px;word-break:break-all\"><span data-lines>ab cdefghij, k-l (mn) \"op\"</span></div>"
     "<div class=m style=\"overflow-wrap:anywhere\">abcd ef</div><div class=m style=\"overflow-wrap:break-word\">"
     "abcd ef</div><div class=m style=\"word-break:break-all\">abcd ef</div><div class=m style=\"word-break:"
     "break-word\">abcd ef</div>"},
    // keep-all holds the ideographs of a word together (the word then overflows, or breaks under anywhere).
    {"cjk_word_breaks", ".j{font-family:'WenQuanYi Micro Hei';font-size:16px;width:100px;background:#eee;"
                        "margin-bottom:2px}",
     "<p class=j style=\"word-break:keep-all\"><span data-lines>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE "
     "\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE5\x8D\x98\xE8\xAA\x9E\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xAB\xE3\x80\x81"
     "\xE7\xA9\xBA\xE7\x99\xBD</span></p>"
     "<p class=j><span data-lines>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"
     "\xE3\x81\xAF\xE5\x8D\x98\xE8\xAA\x9E\xE3\x81\xAE\xE9\x96\x93\xE3\x81\xAB\xE3\x80\x81\xE7\xA9\xBA\xE7\x99\xBD"
     "</span></p>"
     "<p class=j style=\"word-break:keep-all;overflow-wrap:anywhere\"><span data-lines>\xE6\x97\xA5\xE6\x9C\xAC"
     "\xE8\xAA\x9E\xE3\x81\xAE \xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE5\x8D\x98\xE8\xAA\x9E\xE3\x81\xAE"
     "\xE9\x96\x93\xE3\x81\xAB\xE3\x80\x81\xE7\xA9\xBA\xE7\x99\xBD</span></p>"},
    // Lines that overflow a clipping box end in an ellipsis; the text's rectangles are the whole text, the part
    // drawn and the ellipsis.
    {"ellipsis", ".e{width:100px;background:#eee;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;"
                 "margin-bottom:2px}",
     "<div class=e><span data-lines>abcdefghijklmnopq</span></div><div class=e>ab <b data-lines>cdefghijklmnop</b>"
     "</div><div class=e><span data-lines>short</span></div><div class=e style=\"width:95px\">abcdefghijklmnop</div>"
     "<div class=e style=\"white-space:normal\"><span data-lines>abcdefghijklmnop qr stu</span></div>"
     "<div class=e style=\"padding:0 5px\">abcdefghijklmnop</div><div style=\"width:100px;overflow:hidden;"
     "white-space:nowrap\"><span data-lines>clipped without an ellipsis</span></div>"},
    // An inline box over three lines: its padding, border, corners and background drawn on each line's piece.
    {"inline_box_slices", ".e{padding:2px 6px;border:2px solid #c33;background:#fee;border-radius:4px}"
                          "p{width:300px}",
     "<p>a <span class=e data-lines>box with padding and a border that breaks across the end of this line and of"
     " the next one</span> and then goes on.</p>"},
    // Fixed boxes with auto offsets at their static places: among blocks, in a padded box, in a line.
    {"fixed_static", ".f{position:fixed;background:#8f8;width:120px}.box{margin:10px 30px;padding:5px;"
                     "border:2px solid #888}",
     "<p>before</p><div class=f>fixed in place</div><p>after the fixed box</p><div class=box><p>in a box</p>"
     "<div class=f style=\"left:300px\">left set</div><div class=f style=\"top:200px;margin-left:10px\">top set"
     "</div></div><p>text <span class=f style=\"width:auto\">inline fixed</span> and more text</p>"
     "<div class=box style=\"position:relative\"><div class=f style=\"margin:6px\">margins</div>x</div>"},
    // A line made taller than the strut by an inline-block takes the room the floats beside its whole height leave:
    // narrower where a float starts below its top, below the floats when its first piece does not fit there.
    {"float_line_heights",
     ".a{float:left;width:200px;height:40px;background:#fc8}.b{float:right;clear:left;width:150px;height:60px;"
     "background:#8cf}.i{display:inline-block;width:20px;height:30px;background:#8ad}p{margin:0}"
     ".w{overflow:hidden;margin-bottom:4px;background:#eee}",
     "<div class=w><div class=a></div><div class=b></div><p><span data-lines>one two three four five six seven "
     "eight nine ten</span> <span class=i></span> end words here and more words</p></div><div class=w><div class=a "
     "style=\"width:300px\"></div><div class=b style=\"clear:none;width:400px\"></div><p>words <span class=i "
     "style=\"height:50px\"></span> <b data-lines>here and there</b></p></div><div class=w><div class=a></div>"
     "<div class=b style=\"clear:none;width:400px\"></div><p><span data-lines>one two three four five six seven "
     "eight nine ten</span> <span class=i></span> end words</p></div>"},
    // Lines of `line-height: normal` holding Japanese, Arabic or an emoji from a fallback font grow by that font's
    // ascent and descent (the text's own boxes keep their font's height); lines without keep the strut's.
    {"fallback_line_heights", ".w{width:260px;background:#eef;margin:0 0 4px}",
     "<p class=w>Latin words on the first line and then <span data-lines>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E on "
     "the second</span> line, and a third line of Latin text only.</p><p class=w><b data-lines>Bold \xD9\x85\xD8\xB1"
     "\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85</b> and more words</p>"
     "<p class=w style=\"font-size:20px\">big <span style=\"font-size:10px\" data-lines>small \xE6\x97\xA5"
     "\xE6\x9C\xAC</span> words</p><p class=w><sub style=\"font-size:10px\" data-lines>\xE6\x97\xA5\xE6\x9C\xAC"
     "</sub> low</p><p class=w data-lines>a \xF0\x9F\x98\x80 face</p><p class=w><span style=\"line-height:10px\" "
     "data-lines>x \xE6\x97\xA5\xE6\x9C\xAC</span> set</p><div class=w style=\"display:inline-block\">inline "
     "\xE8\xAA\x9E</div>"},
    // text-align-last for the last line and a line a break ends; a justified last line of a right-to-left block
    // at its start; a justified word alone on its line.
    {"text_align_last", "p{width:300px;background:#eee;margin:0 0 4px}",
     "<p style=\"text-align:justify;text-align-last:center\"><span data-lines>Justified text spreads the room left "
     "on each line over the spaces between its words,</span> the last centred.</p><p style=\"text-align-last:right\">"
     "A forced<br><span data-lines>break</span> ends at the right</p><p style=\"text-align:justify;"
     "text-align-last:justify\"><span data-lines>all lines are justified here even the last</span> one</p><p "
     "dir=rtl style=\"text-align:justify\"><span data-lines>rtl justify keeps the last line at the start of the "
     "paragraph</span> end</p><p style=\"text-align:justify;width:100px\"><span data-lines>abcdefghijklmnop</span>"
     "</p>"},
    // A list made right to left by `direction` alone has its padding on the right (an author's side still wins), as
    // one inside a right-to-left block; logical paddings of the start and end sides.
    {"rtl_list_direction", "ul,ol{background:#eee;width:300px}",
     "<ul style=\"direction:rtl\"><li><span data-lines>abc</span></li></ul><ol style=\"direction:rtl\"><li><span "
     "data-lines>first</span></li></ol><ul style=\"direction:rtl;padding-left:10px\"><li><span data-lines>left "
     "set</span></li></ul><ul dir=rtl style=\"padding:0 5px\"><li><span data-lines>both set</span></li></ul><div "
     "style=\"direction:rtl;width:340px\"><ul><li><span data-lines>inherited</span></li></ul></div><ul style=\""
     "padding-inline-start:10px;padding-inline-end:20px\"><li>x</li></ul><ul dir=rtl style=\"padding-inline-end:"
     "20px\"><li>y</li></ul>"},
    // Inline boxes that run right to left: on one line their left and right edges where they are, over two lines
    // the start edge (the right one) on the first line's piece and the end edge on the last's.
    {"rtl_inline_edges", "p{width:300px;margin:0 0 4px;background:#eee}.e{padding:0 6px 0 12px;border-left:3px solid "
                         "#c33;border-right:5px solid #33c;background:#fee}",
     "<p dir=rtl>\u05E9\u05DC\u05D5\u05DD <span class=e data-lines>\u05E2\u05D5\u05DC\u05DD</span> \u05E1\u05D5"
     "\u05E3</p><p dir=rtl>\u05E9\u05DC\u05D5\u05DD <span class=e data-lines>\u05E2\u05D5\u05DC\u05DD \u05D5"
     "\u05E2\u05D5\u05D3 \u05DE\u05D9\u05DC\u05D9\u05DD \u05E8\u05D1\u05D5\u05EA \u05E9\u05DE\u05DE\u05DC"
     "\u05D0\u05D5\u05EA \u05D0\u05EA \u05D4\u05E9\u05D5\u05E8\u05D4 \u05E2\u05D3 \u05D4\u05E1\u05D5\u05E3"
     "</span> \u05E1\u05D5\u05E3</p><p>Latin <span class=e dir=rtl data-lines>\u05E2\u05D5\u05DC\u05DD</span> "
     "end</p><p dir=rtl>\u05E9\u05DC\u05D5\u05DD <span class=e data-lines>abc</span> \u05E1\u05D5\u05E3</p><p "
     "style=\"direction:rtl\">abc <b class=e data-lines>def <i class=e data-lines>ghi</i></b> jkl</p>"},
    // Inline-blocks of an ellipsis line that do not end before the ellipsis are not drawn (their boxes stay).
    {"ellipsis_atoms", ".e{width:200px;background:#eee;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;"
                       "margin-bottom:2px}.i{display:inline-block;width:30px;height:12px;background:#c33}",
     "<div class=e>abcdefghijklmnopq <span class=i></span> rest</div><div class=e>abcdefghij <span class=i></span> "
     "<span class=i style=\"background:#3c3\"></span> tail</div><div class=e>abcdefghijklmnop<span class=i "
     "style=\"background:#33c\"></span>xyz</div><div class=e>ab <span class=i style=\"width:300px;height:16px\">"
     "</span></div>"},
    {"justify", "p{width:300px;text-align:justify;background:#eee}",
     "<p><span data-lines>Justified text spreads the room left on each line over the spaces between its "
     "words,</span> but not on the last line.</p><p>A forced<br>break keeps its line at the start.</p>"},
};

struct Box {
    char kind = 0;
    int index = 0;
    float x = 0, y = 0, w = 0, h = 0;
};

std::vector<Box> parseBoxes(const std::string& text) {
    std::vector<Box> out;
    std::istringstream in(text);
    std::string record;
    while (std::getline(in, record, ';')) {
        Box b;
        if (std::sscanf(record.c_str(), " %c %d %f %f %f %f", &b.kind, &b.index, &b.x, &b.y, &b.w, &b.h) == 6)
            out.push_back(b);
    }
    return out;
}

// The page; for the pictures its text is transparent (glyph rasterisation differs between the two renderers, so
// the pictures compare boxes, backgrounds and borders, and the probe compares where the text goes).
std::string pageHtml(const FlowPage& p, bool hideText) {
    return std::string("<!DOCTYPE html>\n<html><head><title>t</title><style>"
                       "body{font-family:'Liberation Mono';font-size:15px;color:#222}") +
           p.style + (hideText ? "*{color:transparent!important}" : "") + "</style></head><body>" + p.body +
           kProbe + "</body></html>\n";
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Image decode(const std::string& bytes) {
    Image im;
    int channels = 0;
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                             &im.width, &im.height, &channels, 4);
    if (p) {
        im.rgba.assign(p, p + size_t(im.width) * im.height * 4);
        stbi_image_free(p);
    }
    return im;
}

class HeadlessFlowChromium : public toolprocess::FolderTest, public ::testing::WithParamInterface<FlowPage> {
protected:
    HeadlessFlowChromium() : FolderTest("tw-flow") {}
};

class HeadlessFlowInk : public toolprocess::FolderTest {
protected:
    HeadlessFlowInk() : FolderTest("tw-flow-ink") {}
    // Renders rows of one line each, 20 px apart, in the engine and in Chromium, and checks that each row's runs of
    // ink start and end within 2 px of Chromium's.
    void compareRows(const std::vector<std::string>& rows, const std::string& style);
};

// Runs of inked columns in a 20 px row, apart by at least 4 blank columns (the gaps between the letters of a word
// are narrower).
std::vector<std::pair<int, int>> inkRuns(const Image& im, int top) {
    std::vector<std::pair<int, int>> out;
    int blank = 99;
    for (int x = 0; x < im.width; ++x) {
        bool ink = false;
        for (int y = top; y < top + 20 && !ink; ++y) {
            const unsigned char* px = &im.rgba[(size_t(y) * im.width + x) * 4];
            // Over white: the engine leaves the canvas transparent.
            const int a = px[3], luma = (px[0] * 30 + px[1] * 59 + px[2] * 11) / 100;
            ink = (luma * a + 255 * (255 - a)) / 255 < 128;
        }
        if (!ink) {
            ++blank;
            continue;
        }
        if (blank >= 4 || out.empty())
            out.emplace_back(x, x);
        out.back().second = x;
        blank = 0;
    }
    return out;
}

} // namespace

TEST_P(HeadlessFlowChromium, BoxesAndLinesAgree) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "no Chromium installed";
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    const FlowPage& p = GetParam();
    std::ofstream(dir / "page.html") << pageHtml(p, false);
    std::ofstream(dir / "picture.html") << pageHtml(p, true);

    // The engine.
    auto compiled = toolprocess::run({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()},
                                     dir, dir / "scratch");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    compiled = toolprocess::run(
        {TW_TFBS_PATH, "-o", (dir / "picture.tov").string(), (dir / "picture.html").string()}, dir, dir / "scratch");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    for (const char* name : {"page", "picture"}) {
        auto rendered = toolprocess::run(
            {TW_TWHEADLESS_PATH, "--page", (dir / (std::string(name) + ".tov")).string(), "--size",
             std::to_string(kWidth) + "x" + std::to_string(kHeight), "--font",
             std::string("Liberation Mono=") + kFontFile, "--font", std::string("Liberation Mono=") + kBoldFile,
             "--font", std::string("WenQuanYi Micro Hei=") + kCjkFile,
             "--log", (dir / (std::string(name) + ".txt")).string(), "--writable", (dir / "writable").string(), "--",
             (dir / (std::string(name) + ".png")).string()},
            dir, dir / "scratch");
        ASSERT_EQ(rendered.status, 0) << rendered.err;
    }
    const std::string log = toolprocess::slurp(dir / "page.txt");
    const size_t at = log.find("FLOW ");
    ASSERT_NE(at, std::string::npos) << log;
    // The layout kit refuses no node the flow gives it.
    EXPECT_EQ(log.find("yoga:"), std::string::npos) << log;
    const std::vector<Box> engine = parseBoxes(log.substr(at + 5, log.find('\n', at) - at - 5));

    // Chromium: the same page, its boxes from the title of the dumped document.
    const fs::path profile = chromium::profileDir();
    ASSERT_FALSE(profile.empty());
    const std::string cmd = chromium::command(program, profile, fs::absolute(dir / "page.html"), kWidth, kHeight,
                                              "--hide-scrollbars --dump-dom");
    std::string dom;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
            dom.append(buf, n);
        pclose(pipe);
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
    const size_t t0 = dom.find("<title>"), t1 = dom.find("</title>");
    ASSERT_TRUE(t0 != std::string::npos && t1 != std::string::npos) << dom;
    const std::vector<Box> oracle = parseBoxes(dom.substr(t0 + 7, t1 - t0 - 7));
    ASSERT_FALSE(oracle.empty());

    auto listed = [](const std::vector<Box>& boxes) {
        std::string out;
        for (const Box& b : boxes)
            out += std::string(1, b.kind) + " " + std::to_string(b.index) + " " + std::to_string(b.x) + " " +
                   std::to_string(b.y) + " " + std::to_string(b.w) + " " + std::to_string(b.h) + "\n";
        return out;
    };
    ASSERT_EQ(engine.size(), oracle.size()) << "boxes and line fragments; engine:\n"
                                            << listed(engine) << "Chromium:\n"
                                            << listed(oracle);
    for (size_t i = 0; i < oracle.size(); ++i) {
        const Box& a = engine[i];
        const Box& b = oracle[i];
        SCOPED_TRACE(std::string(1, b.kind) + " of element " + std::to_string(b.index));
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.index, b.index);
        EXPECT_NEAR(a.x, b.x, 1.0);
        EXPECT_NEAR(a.y, b.y, 1.0);
        EXPECT_NEAR(a.w, b.w, 1.0);
        EXPECT_NEAR(a.h, b.h, 1.0);
    }

    if (HasFailure())
        ADD_FAILURE() << "engine:\n" << listed(engine) << "Chromium:\n" << listed(oracle);

    // The pictures, within the gallery's tolerance.
    if (!p.picture)
        return;
    ASSERT_TRUE(chromium::screenshot(program, dir / "picture.html", kWidth, kHeight, dir / "chromium.png"));
    const Image got = decode(toolprocess::slurp(dir / "picture.png"));
    const Image want = decode(toolprocess::slurp(dir / "chromium.png"));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    size_t far = 0, sum = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        int worst = 0;
        // The engine leaves the canvas transparent; Chromium's is white.
        const int alpha = got.rgba[i + 3];
        for (int c = 0; c < 4; ++c) {
            const int mine = c == 3 ? 255 : (int(got.rgba[i + c]) * alpha + 255 * (255 - alpha) + 127) / 255;
            const int d = std::abs(mine - int(want.rgba[i + c]));
            sum += size_t(d);
            worst = std::max(worst, d);
        }
        far += worst > 24 ? 1 : 0;
    }
    const double mean = double(sum) / double(got.rgba.size());
    RecordProperty("far_pixels", int(far));
    EXPECT_LE(far, size_t(kWidth * kHeight / 200)) << "pixels far from Chromium's";
    EXPECT_LT(mean, 1.5) << "mean channel difference";
}

// The text itself as drawn: rows of one line each, 20 px apart, whose ink falls into runs of columns (letters apart
// by spacing, words, an ellipsis after cut text). Each row's runs start and end within 2 px of Chromium's.
TEST_F(HeadlessFlowInk, SpacedJustifiedAndCutTextIsDrawnWhereChromiumDrawsIt) {
    const std::vector<std::string> rows = {
        "<div style=\"letter-spacing:8px\">abc</div>",
        "<div style=\"word-spacing:20px\">ab cd ef</div>",
        "<div style=\"word-spacing:12px;letter-spacing:6px\">a bc d</div>",
        "<div style=\"text-align:justify;width:300px;height:20px\">justified words of a line that wraps once</div>",
        "<div class=e style=\"width:95px\">abcdefghijklmnop</div>",
        "<div class=e style=\"width:140px\">ab <b>cdefghijklmnop</b></div>",
        "<div style=\"width:95px;overflow:hidden;white-space:nowrap\">abcdefghijklmnop</div>",
        // Shaped text (combining marks): the same spacing, justification and cut in its glyphs.
        "<div style=\"letter-spacing:8px\">a\u0301bc\u0301</div>",
        "<div style=\"word-spacing:20px\">a\u0301b cd\u0301 ef</div>",
        "<div style=\"text-align:justify;width:300px;height:20px\">justifie\u0301d words of a line that wraps once</div>",
        "<div class=e style=\"width:95px\">abcde\u0301fghijklmnop</div>",
    };
    compareRows(rows, "div{line-height:20px;height:20px;overflow:hidden}.e{white-space:nowrap;text-overflow:ellipsis}");
}

// List markers stand on the start side of their items: on the right of a right-to-left list (by dir=rtl or by
// `direction` alone), read from the right (". 1" as " .1"), outside and inside.
TEST_F(HeadlessFlowInk, ListMarkersStandOnTheStartSide) {
    const std::vector<std::string> rows = {
        "<ul><li>abc</li></ul>",
        "<ul dir=rtl><li>abc</li></ul>",
        "<ol dir=rtl><li>abc</li></ol>",
        "<ul style=\"direction:rtl\"><li>abc</li></ul>",
        "<ol style=\"direction:rtl\" start=10><li>ab</li></ol>",
        "<ol dir=rtl style=\"list-style-position:inside\"><li>abc</li></ol>",
        "<ul dir=rtl style=\"list-style-type:square\"><li>abc</li></ul>",
    };
    compareRows(rows, "ul,ol{width:300px;margin:0;line-height:20px}");
}

void HeadlessFlowInk::compareRows(const std::vector<std::string>& rows, const std::string& style) {
    const std::string program = chromium::find();
    if (program.empty())
        GTEST_SKIP() << "no Chromium installed";
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    std::string body;
    for (const std::string& r : rows)
        body += r;
    std::ofstream(dir / "page.html")
        << "<!DOCTYPE html>\n<html><head><style>body{font-family:'Liberation Mono';font-size:15px;color:#000;"
           "margin:0 8px}"
        << style << "</style></head><body>" << body << "</body></html>\n";
    auto compiled = toolprocess::run(
        {TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()}, dir, dir / "scratch");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    auto rendered = toolprocess::run({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size",
                                      std::to_string(kWidth) + "x" + std::to_string(kHeight), "--font",
                                      std::string("Liberation Mono=") + kFontFile, "--font",
                                      std::string("Liberation Mono=") + kBoldFile, "--",
                                      (dir / "page.png").string()},
                                     dir, dir / "scratch");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ASSERT_TRUE(chromium::screenshot(program, dir / "page.html", kWidth, kHeight, dir / "chromium.png"));
    const Image got = decode(toolprocess::slurp(dir / "page.png"));
    const Image want = decode(toolprocess::slurp(dir / "chromium.png"));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        const auto a = inkRuns(got, int(i) * 20), b = inkRuns(want, int(i) * 20);
        std::string listed;
        for (const auto& [x0, x1] : a)
            listed += " " + std::to_string(x0) + "-" + std::to_string(x1);
        listed += " | Chromium";
        for (const auto& [x0, x1] : b)
            listed += " " + std::to_string(x0) + "-" + std::to_string(x1);
        if (a.size() != b.size()) {
            ADD_FAILURE() << "runs of ink:" << listed;
            continue;
        }
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k].first, b[k].first, 2) << listed;
            EXPECT_NEAR(a[k].second, b[k].second, 2) << listed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, HeadlessFlowChromium, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<FlowPage>& info) { return std::string(info.param.name); });

namespace {

class HeadlessFlow : public toolprocess::FolderTest {
protected:
    HeadlessFlow() : FolderTest("tw-flow-page") {}
    // The page's console lines of one render, with the events of `events` replayed.
    std::string run(const std::string& html, const std::string& events) {
        std::ofstream(dir / "page.html") << html;
        std::ofstream(dir / "events.txt") << events;
        auto compiled = toolprocess::run(
            {TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()}, dir, dir / "scratch");
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        auto rendered = toolprocess::run({TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size",
                                          "600x400", "--font", std::string("Liberation Mono=") + kFontFile, "--times",
                                          "0,0.5", "--events", (dir / "events.txt").string(), "--log",
                                          (dir / "log.txt").string(), "--writable", (dir / "writable").string(),
                                          "--", (dir / "out.png").string()},
                                         dir, dir / "scratch");
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        return toolprocess::slurp(dir / "log.txt");
    }
};

const char kClickPage[] =
    "<body style=\"font-family:'Liberation Mono';font-size:15px\"><p id=p>Some words and <a href=\"#\" id=l>a link"
    "</a> here</p><script>console.log('MODE '+document.compatMode);document.addEventListener('click',"
    "e=>console.log('CLICK '+e.target.id));</script></body></html>\n";

} // namespace

// A click on a word of a link in a wrapped paragraph targets the link; on the paragraph's own words, the
// paragraph. The mode is the one the source asks for.
TEST_F(HeadlessFlow, ClicksOnWordsTargetTheirInlineElement) {
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    // "Some words and " is 15 advances of 9 px after the body's 8 px: the link spans x 143 to 197 on the first
    // line, 15 to 32 px down (the paragraph's margin collapsed with the body's).
    const std::string log = run(std::string("<!DOCTYPE html>\n<html>") + kClickPage,
                                "0.1 click 160 24\n0.2 click 60 24\n0.3 click 215 24\n");
    EXPECT_NE(log.find("MODE CSS1Compat"), std::string::npos) << log;
    const size_t a = log.find("CLICK l"), b = log.find("CLICK p"), c = log.rfind("CLICK p");
    EXPECT_NE(a, std::string::npos) << log;
    EXPECT_NE(b, std::string::npos) << log;
    EXPECT_LT(a, b) << log;
    EXPECT_NE(c, b) << log;

    const std::string engine = run(std::string("<html>") + kClickPage, "");
    EXPECT_NE(engine.find("MODE BackCompat"), std::string::npos) << engine;
}

// A canvas made by script answers a web page's size before any layout (a chart library sizes itself from it) and
// after one; a page without a doctype keeps its canvases unsized until their style sizes them.
// A web page's checkboxes and radios are drawn with their marks: the accent blue inside a checked one, white inside
// one that is not; a click checks a box, and the frames painted as they changed equal the same frames painted whole.
TEST_F(HeadlessFlow, CheckboxesAndRadiosDrawTheirMarksAndRepaintWhenClicked) {
    const std::string page =
        "<!DOCTYPE html>\n<html><body style=\"margin:0\"><div style=\"position:absolute;left:10px;top:10px;"
        "line-height:0\"><input type=checkbox checked style=\"margin:0\"><input type=checkbox style=\"margin:0 0 0 "
        "20px\"><input type=radio checked style=\"margin:0 0 0 20px\"><input type=radio style=\"margin:0 0 0 "
        "20px\"></div></body></html>\n";
    std::ofstream(dir / "page.html") << page;
    std::ofstream(dir / "events.txt") << "0.1 click 49 16\n";
    ASSERT_EQ(toolprocess::run({TW_TFBS_PATH, "-o", (dir / "page.tov").string(), (dir / "page.html").string()}, dir,
                               dir / "scratch")
                  .status,
              0);
    for (const char* mode : {"parts", "whole"}) {
        std::vector<std::string> args = {TW_TWHEADLESS_PATH, "--page", (dir / "page.tov").string(), "--size",
                                         "160x40", "--times", "0,0.5", "--events", (dir / "events.txt").string(),
                                         "--writable", (dir / "writable").string()};
        if (std::string(mode) == "whole")
            args.push_back("--paint-whole");
        args.push_back("--");
        args.push_back((dir / (std::string(mode) + ".png")).string());
        ASSERT_EQ(toolprocess::run(args, dir, dir / "scratch").status, 0) << mode;
    }
    const Image before = decode(toolprocess::slurp(dir / "parts-0ms.png"));
    const Image after = decode(toolprocess::slurp(dir / "parts-500ms.png"));
    const Image whole = decode(toolprocess::slurp(dir / "whole-500ms.png"));
    ASSERT_EQ(before.width, 160);
    ASSERT_EQ(after.width, 160);
    // The centre of each 13 px box: x 16, 49, 82, 115 (each 20 px after the last), y 16.
    auto blue = [](const Image& im, int x) {
        const unsigned char* px = &im.rgba[(size_t(16) * im.width + x) * 4];
        return px[2] > 200 && px[0] < 60;
    };
    auto white = [](const Image& im, int x) {
        const unsigned char* px = &im.rgba[(size_t(16) * im.width + x) * 4];
        return px[0] > 240 && px[1] > 240 && px[2] > 240;
    };
    EXPECT_TRUE(blue(before, 12)) << "checked box";
    EXPECT_TRUE(white(before, 49)) << "box not checked";
    EXPECT_TRUE(blue(before, 82)) << "checked radio's dot";
    EXPECT_TRUE(white(before, 114)) << "radio not checked";
    // The mark's edge: grey, not the page's white, around a box that is not checked.
    const unsigned char* edge = &before.rgba[(size_t(16) * before.width + 43) * 4];
    EXPECT_LT(edge[0], 200) << "the unchecked box's left edge";
    EXPECT_TRUE(blue(after, 12));
    EXPECT_TRUE(blue(after, 45)) << "the clicked box is checked";
    EXPECT_TRUE(after.rgba == whole.rgba) << "a repaint of what changed differs from the whole picture";
}

TEST_F(HeadlessFlow, AnUnsizedCanvasIsThreeHundredByOneFifty) {
    const char body[] =
        "<body><script>const c=document.createElement('canvas');const r=[c.width,c.height];c.height=40;"
        "r.push(c.width,c.height);document.body.appendChild(c);r.push(c.offsetWidth,c.offsetHeight);"
        "console.log('SIZES '+r.join(' '));</script></body></html>\n";
    struct Case {
        const char* head;
        const char* want;
    } cases[] = {{"<!DOCTYPE html>\n<html>", "SIZES 300 150 300 40 300 40"}, {"<html>", "SIZES 0 0 0 40 0 40"}};
    for (const Case& c : cases) {
        const std::string log = run(std::string(c.head) + body, "");
        EXPECT_NE(log.find(c.want), std::string::npos) << c.head << "\n" << log;
    }
}

// An absolute box follows what it is placed by after the load: its own content (its width, so its place from the
// right inset), the containing block's size, and the block before it (its static position). A box in flow whose
// grandparent's padding grew is read at its new place at once (#n).
TEST_F(HeadlessFlow, AbsoluteBoxFollowsItsContainingBlockAndContent) {
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    // Advances of 9 px; the padding box of #c spans x 0 to 220, #p's line is 17 px high.
    const std::string log = run(
        "<!DOCTYPE html>\n<html><body style=\"font-family:'Liberation Mono';font-size:15px;margin:0\">"
        "<div id=c style=\"position:relative;padding:10px;width:200px\"><p id=p style=\"margin:0\">x</p>"
        "<div><span id=a style=\"position:absolute;right:0;top:0\">ab</span></div>"
        "<div id=s style=\"position:absolute;width:5px;height:5px\"></div><div><i id=n></i></div></div><script>"
        "const a=document.getElementById('a'),s=document.getElementById('s'),n=document.getElementById('n');"
        "const at=t=>{const r=a.getBoundingClientRect(),q=s.getBoundingClientRect();"
        "console.log(t+' '+r.x+' '+r.y+' '+r.width+' '+q.x+' '+q.y+' '+n.getBoundingClientRect().x);};at('A');"
        "a.firstChild.data='abcd';at('B');"
        "document.getElementById('c').style.paddingLeft='30px';at('C');"
        "document.getElementById('p').textContent='words enough to wrap onto a second line';at('D');"
        "</script></body></html>\n",
        "");
    EXPECT_NE(log.find("A 202 0 18 10 27 10"), std::string::npos) << log;
    EXPECT_NE(log.find("B 184 0 36 10 27 10"), std::string::npos) << log;
    EXPECT_NE(log.find("C 204 0 36 30 27 30"), std::string::npos) << log;
    EXPECT_NE(log.find("D 204 0 36 30 44 30"), std::string::npos) << log;
}

// A fixed box whose offsets are auto stands where the flow puts it, and follows the content before it in later
// frames; a set offset holds its own axis; a page scroll leaves it in the view (the numbers are Chromium's).
TEST_F(HeadlessFlow, FixedBoxWithAutoOffsetsStandsAtItsStaticPlace) {
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    const std::string log = run(
        "<!DOCTYPE html>\n<html><body style=\"font-family:'Liberation Mono';font-size:15px;margin:0\">"
        "<p id=p style=\"margin:0;width:100px\">x</p><div id=f style=\"position:fixed;width:50px\">f</div>"
        "<div style=\"height:2000px\"></div><script>"
        "const f=document.getElementById('f'),p=document.getElementById('p');"
        "const at=t=>{const r=f.getBoundingClientRect();console.log(t+' '+r.x+' '+r.y);};"
        "at('A');p.textContent='words enough to wrap';at('B');"
        "requestAnimationFrame(()=>requestAnimationFrame(()=>{at('C');f.style.left='100px';at('D');"
        "f.style.left='';f.style.marginTop='5px';at('E');window.scrollTo(0,30);"
        "requestAnimationFrame(()=>{at('F');f.style.top='7px';requestAnimationFrame(()=>at('G'));});}));"
        "</script></body></html>\n",
        "");
    for (const char* want : {"A 0 17", "B 0 51", "C 0 51", "D 100 51", "E 0 56", "F 0 56", "G 0 12"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
}

// Floats follow changes after the load: a cleared block moves below a float that grew, a float that no longer fits
// beside another goes below it, a box that starts a formatting context grows with its float, and a float in a line
// stands at that line's top (the numbers are Chromium's for the same page).
TEST_F(HeadlessFlow, FloatsAndClearFollowChanges) {
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    const std::string log = run(
        "<!DOCTYPE html>\n<html><body style=\"font-family:'Liberation Mono';font-size:15px;margin:0\">"
        "<div id=f style=\"float:left;width:50px;height:20px\"></div>"
        "<div id=g style=\"float:left;width:50px;height:10px\"></div><div id=c style=\"clear:left\">c</div>"
        "<div id=w style=\"overflow:hidden\"><div id=h style=\"float:right;width:10px;height:30px\"></div></div>"
        "<p id=q style=\"margin:0\">one two <span id=s style=\"float:right;width:10px;height:5px\"></span>three</p>"
        "<script>const $=i=>document.getElementById(i).getBoundingClientRect();"
        "const at=t=>console.log(t+' '+[$('g').x,$('g').y,$('c').y,$('w').y,$('w').height,$('h').x,$('s').x,$('s').y]"
        ".join(' '));"
        "at('A');document.getElementById('f').style.height='40px';at('B');"
        "document.getElementById('g').style.width='600px';at('C');"
        "document.getElementById('h').style.height='45px';at('D');</script></body></html>\n",
        "");
    EXPECT_NE(log.find("A 50 0 20 37 30 590 590 67"), std::string::npos) << log;
    EXPECT_NE(log.find("B 50 0 40 57 30 590 590 87"), std::string::npos) << log;
    EXPECT_NE(log.find("C 0 40 50 67 30 590 590 97"), std::string::npos) << log;
    EXPECT_NE(log.find("D 0 40 50 67 45 590 590 112"), std::string::npos) << log;
}

// Lines beside floats follow changes after the load: a float that grows less tall gives the second line the whole
// width, a wider one shortens the first, and a float in a line that narrows lets the words after it back on its
// line (the numbers are Chromium's for the same page, rounded).
TEST_F(HeadlessFlow, LinesBesideFloatsFollowChanges) {
    if (!fs::exists(kFontFile))
        GTEST_SKIP() << "no Liberation Mono installed";
    const std::string log = run(
        "<!DOCTYPE html>\n<html><body style=\"font-family:'Liberation Mono';font-size:15px;margin:0\">"
        "<div id=f style=\"float:left;width:90px;height:40px\"></div><p id=p style=\"margin:0\">aaaa bbbb cccc dddd "
        "eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn <span id=s>x</span> oooo pppp</p><div id=d style=\""
        "clear:both\"><span id=g style=\"float:right;width:500px;height:20px\"></span>one two three <b id=b>four</b>"
        "</div><script>const $=i=>document.getElementById(i).getBoundingClientRect();"
        "const at=t=>console.log(t+' '+[$('s').x,$('s').y,$('p').height,$('b').x,$('b').y].map(Math.round)"
        ".join(' '));at('A');document.getElementById('f').style.height='10px';at('B');"
        "document.getElementById('f').style.width='300px';at('C');document.getElementById('g').style.width='100px';"
        "at('D');</script></body></html>\n",
        "");
    EXPECT_NE(log.find("A 225 17 34 54 57"), std::string::npos) << log;
    EXPECT_NE(log.find("B 135 17 34 54 51"), std::string::npos) << log;
    EXPECT_NE(log.find("C 360 17 34 54 51"), std::string::npos) << log;
    EXPECT_NE(log.find("D 360 17 34 126 34"), std::string::npos) << log;
}
