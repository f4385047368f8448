// tfbs in page mode: what it writes for a page (decoded by flatc with the repo's schema, an independent reader)
// and how it refuses bad pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kTfbs = TW_TFBS_PATH;
const std::string kFlatc = TW_FLATC_PATH;
const std::string kSchema = TW_PAGE_SCHEMA;

class TfbsPage : public toolprocess::ToolDir {
protected:
    toolprocess::Result tfbs(std::vector<std::string> args) { return tool(kTfbs, std::move(args)); }
    // The compiled page as flatc's JSON, or "" when flatc refuses it.
    std::string json(const std::string& compiled) {
        auto r = toolprocess::run({kFlatc, "--json", "--strict-json", "--raw-binary", "--defaults-json", "-o",
                                   scratch.string(), kSchema, "--", (cwd / compiled).string()},
                                  cwd, scratch);
        if (r.status != 0)
            return "";
        return toolprocess::slurp(scratch / (fs::path(compiled).stem().string() + ".json"));
    }
    static std::string squeeze(std::string s) {
        std::string r;
        for (char c : s)
            if (c != ' ' && c != '\n')
                r += c;
        return r;
    }
};

TEST_F(TfbsPage, WritesTheTreeThatFlatcDecodes) {
    write("page.html", "<!DOCTYPE html>\n"
                       "<HTML lang=\"en\">\n"
                       "<head><title>T</title>\n"
                       "<style>div > p { color: red }</style></head>\n"
                       "<body>\n"
                       "  <DIV Class=\"a\" onClick=\"go(1)\">x &amp; y<br/></DIV>\n"
                       "  <script>if (1 < 2 && true) { console.log('<b>'); }</script>\n"
                       "</body></HTML>\n");
    auto r = tfbs({"-o", "page.tov", "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bytes = toolprocess::slurp(cwd / "page.tov");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(4, 4), "TOV0");
    const std::string j = squeeze(json("page.tov"));
    ASSERT_NE(j, "");
    // Lower-case names in document order, lines of the start tags, text records of kind 3.
    for (
        const char* part :
        {R"J({"root":{"tag":"html","kind":1,"attrs":[{"name":"lang","value":"en"}],"children":[{"tag":"head")J",
         R"J({"tag":"title","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"T","line":0}],"line":3})J",
         R"J({"tag":"style","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"div>p{color:red}","line":0}],"line":4})J",
         // With <!DOCTYPE html> the white space between tags is text, as in browsers.
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"\n","line":0},{"tag":"div","kind":1,"attrs":[{"name":"class","value":"a"},{"name":"onclick","value":"go(1)","code":[81,74,66,67,)J",
         R"J("children":[{"tag":"text","kind":3,"text":"x&y","line":0},{"tag":"br","kind":1,"attrs":[],"children":[],"line":6}],"line":6})J",
         R"J({"tag":"script","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"TOV1","line":0,"code":[81,74,66,67,1,0,0,0,12,0,0,0,)J",
         R"J(],"line":7},{"tag":"text","kind":3,"text":"\n\n","line":0}],"line":5}],"line":2},"mode":1})J"})
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
}

// Void elements as HTML pages write them: no "/>" and no end tag.
TEST_F(TfbsPage, CompilesVoidElementsWithoutSlash) {
    write("void.html", "<html><head><meta flex=\"default\"><link rel=\"stylesheet\" href=\"a.css\"></head>\n"
                       "<body><input value=\"v\"><br><hr><img src=\"p.png\"><p>x<br>y</p></body></html>\n");
    write("a.css", "p { color: red }");
    auto r = tfbs({"-o", "void.tov", "void.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("void.tov"));
    for (
        const char* part :
        {R"J({"tag":"meta","kind":1,"attrs":[{"name":"flex","value":"default"}],"children":[],"line":1})J",
         R"J({"tag":"input","kind":1,"attrs":[{"name":"value","value":"v"}],"children":[],"line":2})J",
         R"J({"tag":"br","kind":1,"attrs":[],"children":[],"line":2},{"tag":"hr","kind":1,"attrs":[],"children":[],"line":2})J",
         R"J({"tag":"img","kind":1,"attrs":[{"name":"src","value":"p.png"}],"children":[],"line":2},{"tag":"p")J",
         R"J({"tag":"text","kind":3,"text":"x","line":0},{"tag":"br","kind":1,"attrs":[],"children":[],"line":2},{"tag":"text","kind":3,"text":"y","line":0})J"})
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
}

// Bare and unquoted attributes, references with and without ';', a lone '&' and '<', implied end tags and an
// implied head, as HTML takes them.
TEST_F(TfbsPage, CompilesHtmlAsAuthorsWriteIt) {
    write("authors.html", "<!doctype html>\n<html lang=en>\n<meta charset=utf-8>\n<title>Tom &amp Jerry</title>\n"
                          "<body>\n<!-- list -->\n<ul><li>a &eacute; &mdash; &copy<li>b < c & d</ul>\n"
                          "<input checked disabled type=checkbox>\n</body></html>\n");
    auto r = tfbs({"-o", "authors.tov", "authors.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("authors.tov"));
    for (
        const char* part :
        {R"J({"root":{"tag":"html","kind":1,"attrs":[{"name":"lang","value":"en"}],"children":[{"tag":"head","kind":1,"attrs":[],"children":[{"tag":"meta","kind":1,"attrs":[{"name":"charset","value":"utf-8"}])J",
         R"J({"tag":"title","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"Tom&Jerry","line":0}])J",
         R"J({"tag":"ul","kind":1,"attrs":[],"children":[{"tag":"li","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"a\u00E9\u2014\u00A9")J",
         R"J({"tag":"li","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"b<c&d","line":0}])J",
         R"J({"tag":"input","kind":1,"attrs":[{"name":"checked","value":""},{"name":"disabled","value":""},{"name":"type","value":"checkbox"}])J"})
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
    EXPECT_EQ(j.find("list"), std::string::npos) << j;
}

TEST_F(TfbsPage, MakesTheHeadWhenMissingAndCompilesScriptFiles) {
    write("p/index.htm", "<html><body><p>hi</p><script src=\"js/a.js\"></script>\n"
                         "<script type=\"module\">import x from './m.js';</script></body></html>");
    write("p/js/a.js", "var a = 1;\n");
    auto r = tfbs({"-o", "out.bin", "p/index.htm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("out.bin"));
    EXPECT_NE(j.find(R"J("children":[{"tag":"head","kind":1,"attrs":[],"children":[],"line":1})J"), std::string::npos)
        << j;
    EXPECT_NE(
        j.find(
            R"J({"tag":"script","kind":1,"attrs":[{"name":"src","value":"js/a.js"}],"children":[{"tag":"text","kind":3,"text":"TOV1","line":0,"code":[81,74,66,67,)J"),
        std::string::npos)
        << j;
}

// What browsers mend compiles as HTML's parser mends it, with one warning for the markup errors: the body as built.
TEST_F(TfbsPage, CompilesWhatBrowsersMend) {
    std::string deep = "<html><body>";
    for (int i = 0; i < 70; ++i)
        deep += "<div>";
    deep += "x";
    for (int i = 0; i < 70; ++i)
        deep += "</div>";
    deep += "</body></html>";
    struct Case {
        const char* page;
        std::string text;
        const char* body;
        bool mended = true; // HTML counts a parse error (a missing doctype is not one here)
    } const kCases[] = {
        {"unclosed.html", "<html>\n<body>\n<div>\n</body></html>",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"div","kind":1,"attrs":[],"children":[],"line":3}],"line":2})J"},
        {"unclosedp.html", "<html>\n<body>\n<div>\n<span><br>x\n</div></body></html>",
         R"J({"tag":"span","kind":1,"attrs":[],"children":[{"tag":"br","kind":1,"attrs":[],"children":[],"line":4},{"tag":"text","kind":3,"text":"x\n","line":0}],"line":4})J"},
        {"open.html", "<html>\n<body>\n<div>x",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"div","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"x","line":0}],"line":3}],"line":2})J"},
        {"attr.html", "<html><body>\n<p title=\"x></p></body></html>",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[],"line":1})J"},
        {"tag.html", "<html><body>\n<p></p><input\n",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"p","kind":1,"attrs":[],"children":[],"line":2}],"line":1})J"},
        {"root.html", "<div></div>",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"div","kind":1,"attrs":[],"children":[],"line":1}],"line":1})J",
         false},
        {"two.html", "<html><body></body></html><html id=\"b\"></html>",
         R"J({"root":{"tag":"html","kind":1,"attrs":[{"name":"id","value":"b"}])J"},
        {"inhtml.html", "<html>\n<div></div><body></body></html>",
         R"J({"tag":"body","kind":1,"attrs":[],"children":[{"tag":"div","kind":1,"attrs":[],"children":[],"line":2}],"line":1})J"},
        {"stray.html", "<html><body><div>a</div></div><object><param name=\"p\"></param></object></body></html>",
         R"J({"tag":"object","kind":1,"attrs":[],"children":[{"tag":"param","kind":1,"attrs":[{"name":"name","value":"p"}],"children":[],"line":1}],"line":1})J"},
        // Deeper than a compiled page holds: what is deeper joins the deepest element it may.
        {"deep.html", deep, R"J({"tag":"text","kind":3,"text":"x","line":0}],"line":1}])J", false},
    };
    for (const Case& c : kCases) {
        write(c.page, c.text);
        auto r = tfbs({"-o", "out.tov", c.page});
        EXPECT_EQ(r.status, 0) << c.page << ": " << r.err;
        EXPECT_EQ(r.err.find("markup error") != std::string::npos, c.mended) << c.page << ": " << r.err;
        const std::string j = squeeze(json("out.tov"));
        EXPECT_NE(j.find(c.body), std::string::npos) << c.page << "\n" << c.body << "\n" << j;
        fs::remove(cwd / c.page);
    }
    // A script's inline text beside its src is left out, with a warning.
    write("a.js", "var a;");
    write("srctext.html", "<html><body><script src=\"a.js\">var b;</script></body></html>");
    auto r = tfbs({"-o", "out.tov", "srctext.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("srctext.html:1: warning: a script with a src attribute runs its file"), std::string::npos)
        << r.err;
}

// Scripts by type: JavaScript types and modules are compiled; an import map and every other type (data blocks) keep
// their text, uncompiled.
TEST_F(TfbsPage, KeepsTheTextOfScriptsThatAreData) {
    write("types.html", "<html><head><script type=\"importmap\">{\"imports\": {\"lib\": \"./lib.js\"}}</script>\n"
                        "<script type=\"application/json\" id=\"j\">{\"a\": [1, 2]}</script>\n"
                        "<script type=\"application/ld+json\">{\"@type\": \"Thing\"}</script>\n"
                        "<script type=\"text/x-template\" id=\"t\"><div v-if=\"ok\">{{ msg }}</div></script>\n"
                        "<script type=\"text/javascript; charset=utf-8\">not ( JavaScript</script>\n"
                        "<script type=\"TEXT/JAVASCRIPT\">var a = 1;</script>\n"
                        "<script language=\"vbscript\">MsgBox \"x\"</script>\n"
                        "</head><body></body></html>");
    auto r = tfbs({"-o", "types.tov", "types.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("types.tov"));
    for (
        const char* part : {
            R"J("children":[{"tag":"text","kind":3,"text":"{\"imports\":{\"lib\":\"./lib.js\"}}","line":0}],"line":1})J",
            R"J("children":[{"tag":"text","kind":3,"text":"{\"a\":[1,2]}","line":0}],"line":2})J",
            R"J("children":[{"tag":"text","kind":3,"text":"{\"@type\":\"Thing\"}","line":0}],"line":3})J",
            R"J("children":[{"tag":"text","kind":3,"text":"<divv-if=\"ok\">{{msg}}</div>","line":0}],"line":4})J",
            R"J("children":[{"tag":"text","kind":3,"text":"not(JavaScript","line":0}],"line":5})J",
            R"J("children":[{"tag":"text","kind":3,"text":"TOV1","line":0,"code":[81,74,66,67,)J",
            R"J("children":[{"tag":"text","kind":3,"text":"MsgBox\"x\"","line":0}],"line":7})J",
        })
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
}

// What a browser would load with an error logged compiles with one warning naming the file and line: a NUL byte, a
// page in another encoding, a linked file that is not there (it stays an address), a script's syntax error (its
// code throws when it would run).
TEST_F(TfbsPage, WarnsOfWhatBrowsersLogAndCompiles) {
    struct Case {
        const char* page;
        std::string text;
        const char* warning;
    } const kCases[] = {
        {"nul.html", std::string("<html><body>\n<p>a\0b</p></body></html>", 37),
         "nul.html:2: warning: the page holds a NUL byte"},
        {"latin1.html", "<html><body>\n\n<p>caf\xE9</p></body></html>",
         "latin1.html:0: warning: the page is read as WINDOWS-1252 text"},
        {"missing.html", "<html><body>\n\n<script src=\"nothere.js\"></script></body></html>",
         "missing.html:3: warning: the linked file 'nothere.js' is not there"},
        {"sheet.html", "<html><head><link rel=\"stylesheet\" href=\"gone.css\"/></head><body></body></html>",
         "sheet.html:1: warning: the linked file 'gone.css' is not there"},
        {"syntax.html", "<html><body>\n<p>x</p>\n<script>\nvar a = 1;\nvar = ;\n</script></body></html>",
         "syntax.html:5:5: warning: syntax error: variable name expected"},
        {"handler.html", "<html><body>\n\n<p onclick=\"f(\">x</p></body></html>",
         "handler.html:3: warning: syntax error: unexpected token in expression"},
        {"usesbad.html", "<html><body><script src=\"bad.js\"></script></body></html>", "bad.js:3:"},
    };
    write("bad.js", "\n\nfunction (\n");
    for (const Case& c : kCases) {
        write(c.page, c.text);
        auto r = tfbs({"-o", "out.tov", c.page});
        EXPECT_EQ(r.status, 0) << c.page << ": " << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.page << ": " << r.err;
        EXPECT_NE(json("out.tov"), "") << c.page;
        fs::remove(cwd / c.page);
    }
    // The Latin-1 text arrives as UTF-8.
    write("latin1.html", "<html><body><p>caf\xE9</p></body></html>");
    ASSERT_EQ(tfbs({"-o", "l.tov", "latin1.html"}).status, 0);
    EXPECT_NE(squeeze(json("l.tov")).find("\"text\":\"caf\\u00E9\""), std::string::npos) << json("l.tov");
}

// Only what cannot be read is refused: exit status 1, one line naming the file and line, and no output (an older
// one removed).
TEST_F(TfbsPage, RefusesBadPagesWithOneClearMessage) {
    struct Case {
        const char* page;
        std::string text;
        const char* message;
    } const kCases[] = {
        {"device.html", "<html><body><script src=\"/dev/zero\"></script></body></html>",
         "device.html:1: error: cannot read the linked file '/dev/zero': not a regular file"},
        {"folder.html", "<html><head><link rel=\"stylesheet\" href=\".\"/></head><body></body></html>",
         "folder.html:1: error: cannot read the linked file '.': not a regular file"},
    };
    for (const Case& c : kCases) {
        write(c.page, c.text);
        write("old.tov", "old");
        auto r = tfbs({"-o", "old.tov", c.page});
        EXPECT_EQ(r.status, 1) << c.page;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.page << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(cwd / "old.tov")) << c.page;
        fs::remove(cwd / c.page);
    }
    // A missing page.
    auto r = tfbs({"-o", "x.tov", "--page", "nothere.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read nothere.txt"), std::string::npos) << r.err;
}

// The deepest page that the engine's verifier accepts compiles as written; one level more is flattened to fit.
TEST_F(TfbsPage, NestingLimitMatchesTheVerifier) {
    auto page = [](int divs) {
        std::string s = "<html><body>";
        for (int i = 0; i < divs; ++i)
            s += "<div>";
        s += "x";
        for (int i = 0; i < divs; ++i)
            s += "</div>";
        return s + "</body></html>";
    };
    // Document 1, html 2, body 3, divs 4.., the text one below the last div: at most 64.
    write("ok.html", page(60));
    auto r = tfbs({"-o", "ok.tov", "ok.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(json("ok.tov"), "");
    // One level more: the innermost div holds the text of the one it cannot hold.
    write("deep.html", page(61));
    r = tfbs({"-o", "deep.tov", "deep.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("deep.tov"));
    EXPECT_NE(
        j.find(
            R"J({"tag":"div","kind":1,"attrs":[],"children":[{"tag":"text","kind":3,"text":"x","line":0}],"line":1}],"line":1})J"),
        std::string::npos)
        << j;
}

// Input types and form elements the engine draws as something else: a warning naming the line; the page compiles.
TEST_F(TfbsPage, WarnsOfInputTypesAndFormElementsItDoesNotDraw) {
    write("form.html", "<html><body>\n"
                       "<input type=\"text\" value=\"a\"/><input/><input type=\"Password\"/><input type=\"file\"/>\n"
                       "<input type=\"checkbox\" checked=\"true\"/>\n"
                       "<input type=\"RADIO\"/>\n"
                       "<select><option>a</option><option>b</option></select>\n"
                       "<progress value=\"3\" max=\"10\"></progress>\n"
                       "<div>plain</div></body></html>\n");
    auto r = tfbs({"-o", "form.tov", "form.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(cwd / "form.tov"));
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.err.size(); at = end + 1) {
        end = r.err.find('\n', at);
        if (end == std::string::npos)
            end = r.err.size();
        lines.push_back(r.err.substr(at, end - at));
    }
    const char* const kExpected[] = {
        "form.html:3: warning: <input type=\"checkbox\"> is drawn as a text field",
        "form.html:4: warning: <input type=\"radio\"> is drawn as a text field",
        "form.html:5: warning: <select> is not drawn as a form control",
        "form.html:6: warning: <progress> is not drawn as a form control",
    };
    ASSERT_EQ(lines.size(), std::size(kExpected)) << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(kExpected[i], 0), 0u) << lines[i];

    // A page with a doctype draws its checkboxes and radios: only the date field is warned of.
    write("web.html", "<!DOCTYPE html><body>\n<input type=checkbox><input type=radio>\n<input type=date>\n");
    r = tfbs({"-o", "web.tov", "web.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("web.html:3: warning: <input type=\"date\"> is drawn as a text field", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("checkbox"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("radio"), std::string::npos) << r.err;
}

TEST_F(TfbsPage, ScriptOptionsThatDoNotApplyAreUsageErrors) {
    write("p.html", "<html></html>");
    auto r = tfbs({"--module", "-o", "p.tov", "p.html"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(cwd / "p.tov"));
}

} // namespace

namespace {

// --root: a link that starts with one "/" is read from the folder given, as a server of that folder would answer
// it; "//host/..." stays remote. Without --root the same link is a path of the machine, and --root does not apply
// to scripts.
TEST_F(TfbsPage, RootServesSiteAbsoluteLinks) {
    write("site/lib/a.js", "var a = 1;\n");
    write("site/css/s.css", "p { color: red }\n");
    write("site/t/page.html", "<html><head><link rel=\"stylesheet\" href=\"/css/s.css\"></head><body>"
                              "<script src=\"/lib/a.js\"></script><script src=\"//x.test/r.js\"></script>"
                              "</body></html>");
    auto r = tfbs({"--root", (cwd / "site").string() + "/", "-o", "out.bin", "site/t/page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string j = squeeze(json("out.bin"));
    EXPECT_NE(j.find(R"J({"tag":"script","kind":1,"attrs":[{"name":"src","value":"/lib/a.js"}],"children":[{"tag":"text","kind":3,"text":"TOV1","line":0,"code":[81,74,66,67,)J"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find(R"J({"tag":"script","kind":1,"attrs":[{"name":"src","value":"//x.test/r.js"}],"children":[])J"),
              std::string::npos)
        << j;

    // Without --root the links from the site's root are not files beside the page: they stay addresses.
    auto plain = tfbs({"-o", "plain.bin", "site/t/page.html"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("the linked file '/css/s.css' is not there: it stays an address"), std::string::npos)
        << plain.err;
    EXPECT_TRUE(fs::exists(cwd / "plain.bin"));

    auto script = tfbs({"--root", "site", "-o", "a.qjbc", "site/lib/a.js"});
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("--root applies to pages"), std::string::npos) << script.err;
    EXPECT_FALSE(fs::exists(cwd / "a.qjbc"));
}

} // namespace
