// Inline frames in the headless host beside headless Chromium: a frame loaded from a page beside its parent, one
// from srcdoc and an empty one, their documents and windows (frames, parent, top, frameElement, the frame's script
// running with its own names), the box's default size, a cross-origin frame without a document, removal and
// re-insertion, and a srcdoc change. The expected lines are Chromium's for the same pages served from one origin.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/LoopbackServer.h"
#include "ToolProcess.h"

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kTwheadless = TW_TWHEADLESS_PATH;

const char* const kInner = R"PAGE(<!DOCTYPE html><title>inner</title><body class=foo><p id=p>hello</p><script>document.body.setAttribute('data-ran', document.title + ',' + (window.frameElement && frameElement.id) + ',' + (parent === top) + ',' + location.href.split('/').pop()); parent.fromInner = document.getElementById('p').textContent;</script></body>)PAGE";

const char* const kPage = R"PAGE(<!DOCTYPE html><html><body><iframe id=a src="inner.html"></iframe><iframe id=b srcdoc="<p id=q>sd</p>"></iframe><iframe id=s width=100 height=50 style="border: 0"></iframe>
<script>
const out = [];
const log = (s) => out.push(s);
const a = document.getElementById('a'), b = document.getElementById('b'), s = document.getElementById('s');
log('sync: ' + [frames.length, window.length, frames[0] === a.contentWindow, frames[1] === b.contentWindow, frames[3], a.contentWindow.parent === window, a.contentWindow.top === window, a.contentWindow.frameElement === a, window.frameElement, frames === window, a.contentWindow === a.contentWindow, a instanceof HTMLIFrameElement].join(' | '));
const cs = getComputedStyle(a);
log('box: ' + [cs.width, cs.height, cs.borderTopWidth, cs.borderTopStyle, a.offsetWidth, a.offsetHeight, s.offsetWidth, s.offsetHeight].join(' | '));
const c = document.createElement('iframe');
log('detached: ' + [c.contentDocument, c.contentWindow, c.src === '', c.srcdoc === ''].join(' | '));
let cLoads = 0;
c.onload = () => cLoads++;
document.body.appendChild(c);
const cd = c.contentDocument;
log('appended: ' + [cd.URL, cd.documentElement.outerHTML, cd.compatMode, frames.length, frames[3] === c.contentWindow, cd.defaultView === c.contentWindow].join(' | '));
const x = document.createElement('iframe');
x.src = 'http://127.0.0.2:9/inner.html';
document.body.appendChild(x);
window.addEventListener('load', () => {
  const d = a.contentDocument, e = b.contentDocument;
  log('src: ' + [d.URL.split('/').pop(), d.title, d.getElementById('p').textContent, d.body.getAttribute('data-ran'), window.fromInner, d.defaultView === a.contentWindow, a.contentWindow.document === d, d.compatMode, d.readyState, d.location.href.split('/').pop(), d.body.className, a.src.split('/').pop()].join(' | '));
  log('srcdoc: ' + [e.URL, e.getElementById('q').textContent, e.compatMode, e.body.parentNode.nodeName, e.createElement('x').ownerDocument === e, e.getElementById('q').ownerDocument === e, e.getElementById('q') instanceof b.contentWindow.HTMLParagraphElement].join(' | '));
  const moved = document.adoptNode(e.getElementById('q'));
  log('adopted: ' + [moved.ownerDocument === document, e.getElementById('q')].join(' | '));
  log('loads: ' + [cLoads, frames.length, typeof x.contentWindow, x.contentDocument].join(' | '));
  const keep = c.contentDocument, w = c.contentWindow;
  c.remove();
  log('removed: ' + [c.contentDocument, c.contentWindow, keep.body !== null, frames.length, w.parent, w.frameElement, frames[3] === x.contentWindow].join(' | '));
  document.body.appendChild(c);
  log('put back: ' + [c.contentDocument !== keep, c.contentDocument.URL, frames.length].join(' | '));
  b.srcdoc = '<i id=n>new</i>';
  b.onload = () => {
    log('srcdoc changed: ' + [b.contentDocument.getElementById('n').textContent, b.contentDocument !== e, x.contentDocument].join(' | '));
    out.forEach((l) => console.log(l));
  };
});
</script></body></html>)PAGE";

const char* const kChromium = R"LINES(sync: 3 | 3 | true | true |  | true | true | true |  | true | true | true
box: 300px | 150px | 2px | inset | 304 | 154 | 100 | 50
detached:  |  | true | true
appended: about:blank | <html><head></head><body></body></html> | BackCompat | 4 | true | true
src: inner.html | inner | hello | inner,a,true,inner.html | hello | true | true | CSS1Compat | complete | inner.html | foo | inner.html
srcdoc: about:srcdoc | sd | CSS1Compat | HTML | true | true | true
adopted: true | 
loads: 1 | 5 | object | 
removed:  |  | true | 4 |  |  | true
put back: true | about:blank | 5
srcdoc changed: new | true | 
)LINES";

// Frames put in, loaded and taken out again and again: each load is heard, and nothing of the frames is left
// (the sanitizer's leak check ends the host with an error otherwise).
const char* const kChurnPage = R"PAGE(<!DOCTYPE html><html><body><script>
let loads = 0, left = 0;
function next(i) {
  if (i === 40) {
    console.log('loads ' + loads + ' documents left ' + left + ' frames ' + frames.length);
    return;
  }
  const f = document.createElement('iframe');
  f.srcdoc = '<p>frame ' + i + '</p>';
  f.onload = () => {
    loads++;
    const d = f.contentDocument;
    d.body.appendChild(d.createElement('div')).textContent = String(i);
    f.remove();
    if (f.contentDocument !== null)
      left++;
    setTimeout(() => next(i + 1), 0);
  };
  document.body.appendChild(f);
}
next(0);
</script></body></html>)PAGE";

// A page two folders below its site root whose frames name a page by the site's paths: from the root, with ".."
// above it, and relative. Chromium's lines are for the site served over http.
const char* const kSiteInner = R"PAGE(<!DOCTYPE html><title>inner</title><body><script>document.body.setAttribute('data-at', location.href.split('/').slice(-2).join('/')); var s = document.createElement('p'); s.id = 'late'; document.body.appendChild(s);</script><script src="/c/more.js"></script></body>)PAGE";
const char* const kSitePage = R"PAGE(<!DOCTYPE html><html><body><iframe id=f1 src="/c/inner.html"></iframe><iframe id=f2 src="/../../c/inner.html?two"></iframe><iframe id=f3 src="../../c/inner.html"></iframe>
<script>
const out = [];
window.addEventListener('load', () => {
  for (const id of ['f1', 'f2', 'f3']) {
    const f = document.getElementById(id), d = f.contentDocument;
    out.push(id + ': ' + [f.src.split('/').slice(-2).join('/'), d.title, d.body && d.body.getAttribute('data-at'), d.body && d.body.getAttribute('data-more'), !!d.getElementById('late')].join(' | '));
  }
  out.forEach((l) => console.log(l));
});
</script></body></html>)PAGE";
const char* const kSiteChromium = R"LINES(f1: c/inner.html | inner | c/inner.html | yes | true
f2: c/inner.html?two | inner | c/inner.html?two | yes | true
f3: c/inner.html | inner | c/inner.html | yes | true
)LINES";

// A frame's scripts run as global code of its own global: declarations are the frame window's properties (not the
// page's), let stays out of them, the language's built-in objects are the frame's, and a frame's function called
// later still sees its own names. A script that throws stops only itself.
const char* const kGlobalInner = R"PAGE(<!DOCTYPE html><title>T</title><script>var x = 5; function f() { return document.title + ':' + x; } let hidden = 1; y = 7; window.z = 8; var me = [this === window, self === window, parent === top, frameElement.id, typeof hidden]; setTimeout(() => { window.late = x + 1; }, 0);</script><script>throw new Error('frame error');</script><script>var after = x * 2;</script>)PAGE";
const char* const kGlobalPage = R"PAGE(<!DOCTYPE html><html><body><iframe id=a src="inner.html"></iframe><iframe id=b srcdoc="<title>S</title><script>var x = 'other'; var arr = [1];</script>"></iframe>
<script>
var x = 'page';
window.addEventListener('load', () => {
  const a = document.getElementById('a'), w = a.contentWindow, v = frames[1];
  console.log('globals: ' + [frames[0].x, w.x, typeof w.f, w.f(), window.x, typeof w.hidden, w.y, w.z, w.after, v.x, 'x' in w, w.hasOwnProperty('x')].join(' | '));
  console.log('inside: ' + w.me.join(' | '));
  console.log('realms: ' + [w.Array === Array, v.arr instanceof Array, Array.isArray(v.arr), v.arr instanceof v.Array, w.Object.getPrototypeOf(w.me) === w.Array.prototype, typeof w.document.createElement, w.parent === window, w.top === window].join(' | '));
  setTimeout(() => {
    w.x = 10;
    console.log('later: ' + [w.late, w.f(), x].join(' | '));
  }, 50);
});
</script></body></html>)PAGE";
const char* const kGlobalChromium = R"LINES(globals: 5 | 5 | function | T:5 | page | undefined | 7 | 8 | 10 | other | true | true
inside: true | true | true | a | number
realms: false | false | true | true | true | function | true | true
later: 6 | T:10 | page
)LINES";

// Frames inside frames: one of srcdoc in a srcdoc frame, one of src (taken against its frame's address) in a src
// frame, each frame's load after its own frames'; then an iframe put in by innerHTML, with nothing touching
// iframes before, and one made and appended in a frame's document, both heard loading.
const char* const kNestedInner = R"PAGE(<!DOCTYPE html><title>inner2</title><body><iframe id=leaf src="leaf.html"></iframe><script>var seen = document.getElementById('leaf').contentDocument.URL;</script></body>)PAGE";
const char* const kNestedLeaf = R"PAGE(<!DOCTYPE html><title>leaf</title><script>var depth = (parent.parent === top) + ',' + frameElement.id;</script>)PAGE";
const char* const kNestedPage = R"PAGE(<!DOCTYPE html><html><body><iframe id=a srcdoc="<iframe id=n srcdoc='<b>deep</b>'></iframe>"></iframe><iframe id=b src="sub/inner2.html"></iframe><div id=d></div>
<script>
const out = [];
let heard = 0;
document.getElementById('a').onload = () => out.push('a load: ' + frames[0][0].document.body.textContent);
document.getElementById('b').onload = () => out.push('b load: ' + frames[1][0].document.title);
window.addEventListener('load', () => {
  const A = frames[0], B = frames[1];
  out.push('nested: ' + [frames.length, A.length, A.frames[0].document.body.textContent, A[0].parent === A, A[0].top === window, A[0].frameElement.ownerDocument === A.document, B[0].document.title, B[0].location.href.split('/').slice(-2).join('/'), B.seen, B[0].depth].join(' | '));
  const d = document.getElementById('d');
  d.innerHTML = '<iframe srcdoc="<i>late</i>"></iframe>';
  d.firstChild.addEventListener('load', () => heard++);
  const m = A.document.createElement('iframe');
  m.srcdoc = '<u>made</u>';
  m.onload = () => heard += 10;
  A.document.body.appendChild(m);
  setTimeout(() => {
    out.push('later: ' + [heard, d.firstChild.contentDocument.body.textContent, A.length, A[1].document.body.textContent].join(' | '));
    out.forEach((l) => console.log(l));
  }, 200);
});
</script></body></html>)PAGE";
const char* const kNestedChromium = R"LINES(a load: deep
b load: leaf
nested: 2 | 1 | deep | true | true | true | leaf | sub/leaf.html | about:blank | true,leaf
later: 11 | late | 2 | made
)LINES";

// A frame's document in its iframe's box: a srcdoc frame with positioned boxes and a media list answered at the
// frame's width, and a src one. Rectangles and points are the frame viewport's; the page keeps its own rules. A
// click at 40,50 of the view falls at 16,16 of the first frame, on the element Chromium's elementFromPoint names
// there ("a"): the frame's document hears it, the page's does not; one at 300,200 is the page's.
const char* const kShownBox = R"PAGE(<!DOCTYPE html><style>body{margin:0;background:#0080ff} @media (min-width: 50px) and (max-width: 70px){#q{width:20px}} #q{height:10px;background:#ff8000}</style><div id=q></div>)PAGE";
const char* const kShownPage = R"PAGE(<!DOCTYPE html><html><head><style>#f{position:absolute;left:20px;top:30px;width:200px;height:120px;border:4px solid #204080} #g{position:absolute;left:240px;top:30px;width:60px;height:60px;border:0}</style></head><body>
<iframe id=f srcdoc="<!DOCTYPE html><style>body{margin:0;padding-top:60px} #a{position:absolute;left:10px;top:10px;width:50px;height:40px;background:#c03030} #m{position:absolute;left:80px;top:10px;width:40px;height:40px;background:#000} @media (max-width: 250px){#m{background:#30a030;width:30px}} #p{margin:0 0 0 8px;width:70%;height:20px;background:#333}</style><div id=a></div><div id=m></div><div id=p></div>"></iframe>
<iframe id=g src="box.html"></iframe>
<script>
const log = (s) => console.log(s);
window.onload = () => {
  const f = document.getElementById('f'), w = f.contentWindow, d = f.contentDocument;
  const g = document.getElementById('g'), gd = g.contentDocument;
  const r = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].join(','); };
  log('viewport: ' + [w.innerWidth, w.innerHeight, g.contentWindow.innerWidth, g.contentWindow.innerHeight].join(' | '));
  log('rects: ' + [r(d.getElementById('a')), r(d.getElementById('m')), r(d.getElementById('p')), r(f), r(gd.getElementById('q'))].join(' | '));
  log('styles: ' + [getComputedStyle(d.getElementById('m')).backgroundColor, getComputedStyle(d.body).marginTop, getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).marginTop, getComputedStyle(gd.body).backgroundColor].join(' | '));
  const at = (doc, x, y) => { const e = doc.elementFromPoint(x, y); return e ? (e.id || e.localName) : 'null'; };
  log('points: ' + [at(d, 15, 15), at(d, 85, 15), at(d, 150, 100), at(d, 20, 65), at(document, 40, 50), at(d, 250, 10), at(gd, 5, 5), at(gd, 30, 30)].join(' | '));
  const heard = [];
  d.addEventListener('click', (e) => heard.push('frame ' + e.target.id));
  document.addEventListener('click', (e) => heard.push('page ' + e.target.id));
  setTimeout(() => log('clicks: ' + heard.join(' | ')), 1500);
};
</script></body></html>)PAGE";
const char* const kShownChromium = R"LINES(viewport: 200 | 120 | 60 | 60
rects: 10,10,50,40 | 80,10,30,40 | 8,60,140,20 | 20,30,208,128 | 0,0,20,10
styles: rgb(48, 160, 48) | 0px | rgba(0, 0, 0, 0) | 8px | rgb(0, 128, 255)
points: a | m | html | p | f | null | q | html
)LINES";

class HeadlessFrames : public toolprocess::ToolDir {
protected:
    // The page's script log lines after two seconds of page time (the frames load on later frames).
    std::string run(const std::string& name, const std::string& page) {
        write(name + ".html", page);
        auto compiled = tool(kTfbs, {"-o", name + ".tov", name + ".html"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(kTwheadless, {"--no-text", "--page", name + ".tov", "--log", name + ".log", "--times", "0,2",
                                    name + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        return toolprocess::scriptLines(cwd / (name + ".log"));
    }
    // The same for a compiled page at path (below cwd), compiled with the tool's extra arguments.
    std::string runAt(const std::string& path, const std::vector<std::string>& extra) {
        std::vector<std::string> args = extra;
        for (const std::string& a : {std::string("-o"), path + ".tov", path + ".html"})
            args.push_back(a);
        auto compiled = tool(kTfbs, args);
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        auto r = tool(kTwheadless, {"--no-text", "--page", path + ".tov", "--log", path + ".log", "--times", "0,2",
                                    path + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        return toolprocess::scriptLines(cwd / (path + ".log"));
    }
    void writeSite() {
        write("site/c/inner.html", kSiteInner);
        write("site/c/more.js", "document.body.setAttribute('data-more', 'yes');\n");
        write("outside.html", "<!DOCTYPE html><title>outside</title>");
    }
};

} // namespace

TEST_F(HeadlessFrames, SrcSrcdocAndEmptyFramesAnswerAsInChromium) {
    write("inner.html", kInner);
    EXPECT_EQ(run("frames", kPage), kChromium);
}

TEST_F(HeadlessFrames, FrameScriptsHaveAGlobalOfTheirOwnAsInChromium) {
    write("inner.html", kGlobalInner);
    const std::string lines = run("globals", kGlobalPage);
    std::istringstream in(lines);
    std::string line, answers;
    while (std::getline(in, line))
        if (line.rfind("Uncaught", 0) != 0 && line.rfind("+", 0) != 0)
            answers += line + "\n";
    EXPECT_EQ(answers, kGlobalChromium);
    EXPECT_NE(lines.find("Uncaught Error: frame error"), std::string::npos) << lines;
}

TEST_F(HeadlessFrames, FramesInsideFramesAndMarkupFramesLoadAsInChromium) {
    write("sub/inner2.html", kNestedInner);
    write("sub/leaf.html", kNestedLeaf);
    EXPECT_EQ(run("nested", kNestedPage), kNestedChromium);
}

TEST_F(HeadlessFrames, AFrameIsStyledLaidOutAndHitInItsBoxAsInChromium) {
    write("box.html", kShownBox);
    write("shown.html", kShownPage);
    write("events.txt", "1 click 40 50\n1.1 click 300 200\n");
    ASSERT_EQ(tool(kTfbs, {"-o", "shown.tov", "shown.html"}).status, 0);
    auto r = tool(kTwheadless, {"--no-text", "--page", "shown.tov", "--events", "events.txt", "--log", "shown.log",
                                "--times", "0,3", "shown.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(toolprocess::scriptLines(cwd / "shown.log"), std::string(kShownChromium) + "clicks: frame a | page \n");
}

TEST_F(HeadlessFrames, FramesTakenOutLeaveNothing) {
    EXPECT_EQ(run("churn", kChurnPage), "loads 40 documents left 0 frames 0\n");
}

TEST_F(HeadlessFrames, RootRelativeSrcResolvesInTheSiteRootAsInChromium) {
    writeSite();
    write("site/a/b/page.html", kSitePage);
    EXPECT_EQ(runAt("site/a/b/page", {"--root", (cwd / "site").string()}), kSiteChromium);
}

// What a page from a file may load in a frame: with a site root, any file under it and nothing outside it; without
// one, the files of its own folder (a path from "/" names the file system's root then).
TEST_F(HeadlessFrames, AFilePageReadsItsSiteRootAndNothingOutside) {
    writeSite();
    write("site/a/b/near.html", "<!DOCTYPE html><title>near</title>");
    const std::string site = "file://" + (cwd / "site").string();
    const std::string page = std::string(R"PAGE(<!DOCTYPE html><html><body><script>
const srcs = ['near.html', '/c/inner.html', '/a/b/near.html', ')PAGE") + site + "/c/inner.html', 'file://" +
                             cwd.string() + R"PAGE(/outside.html', '/../outside.html'];
for (const s of srcs) {
  const f = document.createElement('iframe');
  f.src = s;
  document.body.appendChild(f);
}
window.addEventListener('load', () => {
  console.log(Array.from(document.querySelectorAll('iframe'), (f) => f.contentDocument.title || '-').join(' '));
});
</script></body></html>)PAGE";
    write("site/a/b/rule.html", page);
    struct Case {
        bool root;
        const char* titles;
    };
    for (const Case& c : {Case{true, "near inner near inner - -\n"}, Case{false, "near - - - - -\n"}})
        EXPECT_EQ(runAt("site/a/b/rule", c.root ? std::vector<std::string>{"--root", (cwd / "site").string()}
                                                : std::vector<std::string>{}),
                  c.titles)
            << (c.root ? "with a site root" : "without one");
}

// The same site from a loopback server: the frames and their scripts are read from it, by the site's paths.
TEST_F(HeadlessFrames, SrcOverHttpLoadsFromThePagesServerAsInChromium) {
    writeSite();
    write("site/a/b/page.html", kSitePage);
    auto compiled = tool(kTfbs, {"-o", "site/a/b/page.tov", "site/a/b/page.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    netkit::Server::Options options;
    options.root = (cwd / "site").string();
    netkit::Server server(netkit::Server::Kind::kHttp, options);
    ASSERT_TRUE(server.ok());
    auto r = tool(kTwheadless,
                  {"--no-text", "--page", server.url("/a/b/page.tov"), "--log", "http.log", "--times", "0,2", "http.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(toolprocess::scriptLines(cwd / "http.log"), kSiteChromium);
    std::multiset<std::string> targets;
    std::string seen;
    for (const netkit::Request& q : server.requests()) {
        targets.insert(q.target);
        seen += q.method + " " + q.target + "\n";
    }
    EXPECT_EQ(targets.count("/c/inner.html"), 2u);
    EXPECT_EQ(targets.count("/c/inner.html?two"), 1u);
    // Each frame's script file, read once by its frame (the script element of the parsed frame document does not).
    EXPECT_EQ(targets.count("/c/more.js"), 3u) << seen;
}

// Scripts in markup that innerHTML, insertAdjacentHTML, outerHTML or a DOMParser parse never run and are never
// fetched, also once moved into the document; a script the page makes and appends loads and runs.
TEST_F(HeadlessFrames, ScriptsOfParsedMarkupNeitherRunNorLoadAsInChromium) {
    for (const char* name : {"x", "y", "w"})
        write(std::string("site/") + name + ".js", std::string("console.log('") + name + ".js ran');\n");
    write("site/z.js", "console.log('z.js ran'); window.zRan = true;\n");
    write("site/page.html", R"PAGE(<!DOCTYPE html><html><body><div id=d></div><div id=e><i id=o></i></div><script>
d.innerHTML = '<script>console.log("inner ran")<\/script><p><script src="/x.js"><\/script></p>';
d.insertAdjacentHTML('beforeend', '<script src="/w.js"><\/script>');
document.getElementById('o').outerHTML = '<script>console.log("outer ran")<\/script>';
var parsed = new DOMParser().parseFromString('<script src="/y.js"><\/script><script>console.log("parser ran")<\/script>', 'text/html');
document.body.appendChild(parsed.querySelector('script'));
document.body.appendChild(d.querySelector('p script'));
var z = document.createElement('script');
z.src = '/z.js';
z.onload = function () { console.log('scripts: ' + document.scripts.length + ' ' + d.querySelectorAll('script').length); console.log('done'); };
document.body.appendChild(z);
</script></body></html>)PAGE");
    auto compiled = tool(kTfbs, {"-o", "site/page.tov", "site/page.html"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    netkit::Server::Options options;
    options.root = (cwd / "site").string();
    netkit::Server server(netkit::Server::Kind::kHttp, options);
    ASSERT_TRUE(server.ok());
    auto r = tool(kTwheadless, {"--no-text", "--page", server.url("/page.tov"), "--log", "markup.log", "--times",
                                "0,2", "markup.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(toolprocess::scriptLines(cwd / "markup.log"), "z.js ran\nscripts: 7 2\ndone\n");
    std::string seen;
    for (const netkit::Request& q : server.requests())
        seen += q.target + "\n";
    EXPECT_EQ(seen, "/page.tov\n/z.js\n");
}
