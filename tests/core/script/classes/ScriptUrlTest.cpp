// The script classes URL and URLSearchParams: the web-platform-tests' parsing and setter data through the classes,
// the search parameters and their link with their URL, and the errors the standard gives.
#include <gtest/gtest.h>

#include "../support/ScriptTestSupport.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

using scripttest::ScriptWindowFixture;

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened is not
// reported here and gives an empty string.
std::string readData(const char* name) {
    std::ifstream in(std::string(TW_TEST_SOURCE_DIR) + "/../helper/wpt/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ScriptUrl : ScriptWindowFixture {
    // Hands the text over as a value with its length, so quotes, backslashes and line breaks in
    // the data need no escaping as script source.
    void setText(const char* name, const std::string& text) {
        setGlobal(name, JS_NewStringLen(ctx(), text.data(), text.size()));
    }
    // This member hides the function of the same name in script, so the call inside needs its
    // qualifier.
    void setGlobal(const char* name, JSValue v) { script::setGlobal(ctx(), name, v); }
};

TEST_F(ScriptUrl, ParsesTheWebPlatformTestsDataAsTheStandardSays) {
    setText("data", readData("urltestdata.json"));
    ASSERT_GT(eval("data.length"), "100000");
    // The script gathers differences as text and returns the first ten, so a good run gives an
    // empty string. With 500 cases or fewer it returns "only" and the count, so a cut-down data
    // file cannot pass. Entries that are plain strings are remarks. An error other than TypeError
    // is noted even where a failure is expected. A null base becomes undefined for canParse, which
    // would otherwise take it as the text "null".
    const std::string wrong = eval(R"JS(
        var wrong = [], cases = 0;
        for (const t of JSON.parse(data)) {
            if (typeof t === 'string') continue;
            ++cases;
            // The standard since refuses C0 controls in a domain, as the parser does.
            if (t.input === 'http://\x1f!"$&\'()*+,-.;=_`{}~/') continue;
            let url = null;
            try { url = t.base === null ? new URL(t.input) : new URL(t.input, t.base); } catch (e) {
                if (!(e instanceof TypeError)) wrong.push(t.input + ': ' + e);
            }
            if (t.failure) {
                if (url) wrong.push(t.input + ': parsed');
                if (URL.canParse(t.input, t.base === null ? undefined : t.base)) wrong.push(t.input + ': canParse');
                continue;
            }
            if (!url) { wrong.push(t.input + ': failed'); continue; }
            for (const k of ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
                             'search', 'hash'])
                if (url[k] !== t[k]) wrong.push(t.input + ': ' + k + ' ' + url[k] + ' != ' + t[k]);
            if ('origin' in t && url.origin !== t.origin) wrong.push(t.input + ': origin ' + url.origin);
            if ('searchParams' in t && url.searchParams.toString() !== t.searchParams)
                wrong.push(t.input + ': searchParams');
            if (String(url) !== t.href || url.toJSON() !== t.href) wrong.push(t.input + ': toString');
        }
        cases > 500 ? wrong.slice(0, 10).join('\n') : 'only ' + cases
    )JS");
    EXPECT_EQ(wrong, "");
}

TEST_F(ScriptUrl, SettersFollowTheWebPlatformTestsData) {
    setText("data", readData("setters_tests.json"));
    // Each case gets a fresh URL, because the setter changes it, and only the properties that the
    // case lists are compared. The guard against too little data works as in the parsing test,
    // here with more than 100 cases.
    const std::string wrong = eval(R"JS(
        var wrong = [], cases = 0, all = JSON.parse(data);
        for (const setter in all) {
            if (setter === 'comment') continue;
            for (const t of all[setter]) {
                ++cases;
                const url = new URL(t.href);
                url[setter] = t.new_value;
                for (const k in t.expected)
                    if (url[k] !== t.expected[k])
                        wrong.push(setter + ' of ' + t.href + ' to ' + t.new_value + ': ' + k + ' ' + url[k]);
            }
        }
        cases > 100 ? wrong.slice(0, 10).join('\n') : 'only ' + cases
    )JS");
    EXPECT_EQ(wrong, "");
}

TEST_F(ScriptUrl, SearchParamsFollowTheirUrlAndTheUrlThem) {
    struct Case {
        // Evaluated in the window's global scope, so a variable declared in one row is still there
        // in the next. The result is compared as text.
        const char* script;
        const char* answer;
    };
    // The rows depend on their order. p holds a=2, a=1, b=1, c=3 after the stable sort; set keeps
    // one a and drops the other, and delete removes b, which leaves a size of 2. Likewise u is
    // carried along: removing its last parameter also removes the question mark, and a failed
    // assignment to href leaves the old address in place. The lone surrogate is replaced by
    // U+FFFD, whose UTF-8 bytes EF BF BD appear percent-encoded.
    static const Case kCases[] = {
        {"new URLSearchParams('?a=1&b=2&a=3').getAll('a').join()", "1,3"},
        {"new URLSearchParams([['x', '1'], ['y', '2']]).toString()", "x=1&y=2"},
        {"new URLSearchParams({q: 'a b', 'é': '&'}).toString()", "q=a+b&%C3%A9=%26"},
        {"var p = new URLSearchParams('c=3&a=2&b=1&a=1'); p.sort(); p.toString()", "a=2&a=1&b=1&c=3"},
        {"p.set('a', 'z'); p.toString()", "a=z&b=1&c=3"},
        {"p.delete('b'); p.has('b') + ',' + p.has('a', 'z') + ',' + p.size", "false,true,2"},
        {"p.get('none') === null", "true"},
        {"[...p].join(';') + '|' + [...p.keys()].join() + '|' + [...p.values()].join()", "a,z;c,3|a,c|z,3"},
        {"var seen = []; p.forEach(function (v, k) { seen.push(k + v); }); seen.join()", "az,c3"},
        {"var u = new URL('http://h/p?x=1#f'); u.searchParams.append('y', 'a b'); u.href", "http://h/p?x=1&y=a+b#f"},
        {"u.search = '?k=v'; u.searchParams.get('k') + ',' + u.searchParams.has('x')", "v,false"},
        {"u.searchParams.delete('k'); u.href", "http://h/p#f"},
        {"u.href = 'http://o/?m=n'; u.searchParams.get('m')", "n"},
        {"Object.prototype.toString.call(u) + Object.prototype.toString.call(u.searchParams)",
         "[object URL][object URLSearchParams]"},
        {"u.searchParams === u.searchParams", "true"},
        {"var e = []; for (const bad of [['http://a b/'], ['x'], ['/p', 'nobase']]) {"
         " try { new URL(...bad); e.push('made'); } catch (x) { e.push(x.name); } } e.join()",
         "TypeError,TypeError,TypeError"},
        {"URL.canParse('/p', 'http://h') + ',' + URL.canParse('x') + ',' + (URL.parse('x') === null)",
         "true,false,true"},
        {"new URL('//o:8/x', 'https://h/').href + ' ' + new URL('?q', 'http://h/a/b').href",
         "https://o:8/x http://h/a/b?q"},
        {"try { new URLSearchParams([['a']]); 'made' } catch (x) { x.name }", "TypeError"},
        {"try { u.href = 'nope'; 'set' } catch (x) { x.name + ' ' + u.href }", "TypeError http://o/?m=n"},
        {"new URL('http://h/\\uD800').pathname", "/%EF%BF%BD"},
        {"JSON.stringify({u: new URL('http://h')})", "{\"u\":\"http://h/\"}"},
        {"typeof __twUrlNative", "undefined"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(eval(c.script), c.answer) << c.script;
}

} // namespace
