// fetch and its classes against loopback servers the test starts: JSON, text and a 404 beside XMLHttpRequest's
// answers, a body sent, another origin refused unless it allows the page, data: addresses, a local page's files, and
// aborts.
#include <gtest/gtest.h>

#include "BuiltinsView.h"
#include "support/LoopbackServer.h"
#include "support/ScratchDir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using builtins::View;

// Runs a promise-valued expression in the page and answers its outcome: the value as text, or "rejects Name: message".
std::string settle(View& view, const std::string& expression) {
    // The expression runs inside a then callback, so a synchronous throw ends up as "rejects Name:
    // message" just like a rejected promise. It is pasted after "return", so it has to be a single
    // expression; longer code goes in an immediately called function. __out is cleared first, or
    // the wait below could take the previous call's answer for this one.
    view.run("window.__out = undefined; Promise.resolve().then(function () { return " + expression +
             "; }).then(function (v) { window.__out = String(v); }, function (e) { window.__out = 'rejects ' + "
             "e.name + ': ' + e.message; });");
    // String() turns even an undefined result into the text "undefined", so __out stays undefined
    // only while the promise is pending.
    if (!view.tickUntil("window.__out !== undefined", 20))
        return "(no answer)";
    // The text kept in the page is read back only once the promise has settled.
    return view.run("window.__out");
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and page globals
// don't carry over from one test to the next.
struct Fetch : ::testing::Test {
    // Declared before the view, so it is destroyed after it and outlives the page that talks to
    // it.
    netkit::Server server{netkit::Server::Kind::kHttp};
    View view;
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        // The bytes c3 a9 are "é" in UTF-8; the name comes back intact only if the body is decoded
        // as UTF-8.
        server.route("/data.json", netkit::Route::withBody("{\"items\":[1,2,3],\"name\":\"caf\xc3\xa9\"}",
                                                           {{"Content-Type", "application/json"}, {"X-Id", "7"}}));
        server.route("/text", netkit::Route::withBody("plain text", {{"Content-Type", "text/plain"}}));
        netkit::Route missing = netkit::Route::withBody("no such page", {{"Content-Type", "text/plain"}});
        missing.status = 404;
        server.route("/missing", missing);
        // The delay has to stay well above the 50 ms after which the abort test cancels, or the
        // answer could arrive first.
        netkit::Route slow = netkit::Route::withBody("late");
        slow.delayMs = 3000;
        server.route("/slow", slow);
        // The markup is handed over directly and /page.html has no route; the address only gives
        // the page the server's origin, which makes fetches to this server same-origin.
        ASSERT_TRUE(view.load("<html><body><script>var ready = true;</script></body></html>",
                              "typeof ready != 'undefined'", server.url("/page.html").c_str()));
    }
};

TEST_F(Fetch, JsonTextAndNotFoundAnswerAsXhrDoes) {
    const std::string json = server.url("/data.json");
    // bodyUsed is read after json() has resolved, hence the final "true". The header names are
    // asked for in lower case although the server sends "Content-Type" and "X-Id".
    EXPECT_EQ(
        settle(view, "fetch('" + json +
                         "').then(function (r) { return r.json().then(function (j) {"
                         " return [r.ok, r.status, r.statusText, r.headers.get('content-type'), r.headers.get('x-id'),"
                         " r.url === '" +
                         json + "', j.items.length, j.name, r.bodyUsed].join(); }); })"),
        "true,200,OK,application/json,7,true,3,caf\xc3\xa9,true");
    // XMLHttpRequest beside it answers the same.
    EXPECT_EQ(settle(view, "new Promise(function (resolve) { var x = new XMLHttpRequest(); x.open('GET', '" + json +
                               "'); x.onload = function () { resolve([x.status, x.getResponseHeader('x-id'),"
                               " JSON.parse(x.responseText).name].join()); }; x.send(); })"),
              "200,7,caf\xc3\xa9");
    EXPECT_EQ(settle(view, "fetch('" + server.url("/text") + "').then(function (r) { return r.text(); })"),
              "plain text");
    // A 404 still resolves the promise: the page sees it through ok and status, and the body stays
    // readable.
    EXPECT_EQ(
        settle(
            view,
            "fetch('" + server.url("/missing") +
                "').then(function (r) { return r.text().then(function (t) { return [r.ok, r.status, t].join(); }); })"),
        "false,404,no such page");
    // "plain text" is 10 bytes long.
    EXPECT_EQ(
        settle(view, "fetch('" + server.url("/text") +
                         "').then(function (r) { return r.arrayBuffer().then(function (b) { return b.byteLength + ' ' +"
                         " (r.text === Response.prototype.text); }); })"),
        "10 true");
    // A body can be read once, so the second text() rejects. Only the start is compared, because
    // rfind with position 0 finds the prefix at 0 or not at all; the wording of the message is
    // left open.
    EXPECT_EQ(settle(view, "fetch('" + server.url("/text") +
                               "').then(function (r) { return r.text().then(function () {"
                               " return r.text(); }); })")
                  .rfind("rejects TypeError: ", 0),
              0u);
}

TEST_F(Fetch, SendsTheMethodHeadersAndBody) {
    server.route("/post", netkit::Route::withBody("stored"));
    // The method is given in lower case and no Content-Type is set, so the checks below also cover
    // the upper-casing to POST and the type derived from a string body.
    EXPECT_EQ(settle(view, "fetch('" + server.url("/post") +
                               "', {method: 'post', headers: {'X-Mark': 'm1'},"
                               " body: JSON.stringify({a: 1})}).then(function (r) { return r.text(); })"),
              "stored");
    // Without this flag the loop would pass even if no request for /post had been recorded.
    bool seen = false;
    for (const netkit::Request& r : server.requests()) {
        if (r.target != "/post")
            continue;
        seen = true;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("X-Mark"), "m1");
        EXPECT_EQ(r.header("Content-Type"), "text/plain;charset=UTF-8");
        EXPECT_EQ(r.body, "{\"a\":1}");
    }
    EXPECT_TRUE(seen);
}

TEST_F(Fetch, AnotherOriginIsRefusedUnlessItAllowsThePage) {
    // A second server listens on another port, and a different port alone makes it another origin
    // for the page.
    netkit::Server other(netkit::Server::Kind::kHttp);
    ASSERT_TRUE(other.ok());
    other.route("/closed", netkit::Route::withBody("secret"));
    other.route("/open", netkit::Route::withBody("shared", {{"Access-Control-Allow-Origin", "*"}}));
    // The route exists and would answer; the refusal comes from the missing
    // Access-Control-Allow-Origin header. The page gets the same error as for a failed connection,
    // so it can't tell the two apart.
    EXPECT_EQ(settle(view, "fetch('" + other.url("/closed") + "')"), "rejects TypeError: Failed to fetch");
    EXPECT_EQ(settle(view, "fetch('" + other.url("/open") + "').then(function (r) { return r.text(); })"), "shared");
    EXPECT_EQ(settle(view, "fetch('http://127.0.0.1:1/nothing')"), "rejects TypeError: Failed to fetch");
    // A remote page reads no local file.
    EXPECT_EQ(settle(view, "fetch('file:///etc/hostname')"), "rejects TypeError: Failed to fetch");
}

TEST_F(Fetch, DataAddressesAnswerWithoutTheNetwork) {
    // "aGk=" is Base64 for "hi".
    EXPECT_EQ(
        settle(
            view,
            "fetch('data:text/plain;base64,aGk=').then(function (r) {"
            " return r.text().then(function (t) { return [r.status, r.headers.get('content-type'), t].join(); }); })"),
        "200,text/plain,hi");
    // With no media type in the address, the default text/plain;charset=US-ASCII applies.
    EXPECT_EQ(settle(view, "fetch('data:,a%20b').then(function (r) { return r.headers.get('content-type') + '|' +"
                           " r.status; })"),
              "text/plain;charset=US-ASCII|200");
    // The escapes decode to {"k":5} before the JSON is parsed.
    EXPECT_EQ(settle(view, "fetch('data:application/json,%7B%22k%22%3A5%7D').then(function (r) { return r.json(); })"
                           ".then(function (j) { return j.k; })"),
              "5");
    // "@" is outside the Base64 alphabet, so the whole fetch fails instead of giving an empty
    // body.
    EXPECT_EQ(settle(view, "fetch('data:;base64,@@@')"), "rejects TypeError: Failed to fetch");
}

TEST_F(Fetch, AbortEndsTheRequestWithAnAbortError) {
    // The signal is already aborted when fetch gets it, so the promise rejects although /text
    // would answer.
    EXPECT_EQ(settle(view, "(function () { var c = new AbortController(); c.abort(); return fetch('" +
                               server.url("/text") + "', {signal: c.signal}); })()"),
              "rejects AbortError: signal is aborted without reason");
    // Here the request is under way: the abort comes after 50 ms, while the route holds its answer
    // back for 3000 ms.
    EXPECT_EQ(settle(view, "(function () { var c = new AbortController(); var p = fetch('" + server.url("/slow") +
                               "', {signal: c.signal}); setTimeout(function () { c.abort(); }, 50); return p; })()"),
              "rejects AbortError: signal is aborted without reason");
    // The second abort() changes nothing: the reason stays "why" and onabort is heard once. The
    // once option would hide a repeat from the listener, so onabort is the one that shows it. The
    // handlers run in the order they were set.
    EXPECT_EQ(
        view.run("var c = new AbortController(), heard = []; c.signal.onabort = function (e) { heard.push(e.type); };"
                 "c.signal.addEventListener('abort', function () { heard.push('listener'); }, {once: true});"
                 "c.abort('why'); c.abort(); [c.signal.aborted, c.signal.reason, heard.join('+')].join()"),
        "true,why,abort+listener");
}

TEST_F(Fetch, HeadersRequestResponseBlobAndFormData) {
    // Names compare without case, so both appends land on x-b and join as "1, 2"; that comma
    // belongs to the value, not to the outer join(). Keys come out in lower case and sorted.
    EXPECT_EQ(view.run("var h = new Headers({'Content-Type': 'a'}); h.append('x-b', '1'); h.append('X-B', '2');"
                       "[h.get('content-type'), h.get('x-b'), h.has('X-b'), Array.from(h.keys()).join('+')].join()"),
              "a,1, 2,true,content-type+x-b");
    EXPECT_EQ(
        view.run(
            "(function () { try { new Headers({'bad name': 'x'}); return 'no'; } catch (e) { return e.name; } })()"),
        "TypeError");
    EXPECT_EQ(view.run("var q = new Request('http://a.test/x', {method: 'put', body: 'b'});"
                       "[q.method, q.url, q.headers.get('content-type')].join()"),
              "PUT,http://a.test/x,text/plain;charset=UTF-8");
    // Two characters and one byte (99) make size 3. The type passes from the blob through the
    // response and back in lower case.
    EXPECT_EQ(settle(view, "new Response(new Blob(['ab', new Uint8Array([99])], {type: 'Text/Plain'}), {status: 201})"
                           ".blob().then(function (b) { return b.type + ' ' + b.size; })"),
              "text/plain 3");
    EXPECT_EQ(settle(view, "Response.json({k: [1]}).text()"), "{\"k\":[1]}");
    // Statuses below 200 are out of range for the constructor. Without a throw the function
    // returns undefined, which fails the comparison.
    EXPECT_EQ(view.run("(function () { try { new Response('', {status: 99}); } catch (e) { return e.name; } })()"),
              "RangeError");
    // A negative start counts from the end: 11 - 5 = 6, where "world" begins.
    EXPECT_EQ(settle(view, "new Blob(['hello world']).slice(-5).text()"), "world");
    // append keeps both values of "a" in order. A plain Blob has no name, so the form wraps it in
    // a File called "blob".
    EXPECT_EQ(view.run("var f = new FormData(); f.append('a', '1'); f.append('a', '2'); f.set('b', new Blob(['x']));"
                       "[f.getAll('a').join('+'), f.get('b') instanceof File, f.get('b').name, f.has('c')].join()"),
              "1+2,true,blob,false");
    server.route("/form", netkit::Route::withBody("ok"));
    EXPECT_EQ(
        settle(view, "(function () { var f = new FormData(); f.append('k', 'v'); f.append('up', new File(['data'],"
                     " 'a.txt', {type: 'text/plain'})); return fetch('" +
                         server.url("/form") +
                         "', {method: 'POST', body: f}).then(function (r) { return r.text(); }); })()"),
        "ok");
    // The boundary is the sender's choice, so only the text before it is compared.
    for (const netkit::Request& r : server.requests()) {
        if (r.target != "/form")
            continue;
        EXPECT_EQ(r.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
        // A plain value gets no Content-Type line: the blank line follows its name directly, while
        // the file part below carries its name and type.
        EXPECT_NE(r.body.find("Content-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("name=\"up\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\ndata\r\n"),
                  std::string::npos)
            << r.body;
    }
}

// A page loaded from a file fetches the files of its folder (what its images and scripts may read); a file outside
// it, through a link or not, and a missing one are network errors.
TEST(FetchLocal, APageFromAFileReadsTheFilesOfItsFolder) {
    namespace fs = std::filesystem;
    // Two separate folders, so that nothing in the second lies below the page's own folder.
    testsupport::ScratchDir site("tw-fetch-site"), elsewhere("tw-fetch-other");
    ASSERT_TRUE(site.ok() && elsewhere.ok());
    // Creates the parent folder first, which "sub" needs. The stream is a temporary, closed at the
    // end of the statement, so the text is on disk before the page asks for it.
    const auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    write(site.path() / "data.json", "{\"n\":[1,2]}");
    write(site.path() / "sub" / "t.txt", "caf\xc3\xa9");
    write(site.path() / "sub" / "a b.txt", "spaced");
    write(elsewhere.path() / "secret.txt", "secret");
    // The link's own path is inside the page's folder, but its target is not.
    fs::create_symlink(elsewhere.path() / "secret.txt", site.path() / "link.txt");
    View view;
    // page.html is never written; its address only decides which folder the page belongs to.
    const std::string page = "file://" + (site.path() / "page.html").string();
    ASSERT_TRUE(view.load("<html><body><script>var ready = true;</script></body></html>",
                          "typeof ready != 'undefined'", page.c_str()));
    EXPECT_EQ(settle(view, "fetch('data.json').then(function (r) { return r.json().then(function (j) {"
                           " return [r.ok, r.status, r.url === location.href.replace(/[^/]*$/, '') + 'data.json',"
                           " j.n.length].join(); }); })"),
              "true,200,true,2");
    EXPECT_EQ(settle(view, "fetch('sub/t.txt').then(function (r) { return r.text(); })"), "caf\xc3\xa9");
    // The address's escapes name the file; its query and fragment do not.
    EXPECT_EQ(settle(view, "fetch('sub/a b.txt?q=1#f').then(function (r) { return r.text(); })"), "spaced");
    // Escapes are decoded once: %2520 becomes %20, which names a file "a%20b.txt" that doesn't
    // exist. Decoding twice would wrongly find "a b.txt".
    EXPECT_EQ(settle(view, "fetch('sub/a%2520b.txt')"), "rejects TypeError: Failed to fetch");
    EXPECT_EQ(settle(view, "fetch('missing.json')"), "rejects TypeError: Failed to fetch");
    // Judged by where the link leads, not by its path; otherwise a link would open files outside
    // the folder.
    EXPECT_EQ(settle(view, "fetch('link.txt')"), "rejects TypeError: Failed to fetch");
    EXPECT_EQ(settle(view, "fetch('file://" + (elsewhere.path() / "secret.txt").string() + "')"),
              "rejects TypeError: Failed to fetch");
    // The abort runs in the same script turn as the fetch, before any answer can reach the page,
    // so even a quick local read has to end as aborted.
    EXPECT_EQ(settle(view, "(function () { var c = new AbortController(); var p = fetch('data.json', {signal: c.signal});"
                           " c.abort(); return p; })()"),
              "rejects AbortError: signal is aborted without reason");
}

} // namespace
